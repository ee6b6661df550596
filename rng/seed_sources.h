// Where seeds come from when none is given, how a seed given as a host number becomes an integral
// seed, the hardware-generator test, the start-up option lookup, and the one rule by which the
// engine turns any double into an integer.
#pragma once

#include <cstdint>

namespace qpr {
namespace rng {

// Every double→integer conversion of the engine goes through these, so none is undefined for any
// input: NaN and both infinities give 0; any other value is truncated toward zero and reduced
// modulo 2^64 (so -1.0 gives all ones and 2^64 + 5 gives 5). The 32-bit forms take the low 32 bits
// of that, which equals the integer part of fmod(d, 2^32) reduced modulo 2^32.
uint64_t wrapToU64(double d);
inline uint32_t wrapToU32(double d) { return static_cast<uint32_t>(wrapToU64(d)); }
inline int32_t wrapToI32(double d) {
    uint32_t u = wrapToU32(d);
    return u <= 0x7FFFFFFFu ? static_cast<int32_t>(u) : -static_cast<int32_t>(~u) - 1;
}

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
int32_t hostOptionValue(const char* optionName);

// The host clock in seconds (0 when the host has none).
double hostClock();

// The number of clock polls a fresh seed waits at most for the clock to move.
constexpr int64_t RNG_CLOCK_POLLS = 10000000;

}  // namespace rng
}  // namespace qpr
