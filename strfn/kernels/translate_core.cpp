// The byte-translation kernel. A map that changes few byte values (the usual case: a handful of
// pairs) is applied a vector at a time, each changed value compared and blended in; a map that
// changes many goes through the table byte by byte, and one that changes none is a copy.
#include "strfn/kernels/translate_core.h"

#include <cstring>

#if QPR_X86_64
#include <immintrin.h>
#endif

namespace qpr {
namespace {

// Most changed byte values the vector path blends; beyond, the table loop is as fast.
constexpr int VECTOR_CHANGES = 8;

struct Changes {
    int count = 0;
    uint8_t from[VECTOR_CHANGES];
    uint8_t to[VECTOR_CHANGES];
};

// The changed values of the map, or count > VECTOR_CHANGES when there are too many to blend. The
// map is read eight entries at a time against the identity, so a map of a few pairs costs a few
// dozen word compares rather than a look at every entry (on a big-endian processor every group
// takes the entry loop, with the same answer).
Changes changesOf(const ByteMap& map) {
    Changes c;
    if (map.noted == ByteMap::MANY) {
        c.count = VECTOR_CHANGES + 1;
        return c;
    }
    if (map.noted >= 0) {
        static_assert(ByteMap::NOTED <= VECTOR_CHANGES, "every noted change can be blended");
        for (int k = 0; k < map.noted; ++k) {
            c.from[c.count] = map.changed[k];
            c.to[c.count] = map.to[map.changed[k]];
            ++c.count;
        }
        return c;
    }
    for (int group = 0; group < 256; group += 8) {
        uint64_t entries;
        std::memcpy(&entries, map.to + group, sizeof entries);
        // Bytes group, group+1, …, group+7 in memory order: the identity of these eight entries.
        const uint64_t identity = 0x0706050403020100ull + 0x0808080808080808ull * static_cast<uint64_t>(group / 8);
        if (entries == identity) continue;
        for (int b = group; b < group + 8; ++b) {
            if (map.to[b] == b) continue;
            if (c.count == VECTOR_CHANGES) {
                c.count = VECTOR_CHANGES + 1;
                return c;
            }
            c.from[c.count] = static_cast<uint8_t>(b);
            c.to[c.count] = map.to[b];
            ++c.count;
        }
    }
    return c;
}

// The map's changes when there is work to do. False when the call is done already: nothing to
// translate, or a map that changes nothing (the bytes are copied).
bool needsTranslating(const ByteMap& map, const uint8_t* src, int64_t n, uint8_t* dst, Changes* changes) {
    if (src == nullptr || dst == nullptr || n <= 0) return false;
    *changes = changesOf(map);
    if (changes->count != 0) return true;
    if (src != dst) std::memcpy(dst, src, static_cast<size_t>(n));
    return false;
}

void tableLoop(const ByteMap& map, const uint8_t* src, int64_t from, int64_t n, uint8_t* dst) {
    for (int64_t i = from; i < n; ++i) dst[i] = map.to[src[i]];
}

void translateBytesBaseline(const ByteMap& map, const uint8_t* src, int64_t n, uint8_t* dst) {
    Changes changes;
    if (!needsTranslating(map, src, n, dst, &changes)) return;
    int64_t i = 0;
#if QPR_X86_64
    if (changes.count <= VECTOR_CHANGES) {
        __m128i from[VECTOR_CHANGES], to[VECTOR_CHANGES];
        for (int k = 0; k < changes.count; ++k) {
            from[k] = _mm_set1_epi8(static_cast<char>(changes.from[k]));
            to[k] = _mm_set1_epi8(static_cast<char>(changes.to[k]));
        }
        for (; i + 16 <= n; i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
            __m128i out = x;
            for (int k = 0; k < changes.count; ++k) {
                const __m128i hit = _mm_cmpeq_epi8(x, from[k]);
                out = _mm_or_si128(_mm_andnot_si128(hit, out), _mm_and_si128(hit, to[k]));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), out);
        }
    }
#endif
    tableLoop(map, src, i, n, dst);
}

#if QPR_X86_64

// 32 bytes at `in` with every changed value blended in, stored at `out`.
QPR_NEWER_TARGET inline void blend32(const __m256i* from, const __m256i* to, int count, const uint8_t* in,
                                     uint8_t* out) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    __m256i y = x;
    for (int k = 0; k < count; ++k) y = _mm256_blendv_epi8(y, to[k], _mm256_cmpeq_epi8(x, from[k]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), y);
}

QPR_NEWER_TARGET void translateBytesAvx2(const ByteMap& map, const uint8_t* src, int64_t n, uint8_t* dst) {
    Changes changes;
    if (!needsTranslating(map, src, n, dst, &changes)) return;
    int64_t i = 0;
    if (changes.count <= VECTOR_CHANGES) {
        __m256i from[VECTOR_CHANGES], to[VECTOR_CHANGES];
        for (int k = 0; k < changes.count; ++k) {
            from[k] = _mm256_set1_epi8(static_cast<char>(changes.from[k]));
            to[k] = _mm256_set1_epi8(static_cast<char>(changes.to[k]));
        }
        for (; i + 32 <= n; i += 32) blend32(from, to, changes.count, src + i, dst + i);
        if (i < n) {
            // The last bytes (all of a short string) through a 32-byte area of their own.
            alignas(32) uint8_t tail[32];
            const size_t rest = static_cast<size_t>(n - i);
            std::memcpy(tail, src + i, rest);
            blend32(from, to, changes.count, tail, tail);
            std::memcpy(dst + i, tail, rest);
            return;
        }
    }
    tableLoop(map, src, i, n, dst);
}

#endif

}  // namespace

QPR_DISPATCH(translateBytes);

}  // namespace qpr
