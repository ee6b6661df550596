// Where seeds come from when none is given, how a seed given as a host number becomes an integral
// seed, the hardware-generator test, and the
// rule that reduces a seed given as a number.
#pragma once

#include <cstdint>

#include "abi/integer_wrap.h"

namespace qpr {
namespace rng {

// A RNG-code missing value: a double whose top 16 bits are 0xFFFF.
inline bool isRngMissing(double d) {
    uint64_t bits;
    __builtin_memcpy(&bits, &d, sizeof bits);
    return (bits >> 48) == 0xFFFF;
}

uint64_t freshSeed64();
int32_t freshSeed32();
double reduceSeedNumber(double value, uint64_t max);
int processorHasRdrand();

// The host clock in seconds (0 when the host has none).
double hostClock();

// The number of clock polls a fresh seed waits at most for the clock to move.
constexpr int64_t RNG_CLOCK_POLLS = 10000000;

}  // namespace rng
}  // namespace qpr
