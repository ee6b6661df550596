// The multi-byte character model every multi-byte function shares: how the session's encoding
// delimits a character, the UTF-8 tables, which byte patterns are blanks, the small helpers
// (counts, whole-character prefixes, padding copies, reversal, byte sets), character-code work
// buffers, cursors over argument values, and the two hash tables of characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "module/callframe.h"
#include "module/host.h"
#include "module/host_chars.h"
#include "module/nls.h"

namespace qpr {
namespace mb {

constexpr uint8_t BLANK = 0x20;
constexpr uint8_t SHIFT_OUT = 0x0E;
constexpr uint8_t SHIFT_IN = 0x0F;
constexpr uint8_t SHIFT_BLANK_BYTE = 0x40;  // the double-byte blank inside a shift is 0x40 0x40
constexpr uint32_t UNDECODABLE_CODE_BASE = host::CHAR_UNDECODABLE_BASE;

// ---- encodings --------------------------------------------------------------------------------

enum class EncodingKind : uint8_t {
    SingleByte,   // no record, or not multi-byte
    Utf8,         // encodingId 20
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
};

// Reads the current session's NLS record into a SessionEncoding (single-byte when absent).
SessionEncoding sessionEncoding();
SessionEncoding encodingOf(const NlsRecord* nls);

// ---- UTF-8 tables -----------------------------------------------------------------------------

extern const uint8_t UTF8_SEQ_LENGTH[256];    // 0x00..0xBF 1, C0..DF 2, E0..EF 3, F0..F7 4, F8..FB 5, FC..FF 6
extern const uint8_t UTF8_CONTINUATION[256];  // 0x80..0xBF 1
extern const uint8_t UTF8_VALID_FIRST[256];   // 0x00..0x7F and 0xC2..0xF4 1

inline int utf8SeqLength(uint8_t first) { return UTF8_SEQ_LENGTH[first]; }
inline bool isUtf8Continuation(uint8_t b) { return UTF8_CONTINUATION[b] != 0; }

// Whether the n−1 bytes after p[0] are all continuation bytes (n ≤ 1: true). Reads p[0..n−1].
bool utf8SequenceIsWhole(const uint8_t* p, int64_t n);

// Bytes of the character at data[pos] (pos < length) by the session's rule, never past length.
// Shift-code strings need the stepping state of CharStepper instead.
int64_t charLengthAt(const SessionEncoding& enc, const uint8_t* data, int64_t length, int64_t pos);

// Steps through a string character by character in any kind of encoding. Shift bytes are
// stepped over as part of the stepping, never delivered as characters.
class CharStepper {
public:
    CharStepper(const SessionEncoding& enc, const uint8_t* data, int64_t length)
        : enc_(enc), data_(data), length_(length) {}
    // The next character's place and byte length (which may run past the end for a cut-off
    // character in UTF-8 and table-driven kinds: it is reported as `truncated`). False at the end.
    bool next(int64_t* start, int64_t* bytes, bool* truncated);
    int64_t place() const { return pos_; }

private:
    const SessionEncoding& enc_;
    const uint8_t* data_;
    int64_t length_;
    int64_t pos_ = 0;
    bool shifted_ = false;
};

// ---- blanks -----------------------------------------------------------------------------------

// Bytes of the UTF-8 blank at data[pos]: 1 for 0x20 and 0x09..0x0D, the sequence length for the
// multi-byte White_Space characters; 0 when no blank starts there (a stray 0x85 is no blank).
int utf8BlankLengthAt(const uint8_t* data, int64_t length, int64_t pos);

// Whether a Unicode code is one of the White_Space characters of the UTF-8 blank rule.
bool isUtf8BlankCode(uint32_t code);

// ---- helpers ----------------------------------------------------------------------------------

// Characters of a UTF-8 string: its length minus its continuation bytes. The build is chosen
// once from the processor; both builds are reachable for tests and benchmarks.
int64_t utf8CharCount(const uint8_t* data, int64_t length);
int64_t utf8CharCountBaseline(const uint8_t* data, int64_t length);
int64_t utf8CharCountAvx2(const uint8_t* data, int64_t length);  // callable only when avx2Available()
bool avx2Available();

// The longest prefix of at most n bytes that does not end inside a character.
int64_t utf8WholePrefix(const uint8_t* data, int64_t n);

// Copies utf8WholePrefix(src, min(dstLen, srcLen)) bytes (overlap-safe), blank-fills the rest of
// dst up to dstLen; returns the bytes copied. A null src fills dst with blanks and returns 0.
int64_t copyUtf8Padded(const uint8_t* src, int64_t srcLen, uint8_t* dst, int64_t dstLen);

// Copies min(srcLen, dstLen) bytes (overlap-safe) and blank-fills the rest of dst.
void copyPadded(const uint8_t* src, int64_t srcLen, uint8_t* dst, int64_t dstLen);

// Reverses the order of the characters of a UTF-8 string in place.
void utf8ReverseInPlace(uint8_t* data, int64_t length);

// The blank-padded byte comparison of values 1 and 2: 0, or ± the 1-based position.
double byteCompareBlankPadded(const CharValue* value1, const CharValue* value2);

// 1-based position in value 1 of the first byte in / not in the union of values 2..argc; 0 none.
double firstByteInSet(const ArgBlock* args);
double firstByteNotInSet(const ArgBlock* args);

// Argument i (0-based) as a character value: null when it is absent, null-valued or numeric, so
// a number where text was expected reads as an absent value, never as a CharValue.
inline const CharValue* charArg(const ArgBlock* args, int i) {
    if (i < 0 || i >= args->argc || !isCharacterArg(args->arg(i))) return nullptr;
    return charValue(args->arg(i));
}

// ---- work buffers -----------------------------------------------------------------------------

// A work area of T that lives inside the caller's frame up to N elements and comes from the
// host's general pool beyond that; the pool block goes back when the holder goes out of scope,
// so every way out of a function returns it.
template <typename T, size_t N>
class WorkBuffer {
public:
    WorkBuffer() = default;
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;
    ~WorkBuffer() { reset(); }

