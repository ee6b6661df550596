// The one rule by which the module turns any double into an integer: NaN and both infinities give
// 0; any other value is truncated toward zero and reduced modulo 2^64 (so -1.0 gives all ones and
// 2^64 + 5 gives 5). The 32-bit forms take the low 32 bits of that, which equals the integer part
// of fmod(d, 2^32) reduced modulo 2^32. No input makes any of them undefined.
#pragma once

#include <cmath>
#include <cstdint>

namespace qpr {

inline uint64_t wrapToU64(double d) {
    constexpr double kTwoTo64 = 18446744073709551616.0;
    if (!std::isfinite(d)) return 0;
    const double r = std::fmod(std::trunc(d), kTwoTo64);  // exact, |r| < 2^64
    if (r >= 0) return static_cast<uint64_t>(r);
    return 0 - static_cast<uint64_t>(-r);
}
inline uint32_t wrapToU32(double d) { return static_cast<uint32_t>(wrapToU64(d)); }
inline int32_t wrapToI32(double d) {
    const uint32_t u = wrapToU32(d);
    return u <= 0x7FFFFFFFu ? static_cast<int32_t>(u) : -static_cast<int32_t>(~u) - 1;
}

}  // namespace qpr
