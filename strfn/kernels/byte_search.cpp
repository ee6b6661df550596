// The byte-search kernels and their processor builds.
//
// findBytes looks for candidates a vector at a time: a place is a candidate when both the
// needle's first and its last byte stand where they would (the two compares rarely agree by
// chance), and only candidates are compared in full. firstByteOf's newer build tests 32 bytes at a
// time for membership through the tables of strfn/kernels/byte_set_vector.h.
#include "strfn/kernels/byte_search.h"

#include <cstring>

#include "strfn/kernels/byte_set_vector.h"

namespace qpr {
namespace {

// The scalar search from offset `from` on: memchr for the first byte, then the rest compared.
int64_t findBytesFrom(const uint8_t* hay, int64_t n, const uint8_t* needle, int64_t m, int64_t from) {
    const int64_t last = n - m;
    for (int64_t i = from; i <= last;) {
        const void* hit = std::memchr(hay + i, needle[0], static_cast<size_t>(last - i + 1));
        if (hit == nullptr) return -1;
        const int64_t at = static_cast<const uint8_t*>(hit) - hay;
        if (std::memcmp(hay + at + 1, needle + 1, static_cast<size_t>(m - 1)) == 0) return at;
        i = at + 1;
    }
    return -1;
}

bool searchable(const uint8_t* hay, int64_t n, const uint8_t* needle, int64_t m) {
    return hay != nullptr && needle != nullptr && m >= 1 && m <= n;
}

int64_t findOneByte(const uint8_t* hay, int64_t n, uint8_t b) {
    const void* hit = std::memchr(hay, b, static_cast<size_t>(n));
    return hit == nullptr ? -1 : static_cast<const uint8_t*>(hit) - hay;
}

// Every candidate of a vector's mask (bit j: a candidate at offset base + j) compared in full.
inline int64_t checkCandidates(uint32_t mask, const uint8_t* hay, int64_t base, const uint8_t* needle, int64_t m) {
    while (mask != 0) {
        const int64_t at = base + __builtin_ctz(mask);
        // First and last bytes already agree; the inner m − 2 remain.
        if (std::memcmp(hay + at + 1, needle + 1, static_cast<size_t>(m - 2)) == 0) return at;
        mask &= mask - 1;
    }
    return -1;
}

int64_t findBytesBaseline(const uint8_t* hay, int64_t n, const uint8_t* needle, int64_t m) {
    if (!searchable(hay, n, needle, m)) return -1;
    if (m == 1) return findOneByte(hay, n, needle[0]);
    int64_t i = 0;
#if QPR_X86_64
    const __m128i first = _mm_set1_epi8(static_cast<char>(needle[0]));
    const __m128i final = _mm_set1_epi8(static_cast<char>(needle[m - 1]));
    // A step reads hay[i .. i + 15] and hay[i + m − 1 .. i + m + 14]: both within n while
    // i + 15 <= n − m.
    for (const int64_t last = n - m; i + 15 <= last; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i));
        const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + m - 1));
        const uint32_t mask = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(z, final))));
        const int64_t at = checkCandidates(mask, hay, i, needle, m);
        if (at >= 0) return at;
    }
#endif
    return findBytesFrom(hay, n, needle, m, i);
}

int64_t firstByteOfBaseline(const uint8_t* data, int64_t n, const ByteSet& set, bool in) {
    if (data == nullptr) return -1;
    for (int64_t i = 0; i < n; ++i) {
        if ((set.member[data[i]] != 0) == in) return i;
    }
    return -1;
}

#if QPR_X86_64

QPR_NEWER_TARGET int64_t findBytesAvx2(const uint8_t* hay, int64_t n, const uint8_t* needle, int64_t m) {
    if (!searchable(hay, n, needle, m)) return -1;
    if (m == 1) return findOneByte(hay, n, needle[0]);
    const __m256i first = _mm256_set1_epi8(static_cast<char>(needle[0]));
    const __m256i final = _mm256_set1_epi8(static_cast<char>(needle[m - 1]));
    int64_t i = 0;
    for (const int64_t last = n - m; i + 31 <= last; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + i));
        const __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + i + m - 1));
        const uint32_t mask = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(z, final))));
        const int64_t at = checkCandidates(mask, hay, i, needle, m);
        if (at >= 0) return at;
    }
    return findBytesFrom(hay, n, needle, m, i);
}

// Below this length the tables cost more than they save.
constexpr int64_t VECTOR_SET_FROM = 64;

QPR_NEWER_TARGET int64_t firstByteOfAvx2(const uint8_t* data, int64_t n, const ByteSet& set, bool in) {
    if (data == nullptr) return -1;
    if (n < VECTOR_SET_FROM) return firstByteOfBaseline(data, n, set, in);
    const VectorByteSet members = vectorByteSet(set.member);
    const uint32_t flip = in ? 0u : 0xFFFFFFFFu;
    int64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        const uint32_t hits = static_cast<uint32_t>(_mm256_movemask_epi8(vectorMembers(members, x))) ^ flip;
        if (hits != 0) return i + __builtin_ctz(hits);
    }
    const int64_t rest = firstByteOfBaseline(data + i, n - i, set, in);
    return rest < 0 ? -1 : i + rest;
}

#endif

}  // namespace

QPR_DISPATCH(findBytes);
QPR_DISPATCH(firstByteOf);

}  // namespace qpr
