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

// The changed values of the map, or count > VECTOR_CHANGES when there are too many to blend.
Changes changesOf(const ByteMap& map) {
    Changes c;
    for (int b = 0; b < 256; ++b) {
        if (map.to[b] == b) continue;
        if (c.count == VECTOR_CHANGES) {
            c.count = VECTOR_CHANGES + 1;
            break;
        }
        c.from[c.count] = static_cast<uint8_t>(b);
        c.to[c.count] = map.to[b];
        ++c.count;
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
        for (; i + 32 <= n; i += 32) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
            __m256i out = x;
            for (int k = 0; k < changes.count; ++k) out = _mm256_blendv_epi8(out, to[k], _mm256_cmpeq_epi8(x, from[k]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), out);
        }
    }
    tableLoop(map, src, i, n, dst);
}

#endif

}  // namespace

QPR_DISPATCH(translateBytes);

}  // namespace qpr
