// MurmurHash3 pieces shared by the generators: the published finalizers, the published x86 32-bit
// hash, and hashWords64, a 64-bit word hash built from the x64-128 body that keys and streams the
// 64-bit Mersenne Twister (and other 64-bit methods).
#pragma once

#include <cstdint>
#include <cstring>

namespace qpr {
namespace rng {

inline uint32_t rotl32(uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }
inline uint64_t rotl64(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

inline uint32_t fmix32(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

inline uint64_t fmix64(uint64_t k) {
    k ^= k >> 33;
    k *= UINT64_C(0xff51afd7ed558ccd);
    k ^= k >> 33;
    k *= UINT64_C(0xc4ceb9fe1a85ec53);
    k ^= k >> 33;
    return k;
}

// MurmurHash3_x86_32 as published: little-endian 4-byte blocks, then the tail, then fmix32.
inline uint32_t murmur3x86_32(const void* key, int32_t length, uint32_t seed) {
    const uint8_t* data = static_cast<const uint8_t*>(key);
    const int32_t blocks = length / 4;
    const uint32_t c1 = 0xcc9e2d51u;
    const uint32_t c2 = 0x1b873593u;
    uint32_t h1 = seed;
    for (int32_t i = 0; i < blocks; ++i) {
        const uint8_t* b = data + 4 * i;
        uint32_t k1 = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                      (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
        k1 *= c1;
        k1 = rotl32(k1, 15);
        k1 *= c2;
        h1 ^= k1;
        h1 = rotl32(h1, 13);
        h1 = h1 * 5 + 0xe6546b64u;
    }
    const uint8_t* tail = data + 4 * blocks;
    uint32_t k1 = 0;
    switch (length & 3) {
        case 3:
            k1 ^= static_cast<uint32_t>(tail[2]) << 16;
            [[fallthrough]];
        case 2:
            k1 ^= static_cast<uint32_t>(tail[1]) << 8;
            [[fallthrough]];
        case 1:
            k1 ^= tail[0];
            k1 *= c1;
            k1 = rotl32(k1, 15);
            k1 *= c2;
            h1 ^= k1;
    }
    h1 ^= static_cast<uint32_t>(length);
    return fmix32(h1);
}

// The hash of the three 32-bit words (a, b, c) as 12 little-endian bytes: how the 32-bit methods
// key and stream each state word.
inline uint32_t murmur3Triple(uint32_t a, uint32_t b, uint32_t c, uint32_t seed) {
    uint8_t bytes[12];
    const uint32_t words[3] = {a, b, c};
    for (int w = 0; w < 3; ++w)
        for (int i = 0; i < 4; ++i) bytes[4 * w + i] = static_cast<uint8_t>(words[w] >> (8 * i));
    return murmur3x86_32(bytes, 12, seed);
}

// MurmurHash3 x64-128 body over whole 64-bit words, folded to 64 bits. An odd last word is paired
// with fmix64(seed); the length mixed in is that of the padded input.
inline uint64_t hashWords64(const uint64_t* words, int32_t count, uint64_t seed) {
    const uint64_t c1 = UINT64_C(0x87C37B91114253D5);
    const uint64_t c2 = UINT64_C(0x4CF5AD432745937F);
    uint64_t h1 = seed;
    uint64_t h2 = seed;
    const uint64_t paddedLength = 8 * static_cast<uint64_t>(count + (count & 1));
    for (int32_t i = 0; i < count; i += 2) {
        uint64_t k1 = words[i];
        uint64_t k2 = i + 1 < count ? words[i + 1] : fmix64(seed);
        k1 = rotl64(k1 * c1, 31) * c2;
        h1 ^= k1;
        h1 = rotl64(h1, 27) + h2;
        h1 = h1 * 5 + 0x52DCE729;
        k2 = rotl64(k2 * c2, 33) * c1;
        h2 ^= k2;
        h2 = rotl64(h2, 31) + h1;
        h2 = h2 * 5 + 0x38495AB5;
    }
    h1 ^= paddedLength;
    h2 ^= paddedLength;
    h1 += h2;
    h2 += h1;
    h1 = fmix64(h1);
    h2 = fmix64(h2);
    h1 += h2;
    h2 += h1;
    return h1 ^ h2;
}

}  // namespace rng
}  // namespace qpr
