// The PCG methods PCG32I and PCG64I: a linear congruential step on one state word followed by the
// RXS M XS output permutation, whose output is as wide as the state. The key chooses the odd
// increment of the step, so different keys give different sequences; there is no stream operation
// of its own (the set-up code folds the stream number into the key). The output is taken from the
// state after the step.
#include "rng/methods/pcg.h"

#include "rng/method_slots.h"
#include "rng/method_inits.h"
#include "rng/seeding.h"
#include "rng/record.h"

namespace qpr {
namespace rng {
namespace {

// Constants as published for PCG (M. E. O'Neill, 2014; pcg-cpp's pcg_detail): the congruential
// multipliers and the RXS M XS output multipliers for 32- and 64-bit words.
constexpr uint32_t PCG32_MULTIPLIER = 747796405u;
constexpr uint32_t PCG32_OUTPUT_MULTIPLIER = 277803737u;
constexpr uint64_t PCG64_MULTIPLIER = UINT64_C(6364136223846793005);
constexpr uint64_t PCG64_OUTPUT_MULTIPLIER = UINT64_C(12605985483714917081);

constexpr uint64_t PCG32_FLAGS =
    RNG_HAS_DESCRIPTION | RNG_DETERMINISTIC | RNG_LOADABLE | RNG_SEED32 | RNG_KEY32 | RNG_OUT32;
constexpr uint64_t PCG64_FLAGS =
    RNG_HAS_DESCRIPTION | RNG_DETERMINISTIC | RNG_LOADABLE | RNG_SEED64 | RNG_KEY64 | RNG_OUT64;
static_assert(PCG32_FLAGS == 0x82F && PCG64_FLAGS == 0x1057, "PCG flags");

// RXS M XS: a random shift chosen by the top bits (4 of 32, 5 of 64), a multiply, a fixed shift.
inline uint32_t rxsMxs32(uint32_t x) {
    const uint32_t t = ((x >> ((x >> 28) + 4)) ^ x) * PCG32_OUTPUT_MULTIPLIER;
    return (t >> 22) ^ t;
}
inline uint64_t rxsMxs64(uint64_t x) {
    const uint64_t t = ((x >> ((x >> 59) + 5)) ^ x) * PCG64_OUTPUT_MULTIPLIER;
    return (t >> 43) ^ t;
}

uint32_t pcg32Next(void* state) {
    Pcg32iState* s = static_cast<Pcg32iState*>(state);
    s->state = s->state * PCG32_MULTIPLIER + s->increment;
    return rxsMxs32(s->state);
}

uint64_t pcg64Next(void* state) {
    Pcg64iState* s = static_cast<Pcg64iState*>(state);
    s->state = s->state * PCG64_MULTIPLIER + s->increment;
    return rxsMxs64(s->state);
}

// Seeding sets both words, so it drops a key applied before it.
void pcg32Seed(void* state, uint32_t seed) {
    Pcg32iState* s = static_cast<Pcg32iState*>(state);
    s->state = seed + 1;
    s->increment = 1;
}
void pcg64Seed(void* state, uint64_t seed) {
    Pcg64iState* s = static_cast<Pcg64iState*>(state);
    s->state = seed + 1;
    s->increment = 1;
}

// Key k: increment 2k + 1, and the state moves by the same 2k, so the next draw computes
// (state + 2k) × multiplier + 2k + 1.
void pcg32Key(void* state, uint32_t key) {
    Pcg32iState* s = static_cast<Pcg32iState*>(state);
    s->increment = 2 * key + 1;
    s->state += 2 * key;
}
void pcg64Key(void* state, uint64_t key) {
    Pcg64iState* s = static_cast<Pcg64iState*>(state);
    s->increment = 2 * key + 1;
    s->state += 2 * key;
}

uint64_t pcg32StateSize() { return reportStateSize("PCG32I", sizeof(Pcg32iState)); }
uint64_t pcg64StateSize() { return reportStateSize("PCG64I", sizeof(Pcg64iState)); }

constexpr MethodRow kPcg32i = {
    {"PCG32I", "32-bit PCG32i", PCG32_FLAGS, 32, 4, 32, RNG_SEED_MAX32, 0x7FFFFFFFu},
    &pcg32StateSize,
    dumpsOver<sizeof(Pcg32iState)>(),
    &loadBytesOf<sizeof(uint32_t)>,
    seedsThrough<uint32_t, pcg32Seed>(),
    keysThrough<uint32_t, pcg32Key>(),
    kNoStream,
    kNoSeek,
    draws32<pcg32Next>(),
};

constexpr MethodRow kPcg64i = {
    {"PCG64I", "64-bit PCG64i", PCG64_FLAGS, 64, 8, 64, RNG_SEED_MAX64, UINT64_C(0x7FFFFFFFFFFFFFFF)},
    &pcg64StateSize,
    dumpsOver<sizeof(Pcg64iState)>(),
    &loadBytesOf<sizeof(uint64_t)>,
    seedsThrough<uint64_t, pcg64Seed>(),
    keysThrough<uint64_t, pcg64Key>(),
    kNoStream,
    kNoSeek,
    draws64<pcg64Next>(),
};

}  // namespace

void initPcg32i(RngMethod* record, uint64_t) { fillMethod(record, kPcg32i); }
void initPcg64i(RngMethod* record, uint64_t) { fillMethod(record, kPcg64i); }

}  // namespace rng
}  // namespace qpr
