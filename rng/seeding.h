// The seeding, keying, stream and byte-loading rules shared by every seeded generator, written once
// here so the generators cannot drift apart (the Mersenne Twister family takes the seed words, the
// keys and the byte loading from here too, and keeps only some return codes of its own):
//
// - A seed of 0 asks for a fresh one of the method's own width. A 64-bit method widens a 32-bit
//   seed by zero extension; a 32-bit method folds a 64-bit seed to low XOR high (only the seed 0
//   itself, not a seed that folds to 0, asks for a fresh one).
// - A seed given as a host number: missing or <= 0 takes a fresh seed, a positive one is reduced
//   into 1..seedMax, then truncated to an integer.
// - A key given as a host number: missing or 0.0 changes nothing; otherwise its remainder modulo
//   2^w (w the method's draw width) is truncated to an integer, a negative remainder wrapping
//   modulo 2^64.
// - Return codes: 2 when the argument had the method's own width, 1 when it was widened, folded or
//   came as a host number, 0 when a key (or key-like) operation was given 0 and did nothing.
//
// A method supplies one "apply" function per operation, taking the argument at its own width, and
// its row takes the slots from the templates below (through method_slots.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qpr {
namespace rng {

// Codes returned by the seeding, keying and stream operations.
constexpr uint64_t RNG_OP_NOTHING = 0;
constexpr uint64_t RNG_OP_CONVERTED = 1;  // widened, folded, or given as a host number
constexpr uint64_t RNG_OP_OWN_WIDTH = 2;

// Codes returned by loadBytes.
constexpr uint64_t RNG_LOAD_NOTHING = 0;
constexpr uint64_t RNG_LOAD_COPIED_ONLY = 1;
constexpr uint64_t RNG_LOAD_FILLED = 2;
constexpr uint64_t RNG_LOAD_REPEATED = 3;
constexpr uint64_t RNG_LOAD_DERIVED = 4;
constexpr uint64_t RNG_LOAD_REFUSED = 0xFFFFFFFFu;

// loadBytes option bits.
constexpr uint64_t RNG_LOAD_OPTION_COPY_ONLY = 0x1;
constexpr uint64_t RNG_LOAD_OPTION_REPEAT = 0x2;

// ---- seed and key words -------------------------------------------------------------------------

// The seed a 64-bit method uses for the given argument (0 → freshSeed64).
uint64_t seedWord64(uint64_t seed);
uint64_t seedWord64From32(uint32_t seed);
// The seed a 32-bit method uses (0 → freshSeed32); a 64-bit argument is folded to low XOR high.
uint32_t seedWord32(uint32_t seed);
uint32_t seedWord32From64(uint64_t seed);
// The integer a seed given as a host number stands for, before the method's own 0 rule: a fresh
// seed of `width` bits for a missing or non-positive number, else the reduced number truncated.
uint64_t seedWordFromNumber(double seed, uint64_t seedMax, int width);

// The key word a host number stands for at `width` bits (32 or 64): false for a missing value or
// 0.0 (the key then changes nothing), else true with *key set (possibly 0).
bool keyWordFromNumber(double key, int width, uint64_t* word);

// ---- slot templates -----------------------------------------------------------------------------

template <typename Word>
struct WidthOf {
    static constexpr int bits = static_cast<int>(sizeof(Word) * 8);
    static constexpr uint64_t seedMax = Word(~Word(0));
    static constexpr uint64_t code32 = bits == 32 ? RNG_OP_OWN_WIDTH : RNG_OP_CONVERTED;
    static constexpr uint64_t code64 = bits == 64 ? RNG_OP_OWN_WIDTH : RNG_OP_CONVERTED;
};

inline uint32_t seedWordAt(uint32_t seed, uint32_t*) { return seedWord32(seed); }
inline uint32_t seedWordAt(uint64_t seed, uint32_t*) { return seedWord32From64(seed); }
inline uint64_t seedWordAt(uint32_t seed, uint64_t*) { return seedWord64From32(seed); }
inline uint64_t seedWordAt(uint64_t seed, uint64_t*) { return seedWord64(seed); }

// Slots 4, 5 and 6 of a method that seeds from one Word through Apply.
template <typename Word, void (*Apply)(void* state, Word seed)>
struct SeedSlots {
    static uint64_t seed32(void* state, uint32_t seed) {
        Apply(state, seedWordAt(seed, static_cast<Word*>(nullptr)));
        return WidthOf<Word>::code32;
    }
    static uint64_t seed64(void* state, uint64_t seed) {
        Apply(state, seedWordAt(seed, static_cast<Word*>(nullptr)));
        return WidthOf<Word>::code64;
    }
    static uint64_t seedDouble(void* state, double seed) {
        uint64_t word = seedWordFromNumber(seed, WidthOf<Word>::seedMax, WidthOf<Word>::bits);
        Apply(state, seedWordAt(static_cast<Word>(word), static_cast<Word*>(nullptr)));
        return RNG_OP_CONVERTED;
    }
};

// How a key or stream operation treats an argument that is not 0 but whose Word-wide part is
// (a 64-bit argument given to a 32-bit method, or a host number whose remainder is 0).
enum class ZeroWord { Skip, Apply };

// Slots 7, 8 and 9 (keys) or 10 and 11 (streams, without a host-number form) of a method that
// takes the argument as one Word through Apply. An argument of 0 changes nothing; keys then
// return 0.
template <typename Word, void (*Apply)(void* state, Word value), ZeroWord zero = ZeroWord::Skip>
struct WordSlots {
    static uint64_t applyWord(void* state, Word word, uint64_t code) {
        if (word != 0 || zero == ZeroWord::Apply) Apply(state, word);
        return code;
    }
    static uint64_t key32(void* state, uint32_t key) {
        if (key == 0) return RNG_OP_NOTHING;
        return applyWord(state, static_cast<Word>(key), WidthOf<Word>::code32);
    }
    static uint64_t key64(void* state, uint64_t key) {
        if (key == 0) return RNG_OP_NOTHING;
        return applyWord(state, static_cast<Word>(key), WidthOf<Word>::code64);
    }
    static uint64_t keyDouble(void* state, double key) {
        uint64_t word;
        if (!keyWordFromNumber(key, WidthOf<Word>::bits, &word)) return RNG_OP_NOTHING;
        return applyWord(state, static_cast<Word>(word), RNG_OP_CONVERTED);
    }
    // Streams: 0 changes nothing but still answers the operation's usual code.
    static uint64_t stream32(void* state, uint32_t stream) {
        if (static_cast<Word>(stream) != 0) Apply(state, static_cast<Word>(stream));
        return WidthOf<Word>::code32;
    }
    static uint64_t stream64(void* state, uint64_t stream) {
        if (static_cast<Word>(stream) != 0) Apply(state, static_cast<Word>(stream));
        return WidthOf<Word>::code64;
    }
};

// ---- states that can only give zeros -------------------------------------------------------------

// Most recurrences have the all-zero state as a fixed point (xorshift, xorgens, the Mersenne
// Twisters, the MurmurHash3 iteration, RANUNI's congruence for values ≡ 0). Byte loading, a seed that
// is a multiple of RANUNI's modulus, or a host writing the state area can put a generator there, and
// it would then give zeros (or, for xorgens, its Weyl sequence alone) for ever. Such a state is
// re-seeded as by this seed, the Mersenne Twister's published default, and the draw goes on from
// there. Generators that step in place check on the cheap sign of the dead state (a zero word where
// it can only be zero when everything is) and then confirm with allZero.
constexpr uint32_t RNG_REVIVAL_SEED = 5489;

template <typename Word>
bool allZero(const Word* words, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (words[i] != 0) return false;
    return true;
}

// ---- byte loading -------------------------------------------------------------------------------

// Loads the first `loadable` bytes of a state (4, 8 or a multiple of 16) from the caller's bytes,
// deriving what the bytes do not cover; returns one of the RNG_LOAD_* codes (RNG_LOAD_NOTHING for
// no bytes at all, a null pointer included).
uint64_t loadStateBytes(void* state, size_t loadable, const uint8_t* bytes, int32_t length,
                        uint64_t options);

template <size_t Loadable>
uint64_t loadBytesOf(void* state, const uint8_t* bytes, int32_t length, uint64_t options) {
    static_assert(Loadable == 4 || Loadable == 8 || Loadable % 16 == 0, "loadable part");
    return loadStateBytes(state, Loadable, bytes, length, options);
}

}  // namespace rng
}  // namespace qpr
