// MTHYBRID, MT1998 and MT32: one MT19937 generator behind three seedings. The hybrid keeps the
// 1998 initialisation for most seeds (so sequences made with it stay reproducible) and switches to
// the 2002 one for multiples of 8192, whose 1998 fills are poorly mixed.
#include <cstring>

#include "rng/method_slots.h"
#include "rng/method_inits.h"
#include "rng/mt/mt_block.h"
#include "rng/murmur3.h"
#include "rng/record.h"

namespace qpr {
namespace rng {

namespace {

constexpr uint32_t MT32_KEY_TAG = 15;
constexpr uint32_t MT32_STREAM_TAG = 255;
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

// ---- draws ------------------------------------------------------------------------------------

// The next non-zero tempered word. Tempering maps only 0 to 0, so a full block of zero draws
// means a state of all zeros, which the recurrence never leaves (MT1998 seeded with 0 makes one,
// loadBytes can too); such a state is re-seeded by the 2002 initialisation of RNG_REVIVAL_SEED, the
// published default (seeding.h), rather than spinning for ever.
uint32_t mt32Next(void* state) {
    Mt32State* s = stateOf(state);
    int zeros = 0;
    for (;;) {
        if (s->mti >= static_cast<uint32_t>(MT32_N)) {
            mt32Block(s->mt);
            s->mti = 0;
        }
        uint32_t y = mt32Temper(s->mt[s->mti++]);
        if (y != 0) return y;
        if (++zeros >= MT32_N && allZero(s->mt, MT32_N)) {
            init2002(s, RNG_REVIVAL_SEED);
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

// The 32-bit seed rules of seeding.h (0 takes a fresh seed, a 64-bit seed folds to low XOR high,
// a host number is reduced into 1..2^32 − 1); only the return codes are the family's own.
using InitialiseFn = void (*)(Mt32State*, uint32_t);

template <InitialiseFn Initialise>
uint64_t seed32(void* state, uint32_t seed) {
    Initialise(stateOf(state), seedWord32(seed));
    return RNG_OP_CONVERTED;
}

template <InitialiseFn Initialise>
uint64_t seed64(void* state, uint64_t seed) {
    Initialise(stateOf(state), seedWord32From64(seed));
    return RNG_OP_OWN_WIDTH;
}

template <InitialiseFn Initialise>
uint64_t seedDouble(void* state, double d) {
    const uint64_t word = seedWordFromNumber(d, RNG_SEED_MAX32, 32);
    Initialise(stateOf(state), seedWord32(static_cast<uint32_t>(word)));
    return RNG_OP_CONVERTED;
}

template <InitialiseFn Initialise>
constexpr SeedOps seedsThrough() {
    return {&seed32<Initialise>, &seed64<Initialise>, &seedDouble<Initialise>};
}

// ---- keys and streams -------------------------------------------------------------------------

void hashEveryWord(Mt32State* s, uint32_t tag, uint32_t value) {
    for (int i = 0; i < MT32_N; ++i) s->mt[i] = murmur3Triple(static_cast<uint32_t>(i), tag, value, s->mt[i]);
}

// Keys follow the shared 32-bit key rules; streams answer 0 for stream 0 and 1 otherwise.
void applyKey(void* state, uint32_t key) { hashEveryWord(stateOf(state), MT32_KEY_TAG, key); }

uint64_t stream32(void* state, uint32_t stream) {
    if (stream == 0) return RNG_OP_NOTHING;
    hashEveryWord(stateOf(state), MT32_STREAM_TAG, stream);
    return RNG_OP_CONVERTED;
}

uint64_t stream64(void* state, uint64_t stream) { return stream32(state, static_cast<uint32_t>(stream)); }

// ---- rows -------------------------------------------------------------------------------------

uint64_t stateSizeMthybrid() { return reportStateSize("MTHYBRID", sizeof(Mt32State)); }
uint64_t stateSizeMt1998() { return reportStateSize("MT1998", sizeof(Mt32State)); }
uint64_t stateSizeMt32() { return reportStateSize("MT32", sizeof(Mt32State)); }

// RNG_FLAG13 is set on the 32-bit Mersenne Twister methods and on RDRAND; see rng/method.h.
constexpr uint64_t MT32_FLAGS = RNG_HAS_DESCRIPTION | RNG_DETERMINISTIC | RNG_LOADABLE | RNG_SEED32 | RNG_KEY32 |
                                RNG_STREAM32 | RNG_OUT32 | RNG_FLAG13;
static_assert(MT32_FLAGS == 0x28af, "32-bit Mersenne Twister flags");

// No zero draw ever arrives, so the plain x·2^-32 already lies in (0,1): one function serves as the
// standard, fast, open and closed-open uniform.
constexpr DrawOps mt32Draws() {
    DrawOps d = draws32<mt32Next>();
    d.uniform = d.uniformFast = d.uniform32[SLOT_UNIFORM32_OPEN - SLOT_UNIFORM32_OPEN] =
        &uniform32ClosedOpen<mt32Next>;
    d.uniformNative = &mt32UniformNative;
    return d;
}

// The three methods differ only in their name, their size query and their initialisation.
template <InitialiseFn Initialise>
constexpr MethodRow mt32Row(const char* name, const char* description, StateSizeFn stateSize) {
    return {{name, description, MT32_FLAGS, 32, MT_STATE_WORD_BYTES, 19968, RNG_SEED_MAX32, 0xFFFFFFFFu},
            stateSize,
            dumpsOver<sizeof(Mt32State)>(),
            &loadBytesOf<MT_STATE_WORD_BYTES>,
            seedsThrough<Initialise>(),
            keysThrough<uint32_t, applyKey>(),
            {&stream32, &stream64},
            kNoSeek,
            mt32Draws()};
}

constexpr MethodRow kMthybrid =
    mt32Row<initHybrid>("MTHYBRID", "Hybrid 1998/2002 32-bit Mersenne Twister", &stateSizeMthybrid);
constexpr MethodRow kMt1998 = mt32Row<init1998>("MT1998", "1998 32-bit Mersenne Twister", &stateSizeMt1998);
constexpr MethodRow kMt32 = mt32Row<init2002>("MT32", "2002 32-bit Mersenne Twister", &stateSizeMt32);

}  // namespace

void initMthybrid(RngMethod* record, uint64_t) { fillMethod(record, kMthybrid); }
void initMt1998(RngMethod* record, uint64_t) { fillMethod(record, kMt1998); }
void initMt32(RngMethod* record, uint64_t) { fillMethod(record, kMt32); }

}  // namespace rng
}  // namespace qpr
