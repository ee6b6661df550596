// The byte-search kernels and their processor builds.
//
// findBytes runs memchr for the needle's first byte while that byte is rare (the fastest filter
// there is for it); once hits come often, it looks for candidates a vector at a time: a place is
// a candidate when both the needle's first and its last byte stand where they would (the two
// compares rarely agree by chance), and only candidates are compared in full. Candidates that
// keep failing late hand the rest of the search to the two-way search (strfn/kernels/two_way.h),
// so a long excerpt never makes it quadratic. firstByteOf's newer build tests 32 bytes at a
// time for membership through the tables of strfn/kernels/byte_set_vector.h.
#include "strfn/kernels/byte_search.h"

#include <cstring>

#include "strfn/kernels/byte_set_vector.h"
#include "strfn/kernels/two_way.h"

namespace qpr {
namespace {

using search::Identity;
using search::TwoWay;
using search::VerifyBudget;

bool searchable(const uint8_t* hay, int64_t n, const uint8_t* needle, int64_t m) {
    return hay != nullptr && needle != nullptr && m >= 1 && m <= n;
}

int64_t findOneByte(const uint8_t* hay, int64_t n, uint8_t b) {
    const void* hit = std::memchr(hay, b, static_cast<size_t>(n));
    return hit == nullptr ? -1 : static_cast<const uint8_t*>(hit) - hay;
}

// Whether the needle (two bytes or more) stands at `at`: its last byte first, then the middle.
inline bool standsAt(const uint8_t* hay, int64_t at, const uint8_t* needle, int64_t m) {
    return hay[at + m - 1] == needle[m - 1] && std::memcmp(hay + at + 1, needle + 1, static_cast<size_t>(m - 2)) == 0;
}

// Where a search stands after one of its stages: the answer, or the offset to go on from.
struct Stage {
    bool done;
    int64_t at;  // done: the answer (−1: none); otherwise the first start still to look at
};

// The first stage: memchr for the needle's first byte, then a check at each hit, as long as hits
// are rare. When the first byte turns out common (more hits than one in 32 bytes), the search
// moves on to the vector filter of both ends from where it stands.
// The linear search from `from` on, where the filters would spend too long on candidates.
int64_t findLinearFrom(const uint8_t* hay, int64_t n, const uint8_t* needle, int64_t m, int64_t from) {
    return TwoWay<Identity>(needle, m, Identity{}).find(hay, n, from);
}

Stage byFirstByte(const uint8_t* hay, int64_t n, const uint8_t* needle, int64_t m, VerifyBudget* budget) {
    const int64_t last = n - m;
    int64_t misses = 0;
    for (int64_t i = 0; i <= last;) {
        const void* hit = std::memchr(hay + i, needle[0], static_cast<size_t>(last - i + 1));
        if (hit == nullptr) return {true, -1};
        const int64_t at = static_cast<const uint8_t*>(hit) - hay;
        if (standsAt(hay, at, needle, m)) return {true, at};
        if (!budget->charge(at)) return {true, findLinearFrom(hay, n, needle, m, at)};
        i = at + 1;
        if (++misses > 8 + (i >> 5)) return {false, i};
    }
    return {true, -1};
}

// Checks a vector's candidates (bit j: a candidate at base + j, first and last bytes agree).
// Returns true with *answer set when the search is over: a match, or the budget spent (then
// *answer comes from the linear search from the failing candidate on).
inline bool checkCandidates(uint32_t mask, const uint8_t* hay, int64_t n, int64_t base, const uint8_t* needle,
                            int64_t m, VerifyBudget* budget, int64_t* answer) {
    while (mask != 0) {
        const int64_t at = base + __builtin_ctz(mask);
        if (std::memcmp(hay + at + 1, needle + 1, static_cast<size_t>(m - 2)) == 0) {
            *answer = at;
            return true;
        }
        if (!budget->charge(at)) {
            *answer = findLinearFrom(hay, n, needle, m, at);
            return true;
        }
        mask &= mask - 1;
    }
    return false;
}

// The tail the vectors do not reach (fewer starts than a vector holds).
int64_t findTail(const uint8_t* hay, int64_t n, const uint8_t* needle, int64_t m, int64_t from, VerifyBudget* budget) {
    for (int64_t at = from; at <= n - m; ++at) {
        if (hay[at] != needle[0] || hay[at + m - 1] != needle[m - 1]) continue;
        if (std::memcmp(hay + at + 1, needle + 1, static_cast<size_t>(m - 2)) == 0) return at;
        if (!budget->charge(at)) return findLinearFrom(hay, n, needle, m, at);
    }
    return -1;
}

// What both builds of findBytes do before their vectors: no search, one byte, and the first-byte
// stage while that byte is rare.
Stage beforeVectors(const uint8_t* hay, int64_t n, const uint8_t* needle, int64_t m, VerifyBudget* budget) {
    if (!searchable(hay, n, needle, m)) return {true, -1};
    if (m == 1) return {true, findOneByte(hay, n, needle[0])};
    return byFirstByte(hay, n, needle, m, budget);
}

int64_t findBytesBaseline(const uint8_t* hay, int64_t n, const uint8_t* needle, int64_t m) {
    VerifyBudget budget(m);
    const Stage first = beforeVectors(hay, n, needle, m, &budget);
    if (first.done) return first.at;
    int64_t i = first.at;
#if QPR_X86_64
    const __m128i head = _mm_set1_epi8(static_cast<char>(needle[0]));
    const __m128i tail = _mm_set1_epi8(static_cast<char>(needle[m - 1]));
    // A step reads hay[i .. i + 15] and hay[i + m − 1 .. i + m + 14]: both within n while
    // i + 15 <= n − m.
    for (const int64_t last = n - m; i + 15 <= last; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i));
        const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + m - 1));
        const uint32_t mask = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, head), _mm_cmpeq_epi8(z, tail))));
        int64_t answer;
        if (checkCandidates(mask, hay, n, i, needle, m, &budget, &answer)) return answer;
    }
#endif
    return findTail(hay, n, needle, m, i, &budget);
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
    VerifyBudget budget(m);
    const Stage first = beforeVectors(hay, n, needle, m, &budget);
    if (first.done) return first.at;
    int64_t i = first.at;
    const __m256i head = _mm256_set1_epi8(static_cast<char>(needle[0]));
    const __m256i tail = _mm256_set1_epi8(static_cast<char>(needle[m - 1]));
    for (const int64_t last = n - m; i + 31 <= last; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + i));
        const __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + i + m - 1));
        const uint32_t mask = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, head), _mm256_cmpeq_epi8(z, tail))));
        int64_t answer;
        if (checkCandidates(mask, hay, n, i, needle, m, &budget, &answer)) return answer;
    }
    return findTail(hay, n, needle, m, i, &budget);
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
