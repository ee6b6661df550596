// RANUNI, the legacy uniform generator: a multiplicative congruential generator modulo the Mersenne
// prime 2^31 − 1 with multiplier 397204094. Its standard uniform (the object's generator) is the
// new value divided by 2^31 − 1. It takes a 32-bit seed, no key, no stream, and cannot be loaded.
#include "rng/method_slots.h"
#include "rng/method_inits.h"
#include "rng/seeding.h"
#include "rng/methods/small_states.h"
#include "rng/record.h"

namespace qpr {
namespace rng {
namespace {

constexpr uint64_t RANUNI_MODULUS = 0x7FFFFFFFu;  // 2^31 − 1
constexpr uint64_t RANUNI_MULTIPLIER = 397204094u;
constexpr uint64_t RANUNI_FLAGS = RNG_DETERMINISTIC | RNG_SEED32 | RNG_OUT32;
static_assert(RANUNI_FLAGS == 0x80A, "RANUNI flags");

void ranuniSeed(void* state, uint32_t seed) { static_cast<RanuniState*>(state)->value = seed; }

// value × 397204094 modulo 2^31 − 1 without a division: as 2^31 ≡ 1, the product's high part
// (from bit 31) folds onto its low 31 bits, and one subtraction finishes the reduction. This holds
// for every 32-bit value, so a seed stored unreduced is reduced by its first step.
//
// A value ≡ 0 (0, 2^31 − 1 or 2^32 − 2: the seed operations store any 32-bit value) would make
// every later value 0; the step that meets it re-seeds as seeding.h says (RNG_REVIVAL_SEED).
inline uint32_t ranuniStep(RanuniState* s) {
    const uint64_t p = static_cast<uint64_t>(s->value) * RANUNI_MULTIPLIER;
    uint64_t v = (p >> 31) + (p & RANUNI_MODULUS);
    if (v >= RANUNI_MODULUS) v -= RANUNI_MODULUS;
    if (v == 0) {
        ranuniSeed(s, RNG_REVIVAL_SEED);
        return ranuniStep(s);
    }
    s->value = static_cast<uint32_t>(v);
    return s->value;
}

uint32_t ranuniNext(void* state) { return ranuniStep(static_cast<RanuniState*>(state)); }

double ranuniUniform(void* state) {
    return ranuniStep(static_cast<RanuniState*>(state)) / static_cast<double>(RANUNI_MODULUS);
}

uint64_t ranuniStateSize() { return reportStateSize("RANUNI", sizeof(RanuniState)); }

// The 32-bit conversions scale its 31-bit draws by 2^-32, into [0, 0.5); the object uses the
// native uniform of slot 17 instead.
constexpr DrawOps ranuniDraws() {
    DrawOps d = draws32<ranuniNext>();
    d.uniformNative = &ranuniUniform;
    return d;
}

constexpr MethodRow kRanuni = {
    {"RANUNI", nullptr, RANUNI_FLAGS, 31, 0, 0, RNG_SEED_MAX32, 0},
    &ranuniStateSize,
    dumpsOver<sizeof(RanuniState)>(),
    &refuseLoadBytes,
    seedsThrough<uint32_t, ranuniSeed>(),
    kNoKey,
    kNoStream,
    kNoSeek,
    ranuniDraws(),
};

}  // namespace

void initRanuni(RngMethod* record, uint64_t) { fillMethod(record, kRanuni); }

}  // namespace rng
}  // namespace qpr
