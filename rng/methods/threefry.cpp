// The Threefry counter generators FRY2X32, FRY2X64 and FRY4X64. A draw returns the next word of the
// block computed from the counter under the key; the counter steps after the block's last word.
// The seed makes the key, a user key is mixed into key word 1, and a stream number moves the
// generator to a separate sequence: FRY2X64 and FRY2X32 through counter word 1 (so a stream owns
// 2^64 or 2^32 blocks of counter word 0), FRY4X64 through key word 2.
//
// Positions (seek32, seek64) count words from the start of the counter sequence: position p is word
// p mod N of the block of counter word 0 = p / N (N = 2 or 4 words per block); the other counter
// words and the key are left alone, so a seek stays within the present stream. Seeding starts at
// counter word 0 = 1, that is at position N: seeking to N + p and then drawing gives what drawing
// p times after seeding would have given.
#include "rng/methods/threefry.h"

#include "rng/method_slots.h"
#include "rng/method_inits.h"
#include "rng/seeding.h"
#include "rng/murmur3.h"
#include "rng/record.h"

namespace qpr {
namespace rng {
namespace {

constexpr uint64_t FRY64_FLAGS = RNG_HAS_DESCRIPTION | RNG_DETERMINISTIC | RNG_LOADABLE | RNG_SEED64 |
                                 RNG_KEY64 | RNG_STREAM64 | RNG_SEEK64 | RNG_OUT64;
constexpr uint64_t FRY32_FLAGS = RNG_HAS_DESCRIPTION | RNG_DETERMINISTIC | RNG_LOADABLE | RNG_SEED32 |
                                 RNG_KEY32 | RNG_STREAM32 | RNG_SEEK32 | RNG_OUT32;
static_assert(FRY64_FLAGS == 0x1557 && FRY32_FLAGS == 0xAAF, "Threefry flags");

inline uint64_t spreadWord(uint64_t x) { return fmix64(x); }
inline uint32_t spreadWord(uint32_t x) { return fmix32(x); }

// What the three methods share, over their state layout, word type, block width and block function.
template <typename State, typename Word, uint32_t N, void (*Block)(const Word*, const Word*, Word*)>
struct Counter {
    static State* of(void* state) { return static_cast<State*>(state); }

    // Adds one to the counter, carrying through all N words; a carry out of the last is dropped.
    static void step(State* s) {
        for (uint32_t i = 0; i < N; ++i) {
            if (++s->counter[i] != 0) break;
        }
    }

    // The next word. An index outside 1..N−1 (0, or a value written from outside) starts a new
    // block, so the block is never read out of bounds.
    static Word draw(void* state) {
        State* s = of(state);
        Word i = s->index;
        if (static_cast<Word>(i - 1) >= N - 1) {
            Block(s->counter, s->key, s->block);
            i = 0;
        }
        const Word r = s->block[i];
        if (i + 1 < N) {
            s->index = i + 1;
        } else {
            s->index = 0;
            step(s);
        }
        return r;
    }

    // Seeding: key word 0 is the seed, the others spread from it; the counter starts at 1.
    static void seed(void* state, Word seed) {
        State* s = of(state);
        s->key[0] = seed;
        for (uint32_t i = 1; i < N; ++i) s->key[i] = spreadWord(static_cast<Word>(seed + i));
        s->counter[0] = 1;
        for (uint32_t i = 1; i < N; ++i) s->counter[i] = 0;
        for (uint32_t i = 0; i < N; ++i) s->block[i] = 0;
        s->index = 0;
    }

    static void key(void* state, Word key) { of(state)->key[1] ^= spreadWord(key); }

