// MT64: MT19937-64 behind the method record, keyed and streamed by hashing every state word.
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

constexpr uint64_t MT64_STATE_SIZE = 2504;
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

uint64_t mt64Next(void* state) {
    Mt64State* s = stateOf(state);
    if (s->mti >= static_cast<uint32_t>(MT64_NN)) {
        g_mt64Block(s->mt);
        s->mti = 0;
    }
    return mt64Temper(s->mt[s->mti++]);
}

uint64_t freshOr(uint64_t s) { return s != 0 ? s : freshSeed64(); }

uint64_t seed32(void* state, uint32_t seed) {
    initGenrand64(stateOf(state), freshOr(seed));
    return 1;
}

uint64_t seed64(void* state, uint64_t seed) {
    initGenrand64(stateOf(state), freshOr(seed));
    return 2;
}

uint64_t seedDouble(void* state, double d) {
    if (isRngMissing(d)) d = 0;
    uint64_t s = d > 0 ? wrapToU64(reduceSeedNumber(d, RNG_SEED_MAX64)) : 0;
    initGenrand64(stateOf(state), freshOr(s));
    return 2;
}

void hashEveryWord(Mt64State* s, uint64_t tag, uint64_t value) {
    for (int i = 0; i < MT64_NN; ++i) {
        const uint64_t words[3] = {static_cast<uint64_t>(i), tag, value};
        s->mt[i] = hashWords64(words, 3, s->mt[i]);
    }
}

uint64_t key64(void* state, uint64_t key) {
    if (key == 0) return 0;
    hashEveryWord(stateOf(state), MT64_KEY_TAG, key);
    return 2;
}

uint64_t key32(void* state, uint32_t key) { return key64(state, key) != 0 ? 1 : 0; }

uint64_t keyDouble(void* state, double d) {
    if (isRngMissing(d) || d == 0) return 0;
    uint64_t k = wrapToU64(d);
    return k != 0 ? key64(state, k) : 0;
}

uint64_t stream64(void* state, uint64_t stream) {
    if (stream == 0) return 0;
    hashEveryWord(stateOf(state), MT64_STREAM_TAG, stream);
    return 2;
}

uint64_t stream32(void* state, uint32_t stream) { return stream64(state, stream) != 0 ? 1 : 0; }

void dump32(void* state, int32_t count) { dumpWords32(state, static_cast<int32_t>(MT64_STATE_SIZE / 4), count); }
void dump64(void* state, int32_t count) { dumpWords64(state, MT64_NN + 1, count); }

uint64_t stateSize() { return reportStateSize("MT64", MT64_STATE_SIZE); }

constexpr uint64_t MT64_FLAGS =
    RNG_HAS_DESCRIPTION | RNG_DETERMINISTIC | RNG_LOADABLE | RNG_SEED64 | RNG_KEY64 | RNG_STREAM64 | RNG_OUT64;
static_assert(MT64_FLAGS == 0x1157, "64-bit Mersenne Twister flags");

}  // namespace

void initMt64(RngMethod* record, uint64_t) {
    beginRecord(record, MethodValues{"MT64", "64-bit Mersenne Twister", MT64_FLAGS, 64, MT_STATE_WORD_BYTES, 19968,
                                     RNG_SEED_MAX64, RNG_SEED_MAX64});
    setSlot(record, SLOT_STATE_SIZE, &stateSize);
    setSlot(record, SLOT_DUMP32, &dump32);
    setSlot(record, SLOT_DUMP64, &dump64);
    setSlot(record, SLOT_LOAD_BYTES, &mtLoadBytes);
    setSlot(record, SLOT_SEED32, &seed32);
    setSlot(record, SLOT_SEED64, &seed64);
    setSlot(record, SLOT_SEED_DOUBLE, &seedDouble);
    setSlot(record, SLOT_KEY32, &key32);
    setSlot(record, SLOT_KEY64, &key64);
    setSlot(record, SLOT_KEY_DOUBLE, &keyDouble);
    setSlot(record, SLOT_STREAM32, &stream32);
    setSlot(record, SLOT_STREAM64, &stream64);
    fillDraws64<mt64Next>(record);
}

}  // namespace rng
}  // namespace qpr
