// Byte strings as every character function sees them: the blank, 8-byte word loads, the lengths
// of trailing and leading blank runs, the non-ASCII test, blank filling, blank-padded copies and
// the blank-padded comparison. Nothing here knows about multi-byte characters (strfn/mb/ does).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "abi/cpu.h"

namespace qpr {

constexpr uint8_t BLANK = 0x20;
constexpr uint64_t BLANK_WORD = 0x2020202020202020ull;

// Eight bytes from any address (no alignment needed), in memory order.
inline uint64_t loadWord(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Length without trailing blanks; 0 for a null pointer, a zero length or an all-blank value.
// Long runs of blanks are skipped a word at a time.
int64_t trimmedLength(const uint8_t* data, int64_t length);

// Number of blanks the value starts with (all of it when it is all blank; 0 for null data).
int64_t leadingBlanks(const uint8_t* data, int64_t length);

// Whether any byte is 128 or above (a word at a time from 1025 bytes on).
bool hasNonAscii(const uint8_t* data, int64_t length);

// Whether any byte is a shift-out (0x0E) or shift-in (0x0F) byte.
bool hasShiftByte(const uint8_t* data, int64_t length);

// Number of bytes below 128 the value starts with (a word at a time from 1025 bytes on).
int64_t asciiPrefixLength(const uint8_t* data, int64_t length);

// Writes the first m bytes of src (n bytes) in reverse order to dst: dst[i] = src[n − 1 − i] for
// i < min(m, n). A word at a time; src and dst must not overlap.
void reverseCopy(const uint8_t* src, int64_t n, uint8_t* dst, int64_t m);

// Reverses the order of n bytes in place, a word from each end at a time.
void reverseInPlace(uint8_t* data, int64_t n);

// Copies n bytes (the areas do not overlap). Short copies, the usual case in loops that copy
// characters and short runs, are done with a few loads and stores instead of a library call.
inline void copyBytes(uint8_t* dst, const uint8_t* src, int64_t n) {
    if (n >= 8 && n <= 16) {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + n - 8, src + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(dst, src, 4);
        std::memcpy(dst + n - 4, src + n - 4, 4);
    } else if (n > 16) {
        std::memcpy(dst, src, static_cast<size_t>(n));
    } else {
        for (int64_t i = 0; i < n; ++i) dst[i] = src[i];
    }
}

inline void fillBlanks(uint8_t* dst, int64_t n) {
    if (n > 0) std::memset(dst, BLANK, static_cast<size_t>(n));
}

// Copies min(srcLen, dstLen) bytes (overlap-safe) and blank-fills the rest of dst up to dstLen.
// A null src fills all of dst with blanks.
void copyPadded(const uint8_t* src, int64_t srcLen, uint8_t* dst, int64_t dstLen);

// The first offset in [from, n) where a and b differ, or n (both hold at least n bytes). Two
// builds, chosen once at load; firstDifferentByte.builds lists them.
using FirstDifferentByteFn = int64_t (*)(const uint8_t* a, const uint8_t* b, int64_t from, int64_t n);
extern const cpu::Dispatched<FirstDifferentByteFn> firstDifferentByte;

// Where two byte strings first differ when the shorter one is taken as padded with blanks: 0 when
// they are equal so, else ± the 1-based position of the first difference, negative when `a` sorts
// lower there (unsigned byte order). With `upper` (a 256-byte table) the common part is compared
// through it; the padded tail always compares the bytes as they are.
int64_t blankPaddedCompare(const uint8_t* a, int64_t lenA, const uint8_t* b, int64_t lenB,
                           const uint8_t* upper = nullptr);

}  // namespace qpr
