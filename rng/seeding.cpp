// The shared seeding, keying and byte-loading rules of the generators in rng/methods/.
#include "rng/seeding.h"

#include <cmath>
#include <cstring>

#include "rng/murmur3.h"
#include "rng/seed_sources.h"

namespace qpr {
namespace rng {
namespace {

uint64_t freshSeedOfWidth(int width) {
    return width > 32 ? freshSeed64() : static_cast<uint32_t>(freshSeed32());
}

}  // namespace

uint64_t seedWord64(uint64_t seed) { return seed != 0 ? seed : freshSeed64(); }

uint64_t seedWord64From32(uint32_t seed) { return seed != 0 ? seed : freshSeed64(); }

uint32_t seedWord32(uint32_t seed) { return seed != 0 ? seed : static_cast<uint32_t>(freshSeed32()); }

uint32_t seedWord32From64(uint64_t seed) {
    if (seed == 0) return static_cast<uint32_t>(freshSeed32());
    return static_cast<uint32_t>(seed) ^ static_cast<uint32_t>(seed >> 32);
}

uint64_t seedWordFromNumber(double seed, uint64_t seedMax, int width) {
    if (isRngMissing(seed) || seed <= 0) return freshSeedOfWidth(width);
    return wrapToU64(reduceSeedNumber(seed, seedMax));
}

// The remainder keeps the sign of the key, so a negative key lands in (−2^w, 0) and wraps modulo
// 2^64 when made unsigned. A key that is not a number at all (infinite, or a NaN that is not the
// missing value) has no remainder and counts as 0.
bool keyWordFromNumber(double key, int width, uint64_t* word) {
    if (isRngMissing(key) || key == 0.0) return false;
    const double modulus = width > 32 ? 0x1p64 : 0x1p32;
    *word = wrapToU64(std::fmod(key, modulus));
    return true;
}

// Byte loading over the loadable part (its first `loadable` bytes): copy what was given; repeat
// it, or derive the missing 64-bit words from the copied ones by the MurmurHash3 finalizer so a
// short buffer still gives a state without long runs of zero words.
uint64_t loadStateBytes(void* state, size_t loadable, const uint8_t* bytes, int32_t length,
                        uint64_t options) {
    if (length < 1 || bytes == nullptr) return RNG_LOAD_NOTHING;
    uint8_t* target = static_cast<uint8_t*>(state);
    const size_t given = static_cast<size_t>(length);
    if (given >= loadable) {
        std::memcpy(target, bytes, loadable);
        return RNG_LOAD_FILLED;
    }
    if (options & RNG_LOAD_OPTION_REPEAT) {
        for (size_t at = 0; at < loadable; at += given) {
            const size_t piece = loadable - at < given ? loadable - at : given;
            std::memcpy(target + at, bytes, piece);
        }
        return RNG_LOAD_REPEATED;
    }
    std::memcpy(target, bytes, given);
    if (options & RNG_LOAD_OPTION_COPY_ONLY) return RNG_LOAD_COPIED_ONLY;
    const size_t firstWord = loadable == 4 ? 4 : 8;
    if (given < firstWord) std::memset(target + given, 0, firstWord - given);
    if (loadable >= 16) {
        const size_t words = loadable / 8;
        const size_t copied = given / 8 == 0 ? 1 : given / 8;
        for (size_t j = copied; j < words; ++j) {
            uint64_t source;
            std::memcpy(&source, target + 8 * (j - copied), sizeof source);
            const uint64_t derived = fmix64(source);
            std::memcpy(target + 8 * j, &derived, sizeof derived);
        }
    }
    return RNG_LOAD_DERIVED;
}

}  // namespace rng
}  // namespace qpr
