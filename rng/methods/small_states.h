// State areas of the one-word generators: the MurmurHash3 iteration (MH3), the subtract-key
// sequences (SUBKEY32, SUBKEY64) and the legacy congruential generator (RANUNI).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qpr {
namespace rng {

struct Mh3State {
    uint64_t value;
};
static_assert(sizeof(Mh3State) == 8, "Mh3State layout");

// `stride` is set only by a key; seeding and loadBytes leave it alone.
struct SubKey32State {
    uint32_t value;
    uint32_t stride;
};
static_assert(offsetof(SubKey32State, stride) == 4, "SubKey32State layout");
static_assert(sizeof(SubKey32State) == 8, "SubKey32State layout");

struct SubKey64State {
    uint64_t value;
    uint64_t stride;
};
static_assert(offsetof(SubKey64State, stride) == 8, "SubKey64State layout");
static_assert(sizeof(SubKey64State) == 16, "SubKey64State layout");

struct RanuniState {
    uint32_t value;  // after the first draw in 1 .. 2^31 - 2; a seed may leave any 32-bit value
};
static_assert(sizeof(RanuniState) == 4, "RanuniState layout");

}  // namespace rng
}  // namespace qpr
