// Byte-string helpers shared by the character functions.
#include "strfn/kernels/bytes.h"

#include "abi/cpu.h"

#if QPR_X86_64
#include <immintrin.h>
#endif

namespace qpr {
namespace {

// Has the top bit of each of the eight bytes set, so a word ANDed with it is non-zero exactly when
// one of its bytes is 128 or above.
constexpr uint64_t HIGH_BIT_WORD = 0x8080808080808080ull;
constexpr int64_t WORDWISE_NON_ASCII_FROM = 1025;  // shorter values are cheaper byte by byte

// The padded tail of the longer value against blanks: 0 when only blanks remain, else the position
// of the first other byte, signed by whether that byte sorts below or above the blank the shorter
// value is padded with.
int64_t compareTailWithBlanks(const uint8_t* longer, int64_t from, int64_t length, bool longerIsFirst) {
    for (int64_t i = from; i < length; ++i) {
        if (longer[i] == BLANK) continue;
        // The 1-based position: for a = "AB" and b = "AB!", the '!' (0x21) at index 2 sorts above
        // the blank a is padded with, and since b is the second value the result is −3.
        const int64_t position = i + 1;
        const bool longerSortsHigher = longer[i] > BLANK;
        return longerSortsHigher == longerIsFirst ? position : -position;
    }
    return 0;
}

}  // namespace

int64_t trimmedLength(const uint8_t* data, int64_t length) {
    if (data == nullptr || length <= 0) return 0;
    int64_t n = length;
    while (n >= 8 && loadWord(data + n - 8) == BLANK_WORD) n -= 8;
    while (n > 0 && data[n - 1] == BLANK) --n;
    return n;
}

int64_t leadingBlanks(const uint8_t* data, int64_t length) {
    if (data == nullptr || length <= 0) return 0;
    int64_t i = 0;
    while (i < length && data[i] == BLANK) ++i;
    return i;
}

bool hasNonAscii(const uint8_t* data, int64_t length) {
    if (data == nullptr || length <= 0) return false;
    int64_t i = 0;
    if (length >= WORDWISE_NON_ASCII_FROM) {
        // Length rounded down to a multiple of 8; the byte loop below checks the remaining 0..7
        // bytes.
        const int64_t words = length - length % 8;
        for (; i < words; i += 8) {
            if (loadWord(data + i) & HIGH_BIT_WORD) return true;
        }
    }
    for (; i < length; ++i) {
        if (data[i] & 0x80) return true;
    }
    return false;
}

bool hasShiftByte(const uint8_t* data, int64_t length) {
    if (data == nullptr || length <= 0) return false;
    const size_t n = static_cast<size_t>(length);
    // Two full memchr scans, one per shift byte; the second runs only when the first finds
    // nothing.
    return std::memchr(data, 0x0E, n) != nullptr || std::memchr(data, 0x0F, n) != nullptr;
}

namespace {

inline void storeWord(uint8_t* p, uint64_t w) { std::memcpy(p, &w, sizeof w); }

}  // namespace

void reverseCopy(const uint8_t* src, int64_t n, uint8_t* dst, int64_t m) {
    if (src == nullptr || dst == nullptr) return;
    // Clamping m keeps every read inside src.
    if (m > n) m = n;
    int64_t i = 0;
    // The word ending at src[n − i] is byte-swapped, so its bytes land in reverse order. With n =
    // m = 10, the word src[2..9] becomes dst[0..7] = src[9..2], and the byte loop sets dst[8] =
    // src[1] and dst[9] = src[0].
    for (; i + 8 <= m; i += 8) storeWord(dst + i, __builtin_bswap64(loadWord(src + n - i - 8)));
    for (; i < m; ++i) dst[i] = src[n - 1 - i];
}

void reverseInPlace(uint8_t* data, int64_t n) {
    if (data == nullptr || n < 2) return;
    int64_t i = 0;
    int64_t j = n;  // one past the last byte not yet swapped
    // Going on only while 16 or more bytes are unswapped keeps the front and back words from
    // overlapping; fewer than 16 are left for the byte loop.
    for (; j - i >= 16; i += 8, j -= 8) {
        const uint64_t front = loadWord(data + i);
        const uint64_t back = loadWord(data + j - 8);
        storeWord(data + i, __builtin_bswap64(back));
        storeWord(data + j - 8, __builtin_bswap64(front));
    }
    // After the decrement, j is the index of the last byte not yet swapped.
    for (--j; i < j; ++i, --j) {
        const uint8_t t = data[i];
        data[i] = data[j];
        data[j] = t;
    }
}

int64_t asciiPrefixLength(const uint8_t* data, int64_t length) {
    if (data == nullptr || length <= 0) return 0;
    int64_t i = 0;
    if (length >= WORDWISE_NON_ASCII_FROM) {
        while (i + 8 <= length && (loadWord(data + i) & HIGH_BIT_WORD) == 0) i += 8;
    }
    while (i < length && (data[i] & 0x80) == 0) ++i;
    return i;
}

void copyPadded(const uint8_t* src, int64_t srcLen, uint8_t* dst, int64_t dstLen) {
    // A zero or negative dstLen writes nothing, not even from src.
    if (dstLen <= 0) return;
    int64_t n = 0;
    if (src != nullptr && srcLen > 0) {
        n = srcLen < dstLen ? srcLen : dstLen;
        std::memmove(dst, src, static_cast<size_t>(n));
    }
    // The rest of dst is blank-filled; fillBlanks does nothing when n equals dstLen.
    fillBlanks(dst + n, dstLen - n);
}

namespace {

int64_t firstDifferentByteBaseline(const uint8_t* a, const uint8_t* b, int64_t from, int64_t n) {
    int64_t i = from;
#if QPR_X86_64
    // 32 bytes a step, in two SSE2 compares (every x86-64 processor has them).
    for (; i + 32 <= n; i += 32) {
        const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + 16));
        const __m128i y1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 16));
        // One bit per byte pair that is equal; the lowest set bit of ~same is the first difference
        // within these 32 bytes.
        const unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x0, y0))) |
                              static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x1, y1))) << 16;
        if (same != 0xFFFFFFFFu) return i + __builtin_ctz(~same);
    }
