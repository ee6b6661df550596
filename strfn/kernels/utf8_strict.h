// UTF-8 as the host's decoder reads it: a character is a well-formed sequence (shortest form, no
// surrogate, at most U+10FFFF, every continuation byte present within the value); any other byte
// is a character of its own, and the bytes after it are read on their own. Under this rule two
// strings hold the same characters exactly when they hold the same bytes, and a well-formed
// excerpt found by bytes always starts and ends on character boundaries of the text (it starts
// with no continuation byte, and a well-formed sequence never reaches past one). The module's
// fast paths use it to answer what the host would answer by decoding.
#pragma once

#include <cstdint>
#include <cstring>

#include "abi/cpu.h"

namespace qpr {
namespace mb {

// Bytes of the well-formed sequence at data[pos] (pos < length), 1 to 4; 0 when none starts there
// (the host then takes the byte alone). *code receives the character's code when non-null.
int utf8WellFormedAt(const uint8_t* data, int64_t length, int64_t pos, uint32_t* code);

// Whether data[0..length) is well-formed throughout.
bool utf8IsWellFormed(const uint8_t* data, int64_t length);

// The host's character count of data[0..length): its well-formed sequences and its other bytes.
int64_t utf8HostCharCount(const uint8_t* data, int64_t length);

// ---- the same rule inline, for the loops that read every character ----------------------------
//
// Every byte below 0x80 or from 0xC0 up starts a character under the rule (no well-formed
// sequence holds one after its first byte), which lets a walk start again at any such byte.

struct Utf8Char {
    int64_t length;  // bytes
    uint32_t key;    // the code of a well-formed sequence; a byte of no sequence: 0x80000000 | byte
    bool wellFormed;
};

// The bytes a well-formed sequence may have second, by its first byte (the shortest-form,
// surrogate and U+10FFFF limits all fall on the second byte); every later byte is 80..BF.
struct SecondByteRange {
    uint8_t length, low, high;
};
constexpr SecondByteRange secondByteRange(uint8_t first) {
    if (first >= 0xC2 && first <= 0xDF) return {2, 0x80, 0xBF};
    if (first == 0xE0) return {3, 0xA0, 0xBF};
    if (first == 0xED) return {3, 0x80, 0x9F};
    if (first >= 0xE1 && first <= 0xEF) return {3, 0x80, 0xBF};
    if (first == 0xF0) return {4, 0x90, 0xBF};
    if (first == 0xF4) return {4, 0x80, 0x8F};
    if (first >= 0xF1 && first <= 0xF3) return {4, 0x80, 0xBF};
    return {1, 0, 0};  // no sequence starts with it
}
struct SecondByteTable {
    SecondByteRange range[256];
    constexpr SecondByteTable() : range() {
        for (int b = 0; b < 256; ++b) range[b] = secondByteRange(static_cast<uint8_t>(b));
    }
};
constexpr SecondByteTable SECOND_BYTES;

// The character at d[i] (i < n) by the rule.
inline Utf8Char utf8CharAt(const uint8_t* d, int64_t n, int64_t i) {
    const uint8_t b = d[i];
    if (b < 0x80) return Utf8Char{1, b, true};
    const SecondByteRange r = SECOND_BYTES.range[b];
    const Utf8Char lone{1, 0x80000000u | b, false};
    if (r.length == 1 || r.length > n - i) return lone;
    const uint8_t second = d[i + 1];
    if (second < r.low || second > r.high) return lone;
    uint32_t code = (static_cast<uint32_t>(b) & (0x7Fu >> r.length)) << 6 | (second & 0x3Fu);
    for (int k = 2; k < r.length; ++k) {
        const uint8_t t = d[i + k];
        if ((t & 0xC0) != 0x80) return lone;
        code = (code << 6) | (t & 0x3Fu);
    }
    return Utf8Char{r.length, code, true};
}

// Characters of data[from, to) by the rule, `from` a character start and `to` ≤ length (a
// sequence may not run past length). Two builds, chosen once at load: the baseline steps eight
// ASCII bytes at a time and character by character elsewhere; the newer one checks 32 bytes at a
// time that every continuation byte belongs to a well-formed sequence (then the count is that of
// the other bytes) and steps only where one does not. utf8WellFormedCount.builds lists them.
using Utf8WellFormedCountFn = int64_t (*)(const uint8_t* data, int64_t length, int64_t from, int64_t to);
extern const cpu::Dispatched<Utf8WellFormedCountFn> utf8WellFormedCount;

}  // namespace mb
}  // namespace qpr
