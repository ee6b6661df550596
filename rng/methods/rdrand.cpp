// RDRAND: draws straight from the processor's RDRAND instruction. No state, no seed, key or stream,
// and the sequence cannot be repeated. Every draw first asks the host whether the processor has the
// instruction (nothing is cached between draws); a draw that cannot be made counts as 0.
//
// Selection never picks this method on a processor without the instruction, but the host may still
// call its slots there. The standard uniform (slot 30, also slots 16 and the object's generator)
// then returns 0.0 at once, rather than waiting for a draw that can never come: 0.0 lies outside
// its open interval, so the caller can tell, and it is what the other rejecting conversions
// (slots 20 and 25) give when they run out of usable draws.
#include <cstdint>

#include "abi/cpu.h"
#include "rng/method_inits.h"
#include "rng/record.h"
#include "rng/seed_sources.h"

namespace qpr {
namespace rng {
namespace {

constexpr uint64_t RDRAND_FLAGS = RNG_HAS_DESCRIPTION | RNG_OUT32 | RNG_OUT64 | RNG_FLAG13;
static_assert(RDRAND_FLAGS == 0x3801, "RDRAND flags");

using cpu::rdrand32;
using cpu::rdrand64;

uint32_t rdrandNext32(void*) { return processorHasRdrand() ? rdrand32() : 0; }
uint64_t rdrandNext64(void*) { return processorHasRdrand() ? rdrand64() : 0; }

// (0,1): draws of 0, and draws that round to 1.0, are drawn again.
double rdrandUniform64Open(void*) {
    for (;;) {
        if (!processorHasRdrand()) return 0.0;
        const uint64_t x = rdrand64();
        if (x == 0) continue;
        const double d = static_cast<double>(x) * 0x1p-64;
        if (d != 1.0) return d;
    }
}

uint64_t rdrandStateSize() { return reportStateSize("RDRAND", 0); }

// Both conversion sets over the instruction's own 32- and 64-bit draws; the standard uniform is
// the rejecting one above.
constexpr DrawOps rdrandDraws() {
    DrawOps d = draws32<rdrandNext32>();
    d.next64 = &rdrandNext64;
    d.uniform = &rdrandUniform64Open;
    d.uniformFast = &uniform64Closed<rdrandNext64>;
    for (int i = 0; i < RNG_UNIFORM64_SLOTS; ++i) d.uniform64[i] = Conversions64<rdrandNext64>::slots[i];
    d.uniform64[SLOT_UNIFORM64_OPEN - SLOT_UNIFORM53_OPEN] = &rdrandUniform64Open;
    return d;
}

// No state: nothing to dump (an area of 0 bytes prints nothing), load, seed, key or stream.
constexpr MethodRow kRdrand = {
    {"RDRAND", "Intel RDRAND", RDRAND_FLAGS, 0, 0, 0, 0, 0},
    &rdrandStateSize,
    dumpsOver<0>(),
    &ignoreLoadBytes,
    kNoSeed,
    kNoKey,
    kNoStream,
    kNoSeek,
    rdrandDraws(),
};

}  // namespace

void initRdrand(RngMethod* record, uint64_t) { fillMethod(record, kRdrand); }

}  // namespace rng
}  // namespace qpr