#endif
    // A differing word only stops this loop; the byte loop that follows finds the exact offset
    // inside it.
    for (; i + 8 <= n; i += 8) {
        if (loadWord(a + i) != loadWord(b + i)) break;
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

#if QPR_X86_64
// 64 bytes a step in two 32-byte compares; the rest as the baseline does it.
QPR_NEWER_TARGET int64_t firstDifferentByteAvx2(const uint8_t* a, const uint8_t* b, int64_t from, int64_t n) {
    int64_t i = from;
    for (; i + 64 <= n; i += 64) {
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i y0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i + 32));
        const __m256i y1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i + 32));
        const uint64_t same = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x0, y0))) |
                              static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x1, y1))))
                                  << 32;
        // The two 32-bit masks combine into one 64-bit mask, so ctzll on its complement gives the
        // offset of the first difference within the 64 bytes.
        if (same != ~uint64_t{0}) return i + __builtin_ctzll(~same);
    }
    // Fewer than 64 bytes remain; the baseline finishes them with its 32-byte, word and byte
    // steps.
    return firstDifferentByteBaseline(a, b, i, n);
}
#endif

}  // namespace

QPR_DISPATCH(firstDifferentByte);

int64_t blankPaddedCompare(const uint8_t* a, int64_t lenA, const uint8_t* b, int64_t lenB, const uint8_t* upper) {
    if (a == nullptr || lenA < 0) lenA = 0;
    if (b == nullptr || lenB < 0) lenB = 0;
    const int64_t common = lenA < lenB ? lenA : lenB;
    // Bytes that are equal stay equal through the table: only where they differ is it asked.
    for (int64_t i = firstDifferentByte(a, b, 0, common); i < common; i = firstDifferentByte(a, b, i + 1, common)) {
        const uint8_t x = upper != nullptr ? upper[a[i]] : a[i];
        const uint8_t y = upper != nullptr ? upper[b[i]] : b[i];
        if (x != y) return x > y ? i + 1 : -(i + 1);
    }
    if (lenA == lenB) return 0;
    // A shared common part that compares equal is settled by the longer value's tail against
    // blanks, with the sign taken from a's side.
    return lenA > lenB ? compareTailWithBlanks(a, common, lenA, true) : compareTailWithBlanks(b, common, lenB, false);
}

}  // namespace qpr
