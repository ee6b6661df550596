// MT64: MT19937-64 behind the method record, keyed and streamed by hashing every state word.
#include "rng/method_slots.h"
#include "rng/method_inits.h"
#include "rng/mt/mt_block.h"
#include "rng/murmur3.h"
#include "rng/record.h"

namespace qpr {
namespace rng {

namespace {

constexpr uint64_t MT64_KEY_TAG = 15;
constexpr uint64_t MT64_STREAM_TAG = 255;
constexpr uint64_t MT64_INIT_MULTIPLIER = UINT64_C(6364136223846793005);

Mt64State* stateOf(void* state) { return static_cast<Mt64State*>(state); }

void initGenrand64(Mt64State* s, uint64_t seed) {
    s->mt[0] = seed;
    for (int i = 1; i < MT64_NN; ++i)
        s->mt[i] = MT64_INIT_MULTIPLIER * (s->mt[i - 1] ^ (s->mt[i - 1] >> 62)) + static_cast<uint64_t>(i);
    s->mti = MT64_NN;
}

// Tempering maps only 0 to 0, and a state of all zeros (which loadBytes can make) is one the
// recurrence never leaves: the zero draw that meets it re-seeds as seeding.h says
// (RNG_REVIVAL_SEED, the published default) and the draw is taken from there. Zero draws from any
// other state are returned as they are.
uint64_t mt64Next(void* state) {
    Mt64State* s = stateOf(state);
    if (s->mti >= static_cast<uint32_t>(MT64_NN)) {
        mt64Block(s->mt);
        s->mti = 0;
    }
    const uint64_t y = mt64Temper(s->mt[s->mti++]);
    if (y == 0 && allZero(s->mt, MT64_NN)) {
        initGenrand64(s, RNG_REVIVAL_SEED);
        return mt64Next(state);
    }
    return y;
}

// The 64-bit seed rules of seeding.h; the return codes are the method's own (2 for a host number).
uint64_t seed32(void* state, uint32_t seed) {
    initGenrand64(stateOf(state), seedWord64From32(seed));
    return RNG_OP_CONVERTED;
}

uint64_t seed64(void* state, uint64_t seed) {
    initGenrand64(stateOf(state), seedWord64(seed));
    return RNG_OP_OWN_WIDTH;
}

uint64_t seedDouble(void* state, double d) {
    initGenrand64(stateOf(state), seedWord64(seedWordFromNumber(d, RNG_SEED_MAX64, 64)));
    return RNG_OP_OWN_WIDTH;
}

void hashEveryWord(Mt64State* s, uint64_t tag, uint64_t value) {
    for (int i = 0; i < MT64_NN; ++i) {
        const uint64_t words[3] = {static_cast<uint64_t>(i), tag, value};
        s->mt[i] = hashWords64(words, 3, s->mt[i]);
    }
}

void applyKey(void* state, uint64_t key) { hashEveryWord(stateOf(state), MT64_KEY_TAG, key); }

// A key given as a host number answers as key64 does.
uint64_t keyDouble(void* state, double d) {
    uint64_t key;
    if (!keyWordFromNumber(d, 64, &key) || key == 0) return RNG_OP_NOTHING;
    applyKey(state, key);
    return RNG_OP_OWN_WIDTH;
}

uint64_t stream64(void* state, uint64_t stream) {
    if (stream == 0) return RNG_OP_NOTHING;
    hashEveryWord(stateOf(state), MT64_STREAM_TAG, stream);
    return RNG_OP_OWN_WIDTH;
}

uint64_t stream32(void* state, uint32_t stream) { return stream64(state, stream) != 0 ? RNG_OP_CONVERTED : 0; }

uint64_t stateSize() { return reportStateSize("MT64", sizeof(Mt64State)); }

constexpr uint64_t MT64_FLAGS =
    RNG_HAS_DESCRIPTION | RNG_DETERMINISTIC | RNG_LOADABLE | RNG_SEED64 | RNG_KEY64 | RNG_STREAM64 | RNG_OUT64;
static_assert(MT64_FLAGS == 0x1157, "64-bit Mersenne Twister flags");

constexpr KeyOps mt64Keys() {
    KeyOps keys = keysThrough<uint64_t, applyKey>();
    keys.keyDouble = &keyDouble;
    return keys;
}

constexpr MethodRow kMt64 = {
    {"MT64", "64-bit Mersenne Twister", MT64_FLAGS, 64, MT_STATE_WORD_BYTES, 19968, RNG_SEED_MAX64, RNG_SEED_MAX64},
    &stateSize,
    dumpsOver<sizeof(Mt64State)>(),
    &loadBytesOf<MT_STATE_WORD_BYTES>,
    {&seed32, &seed64, &seedDouble},
    mt64Keys(),
    {&stream32, &stream64},
    kNoSeek,
    draws64<mt64Next>(),
};

}  // namespace

void initMt64(RngMethod* record, uint64_t) { fillMethod(record, kMt64); }

}  // namespace rng
}  // namespace qpr
