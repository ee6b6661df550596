// The conversions from raw draws to uniform deviates (slots 20 to 35), the raw-width adapters
// (slots 14 and 15) and the shared default operations. They are written once, as templates over a
// method's raw draw, so every method gets the same rounding and the same range ends; a method's row
// (rng/record.h) instantiates them with its own draw and never repeats the arithmetic.
//
// Range ends: each conversion produces exactly the open or closed interval its slot promises.
// Where a conversion rejects draws (zero draws, or 64-bit draws that round to 1.0), a generator
// that only ever yields rejected draws could hold a caller forever, so after 99 draws in a row that
// were all rejected the conversion gives up and returns 0.
#pragma once

#include <cstdint>
#include <cstring>

#include "rng/method.h"

namespace qpr {
namespace rng {

constexpr int RNG_REJECTED_DRAW_LIMIT = 99;

// ---- raw-width adapters -----------------------------------------------------------------------

// A 64-bit method's 32-bit draw is the upper half of its next 64-bit draw.
template <uint64_t (*Next)(void*)>
uint32_t upperHalf32(void* state) {
    return static_cast<uint32_t>(Next(state) >> 32);
}

// A 32-bit method's 64-bit draw: its next draw in the upper half, the one after in the lower.
template <uint32_t (*Next)(void*)>
uint64_t pairOf32(void* state) {
    uint64_t high = Next(state);
    uint64_t low = Next(state);
    return (high << 32) | low;
}

// ---- 32-bit conversions (slots 20 to 24) ------------------------------------------------------

// x·2^-32, zero draws rejected: (0,1).
template <uint32_t (*Next)(void*)>
double uniform32Open(void* state) {
    for (int i = 0; i < RNG_REJECTED_DRAW_LIMIT; ++i) {
        uint32_t x = Next(state);
        if (x != 0) return x * 0x1p-32;
    }
    return 0.0;
}

// (x + 0.5)·2^-32: (0,1); exact, the sum needs 33 significant bits.
template <uint32_t (*Next)(void*)>
double uniform32OpenMid(void* state) {
    return (Next(state) + 0.5) * 0x1p-32;
}

// (x + 1)·2^-32: (0,1]; the draw 0xFFFFFFFF gives exactly 1.0.
template <uint32_t (*Next)(void*)>
double uniform32OpenClosed(void* state) {
    return (static_cast<double>(Next(state)) + 1.0) * 0x1p-32;
}

// x·2^-32: [0,1).
template <uint32_t (*Next)(void*)>
double uniform32ClosedOpen(void* state) {
    return Next(state) * 0x1p-32;
}

// Bit 0 chooses between the even value below and the even value above, so both 0 and 2^32 (1.0)
// are reached: [0,1].
template <uint32_t (*Next)(void*)>
double uniform32Closed(void* state) {
    uint32_t x = Next(state);
    double even = static_cast<double>(x & ~UINT32_C(1));
    return (even + 2.0 * static_cast<double>(x & 1u)) * 0x1p-32;
}

// ---- 53-bit conversions (slots 25 to 29) ------------------------------------------------------

// (x >> 11)·2^-53, zero rejected: (0,1).
template <uint64_t (*Next)(void*)>
double uniform53Open(void* state) {
    for (int i = 0; i < RNG_REJECTED_DRAW_LIMIT; ++i) {
        uint64_t m = Next(state) >> 11;
        if (m != 0) return static_cast<double>(m) * 0x1p-53;
    }
    return 0.0;
}

// ((x >> 11) OR 1)·2^-53: (0,1).
template <uint64_t (*Next)(void*)>
double uniform53OpenOdd(void* state) {
    return static_cast<double>((Next(state) >> 11) | 1u) * 0x1p-53;
}

// ((x >> 11) + 1)·2^-53: (0,1].
template <uint64_t (*Next)(void*)>
double uniform53OpenClosed(void* state) {
    return static_cast<double>((Next(state) >> 11) + 1u) * 0x1p-53;
}

// (x >> 11)·2^-53: [0,1).
template <uint64_t (*Next)(void*)>
double uniform53ClosedOpen(void* state) {
    return static_cast<double>(Next(state) >> 11) * 0x1p-53;
}

// ((x >> 12) + bit 11 of x)·2^-52: [0,1].
template <uint64_t (*Next)(void*)>
double uniform52Closed(void* state) {
    uint64_t x = Next(state);
    return static_cast<double>((x >> 12) + ((x >> 11) & 1u)) * 0x1p-52;
}

// ---- 64-bit conversions (slots 30 to 34) ------------------------------------------------------

// x converted to double, rounded to nearest: both halves convert exactly and the one rounding
// happens in the sum. Unlike the compiler's unsigned conversion this has no branch on the top
// bit, which a random draw would mispredict half the time.
inline double toDouble(uint64_t x) {
    return static_cast<double>(static_cast<uint32_t>(x >> 32)) * 0x1p32 +
           static_cast<double>(static_cast<uint32_t>(x));
}

// Draws at or above this value round to 2^64 when converted to double (the value itself is a tie
// that rounds to even, upwards).
constexpr uint64_t RNG_ROUNDS_TO_ONE = UINT64_C(0xFFFFFFFFFFFFFC00);

// A draw that would round to 1.0 is moved far down by a shift of 54 bits (modulo 2^64), which
// keeps it below 2^64 - 1024 and so below 1.0 after conversion.
inline uint64_t keepBelowOne(uint64_t y) { return y >= RNG_ROUNDS_TO_ONE ? y << 54 : y; }

// (double)x·2^-64 rounded, draws giving 0 or 1.0 rejected: (0,1).
template <uint64_t (*Next)(void*)>
double uniform64Open(void* state) {
    for (int i = 0; i < RNG_REJECTED_DRAW_LIMIT; ++i) {
        double u = toDouble(Next(state)) * 0x1p-64;
        if (u != 0.0 && u != 1.0) return u;
    }
    return 0.0;
}

// y = x OR 1, kept below 1.0: (0,1).
template <uint64_t (*Next)(void*)>
double uniform64OpenOdd(void* state) {
    return toDouble(keepBelowOne(Next(state) | 1u)) * 0x1p-64;
}

// ((double)x + 1.0)·2^-64: (0,1].
template <uint64_t (*Next)(void*)>
double uniform64OpenClosed(void* state) {
    return (toDouble(Next(state)) + 1.0) * 0x1p-64;
}

// x kept below 1.0: [0,1).
template <uint64_t (*Next)(void*)>
double uniform64ClosedOpen(void* state) {
    return toDouble(keepBelowOne(Next(state))) * 0x1p-64;
}

// (double)x·2^-64 rounded: [0,1].
template <uint64_t (*Next)(void*)>
double uniform64Closed(void* state) {
    return toDouble(Next(state)) * 0x1p-64;
}

// ---- full-precision uniform (slot 35) ---------------------------------------------------------

// Multiplies a positive normal double by 2^e (e <= 0) by adding to its exponent field; a result
// below the normal range is 0.0.
inline double scaleByExponent(double value, int e) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    int64_t biased = static_cast<int64_t>((bits >> 52) & 0x7FF) + e;
    if (biased <= 0) return 0.0;
    bits = (bits & ~(UINT64_C(0x7FF) << 52)) | (static_cast<uint64_t>(biased) << 52);
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Every bit of the significand is random however small the result: leading zero draws move the
// exponent down 64 at a time, leading zero bits are refilled from a further draw.
template <uint64_t (*Next)(void*)>
double uniformDense(void* state) {
    int e = -64;
    uint64_t x = Next(state);
    while (x == 0) {
        e -= 64;
        if (e < -1074) return 0.0;
        x = Next(state);
    }
    int k = __builtin_clzll(x);
    if (k > 0) {
        uint64_t refill = Next(state);
        x = (x << k) | (refill >> (64 - k));
        e -= k;
    }
    return scaleByExponent(toDouble(x | 1u), e);
}

// ---- shared defaults --------------------------------------------------------------------------

// Operations a method does not have: they ignore their arguments and do nothing.
inline uint64_t ignoreU32(void*, uint32_t) { return 0; }
inline uint64_t ignoreU64(void*, uint64_t) { return 0; }
inline uint64_t ignoreDouble(void*, double) { return 0; }
inline uint64_t ignoreLoadBytes(void*, const uint8_t*, int32_t, uint64_t) { return 0; }
inline uint64_t noStateSize() { return 0; }

// The loadBytes of a method that cannot load state: 0 for an empty buffer, else 0xFFFFFFFF.
inline uint64_t refuseLoadBytes(void*, const uint8_t*, int32_t length, uint64_t) {
    return length < 1 ? 0 : 0xFFFFFFFFu;
}

}  // namespace rng
}  // namespace qpr