    static void seekTo(State* s, Word position) {
        s->counter[0] = position / N;
        s->index = position % N;
        if (s->index != 0) Block(s->counter, s->key, s->block);
    }
    static uint64_t seek(void* state, Word position) {
        seekTo(of(state), position);
        return RNG_OP_OWN_WIDTH;
    }
};

using Fry2x64 = Counter<Threefry2x64State, uint64_t, 2, threefry::block2x64>;
using Fry2x32 = Counter<Threefry2x32State, uint32_t, 2, threefry::block2x32>;
using Fry4x64 = Counter<Threefry4x64State, uint64_t, 4, threefry::block4x64>;

// Streams: FRY2X64 and FRY2X32 set counter word 1, FRY4X64 mixes into key word 2.
void fry2x64Stream(void* state, uint64_t stream) { Fry2x64::of(state)->counter[1] = fmix64(stream); }
void fry2x32Stream(void* state, uint32_t stream) { Fry2x32::of(state)->counter[1] = fmix32(stream); }
void fry4x64Stream(void* state, uint64_t stream) { Fry4x64::of(state)->key[2] ^= fmix64(stream); }

uint64_t fry2x64Next(void* state) { return Fry2x64::draw(state); }
uint32_t fry2x32Next(void* state) { return Fry2x32::draw(state); }
uint64_t fry4x64Next(void* state) { return Fry4x64::draw(state); }

uint64_t fry2x64StateSize() { return reportStateSize("FRY2X64", sizeof(Threefry2x64State)); }
uint64_t fry2x32StateSize() { return reportStateSize("FRY2X32", sizeof(Threefry2x32State)); }
uint64_t fry4x64StateSize() { return reportStateSize("FRY4X64", sizeof(Threefry4x64State)); }

// Positioning takes the method's own width; the other seek slot stays null.
constexpr SeekOps seekAt(Seed32Fn seek32) { return {seek32, nullptr}; }
constexpr SeekOps seekAt(Seed64Fn seek64) { return {nullptr, seek64}; }

// Everything the three rows share. The loadable part of each state is its counter.
template <typename Ops, typename State, typename Word, StateSizeFn Size, void (*Stream)(void*, Word)>
constexpr MethodRow threefryRow(const MethodValues& values, const DrawOps& draws) {
    return {values,
            Size,
            dumpsOver<sizeof(State)>(),
            &loadBytesOf<sizeof(State::counter)>,
            seedsThrough<Word, Ops::seed>(),
            keysThrough<Word, Ops::key>(),
            streamsThrough<Word, Stream>(),
            seekAt(&Ops::seek),
            draws};
}

constexpr MethodRow kFry2x64 = threefryRow<Fry2x64, Threefry2x64State, uint64_t, fry2x64StateSize, fry2x64Stream>(
    {"FRY2X64", "64-bit Random123 2x64-bit Threefry", FRY64_FLAGS, 64, 16, 128, RNG_SEED_MAX64, RNG_SEED_MAX64},
    draws64<fry2x64Next>());
constexpr MethodRow kFry2x32 = threefryRow<Fry2x32, Threefry2x32State, uint32_t, fry2x32StateSize, fry2x32Stream>(
    {"FRY2X32", "32-bit Random123 2x32-bit Threefry", FRY32_FLAGS, 32, 8, 64, RNG_SEED_MAX32, RNG_SEED_MAX32},
    draws32<fry2x32Next>());
constexpr MethodRow kFry4x64 = threefryRow<Fry4x64, Threefry4x64State, uint64_t, fry4x64StateSize, fry4x64Stream>(
    {"FRY4X64", "64-bit Random123 4x64-bit Threefry", FRY64_FLAGS, 64, 32, 256, RNG_SEED_MAX64, RNG_SEED_MAX64},
    draws64<fry4x64Next>());

}  // namespace

void initFry2x64(RngMethod* record, uint64_t) { fillMethod(record, kFry2x64); }
void initFry2x32(RngMethod* record, uint64_t) { fillMethod(record, kFry2x32); }
void initFry4x64(RngMethod* record, uint64_t) { fillMethod(record, kFry4x64); }

}  // namespace rng
}  // namespace qpr
