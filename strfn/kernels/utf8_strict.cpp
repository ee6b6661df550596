// UTF-8 as the host's decoder reads it.
#include "strfn/kernels/utf8_strict.h"

#include <cstring>

#if QPR_X86_64
#include <immintrin.h>
#endif

#include "strfn/kernels/utf8.h"

namespace qpr {
namespace mb {
namespace {

constexpr uint64_t HIGH_BITS = 0x8080808080808080ull;

// Bytes from pos on that are all below 0x80, eight at a time.
int64_t asciiRun(const uint8_t* data, int64_t length, int64_t pos) {
    int64_t i = pos;
    for (; i + 8 <= length; i += 8) {
        uint64_t w;
        std::memcpy(&w, data + i, sizeof w);
        if ((w & HIGH_BITS) != 0) break;
    }
    while (i < length && data[i] < 0x80) ++i;
    return i - pos;
}

bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

int utf8WellFormedAt(const uint8_t* data, int64_t length, int64_t pos, uint32_t* code) {
    const uint8_t b = data[pos];
    if (b < 0x80) {
        if (code != nullptr) *code = b;
        return 1;
    }
    int n;
    uint32_t c, least;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2, c = b & 0x1Fu, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3, c = b & 0x0Fu, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4, c = b & 0x07u, least = 0x10000;
    } else {
        return 0;
    }
    if (length - pos < n) return 0;
    for (int k = 1; k < n; ++k) {
        const uint8_t t = data[pos + k];
        if (!isContinuation(t)) return 0;
        c = (c << 6) | (t & 0x3Fu);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    if (code != nullptr) *code = c;
    return n;
}

// The prefix kernel checks 32 bytes a step in its newer build (strfn/kernels/utf8.h).
bool utf8IsWellFormed(const uint8_t* data, int64_t length) {
    return length <= 0 || utf8WellFormedPrefix(data, length) == length;
}

int64_t utf8HostCharCount(const uint8_t* data, int64_t length) {
    int64_t count = 0;
    for (int64_t i = 0; i < length;) {
        const int64_t run = asciiRun(data, length, i);
        count += run;
        i += run;
        if (i >= length) break;
        const int n = utf8WellFormedAt(data, length, i, nullptr);
        i += n > 0 ? n : 1;
        ++count;
    }
    return count;
}

// ---- utf8WellFormedCount ----------------------------------------------------------------------
//
// The newer build checks each 32-byte block with the three-table test of a byte against the one
// before it (its high nibble, its low nibble, and the high nibble of the byte itself), plus the
// rule that the second and third bytes after a three- or four-byte first byte are continuation
// bytes. A block passes when every continuation byte in it belongs to a well-formed sequence and
// every first byte before it got what it claims; then its characters are its bytes that are not
// continuation bytes. A block that fails, and whatever is left at the end, are stepped.

namespace {

int64_t utf8WellFormedCountBaseline(const uint8_t* data, int64_t length, int64_t from, int64_t to) {
    int64_t count = 0;
    for (int64_t i = from; i < to;) {
        if (i + 8 <= to) {
            uint64_t word;
            std::memcpy(&word, data + i, sizeof word);
            if ((word & 0x8080808080808080ull) == 0) {
                count += 8;
                i += 8;
                continue;
            }
        }
        i += utf8CharAt(data, length, i).length;
        ++count;
    }
    return count;
}

#if QPR_X86_64

// What a pair of bytes (the one before, this one) can be wrong with, one bit each.
constexpr uint8_t TOO_SHORT = 1 << 0;       // a first byte, then no continuation byte
constexpr uint8_t TOO_LONG = 1 << 1;        // an ASCII byte, then a continuation byte
constexpr uint8_t OVERLONG_3 = 1 << 2;      // E0 then 80..9F
constexpr uint8_t TOO_LARGE = 1 << 3;       // F4 then 90..BF, or F5..FF then 90..BF
constexpr uint8_t SURROGATE = 1 << 4;       // ED then A0..BF
constexpr uint8_t OVERLONG_2 = 1 << 5;      // C0 or C1 then a continuation byte
constexpr uint8_t TOO_LARGE_1000 = 1 << 6;  // F5..FF then 80..8F
constexpr uint8_t OVERLONG_4 = 1 << 6;      // F0 then 80..8F
constexpr uint8_t TWO_CONTS = 1 << 7;       // two continuation bytes (right only in a longer sequence)
constexpr uint8_t CARRY = TOO_SHORT | TOO_LONG | TWO_CONTS;

QPR_NEWER_TARGET inline __m256i table16(uint8_t t0, uint8_t t1, uint8_t t2, uint8_t t3, uint8_t t4, uint8_t t5,
                                        uint8_t t6, uint8_t t7, uint8_t t8, uint8_t t9, uint8_t t10, uint8_t t11,
                                        uint8_t t12, uint8_t t13, uint8_t t14, uint8_t t15) {
    return _mm256_setr_epi8(static_cast<char>(t0), static_cast<char>(t1), static_cast<char>(t2),
                            static_cast<char>(t3), static_cast<char>(t4), static_cast<char>(t5),
                            static_cast<char>(t6), static_cast<char>(t7), static_cast<char>(t8),
                            static_cast<char>(t9), static_cast<char>(t10), static_cast<char>(t11),
                            static_cast<char>(t12), static_cast<char>(t13), static_cast<char>(t14),
                            static_cast<char>(t15), static_cast<char>(t0), static_cast<char>(t1),
                            static_cast<char>(t2), static_cast<char>(t3), static_cast<char>(t4),
                            static_cast<char>(t5), static_cast<char>(t6), static_cast<char>(t7),
                            static_cast<char>(t8), static_cast<char>(t9), static_cast<char>(t10),
                            static_cast<char>(t11), static_cast<char>(t12), static_cast<char>(t13),
                            static_cast<char>(t14), static_cast<char>(t15));
}

QPR_NEWER_TARGET inline __m256i highNibbles(__m256i x) {
    return _mm256_and_si256(_mm256_srli_epi16(x, 4), _mm256_set1_epi8(0x0F));
}

// The bytes of `block` moved N places later, the last N of `before` coming in front.
template <int N>
QPR_NEWER_TARGET inline __m256i earlier(__m256i block, __m256i before) {
    return _mm256_alignr_epi8(block, _mm256_permute2x128_si256(before, block, 0x21), 16 - N);
}

// Non-zero where the block, read after `before`, breaks the rule.
QPR_NEWER_TARGET inline __m256i blockErrors(__m256i block, __m256i before) {
    const __m256i prev1 = earlier<1>(block, before);
    const __m256i byte1High = _mm256_shuffle_epi8(
        table16(TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TWO_CONTS, TWO_CONTS,
                TWO_CONTS, TWO_CONTS, TOO_SHORT | OVERLONG_2, TOO_SHORT, TOO_SHORT | OVERLONG_3 | SURROGATE,
                TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4),
        highNibbles(prev1));
    constexpr uint8_t LARGE = CARRY | TOO_LARGE | TOO_LARGE_1000;
    const __m256i byte1Low = _mm256_shuffle_epi8(
        table16(CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4, CARRY | OVERLONG_2, CARRY, CARRY, CARRY | TOO_LARGE,
                LARGE, LARGE, LARGE, LARGE, LARGE, LARGE, LARGE, LARGE, LARGE | SURROGATE, LARGE, LARGE),
        _mm256_and_si256(prev1, _mm256_set1_epi8(0x0F)));
    constexpr uint8_t CONT = TOO_LONG | OVERLONG_2 | TWO_CONTS;
    const __m256i byte2High = _mm256_shuffle_epi8(
        table16(TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,
                CONT | OVERLONG_3 | TOO_LARGE_1000 | OVERLONG_4, CONT | OVERLONG_3 | TOO_LARGE, CONT | SURROGATE | TOO_LARGE,
                CONT | SURROGATE | TOO_LARGE, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT),
        highNibbles(block));
    const __m256i special = _mm256_and_si256(_mm256_and_si256(byte1High, byte1Low), byte2High);
    // The second and third bytes after a three- or four-byte first byte must be continuation
    // bytes: there TWO_CONTS is expected rather than wrong.
    const __m256i prev2 = earlier<2>(block, before);
    const __m256i prev3 = earlier<3>(block, before);
    const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m256i must = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    return _mm256_xor_si256(must, special);
}

// Bytes of `block` that are no continuation byte (0x80..0xBF, below −64 as signed bytes), one bit
// each.
QPR_NEWER_TARGET inline uint32_t startMask(__m256i block) {
    return ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_set1_epi8(-64), block)));
}

// Counts the characters of the blocks from data[*at] (a character start) that pass the check;
// returns with *at at the first block that fails or where fewer than 32 bytes are left before
// `to`. (A separate test for ASCII blocks, which could skip the check, costs mixed text more in
// mispredicted branches than it saves.)
QPR_NEWER_TARGET int64_t countCheckedBlocks(const uint8_t* data, int64_t* at, int64_t to) {
    int64_t count = 0;
    int64_t i = *at;
    __m256i before = _mm256_setzero_si256();  // a character starts at *at: as if ASCII came before
    while (i + 32 <= to) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        const __m256i errors = blockErrors(block, before);
        if (!_mm256_testz_si256(errors, errors)) break;
        count += __builtin_popcount(startMask(block));
        before = block;
        i += 32;
    }
    *at = i;
    return count;
}

// The checked blocks are counted; a block that fails is stepped character by character, and the
// check starts again at the first character start after it.
QPR_NEWER_TARGET int64_t utf8WellFormedCountAvx2(const uint8_t* data, int64_t length, int64_t from, int64_t to) {
    int64_t count = 0;
    int64_t i = from;
    while (i < to) {
        const int64_t blocksFrom = i;
        count += countCheckedBlocks(data, &i, to);
        // A sequence may run on past the checked blocks (its later bytes are not checked yet):
        // step again from its first byte, taking back the count that byte had. In checked blocks
        // at most three continuation bytes stand in a row.
        if (i > blocksFrom) {
            int64_t first = i - 1;
            while (first > blocksFrom && (data[first] & 0xC0) == 0x80) --first;
            if (first + SECOND_BYTES.range[data[first]].length > i) {
                i = first;
                --count;
            }
        }
        // Through the block that failed, or to the end when fewer than 32 bytes are left.
        const int64_t stepEnd = i + 32 <= to ? i + 32 : to;
        for (; i < stepEnd; ++count) i += utf8CharAt(data, length, i).length;
    }
    return count;
}

#endif

}  // namespace

QPR_DISPATCH(utf8WellFormedCount);

}  // namespace mb
}  // namespace qpr
