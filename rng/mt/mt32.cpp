// MTHYBRID, MT1998 and MT32: one MT19937 generator behind three seedings. The hybrid keeps the
// 1998 initialisation for most seeds (so sequences made with it stay reproducible) and switches to
// the 2002 one for multiples of 8192, whose 1998 fills are poorly mixed.
#include <cstring>

#include "rng/config.h"
#include "rng/convert.h"
#include "rng/methods/methods.h"
#include "rng/mt/mt_block.h"
#include "rng/murmur3.h"
#include "rng/record.h"
#include "rng/seed_sources.h"

namespace qpr {
namespace rng {

namespace {

constexpr uint64_t MT32_STATE_SIZE = 2500;
constexpr uint32_t MT32_KEY_TAG = 15;
constexpr uint32_t MT32_STREAM_TAG = 255;
constexpr uint32_t MT32_DEFAULT_SEED = 5489;  // the published default, used to revive a dead state
constexpr uint32_t MT32_HYBRID_MASK = 0x1FFF;

Mt32State* stateOf(void* state) { return static_cast<Mt32State*>(state); }

// ---- initialisations --------------------------------------------------------------------------

void init1998(Mt32State* s, uint32_t seed) {
    s->mt[0] = seed;
    for (int i = 1; i < MT32_N; ++i) s->mt[i] = 69069u * s->mt[i - 1];
    s->mti = MT32_N;
}

void init2002(Mt32State* s, uint32_t seed) {
    s->mt[0] = seed;
    for (int i = 1; i < MT32_N; ++i)
        s->mt[i] = 1812433253u * (s->mt[i - 1] ^ (s->mt[i - 1] >> 30)) + static_cast<uint32_t>(i);
    s->mti = MT32_N;
}

void initHybrid(Mt32State* s, uint32_t seed) {
    if (seed & MT32_HYBRID_MASK)
        init1998(s, seed);
    else
        init2002(s, seed);
}

bool blockIsZero(const Mt32State* s) {
    for (int i = 0; i < MT32_N; ++i)
        if (s->mt[i] != 0) return false;
    return true;
}

// ---- draws ------------------------------------------------------------------------------------

// The next non-zero tempered word. Tempering maps only 0 to 0, so a full block of zero draws
// means a state of all zeros, which the recurrence never leaves (MT1998 seeded with 0 makes one);
// such a state is revived with the published default seed rather than spinning forever.
uint32_t mt32Next(void* state) {
    Mt32State* s = stateOf(state);
    int zeros = 0;
    for (;;) {
        if (s->mti >= static_cast<uint32_t>(MT32_N)) {
            g_mt32Block(s->mt);
            s->mti = 0;
        }
        uint32_t y = mt32Temper(s->mt[s->mti++]);
        if (y != 0) return y;
        if (++zeros >= MT32_N && blockIsZero(s)) {
            init2002(s, MT32_DEFAULT_SEED);
            zeros = 0;
        }
    }
}

// Slot 17, the object's generator: x times the double just below 2^-32.
double mt32UniformNative(void* state) {
    const double c = 0x1.fffffffffffffp-33;  // bits 0x3DEFFFFFFFFFFFFF
    return static_cast<double>(mt32Next(state)) * c;
}

// ---- seeds ------------------------------------------------------------------------------------

using InitialiseFn = void (*)(Mt32State*, uint32_t);

uint32_t freshOr(uint32_t s) { return s != 0 ? s : static_cast<uint32_t>(freshSeed32()); }

template <InitialiseFn Initialise>
uint64_t seed32(void* state, uint32_t seed) {
    Initialise(stateOf(state), freshOr(seed));
    return 1;
}

template <InitialiseFn Initialise>
uint64_t seed64(void* state, uint64_t seed) {
    uint32_t folded = static_cast<uint32_t>(seed ^ (seed >> 32));
    Initialise(stateOf(state), seed == 0 ? freshOr(0) : folded);
    return 2;
}

template <InitialiseFn Initialise>
uint64_t seedDouble(void* state, double d) {
    if (isRngMissing(d)) d = 0;
    uint32_t s = d > 0 ? wrapToU32(reduceSeedNumber(d, RNG_SEED_MAX32)) : 0;
    Initialise(stateOf(state), freshOr(s));
    return 1;
}

// ---- keys and streams -------------------------------------------------------------------------

void hashEveryWord(Mt32State* s, uint32_t tag, uint32_t value) {
    for (int i = 0; i < MT32_N; ++i) s->mt[i] = murmur3Triple(static_cast<uint32_t>(i), tag, value, s->mt[i]);
}

uint64_t key32(void* state, uint32_t key) {
    if (key == 0) return 0;
    hashEveryWord(stateOf(state), MT32_KEY_TAG, key);
    return 2;
}

uint64_t key64(void* state, uint64_t key) {
    if (key == 0) return 0;
    uint32_t low = static_cast<uint32_t>(key);
    if (low != 0) hashEveryWord(stateOf(state), MT32_KEY_TAG, low);
    return 1;
}

uint64_t keyDouble(void* state, double d) {
    if (isRngMissing(d) || d == 0) return 0;
    uint32_t k = wrapToU32(d);
    if (k != 0) hashEveryWord(stateOf(state), MT32_KEY_TAG, k);
    return 1;
}

uint64_t stream32(void* state, uint32_t stream) {
    if (stream == 0) return 0;
    hashEveryWord(stateOf(state), MT32_STREAM_TAG, stream);
    return 1;
}

uint64_t stream64(void* state, uint64_t stream) { return stream32(state, static_cast<uint32_t>(stream)); }

// ---- dumps and sizes --------------------------------------------------------------------------

void dump32(void* state, int32_t count) { dumpWords32(state, MT32_N + 1, count); }
void dump64(void* state, int32_t count) { dumpWords64(state, MT32_N / 2, count); }

uint64_t stateSizeMthybrid() { return reportStateSize("MTHYBRID", MT32_STATE_SIZE); }
uint64_t stateSizeMt1998() { return reportStateSize("MT1998", MT32_STATE_SIZE); }
uint64_t stateSizeMt32() { return reportStateSize("MT32", MT32_STATE_SIZE); }

constexpr uint64_t MT32_FLAGS = RNG_HAS_DESCRIPTION | RNG_DETERMINISTIC | RNG_LOADABLE | RNG_SEED32 | RNG_KEY32 |
                                RNG_STREAM32 | RNG_OUT32 | RNG_FLAG13;
static_assert(MT32_FLAGS == 0x28af, "32-bit Mersenne Twister flags");

MethodValues mt32Values(const char* name, const char* description) {
    return MethodValues{name, description, MT32_FLAGS, 32, MT_STATE_WORD_BYTES, 19968, RNG_SEED_MAX32, 0xFFFFFFFFu};
}

// Fills every slot the three methods share, then the method's own seeding and size query.
template <InitialiseFn Initialise>
void fillMt32(RngMethod* record, const MethodValues& values, StateSizeFn stateSize) {
    beginRecord(record, values);
    setSlot(record, SLOT_STATE_SIZE, stateSize);
    setSlot(record, SLOT_DUMP32, &dump32);
    setSlot(record, SLOT_DUMP64, &dump64);
    setSlot(record, SLOT_LOAD_BYTES, &mtLoadBytes);
    setSlot(record, SLOT_SEED32, &seed32<Initialise>);
    setSlot(record, SLOT_SEED64, &seed64<Initialise>);
    setSlot(record, SLOT_SEED_DOUBLE, &seedDouble<Initialise>);
    setSlot(record, SLOT_KEY32, &key32);
    setSlot(record, SLOT_KEY64, &key64);
    setSlot(record, SLOT_KEY_DOUBLE, &keyDouble);
    setSlot(record, SLOT_STREAM32, &stream32);
    setSlot(record, SLOT_STREAM64, &stream64);
    fillDraws32<mt32Next>(record);
    // No zero draw ever arrives, so the plain x·2^-32 already lies in (0,1): one function serves
    // as the standard, fast, open and closed-open uniform.
    auto plain = &uniform32ClosedOpen<mt32Next>;
    setSlot(record, SLOT_UNIFORM, plain);
    setSlot(record, SLOT_UNIFORM_FAST, plain);
    setSlot(record, SLOT_UNIFORM32_OPEN, plain);
    setSlot(record, SLOT_UNIFORM_NATIVE, &mt32UniformNative);
}

}  // namespace

void initMthybrid(RngMethod* record, uint64_t) {
    fillMt32<initHybrid>(record, mt32Values("MTHYBRID", "Hybrid 1998/2002 32-bit Mersenne Twister"),
                         &stateSizeMthybrid);
}

void initMt1998(RngMethod* record, uint64_t) {
    fillMt32<init1998>(record, mt32Values("MT1998", "1998 32-bit Mersenne Twister"), &stateSizeMt1998);
}

void initMt32(RngMethod* record, uint64_t) {
    fillMt32<init2002>(record, mt32Values("MT32", "2002 32-bit Mersenne Twister"), &stateSizeMt32);
}

}  // namespace rng
}  // namespace qpr
