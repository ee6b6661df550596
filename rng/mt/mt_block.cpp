// Block regeneration of MT19937 and MT19937-64. The recurrence of word i reads words i + 1 and
// i + M (first part) or i + M - N (second part); the latter were already rewritten in this pass,
// but always at least 227 (32-bit) or 156 (64-bit) words back, so eight or four words at a time
// can be rewritten together. The baseline build is plain code unrolled 16 words at a time; the
// AVX2 build does the same arithmetic eight 32-bit or four 64-bit words per instruction.
#include "rng/mt/mt_block.h"

#include "abi/cpu.h"

#if QPR_X86_64
#include <immintrin.h>
#endif

namespace qpr {
namespace rng {

namespace {

inline uint32_t mt32Twist(uint32_t current, uint32_t next, uint32_t far) {
    uint32_t y = (current & MT32_UPPER) | (next & MT32_LOWER);
    return far ^ (y >> 1) ^ ((0u - (y & 1u)) & MT32_MATRIX);
}

inline uint64_t mt64Twist(uint64_t current, uint64_t next, uint64_t far) {
    uint64_t y = (current & MT64_UPPER) | (next & MT64_LOWER);
    return far ^ (y >> 1) ^ ((0 - (y & 1u)) & MT64_MATRIX);
}

// Rewrites words [from, to) of the 32-bit block; used by both builds for what the vectors leave.
inline void mt32Words(uint32_t* mt, int from, int to) {
    for (int i = from; i < to; ++i) {
        int far = i < MT32_N - MT32_M ? i + MT32_M : i + MT32_M - MT32_N;
        mt[i] = mt32Twist(mt[i], mt[i + 1], mt[far]);
    }
}

inline void mt64Words(uint64_t* mt, int from, int to) {
    for (int i = from; i < to; ++i) {
        int far = i < MT64_NN - MT64_MM ? i + MT64_MM : i + MT64_MM - MT64_NN;
        mt[i] = mt64Twist(mt[i], mt[i + 1], mt[far]);
    }
}

}  // namespace

void mt32BlockBaseline(uint32_t* mt) {
    int i = 0;
#pragma GCC unroll 16
    for (; i < MT32_N - MT32_M; ++i) mt[i] = mt32Twist(mt[i], mt[i + 1], mt[i + MT32_M]);
#pragma GCC unroll 16
    for (; i < MT32_N - 1; ++i) mt[i] = mt32Twist(mt[i], mt[i + 1], mt[i + MT32_M - MT32_N]);
    mt[MT32_N - 1] = mt32Twist(mt[MT32_N - 1], mt[0], mt[MT32_M - 1]);
}

void mt64BlockBaseline(uint64_t* mt) {
    int i = 0;
#pragma GCC unroll 16
    for (; i < MT64_NN - MT64_MM; ++i) mt[i] = mt64Twist(mt[i], mt[i + 1], mt[i + MT64_MM]);
#pragma GCC unroll 16
    for (; i < MT64_NN - 1; ++i) mt[i] = mt64Twist(mt[i], mt[i + 1], mt[i + MT64_MM - MT64_NN]);
    mt[MT64_NN - 1] = mt64Twist(mt[MT64_NN - 1], mt[0], mt[MT64_MM - 1]);
}

#if QPR_X86_64

namespace {

QPR_NEWER_TARGET inline __m256i load256(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
QPR_NEWER_TARGET inline void store256(void* p, __m256i v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

// Eight words i..i+7 of the 32-bit block, `far` pointing at the words they combine with.
QPR_NEWER_TARGET inline void mt32Eight(uint32_t* mt, int i, const uint32_t* far) {
    const __m256i upper = _mm256_set1_epi32(static_cast<int>(MT32_UPPER));
    const __m256i lower = _mm256_set1_epi32(static_cast<int>(MT32_LOWER));
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i matrix = _mm256_set1_epi32(static_cast<int>(MT32_MATRIX));
    __m256i current = load256(mt + i);
    __m256i next = load256(mt + i + 1);
    __m256i y = _mm256_or_si256(_mm256_and_si256(current, upper), _mm256_and_si256(next, lower));
    __m256i odd = _mm256_cmpeq_epi32(_mm256_and_si256(y, one), one);
    __m256i r = _mm256_xor_si256(load256(far), _mm256_srli_epi32(y, 1));
    store256(mt + i, _mm256_xor_si256(r, _mm256_and_si256(odd, matrix)));
}

QPR_NEWER_TARGET inline void mt64Four(uint64_t* mt, int i, const uint64_t* far) {
    const __m256i upper = _mm256_set1_epi64x(static_cast<long long>(MT64_UPPER));
    const __m256i lower = _mm256_set1_epi64x(static_cast<long long>(MT64_LOWER));
    const __m256i one = _mm256_set1_epi64x(1);
    const __m256i matrix = _mm256_set1_epi64x(static_cast<long long>(MT64_MATRIX));
    __m256i current = load256(mt + i);
    __m256i next = load256(mt + i + 1);
    __m256i y = _mm256_or_si256(_mm256_and_si256(current, upper), _mm256_and_si256(next, lower));
    __m256i odd = _mm256_cmpeq_epi64(_mm256_and_si256(y, one), one);
    __m256i r = _mm256_xor_si256(load256(far), _mm256_srli_epi64(y, 1));
    store256(mt + i, _mm256_xor_si256(r, _mm256_and_si256(odd, matrix)));
}

}  // namespace

// Vectors run while every word they read (up to i + 8) is inside the block; the words left over
// at the end of each part go through the plain recurrence.
QPR_NEWER_TARGET void mt32BlockAvx2(uint32_t* mt) {
    int i = 0;
    for (; i + 8 <= MT32_N - MT32_M; i += 8) mt32Eight(mt, i, mt + i + MT32_M);
    mt32Words(mt, i, MT32_N - MT32_M);
    i = MT32_N - MT32_M;
    for (; i + 8 < MT32_N; i += 8) mt32Eight(mt, i, mt + i + MT32_M - MT32_N);
    mt32Words(mt, i, MT32_N - 1);
    mt[MT32_N - 1] = mt32Twist(mt[MT32_N - 1], mt[0], mt[MT32_M - 1]);
}

QPR_NEWER_TARGET void mt64BlockAvx2(uint64_t* mt) {
    int i = 0;
    for (; i + 4 <= MT64_NN - MT64_MM; i += 4) mt64Four(mt, i, mt + i + MT64_MM);
    mt64Words(mt, i, MT64_NN - MT64_MM);
    i = MT64_NN - MT64_MM;
    for (; i + 4 < MT64_NN; i += 4) mt64Four(mt, i, mt + i + MT64_MM - MT64_NN);
    mt64Words(mt, i, MT64_NN - 1);
    mt[MT64_NN - 1] = mt64Twist(mt[MT64_NN - 1], mt[0], mt[MT64_MM - 1]);
}

#endif

QPR_DISPATCH(mt32Block);
QPR_DISPATCH(mt64Block);

}  // namespace rng
}  // namespace qpr