    // Makes room for count elements; false (nothing held) when the pool refuses.
    bool reserve(int64_t count) {
        reset();
        if (count <= static_cast<int64_t>(N)) {
            data_ = inline_;
            capacity_ = static_cast<int64_t>(N);
            return true;
        }
        void* block = host::allocate(host::generalPool(), static_cast<uint64_t>(count) * sizeof(T),
                                     host::HX_ALLOC_ZEROED);
        if (block == nullptr) return false;
        data_ = static_cast<T*>(block);
        capacity_ = count;
        pooled_ = true;
        return true;
    }
    void reset() {
        if (pooled_) host::release(host::generalPool(), data_);
        pooled_ = false;
        data_ = nullptr;
        capacity_ = 0;
    }
    T* data() { return data_; }
    int64_t capacity() const { return capacity_; }
    bool pooled() const { return pooled_; }

private:
    T inline_[N];
    T* data_ = nullptr;
    int64_t capacity_ = 0;
    bool pooled_ = false;
};

constexpr size_t INLINE_CODES = 200;
using CodeBuffer = WorkBuffer<uint32_t, INLINE_CODES>;

// Decodes a value into codes (room for one code per byte). STATUS_NO_MEMORY when the pool refuses.
uint32_t decodeValue(const uint8_t* data, int64_t length, CodeBuffer* codes, int64_t* count);

// ---- cursors ----------------------------------------------------------------------------------

// A cursor over a value: limit = declaredLength (or length when that is −1), length, data, start;
// positioned at `start` with the host's set-position service.
void openCursor(host::CharCursor* cursor, const CharValue* value, uint32_t start);
void openCursorOver(host::CharCursor* cursor, uint8_t* data, uint32_t length, uint32_t limit, uint32_t start);

// A cursor that holds one character taken from another string (limit 6, its own buffer).
struct OneCharCursor {
    host::CharCursor cursor;
    uint8_t buffer[host::CHAR_MAX_BYTES + 2];
    void open();
};

// ---- hash tables of characters ----------------------------------------------------------------
//
// Open addressing over caller-provided storage: a key is the character's bytes packed big-endian
// (first byte highest), slot key mod size, linear probing wrapping once. Key 0 marks an empty
// slot, so the NUL character (whose key is 0) is kept in a flag of its own beside the slots.

inline uint32_t charKey(const uint8_t* bytes, int n) {
    uint32_t k = 0;
    for (int i = 0; i < n && i < 4; ++i) k = (k << 8) | bytes[i];
    return k;
}

struct CharSet {
    uint32_t* keys = nullptr;  // size slots, zeroed
    uint32_t size = 0;
    bool hasNul = false;

    void attach(uint32_t* storage, uint32_t slots);  // zeroes the storage
    bool insert(uint32_t key);                        // false when the table is full
    bool contains(uint32_t key) const;
};

struct CharMapEntry {
    uint32_t key;
    uint32_t pad;
    const void* value;
};
static_assert(sizeof(CharMapEntry) == 16, "CharMapEntry layout");

struct CharMap {
    CharMapEntry* entries = nullptr;
    uint32_t size = 0;
    bool hasNul = false;
    const void* nulValue = nullptr;

    void attach(CharMapEntry* storage, uint32_t slots);  // zeroes the storage
    bool insert(uint32_t key, const void* value);       // keeps the first value of a key
    const void* lookup(uint32_t key) const;              // null when absent
};

}  // namespace mb
}  // namespace qpr
