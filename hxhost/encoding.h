// Session encodings on the host side: whole-string conversion for the driver and the tests, and
// one-character decode/encode for the host's character services.
//
// Characters are delimited exactly as the session's NLS record tells the module to delimit them
// (lead bytes in byteClass, the single-shift byte of EUC-JP, shift-out/shift-in runs), so a host
// cursor and a module stepping loop always agree on where a character starts. What that rule does
// not make into a valid character is one undecodable byte: code UNDECODABLE_BASE + byte, length 1.
//
// shift-code is this host's own shift-out/shift-in encoding: single bytes below 0x80 outside a
// shift; between shift-out 0x0E and shift-in 0x0F every character is two bytes, its EUC-JP pair
// (both bytes 0xA1..0xFE), except U+3000, the double-byte blank, which is 0x40 0x40.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "hxhost/hxhost.h"

namespace hx {

constexpr uint32_t UNDECODABLE_BASE = 0x0DC00000u;
constexpr uint8_t SHIFT_OUT = 0x0E;
constexpr uint8_t SHIFT_IN = 0x0F;

// UTF-8 → session bytes. Characters the encoding cannot hold become '?' and clear *ok (ok may be
// null); invalid UTF-8 input does the same. Without ICU, shift-jis and euc-jp (and the double-byte
// part of shift-code) are not available: the result holds what could be converted and *ok is false.
std::string toSession(Encoding e, const std::string& utf8, bool* ok);

// Session bytes → UTF-8; undecodable bytes become U+FFFD, shift bytes vanish.
std::string toUtf8(Encoding e, const std::string& bytes);

// One step of decoding. `shift` marks a shift-out or shift-in byte (length 1, no character; the
// decoder's state changed). Otherwise `code` is the character (or UNDECODABLE_BASE + byte).
struct CharStep {
    uint32_t code = 0;
    size_t length = 0;
    bool shift = false;
};

// Decodes strings of one encoding step by step, keeping the shift state of shift-code.
class CharDecoder {
public:
    explicit CharDecoder(Encoding e) : encoding_(e) {}
    // The character at data[offset] (offset < length).
    CharStep next(const uint8_t* data, size_t length, size_t offset);
    bool shifted() const { return shifted_; }
    void setShifted(bool s) { shifted_ = s; }
    void reset() { shifted_ = false; }

private:
    Encoding encoding_;
    bool shifted_ = false;
};

// Appends code's bytes to *out, with the shift bytes shift-code needs (tracked in *shifted: call
// finishShift at the end of a string). False, with *out unchanged, when the encoding has no bytes
// for the code (codes at or above UNDECODABLE_BASE give back their byte).
bool encodeChar(Encoding e, uint32_t code, bool* shifted, std::string* out);
// Closes an open shift-code run (appends shift-in when *shifted).
void finishShift(Encoding e, bool* shifted, std::string* out);

// Bytes the code takes in the encoding (without shift bytes), 0 when it has none.
size_t encodedLength(Encoding e, uint32_t code);

// Whether the byte begins a two-byte character by the session record's rules (shift-code: inside
// a shift every character is two bytes).
bool startsPair(Encoding e, uint8_t byte);

// Bytes of the character at data[offset] by the delimiting rule the module steps with, whether or
// not the bytes make a valid character: UTF-8 by its first byte alone (1 below 0xC0, 2 for
// C0..DF, 3 for E0..EF, 4 for F0..F7, 5 for F8..FB, 6 for FC..FF); Shift_JIS and EUC-JP 2 at a
// lead byte; shift-code 2 inside a shift (`shifted`); 1 otherwise. It may run past `length`: the
// character is then cut off. Shift bytes themselves are the caller's to step over.
size_t ruleLength(Encoding e, const uint8_t* data, size_t offset, bool shifted);

// UTF-8 helpers for the host's own text handling.
void appendUtf8(uint32_t code, std::string* out);
// Decodes one strictly valid UTF-8 sequence; false (length 1) for anything else.
bool decodeUtf8(const uint8_t* data, size_t length, size_t offset, uint32_t* code, size_t* used);

bool haveIcu();

}  // namespace hx
