// Threefry counter-based generators: the 20-round block functions Threefry-2x32, Threefry-2x64 and
// Threefry-4x64 as published with the Random123 library, and the state areas of the three methods
// built on them (FRY2X32, FRY2X64, FRY4X64).
//
// A block is the encryption of a counter under a key; one draw takes one word of the block, and
// the counter steps after the last word. The block functions are fully unrolled so the rotation
// amounts are immediate operands; they are inline here so the known-answer tests and the
// benchmarks can reach them directly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qpr {
namespace rng {
namespace threefry {

// Key-schedule parity words (Random123 threefry.h: SKEIN_KS_PARITY32 / SKEIN_KS_PARITY64, the
// Skein constant of the Threefish key schedule).
constexpr uint32_t KS_PARITY32 = 0x1BD11BDAu;
constexpr uint64_t KS_PARITY64 = 0x1BD11BDAA9FC1A22ull;

// Rotation constants, named as in Random123 threefry.h (R_<words>x<width>_<round mod 8>_<pair>).
// 2x64 and 4x64 come from the Skein 1.3 submission's Threefish tables; 2x32 from the Random123
// paper's own search for the 2-word 32-bit variant.
constexpr unsigned R_32x2_0_0 = 13, R_32x2_1_0 = 15, R_32x2_2_0 = 26, R_32x2_3_0 = 6;
constexpr unsigned R_32x2_4_0 = 17, R_32x2_5_0 = 29, R_32x2_6_0 = 16, R_32x2_7_0 = 24;

constexpr unsigned R_64x2_0_0 = 16, R_64x2_1_0 = 42, R_64x2_2_0 = 12, R_64x2_3_0 = 31;
constexpr unsigned R_64x2_4_0 = 16, R_64x2_5_0 = 32, R_64x2_6_0 = 24, R_64x2_7_0 = 21;

constexpr unsigned R_64x4_0_0 = 14, R_64x4_0_1 = 16;
constexpr unsigned R_64x4_1_0 = 52, R_64x4_1_1 = 57;
constexpr unsigned R_64x4_2_0 = 23, R_64x4_2_1 = 40;
constexpr unsigned R_64x4_3_0 = 5, R_64x4_3_1 = 37;
constexpr unsigned R_64x4_4_0 = 25, R_64x4_4_1 = 33;
constexpr unsigned R_64x4_5_0 = 46, R_64x4_5_1 = 12;
constexpr unsigned R_64x4_6_0 = 58, R_64x4_6_1 = 22;
constexpr unsigned R_64x4_7_0 = 32, R_64x4_7_1 = 32;

// Every rotation amount above lies in 1..63 (or 1..31), so neither shift below is by the full width.
template <unsigned R>
inline uint32_t rotl32(uint32_t x) {
    static_assert(R > 0 && R < 32, "rotation amount");
    return (x << R) | (x >> (32 - R));
}
template <unsigned R>
inline uint64_t rotl64(uint64_t x) {
    static_assert(R > 0 && R < 64, "rotation amount");
    return (x << R) | (x >> (64 - R));
}

// One round of the 2-word mix.
template <unsigned R>
inline void mix2x32(uint32_t& x0, uint32_t& x1) {
    x0 += x1;
    x1 = rotl32<R>(x1);
    x1 ^= x0;
}
template <unsigned R>
inline void mix2x64(uint64_t& x0, uint64_t& x1) {
    x0 += x1;
    x1 = rotl64<R>(x1);
    x1 ^= x0;
}
// One round of the 4-word mix; odd rounds pair the words the other way round.
template <unsigned Ra, unsigned Rb>
inline void mix4x64Even(uint64_t* x) {
    x[0] += x[1];
    x[1] = rotl64<Ra>(x[1]);
    x[1] ^= x[0];
    x[2] += x[3];
    x[3] = rotl64<Rb>(x[3]);
    x[3] ^= x[2];
}
template <unsigned Ra, unsigned Rb>
inline void mix4x64Odd(uint64_t* x) {
    x[0] += x[3];
    x[3] = rotl64<Ra>(x[3]);
    x[3] ^= x[0];
    x[2] += x[1];
    x[1] = rotl64<Rb>(x[1]);
    x[1] ^= x[2];
}

// Key injection number S: word i gets key-schedule word (S + i) mod (N + 1); the last word also
// gets S, which keeps the injections distinct when the key is all zero.
template <unsigned S>
inline void inject2x32(uint32_t& x0, uint32_t& x1, const uint32_t* ks) {
    x0 += ks[S % 3];
    x1 += ks[(S + 1) % 3];
    x1 += S;
}
template <unsigned S>
inline void inject2x64(uint64_t& x0, uint64_t& x1, const uint64_t* ks) {
    x0 += ks[S % 3];
    x1 += ks[(S + 1) % 3];
    x1 += S;
}
template <unsigned S>
inline void inject4x64(uint64_t* x, const uint64_t* ks) {
    x[0] += ks[S % 5];
    x[1] += ks[(S + 1) % 5];
    x[2] += ks[(S + 2) % 5];
    x[3] += ks[(S + 3) % 5] + S;
}

// Threefry-2x32-20: out = encryption of counter under key.
inline void block2x32(const uint32_t counter[2], const uint32_t key[2], uint32_t out[2]) {
    const uint32_t ks[3] = {key[0], key[1], KS_PARITY32 ^ key[0] ^ key[1]};
    uint32_t x0 = counter[0] + ks[0];
    uint32_t x1 = counter[1] + ks[1];
    mix2x32<R_32x2_0_0>(x0, x1); mix2x32<R_32x2_1_0>(x0, x1);
    mix2x32<R_32x2_2_0>(x0, x1); mix2x32<R_32x2_3_0>(x0, x1);
    inject2x32<1>(x0, x1, ks);
    mix2x32<R_32x2_4_0>(x0, x1); mix2x32<R_32x2_5_0>(x0, x1);
    mix2x32<R_32x2_6_0>(x0, x1); mix2x32<R_32x2_7_0>(x0, x1);
    inject2x32<2>(x0, x1, ks);
    mix2x32<R_32x2_0_0>(x0, x1); mix2x32<R_32x2_1_0>(x0, x1);
    mix2x32<R_32x2_2_0>(x0, x1); mix2x32<R_32x2_3_0>(x0, x1);
    inject2x32<3>(x0, x1, ks);
    mix2x32<R_32x2_4_0>(x0, x1); mix2x32<R_32x2_5_0>(x0, x1);
    mix2x32<R_32x2_6_0>(x0, x1); mix2x32<R_32x2_7_0>(x0, x1);
    inject2x32<4>(x0, x1, ks);
    mix2x32<R_32x2_0_0>(x0, x1); mix2x32<R_32x2_1_0>(x0, x1);
    mix2x32<R_32x2_2_0>(x0, x1); mix2x32<R_32x2_3_0>(x0, x1);
    inject2x32<5>(x0, x1, ks);
    out[0] = x0;
    out[1] = x1;
}

// Threefry-2x64-20.
inline void block2x64(const uint64_t counter[2], const uint64_t key[2], uint64_t out[2]) {
    const uint64_t ks[3] = {key[0], key[1], KS_PARITY64 ^ key[0] ^ key[1]};
    uint64_t x0 = counter[0] + ks[0];
    uint64_t x1 = counter[1] + ks[1];
    mix2x64<R_64x2_0_0>(x0, x1); mix2x64<R_64x2_1_0>(x0, x1);
    mix2x64<R_64x2_2_0>(x0, x1); mix2x64<R_64x2_3_0>(x0, x1);
    inject2x64<1>(x0, x1, ks);
    mix2x64<R_64x2_4_0>(x0, x1); mix2x64<R_64x2_5_0>(x0, x1);
    mix2x64<R_64x2_6_0>(x0, x1); mix2x64<R_64x2_7_0>(x0, x1);
    inject2x64<2>(x0, x1, ks);
    mix2x64<R_64x2_0_0>(x0, x1); mix2x64<R_64x2_1_0>(x0, x1);
    mix2x64<R_64x2_2_0>(x0, x1); mix2x64<R_64x2_3_0>(x0, x1);
    inject2x64<3>(x0, x1, ks);
    mix2x64<R_64x2_4_0>(x0, x1); mix2x64<R_64x2_5_0>(x0, x1);
    mix2x64<R_64x2_6_0>(x0, x1); mix2x64<R_64x2_7_0>(x0, x1);
    inject2x64<4>(x0, x1, ks);
    mix2x64<R_64x2_0_0>(x0, x1); mix2x64<R_64x2_1_0>(x0, x1);
    mix2x64<R_64x2_2_0>(x0, x1); mix2x64<R_64x2_3_0>(x0, x1);
    inject2x64<5>(x0, x1, ks);
    out[0] = x0;
    out[1] = x1;
}

// Threefry-4x64-20.
inline void block4x64(const uint64_t counter[4], const uint64_t key[4], uint64_t out[4]) {
    const uint64_t ks[5] = {key[0], key[1], key[2], key[3],
                            KS_PARITY64 ^ key[0] ^ key[1] ^ key[2] ^ key[3]};
    uint64_t x[4] = {counter[0] + ks[0], counter[1] + ks[1], counter[2] + ks[2], counter[3] + ks[3]};
    mix4x64Even<R_64x4_0_0, R_64x4_0_1>(x); mix4x64Odd<R_64x4_1_0, R_64x4_1_1>(x);
    mix4x64Even<R_64x4_2_0, R_64x4_2_1>(x); mix4x64Odd<R_64x4_3_0, R_64x4_3_1>(x);
    inject4x64<1>(x, ks);
    mix4x64Even<R_64x4_4_0, R_64x4_4_1>(x); mix4x64Odd<R_64x4_5_0, R_64x4_5_1>(x);
    mix4x64Even<R_64x4_6_0, R_64x4_6_1>(x); mix4x64Odd<R_64x4_7_0, R_64x4_7_1>(x);
    inject4x64<2>(x, ks);
    mix4x64Even<R_64x4_0_0, R_64x4_0_1>(x); mix4x64Odd<R_64x4_1_0, R_64x4_1_1>(x);
    mix4x64Even<R_64x4_2_0, R_64x4_2_1>(x); mix4x64Odd<R_64x4_3_0, R_64x4_3_1>(x);
    inject4x64<3>(x, ks);
    mix4x64Even<R_64x4_4_0, R_64x4_4_1>(x); mix4x64Odd<R_64x4_5_0, R_64x4_5_1>(x);
    mix4x64Even<R_64x4_6_0, R_64x4_6_1>(x); mix4x64Odd<R_64x4_7_0, R_64x4_7_1>(x);
    inject4x64<4>(x, ks);
    mix4x64Even<R_64x4_0_0, R_64x4_0_1>(x); mix4x64Odd<R_64x4_1_0, R_64x4_1_1>(x);
    mix4x64Even<R_64x4_2_0, R_64x4_2_1>(x); mix4x64Odd<R_64x4_3_0, R_64x4_3_1>(x);
    inject4x64<5>(x, ks);
    out[0] = x[0];
    out[1] = x[1];
    out[2] = x[2];
    out[3] = x[3];
}

}  // namespace threefry

// State areas. `index` is the position in `block` of the next word to return; 0 means the block of
// the present counter has not been computed yet. counter[0] is the least significant word.
struct Threefry2x64State {
    uint64_t counter[2];
    uint64_t key[2];
    uint64_t block[2];
    uint64_t index;
};
static_assert(offsetof(Threefry2x64State, counter) == 0, "Threefry2x64State layout");
static_assert(offsetof(Threefry2x64State, key) == 16, "Threefry2x64State layout");
static_assert(offsetof(Threefry2x64State, block) == 32, "Threefry2x64State layout");
static_assert(offsetof(Threefry2x64State, index) == 48, "Threefry2x64State layout");
static_assert(sizeof(Threefry2x64State) == 56, "Threefry2x64State layout");

struct Threefry2x32State {
    uint32_t counter[2];
    uint32_t key[2];
    uint32_t block[2];
    uint32_t index;
};
static_assert(offsetof(Threefry2x32State, counter) == 0, "Threefry2x32State layout");
static_assert(offsetof(Threefry2x32State, key) == 8, "Threefry2x32State layout");
static_assert(offsetof(Threefry2x32State, block) == 16, "Threefry2x32State layout");
static_assert(offsetof(Threefry2x32State, index) == 24, "Threefry2x32State layout");
static_assert(sizeof(Threefry2x32State) == 28, "Threefry2x32State layout");

struct Threefry4x64State {
    uint64_t counter[4];
    uint64_t key[4];
    uint64_t block[4];
    uint64_t index;
};
static_assert(offsetof(Threefry4x64State, counter) == 0, "Threefry4x64State layout");
static_assert(offsetof(Threefry4x64State, key) == 32, "Threefry4x64State layout");
static_assert(offsetof(Threefry4x64State, block) == 64, "Threefry4x64State layout");
static_assert(offsetof(Threefry4x64State, index) == 96, "Threefry4x64State layout");
static_assert(sizeof(Threefry4x64State) == 104, "Threefry4x64State layout");

}  // namespace rng
}  // namespace qpr
