// State areas of the PCG methods PCG32I and PCG64I: one congruential state word and its odd
// increment, which the key selects.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qpr {
namespace rng {

struct Pcg32iState {
    uint32_t state;
    uint32_t increment;  // odd
};
static_assert(offsetof(Pcg32iState, increment) == 4, "Pcg32iState layout");
static_assert(sizeof(Pcg32iState) == 8, "Pcg32iState layout");

struct Pcg64iState {
    uint64_t state;
    uint64_t increment;  // odd
};
static_assert(offsetof(Pcg64iState, increment) == 8, "Pcg64iState layout");
static_assert(sizeof(Pcg64iState) == 16, "Pcg64iState layout");

}  // namespace rng
}  // namespace qpr
