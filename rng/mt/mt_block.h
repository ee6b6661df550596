// The Mersenne Twister state layouts and the block regeneration, which is where nearly all of a
// draw's time goes. The regeneration exists in two builds, a baseline one and one for processors
// with AVX2, chosen once when the module loads; both give identical blocks, and tests and
// benchmarks call each build directly.
#pragma once

#include <cstdint>

#include "abi/cpu.h"

namespace qpr {
namespace rng {

// MT19937 (published constants).
constexpr int MT32_N = 624;
constexpr int MT32_M = 397;
constexpr uint32_t MT32_MATRIX = 0x9908B0DFu;
constexpr uint32_t MT32_UPPER = 0x80000000u;
constexpr uint32_t MT32_LOWER = 0x7FFFFFFFu;

// MT19937-64 (published constants).
constexpr int MT64_NN = 312;
constexpr int MT64_MM = 156;
constexpr uint64_t MT64_MATRIX = UINT64_C(0xB5026F5AA96619E9);
constexpr uint64_t MT64_UPPER = UINT64_C(0xFFFFFFFF80000000);
constexpr uint64_t MT64_LOWER = UINT64_C(0x7FFFFFFF);

// Both states keep their index word at byte 2496, after the state words, which is all that
// loadBytes fills; MT64 counts four more bytes in its size.
constexpr uint64_t MT_STATE_WORD_BYTES = 2496;

struct Mt32State {
    uint32_t mt[MT32_N];
    uint32_t mti;
};
static_assert(sizeof(Mt32State) == 2500, "Mt32State layout");

struct Mt64State {
    uint64_t mt[MT64_NN];
    uint32_t mti;
    uint32_t unused;
};
static_assert(sizeof(Mt64State) == 2504, "Mt64State layout");

using Mt32BlockFn = void (*)(uint32_t* mt);
using Mt64BlockFn = void (*)(uint64_t* mt);

void mt32BlockBaseline(uint32_t* mt);
void mt64BlockBaseline(uint64_t* mt);
#if QPR_X86_64
QPR_NEWER_TARGET void mt32BlockAvx2(uint32_t* mt);  // only where cpu::supports(Target::Newer)
QPR_NEWER_TARGET void mt64BlockAvx2(uint64_t* mt);
#endif

// The blocks in the build chosen at load; mt32Block.builds and mt64Block.builds list every build.
extern const cpu::Dispatched<Mt32BlockFn> mt32Block;
extern const cpu::Dispatched<Mt64BlockFn> mt64Block;

inline uint32_t mt32Temper(uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

inline uint64_t mt64Temper(uint64_t x) {
    x ^= (x >> 29) & UINT64_C(0x5555555555555555);
    x ^= (x << 17) & UINT64_C(0x71D67FFFEDA60000);
    x ^= (x << 37) & UINT64_C(0xFFF7EEE000000000);
    x ^= x >> 43;
    return x;
}

}  // namespace rng
}  // namespace qpr
