// Byte-set membership 32 bytes at a time, for kernels compiled for the newer processor target
// (abi/cpu.h): a set of byte values becomes two 16-entry tables indexed by a byte's low half,
// whose entries hold one bit per high half (one table for bytes below 0x80, one for the rest).
// Only functions marked QPR_NEWER_TARGET may include and call this.
#pragma once

#include <cstdint>
#include <cstring>

#include "abi/cpu.h"

#if QPR_X86_64
#include <immintrin.h>

namespace qpr {

struct VectorByteSet {
    __m256i low;   // entry l, bit h: byte (h << 4) | l is a member, h 0..7
    __m256i high;  // the same for h 8..15
};

// member[b] non-zero: b is in the set.
QPR_NEWER_TARGET inline VectorByteSet vectorByteSet(const uint8_t member[256]) {
    alignas(32) uint8_t low[32] = {};
    alignas(32) uint8_t high[32] = {};
    for (int b = 0; b < 256; ++b) {
        if (member[b] == 0) continue;
        uint8_t* row = b < 0x80 ? low : high;
        row[b & 0x0F] = static_cast<uint8_t>(row[b & 0x0F] | (1u << ((b >> 4) & 7)));
    }
    std::memcpy(low + 16, low, 16);
    std::memcpy(high + 16, high, 16);
    VectorByteSet set;
    set.low = _mm256_load_si256(reinterpret_cast<const __m256i*>(low));
    set.high = _mm256_load_si256(reinterpret_cast<const __m256i*>(high));
    return set;
}

// 0xFF in each lane whose byte of x is a member, 0 elsewhere.
QPR_NEWER_TARGET inline __m256i vectorMembers(const VectorByteSet& set, __m256i x) {
    const __m256i bitOf = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128,  //
                                           1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    // A shuffle index with its top bit set gives 0, so each table answers only for its own half.
    const __m256i row = _mm256_or_si256(_mm256_shuffle_epi8(set.low, x),
                                        _mm256_shuffle_epi8(set.high, _mm256_xor_si256(x, _mm256_set1_epi8(-128))));
    const __m256i bit = _mm256_shuffle_epi8(bitOf, _mm256_and_si256(_mm256_srli_epi16(x, 4), _mm256_set1_epi8(7)));
    return _mm256_cmpeq_epi8(_mm256_and_si256(row, bit), bit);
}

}  // namespace qpr

#endif
