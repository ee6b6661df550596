// UTF-8 as the module steps through it: the three byte tables, the sequence rule (the first byte
// alone decides a character's length; continuation bytes are not checked), character counts in
// two processor builds, whole-character prefixes and padded copies, reversal in place, and the
// UTF-8 white space that counts as blank.
#pragma once

#include <cstdint>

#include "abi/cpu.h"

namespace qpr {
namespace mb {

extern const uint8_t UTF8_SEQ_LENGTH[256];    // 0x00..0xBF 1, C0..DF 2, E0..EF 3, F0..F7 4, F8..FB 5, FC..FF 6
extern const uint8_t UTF8_CONTINUATION[256];  // 0x80..0xBF 1
extern const uint8_t UTF8_VALID_FIRST[256];   // 0x00..0x7F and 0xC2..0xF4 1

inline int utf8SeqLength(uint8_t first) { return UTF8_SEQ_LENGTH[first]; }
inline bool isUtf8Continuation(uint8_t b) { return (b & 0xC0) == 0x80; }  // as UTF8_CONTINUATION, without a load

// Whether the n−1 bytes after p[0] are all continuation bytes (n ≤ 1: true). Reads p[0..n−1]
// only, so the caller bounds n by what is left of its value.
inline bool utf8SequenceIsWhole(const uint8_t* p, int64_t n) {
    for (int64_t i = 1; i < n; ++i) {
        if (!isUtf8Continuation(p[i])) return false;
    }
    return true;
}

// Bytes of the whole multi-byte sequence at data[pos]: a first byte of 0xC0 or above followed,
// within length, by all the continuation bytes it claims. 0 when none starts there (a byte below
// 0xC0, a cut-off sequence, or one broken by a byte that is no continuation byte). Never reads at
// or past data[length].
inline int64_t utf8WholeSequenceAt(const uint8_t* data, int64_t length, int64_t pos) {
    if (data == nullptr || pos < 0 || pos >= length || data[pos] < 0xC0) return 0;
    const int64_t n = utf8SeqLength(data[pos]);
    if (n > length - pos || !utf8SequenceIsWhole(data + pos, n)) return 0;
    return n;
}

// ---- well-formed text ------------------------------------------------------------------------

// The longest prefix of data[0, length) made of well-formed sequences by the host decoder's rule
// (strfn/kernels/utf8_strict.h; length itself when all of it is: utf8IsWellFormed there asks this). Two builds, chosen once at load: the baseline passes ASCII eight bytes at a time, the
// newer one checks 32 bytes at a time with the table-lookup test of every byte pair and triple,
// and finds the exact end byte by byte from the block where the first fault lies.
using Utf8WellFormedPrefixFn = int64_t (*)(const uint8_t* data, int64_t length);
extern const cpu::Dispatched<Utf8WellFormedPrefixFn> utf8WellFormedPrefix;
int64_t utf8WellFormedPrefixBaseline(const uint8_t* data, int64_t length);

// ---- counting ---------------------------------------------------------------------------------

// Characters of a UTF-8 string: its length minus its continuation bytes. Two builds, chosen once
// at load; utf8CharCount.builds lists them for tests and benchmarks.
using Utf8CharCountFn = int64_t (*)(const uint8_t* data, int64_t length);
extern const cpu::Dispatched<Utf8CharCountFn> utf8CharCount;
int64_t utf8CharCountBaseline(const uint8_t* data, int64_t length);

// Bytes of 0xC0 and above (the first bytes of multi-byte sequences). Two builds: a word at a
// time, and 32 bytes at a time; utf8LeadBytes.builds lists them.
using Utf8LeadBytesFn = int64_t (*)(const uint8_t* data, int64_t length);
extern const cpu::Dispatched<Utf8LeadBytesFn> utf8LeadBytes;

// ---- stepping ---------------------------------------------------------------------------------

// Steps from *place over characters (the first byte alone decides each one's length) while
// *place is below `to`, and returns the characters stepped over; *place ends on the first
// character boundary at or past `to`. Reads no byte at or past `to`. Two builds, chosen once at
// load; utf8StepTo.builds lists them.
using Utf8StepToFn = int64_t (*)(const uint8_t* data, int64_t* place, int64_t to);
extern const cpu::Dispatched<Utf8StepToFn> utf8StepTo;

// ---- walking ----------------------------------------------------------------------------------

// Walks at most `count` characters of data[from, length) by the sequence rule and returns how many
// it walked; *end receives the offset just past the last one walked, never beyond length (a
// cut-off final character ends at length). Never reads outside data[from, length). Two builds,
// chosen once at load: the baseline passes stretches of whole sequences eight bytes at a time,
// the newer one 32 bytes at a time (strfn/kernels/utf8_windows.h); the answer is the same as
// stepping character by character. utf8Advance.builds lists them.
using Utf8AdvanceFn = int64_t (*)(const uint8_t* data, int64_t length, int64_t from, int64_t count, int64_t* end);
extern const cpu::Dispatched<Utf8AdvanceFn> utf8Advance;

// utf8Advance for well-formed text only (utf8IsWellFormed), where every byte that is no
// continuation byte starts a character: the same answer, found by counting those bytes at a fixed
// stride instead of following the walk. Two builds; utf8AdvanceWellFormed.builds lists them.
extern const cpu::Dispatched<Utf8AdvanceFn> utf8AdvanceWellFormed;

// ---- whole characters -------------------------------------------------------------------------

// The longest prefix of at most n bytes that does not end inside a character.
int64_t utf8WholePrefix(const uint8_t* data, int64_t n);

// Copies utf8WholePrefix(src, min(dstLen, srcLen)) bytes (overlap-safe), blank-fills the rest of
// dst up to dstLen; returns the bytes copied. A null src fills dst with blanks and returns 0.
int64_t copyUtf8Padded(const uint8_t* src, int64_t srcLen, uint8_t* dst, int64_t dstLen);

// Reverses the order of the characters of a UTF-8 string in place.
void utf8ReverseInPlace(uint8_t* data, int64_t length);

// The same reversal from src into dst (n bytes each, not overlapping), a good deal faster.
void utf8ReverseCopy(const uint8_t* src, int64_t n, uint8_t* dst);

// ---- blanks -----------------------------------------------------------------------------------

// Bytes of the UTF-8 blank at data[pos]: 1 for 0x20 and 0x09..0x0D, the sequence length for the
// multi-byte White_Space characters; 0 when no blank starts there (a stray 0x85 is no blank).
int utf8BlankLengthAt(const uint8_t* data, int64_t length, int64_t pos);

// Bytes of the UTF-8 blank that ends just before data[end]: 1 for 0x20 and 0x09..0x0D, 2 or 3 for
// the multi-byte White_Space characters whose bytes all lie in data[0..end); 0 when none ends there.
int utf8BlankLengthBefore(const uint8_t* data, int64_t end);

// Whether a Unicode code is one of the White_Space characters of the UTF-8 blank rule.
bool isUtf8BlankCode(uint32_t code);

}  // namespace mb
}  // namespace qpr
