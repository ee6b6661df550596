// The subtract-key sequences SUBKEY32 and SUBKEY64: the seed is the start value, the key the stride
// that every draw subtracts (modulo 2^32 or 2^64), so the draws are start − k, start − 2k, … — a
// known sequence for where one is wanted. Only a key sets the stride; seeding keeps it, so a key
// applied once stays in force, and until then it is whatever the state area held (0 in a new RNG
// object: every draw then repeats the seed).
#include "rng/method_slots.h"
#include "rng/method_inits.h"
#include "rng/seeding.h"
#include "rng/methods/small_states.h"
#include "rng/record.h"

namespace qpr {
namespace rng {
namespace {

constexpr uint64_t SUBKEY32_FLAGS =
    RNG_HAS_DESCRIPTION | RNG_DETERMINISTIC | RNG_LOADABLE | RNG_SEED32 | RNG_KEY32 | RNG_OUT32;
constexpr uint64_t SUBKEY64_FLAGS =
    RNG_HAS_DESCRIPTION | RNG_DETERMINISTIC | RNG_LOADABLE | RNG_SEED64 | RNG_KEY64 | RNG_OUT64;
static_assert(SUBKEY32_FLAGS == 0x82F && SUBKEY64_FLAGS == 0x1057, "SUBKEY flags");

uint32_t subkey32Next(void* state) {
    SubKey32State* s = static_cast<SubKey32State*>(state);
    s->value -= s->stride;
    return s->value;
}
uint64_t subkey64Next(void* state) {
    SubKey64State* s = static_cast<SubKey64State*>(state);
    s->value -= s->stride;
    return s->value;
}

void subkey32Seed(void* state, uint32_t seed) { static_cast<SubKey32State*>(state)->value = seed; }
void subkey64Seed(void* state, uint64_t seed) { static_cast<SubKey64State*>(state)->value = seed; }
void subkey32Key(void* state, uint32_t key) { static_cast<SubKey32State*>(state)->stride = key; }
void subkey64Key(void* state, uint64_t key) { static_cast<SubKey64State*>(state)->stride = key; }

uint64_t subkey32StateSize() { return reportStateSize("SUBKEY32", sizeof(SubKey32State)); }
uint64_t subkey64StateSize() { return reportStateSize("SUBKEY64", sizeof(SubKey64State)); }

// A key whose own-width part is 0 (a 64-bit key with only high bits, or a host number whose
// remainder is 0) still sets the stride: to 0.
constexpr MethodRow kSubkey32 = {
    {"SUBKEY32", "32-bit Subtract Key", SUBKEY32_FLAGS, 32, 4, 32, RNG_SEED_MAX32, RNG_SEED_MAX32},
    &subkey32StateSize,
    dumpsOver<sizeof(SubKey32State)>(),
    &loadBytesOf<sizeof(uint32_t)>,
    seedsThrough<uint32_t, subkey32Seed>(),
    keysThrough<uint32_t, subkey32Key, ZeroWord::Apply>(),
    kNoStream,
    kNoSeek,
    draws32<subkey32Next>(),
};

constexpr MethodRow kSubkey64 = {
    {"SUBKEY64", "64-bit Subtract Key", SUBKEY64_FLAGS, 64, 8, 64, RNG_SEED_MAX64, RNG_SEED_MAX64},
    &subkey64StateSize,
    dumpsOver<sizeof(SubKey64State)>(),
    &loadBytesOf<sizeof(uint64_t)>,
    seedsThrough<uint64_t, subkey64Seed>(),
    keysThrough<uint64_t, subkey64Key, ZeroWord::Apply>(),
    kNoStream,
    kNoSeek,
    draws64<subkey64Next>(),
};

}  // namespace

void initSubkey32(RngMethod* record, uint64_t) { fillMethod(record, kSubkey32); }
void initSubkey64(RngMethod* record, uint64_t) { fillMethod(record, kSubkey64); }

}  // namespace rng
}  // namespace qpr
