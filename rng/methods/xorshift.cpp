// The shift-register generators with 64-bit draws: XOR64 (xorshift64*), XOR128 (xorshift128+),
// XOR1024 (xorshift1024*), XOR4096 (xorshift4096*) and XORGENS (Brent's 64-bit xorgens with a
// Weyl sequence). None takes a key or a stream. The all-zero state, which each recurrence would
// never leave, is re-seeded as seeding.h says (RNG_REVIVAL_SEED) by the draw that meets it.
#include <cstring>

#include "rng/method_slots.h"
#include "rng/method_inits.h"
#include "rng/seeding.h"
#include "rng/methods/xorshift.h"
#include "rng/murmur3.h"
#include "rng/record.h"

namespace qpr {
namespace rng {
namespace {

// Multipliers of the scrambled outputs, from S. Vigna's reference code: xorshift64* (M_32 of the
// paper), xorshift1024* (M_8, the original multiplier) and xorshift4096*.
constexpr uint64_t XOR64_MULTIPLIER = UINT64_C(0x2545F4914F6CDD1D);
constexpr uint64_t XOR1024_MULTIPLIER = UINT64_C(0x106689D45497FDB5);
constexpr uint64_t XOR4096_MULTIPLIER = UINT64_C(0x74321163EEC4A005);

// xorgens xor4096i (R. P. Brent, xorgens 3.05): r = 64 words, lag s = 53, shifts a, b, c, d, the
// output shift of the Weyl word and its increment (the odd integer nearest 2^64·(√5 − 1)/2).
constexpr uint32_t XORGENS_WORDS = 64;
constexpr uint32_t XORGENS_AHEAD = 64 - 53;  // the second word read lies r − s places ahead
constexpr unsigned XORGENS_A = 33, XORGENS_B = 26, XORGENS_C = 27, XORGENS_D = 29;
constexpr unsigned XORGENS_WEYL_SHIFT = 27;
constexpr uint64_t XORGENS_WEYL = UINT64_C(0x61C8864680B583EB);

constexpr uint64_t XOR_FLAGS =
    RNG_HAS_DESCRIPTION | RNG_DETERMINISTIC | RNG_LOADABLE | RNG_SEED64 | RNG_OUT64;
constexpr uint64_t XORGENS_FLAGS = RNG_HAS_DESCRIPTION | RNG_DETERMINISTIC | RNG_SEED64 | RNG_OUT64;
static_assert(XOR_FLAGS == 0x1017 && XORGENS_FLAGS == 0x1013, "XORSHIFT flags");

// ---- draws --------------------------------------------------------------------------------------

void xor64Seed(void* state, uint64_t seed);
void xor128Seed(void* state, uint64_t seed);
void xor1024Seed(void* state, uint64_t seed);
void xor4096Seed(void* state, uint64_t seed);
void xorgensSeed(void* state, uint64_t seed);

// 0 is the one state a shift register never leaves (and never reaches from any other).
uint64_t xor64Next(void* state) {
    Xor64State* s = static_cast<Xor64State*>(state);
    if (s->value == 0) xor64Seed(state, RNG_REVIVAL_SEED);
    uint64_t x = s->value;
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    s->value = x;
    return x * XOR64_MULTIPLIER;
}

// Shifts 23, 17, 26 as in the reference code of 2015. The second word keeps the sum that is
// returned (not the bare shift-register word), so after every draw words[1] equals that draw.
uint64_t xor128Next(void* state) {
    Xor128State* s = static_cast<Xor128State*>(state);
    if ((s->words[0] | s->words[1]) == 0) xor128Seed(state, RNG_REVIVAL_SEED);
    uint64_t a = s->words[0];
    const uint64_t b = s->words[1];
    s->words[0] = b;
    a ^= a << 23;
    const uint64_t t = a ^ b ^ (a >> 17) ^ (b >> 26);
    const uint64_t r = t + b;
    s->words[1] = r;
    return r;
}

// The index is masked on reading as well as on writing, so a state whose index word was set from
// outside never reads past the words.
uint64_t xor1024Next(void* state) {
    Xor1024State* s = static_cast<Xor1024State*>(state);
    uint32_t p = s->index & 15;
    const uint64_t s0 = s->words[p];
    p = (p + 1) & 15;
    uint64_t s1 = s->words[p];
    s1 ^= s1 << 31;
    const uint64_t w = s1 ^ s0 ^ (s1 >> 11) ^ (s0 >> 30);
    s->words[p] = w;
    s->index = p;
    if (w == 0 && allZero(s->words, 16)) {
        xor1024Seed(state, RNG_REVIVAL_SEED);
        return xor1024Next(state);
    }
    return w * XOR1024_MULTIPLIER;
}

uint64_t xor4096Next(void* state) {
    Xor4096State* s = static_cast<Xor4096State*>(state);
    uint32_t p = s->index & 63;
    const uint64_t s0 = s->words[p];
    p = (p + 1) & 63;
    uint64_t s1 = s->words[p];
    s1 ^= s1 << 25;
    const uint64_t w = s1 ^ s0 ^ (s1 >> 3) ^ (s0 >> 49);
    s->words[p] = w;
    s->index = p;
    if (w == 0 && allZero(s->words, 64)) {
        xor4096Seed(state, RNG_REVIVAL_SEED);
        return xor4096Next(state);
    }
    return w * XOR4096_MULTIPLIER;
}

// One step of the xorgens recurrence on the word after `index`; returns the new word.
inline uint64_t xorgensStep(XorgensState* s) {
    const uint32_t i = (s->index + 1) & (XORGENS_WORDS - 1);
    uint64_t t = s->words[i];
    uint64_t u = s->words[(i + XORGENS_AHEAD) & (XORGENS_WORDS - 1)];
    t ^= t << XORGENS_A;
    t ^= t >> XORGENS_B;
    u ^= u << XORGENS_C;
    u ^= u >> XORGENS_D;
    u ^= t;
    s->words[i] = u;
    s->index = i;
    return u;
}

uint64_t xorgensNext(void* state) {
    XorgensState* s = static_cast<XorgensState*>(state);
    const uint64_t v = xorgensStep(s);
    if (v == 0 && allZero(s->words, XORGENS_WORDS)) {
        xorgensSeed(state, RNG_REVIVAL_SEED);
        return xorgensNext(state);
    }
    s->weyl += XORGENS_WEYL;
    return v + (s->weyl ^ (s->weyl >> XORGENS_WEYL_SHIFT));
}

// ---- seeding ------------------------------------------------------------------------------------

void xor64Seed(void* state, uint64_t seed) { static_cast<Xor64State*>(state)->value = seed; }

// words[0] is the seed itself; the others are spread from it by the MurmurHash3 finalizer.
void spreadSeed(uint64_t* words, uint32_t count, uint64_t seed) {
    words[0] = seed;
    for (uint32_t i = 1; i < count; ++i) words[i] = fmix64(seed + i);
}

void xor128Seed(void* state, uint64_t seed) { spreadSeed(static_cast<Xor128State*>(state)->words, 2, seed); }

void xor1024Seed(void* state, uint64_t seed) {
    Xor1024State* s = static_cast<Xor1024State*>(state);
    spreadSeed(s->words, 16, seed);
    s->index = 0;
}

void xor4096Seed(void* state, uint64_t seed) {
    Xor4096State* s = static_cast<Xor4096State*>(state);
    spreadSeed(s->words, 64, seed);
    s->index = 0;
}

inline uint64_t xorgensScramble(uint64_t v) {
    v ^= v << 10;
    v ^= v >> 15;
    v ^= v << 4;
    v ^= v >> 13;
    return v;
}

// The published xorgens initialisation: scramble the seed, fill the words from it and a Weyl
// sequence, then run the recurrence once round all words to discard the start-up pattern.
void xorgensSeed(void* state, uint64_t seed) {
    XorgensState* s = static_cast<XorgensState*>(state);
    uint64_t v = seed;
    for (int k = 0; k < 64; ++k) v = xorgensScramble(v);
    uint64_t w = v;
    for (uint32_t k = 0; k < XORGENS_WORDS; ++k) {
        v = xorgensScramble(v);
        w += XORGENS_WEYL;
        s->words[k] = v + w;
    }
    s->index = XORGENS_WORDS - 1;
    for (uint32_t k = 0; k < 4 * XORGENS_WORDS; ++k) xorgensStep(s);
    s->weyl = w;
    s->index = XORGENS_WORDS - 1;
}

// ---- records ------------------------------------------------------------------------------------

uint64_t xor64StateSize() { return reportStateSize("XOR64", sizeof(Xor64State)); }
uint64_t xor128StateSize() { return reportStateSize("XOR128", sizeof(Xor128State)); }
uint64_t xor1024StateSize() { return reportStateSize("XOR1024", sizeof(Xor1024State)); }
uint64_t xor4096StateSize() { return reportStateSize("XOR4096", sizeof(Xor4096State)); }
uint64_t xorgensStateSize() { return reportStateSize("XORGENS", sizeof(XorgensState)); }

// Everything the five rows share: 64-bit seeds, no key, no stream, 64-bit draws.
template <typename State, StateSizeFn Size, void (*Seed)(void*, uint64_t), Next64Fn Next, LoadBytesFn Load>
constexpr MethodRow xorRow(const MethodValues& values) {
    return {values, Size, dumpsOver<sizeof(State)>(), Load, seedsThrough<uint64_t, Seed>(), kNoKey, kNoStream,
            kNoSeek, draws64<Next>()};
}

constexpr MethodRow kXor64 = xorRow<Xor64State, xor64StateSize, xor64Seed, xor64Next, loadBytesOf<8>>(
    {"XOR64", "64-bit XORSHIFT64*", XOR_FLAGS, 64, 8, 64, RNG_SEED_MAX64, 0});
constexpr MethodRow kXor128 = xorRow<Xor128State, xor128StateSize, xor128Seed, xor128Next, loadBytesOf<16>>(
    {"XOR128", "64-bit XORSHIFT128+", XOR_FLAGS, 64, 16, 128, RNG_SEED_MAX64, 0});
constexpr MethodRow kXor1024 = xorRow<Xor1024State, xor1024StateSize, xor1024Seed, xor1024Next, loadBytesOf<128>>(
    {"XOR1024", "64-bit XORSHIFT1024*", XOR_FLAGS, 64, 128, 1024, RNG_SEED_MAX64, 0});
constexpr MethodRow kXor4096 = xorRow<Xor4096State, xor4096StateSize, xor4096Seed, xor4096Next, loadBytesOf<512>>(
    {"XOR4096", "64-bit XORSHIFT4096*", XOR_FLAGS, 64, 512, 4096, RNG_SEED_MAX64, 0});
constexpr MethodRow kXorgens = xorRow<XorgensState, xorgensStateSize, xorgensSeed, xorgensNext, refuseLoadBytes>(
    {"XORGENS", "64-bit XORGENS*", XORGENS_FLAGS, 64, 0, 0, RNG_SEED_MAX64, 0});

}  // namespace

void initXor64(RngMethod* record, uint64_t) { fillMethod(record, kXor64); }
void initXor128(RngMethod* record, uint64_t) { fillMethod(record, kXor128); }
void initXor1024(RngMethod* record, uint64_t) { fillMethod(record, kXor1024); }
void initXor4096(RngMethod* record, uint64_t) { fillMethod(record, kXor4096); }
void initXorgens(RngMethod* record, uint64_t) { fillMethod(record, kXorgens); }

}  // namespace rng
}  // namespace qpr
