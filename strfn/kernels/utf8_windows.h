// UTF-8 read 32 bytes at a time from a character boundary, for kernels compiled for the newer
// processor target (abi/cpu.h; only QPR_NEWER_TARGET functions may call these).
//
// Where a window holds only whole sequences of at most four bytes, the characters the
// first-byte walk finds there are exactly its bytes that are no continuation bytes, so the walk
// can take the whole window at once. A window marks the bytes that break that form; the walk
// takes what comes before the first of them at once and steps over the rest character by
// character.
#pragma once

#include <cstdint>

#include "abi/cpu.h"
#include "strfn/kernels/utf8.h"

#if QPR_X86_64
#include <immintrin.h>

namespace qpr {
namespace mb {

struct Utf8Window {
    uint32_t continuation;  // bit i: byte i is a continuation byte (0x80..0xBF)
    // bit i: byte i breaks the form: a continuation byte no first byte claims, a claimed byte
    // that is no continuation byte, or a first byte of a five- or six-byte sequence
    uint32_t broken;
};

// The window of the 32 bytes of x, read from a character boundary (nothing before the window
// claims a byte of it).
QPR_NEWER_TARGET inline Utf8Window readUtf8Window(__m256i x) {
    // The bytes one, two and three places earlier, zero before the window.
    const __m256i carry = _mm256_permute2x128_si256(x, x, 0x08);  // [zero, low half of x]
    const __m256i back1 = _mm256_alignr_epi8(x, carry, 15);
    const __m256i back2 = _mm256_alignr_epi8(x, carry, 14);
    const __m256i back3 = _mm256_alignr_epi8(x, carry, 13);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ones = _mm256_set1_epi8(-1);
    // Unsigned "at least": a saturating subtraction leaves something.
    const __m256i claimed = _mm256_or_si256(
        _mm256_or_si256(_mm256_subs_epu8(back1, _mm256_set1_epi8(static_cast<char>(0xBF))),
                        _mm256_subs_epu8(back2, _mm256_set1_epi8(static_cast<char>(0xDF)))),
        _mm256_subs_epu8(back3, _mm256_set1_epi8(static_cast<char>(0xEF))));
    const __m256i mustContinue = _mm256_xor_si256(_mm256_cmpeq_epi8(claimed, zero), ones);
    const __m256i isContinuation = _mm256_cmpgt_epi8(_mm256_set1_epi8(-64), x);  // 0x80..0xBF
    const __m256i tooLong =
        _mm256_xor_si256(_mm256_cmpeq_epi8(_mm256_subs_epu8(x, _mm256_set1_epi8(static_cast<char>(0xF7))), zero), ones);
    const __m256i broken = _mm256_or_si256(_mm256_xor_si256(mustContinue, isContinuation), tooLong);
    return Utf8Window{static_cast<uint32_t>(_mm256_movemask_epi8(isContinuation)),
                      static_cast<uint32_t>(_mm256_movemask_epi8(broken))};
}

inline int highestBit(uint32_t mask) { return 31 - __builtin_clz(mask); }

// Bits below `bit` (0..32).
inline uint32_t bitsBelow(int bit) { return bit >= 32 ? 0xFFFFFFFFu : (1u << bit) - 1; }

// Where the walk picks up after the window at p: every first byte before that offset is a
// character boundary. Without a broken byte: 32, or the last first byte when its character runs
// past the window. With one: the last first byte before it, which starts the character that
// holds it (a claimed byte that is no continuation byte) or that ends just before it (a stray
// continuation byte, a five- or six-byte first byte); 0 when there is none.
inline int resumeOffset(const uint8_t* p, const Utf8Window& w) {
    if (w.broken != 0) {
        const uint32_t starts = ~w.continuation & bitsBelow(__builtin_ctz(w.broken));
        return starts != 0 ? highestBit(starts) : 0;
    }
    const int last = highestBit(~w.continuation);  // offset 0 always starts a character
    return last + utf8SeqLength(p[last]) > 32 ? last : 32;
}

}  // namespace mb
}  // namespace qpr

#endif
