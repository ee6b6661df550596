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

#include "module/cpu.h"
#include "rng/config.h"
#include "rng/convert.h"
#include "rng/method.h"
#include "rng/methods/method_slots.h"
#include "rng/methods/methods.h"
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

void noDump(void*, int32_t) {}

uint64_t rdrandStateSize() { return reportStateSize("RDRAND", 0); }

const MethodValues kRdrand = {"RDRAND", "Intel RDRAND", RDRAND_FLAGS, 0, 0, 0, 0, 0};

}  // namespace

void initRdrand(RngMethod* record, uint64_t) {
    beginRecord(record, kRdrand);
    setSlot(record, SLOT_STATE_SIZE, &rdrandStateSize);
    setSlot(record, SLOT_DUMP32, &noDump);
    setSlot(record, SLOT_DUMP64, &noDump);
    setSlot(record, SLOT_LOAD_BYTES, &ignoreLoadBytes);
    setSlot(record, SLOT_SEED32, &ignoreU32);
    setSlot(record, SLOT_SEED64, &ignoreU64);
    setSlot(record, SLOT_SEED_DOUBLE, &ignoreDouble);
    fillNoKeyNoStream(record);
    // Both conversion sets; then the 64-bit raw draw and the standard uniform replace what the
    // 32-bit filler put in slots 15, 16 and 18.
    fillDraws32<rdrandNext32>(record);
    fillConversions64<rdrandNext64>(record);
    setSlot(record, SLOT_NEXT64, &rdrandNext64);
    setSlot(record, SLOT_UNIFORM64_OPEN, &rdrandUniform64Open);
    setSlot(record, SLOT_UNIFORM, &rdrandUniform64Open);
    setSlot(record, SLOT_UNIFORM_FAST, &uniform64Closed<rdrandNext64>);
}

}  // namespace rng
}  // namespace qpr
