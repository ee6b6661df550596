// MH3: iterates the MurmurHash3 64-bit finalizer on one word. Every draw replaces the word by its
// finalized value and returns it; as the finalizer is a bijection the sequence is a cycle through
// the seed. A word of 0 is a fixed point; seeding never leads there (a seed of 0 takes a fresh one),
// loadBytes can, and the draw that meets it re-seeds as seeding.h says (RNG_REVIVAL_SEED).
#include "rng/method_slots.h"
#include "rng/method_inits.h"
#include "rng/seeding.h"
#include "rng/methods/small_states.h"
#include "rng/murmur3.h"
#include "rng/record.h"

namespace qpr {
namespace rng {
namespace {

constexpr uint64_t MH3_FLAGS = RNG_HAS_DESCRIPTION | RNG_DETERMINISTIC | RNG_LOADABLE | RNG_SEED64 | RNG_OUT64;
static_assert(MH3_FLAGS == 0x1017, "MH3 flags");

void mh3Seed(void* state, uint64_t seed) { static_cast<Mh3State*>(state)->value = seed; }

uint64_t mh3Next(void* state) {
    Mh3State* s = static_cast<Mh3State*>(state);
    if (s->value == 0) mh3Seed(state, RNG_REVIVAL_SEED);
    s->value = fmix64(s->value);
    return s->value;
}

uint64_t mh3StateSize() { return reportStateSize("MH3", sizeof(Mh3State)); }

constexpr MethodRow kMh3 = {
    {"MH3", "64-bit Murmur Hash 3", MH3_FLAGS, 64, 8, 64, RNG_SEED_MAX64, 0},
    &mh3StateSize,
    dumpsOver<sizeof(Mh3State)>(),
    &loadBytesOf<sizeof(Mh3State)>,
    seedsThrough<uint64_t, mh3Seed>(),
    kNoKey,
    kNoStream,
    kNoSeek,
    draws64<mh3Next>(),
};

}  // namespace

void initMh3(RngMethod* record, uint64_t) { fillMethod(record, kMh3); }

}  // namespace rng
}  // namespace qpr
