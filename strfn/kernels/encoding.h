// The session's encoding as the multi-byte functions step through it: which kind of encoding it
// is, how long the character at a place is, the double-byte blank, and a stepper that walks a
// string character by character in any kind (shift bytes included).
#pragma once

#include <cstdint>

#include "abi/nls.h"

namespace qpr {
namespace mb {

constexpr uint8_t SHIFT_OUT = 0x0E;
constexpr uint8_t SHIFT_IN = 0x0F;
constexpr uint8_t SHIFT_BLANK_BYTE = 0x40;  // the double-byte blank inside a shift is 0x40 0x40

enum class EncodingKind : uint8_t {
    SingleByte,   // no record, or the multi-byte flag clear (whatever the encoding id)
    Utf8,         // multi-byte, encodingId 20
    TableDouble,  // lead bytes marked in byteClass
    SingleShift,  // table-driven plus a single-shift byte (encodingId 10 with the flag set)
    ShiftCode,    // shift-out / shift-in runs of two-byte characters
};

struct SessionEncoding {
    EncodingKind kind = EncodingKind::SingleByte;
    const NlsRecord* nls = nullptr;
    int singleShiftByte = -1;  // the byte that also starts a pair (SingleShift), else -1
    uint8_t blankLead = 0;     // double-byte blank (0: none)
    uint8_t blankTrail = 0;

    bool multiByte() const { return kind != EncodingKind::SingleByte; }
    bool utf8() const { return kind == EncodingKind::Utf8; }
    bool doubleByte() const { return kind == EncodingKind::TableDouble || kind == EncodingKind::SingleShift; }
    // Whether b starts a two-byte character (table-driven kinds only).
    bool startsPair(uint8_t b) const {
        return (nls->byteClass[b] & NLS_BYTE_STARTS_PAIR) != 0 || static_cast<int>(b) == singleShiftByte;
    }
    // Whether the double-byte blank pair stands at data[pos] (double-byte kinds with a blank).
    bool doubleByteBlankAt(const uint8_t* data, int64_t length, int64_t pos) const {
        return doubleByte() && blankLead != 0 && pos + 1 < length && data[pos] == blankLead &&
               data[pos + 1] == blankTrail;
    }
};

// Whether a character of a table-driven double-byte string starts at data[pos] (0 ≤ pos), decided
// from the bytes before pos alone. The bytes just before pos that can start a pair form a run
// whose first byte always starts a character (whatever precedes it cannot start a pair), and the
// run then splits into pairs: pos starts a character exactly when the run's length is even. Reads
// data[0..pos) only, and no more of it than that run and one byte.
bool doubleByteBoundaryAt(const SessionEncoding& enc, const uint8_t* data, int64_t pos);

// Where the first n bytes of a shift-code string leave the shift: −1 when they end outside a
// shift-out run (or n ≤ 0), else the offset of the shift-out byte that opened the run still open
// at n. Steps as CharStepper does (shift bytes count only where a character could start).
int64_t openShiftOutAt(const uint8_t* data, int64_t n);

// Where the last character that lies whole in data[0, maxBytes) ends, by the stepping rule alone
// (UTF-8 by the first byte, double-byte by the byte-class table, shift-code by the shift state;
// a shift-in right after the last whole character goes with it). Reads data[0, maxBytes) only.
// This is the answer the host's whole-length service gives for the same bytes in a multi-byte
// session; a single-byte session answers maxBytes.
int64_t wholeLengthByRule(const SessionEncoding& enc, const uint8_t* data, int64_t maxBytes);

// The current session's encoding (single-byte when it has no record).
SessionEncoding sessionEncoding();
SessionEncoding encodingOf(const NlsRecord* nls);

// Whether a value must be read character by character rather than byte by byte: it holds a byte
// of 128 or above, or (shift-code) a shift byte, since text inside a shift-out run may be made of
// low bytes only (the double-byte blank is 0x40 0x40). In a single-byte session: never.
bool holdsMultiByteText(const SessionEncoding& enc, const uint8_t* data, int64_t length);

// Bytes of the character at data[pos] (pos < length) by the session's rule, never past length.
// Shift-code strings need the stepping state of CharStepper instead.
int64_t charLengthAt(const SessionEncoding& enc, const uint8_t* data, int64_t length, int64_t pos);

// Steps through a string character by character in any kind of encoding. Shift bytes are
// stepped over as part of the stepping, never delivered as characters.
class CharStepper {
public:
    CharStepper(const SessionEncoding& enc, const uint8_t* data, int64_t length)
        : enc_(enc), data_(data), length_(length) {}
    // The next character's place and byte length (cut at the end of the string; a character that
    // claims more bytes than remain is reported as `truncated`). False at the end.
    bool next(int64_t* start, int64_t* bytes, bool* truncated);
    // Byte offset just past the last character delivered (past any shift bytes before it).
    int64_t place() const { return pos_; }
    // Whether the last character delivered lies inside a shift-out run (shift-code only).
    bool shifted() const { return shifted_; }

private:
    const SessionEncoding& enc_;
    const uint8_t* data_;
    int64_t length_;
    int64_t pos_ = 0;
    bool shifted_ = false;
};

// Copies the whole characters that lie in data[from, to) (offsets of character starts from a
// walk over data), at most `room` bytes of them, as text that stands on its own: in a shift-code
// encoding each run of double-byte characters is written between a shift-out and a shift-in, even
// where the original's shift bytes lie outside the range, and room is always kept for the closing
// shift-in. A character cut off by the end of data is not whole and is left out. Returns the
// bytes written; stops at the first character that does not fit.
int64_t copyCharacters(const SessionEncoding& enc, const uint8_t* data, int64_t length, int64_t from, int64_t to,
                       uint8_t* out, int64_t room);

}  // namespace mb
}  // namespace qpr
