// The UTF-8 pass of mb_translate: the map from from-characters to their replacements, and the
// kernel that writes a string translated through it, in the processor builds of abi/cpu.h
// (chosen once at load; every build writes the same bytes).
#pragma once

#include <cstdint>

#include "abi/cpu.h"
#include "strfn/kernels/char_sets.h"

namespace qpr {
namespace mb {

// What a from-character becomes: the bytes of its to-character (at most six), or one blank. Kept
// in the map itself, in an area of eight bytes that can be copied whole.
struct Replacement {
    uint8_t bytes[8];
    uint32_t length;
};

// The key of a character of n bytes b0 … b(n−1): each b_j shifted left by ((n − 1 − j) · 8)
// modulo 32 bits, all ORed together. Up to four bytes this is the big-endian packing of charKey;
// the 5- and 6-byte sequences (never valid UTF-8) wrap around, their first byte landing among the
// low bytes.
inline uint32_t translationKey(const uint8_t* bytes, int64_t n) {
    uint32_t key = 0;
    for (int64_t j = 0; j < n; ++j) key |= static_cast<uint32_t>(bytes[j]) << (((n - 1 - j) * 8) % 32);
    return key;
}

// From-characters and their replacements. The first mapping of a character stays; at most
// MAX_CHARACTERS different from-characters are kept (a repeat of one already kept takes no room).
class Utf8TranslationMap {
public:
    static constexpr uint32_t SLOTS = 421;
    static constexpr int MAX_CHARACTERS = 256;

    // Empties the map for at most `characters` different from-characters: only the slots that
    // many need (never more than SLOTS) are cleared, so a call with short lists clears little.
    void clear(int64_t characters = MAX_CHARACTERS);
    // Maps from[0..fromLength) to to[0..toLength) (one character: at most six bytes are kept).
    // False once the map holds MAX_CHARACTERS characters and this one is new (it is not added).
    bool add(const uint8_t* from, int64_t fromLength, const uint8_t* to, int64_t toLength);
    // The replacement of the character with this key, or null.
    const Replacement* find(uint32_t key) const { return static_cast<const Replacement*>(map_.lookup(key)); }
    const Replacement* find(const uint8_t* data, int64_t n) const { return find(translationKey(data, n)); }
    // Whether b is the first byte of some from-character: a character whose first byte is not
    // one and which is a whole sequence of at most four bytes is in no mapping (its key is
    // unlike every other whole character's and every broken or over-long sequence's).
    bool startsFromCharacter(uint8_t b) const { return (firstBits_[b >> 6] >> (b & 63) & 1) != 0; }
    // The different first bytes of the from-characters, in the order they came.
    const uint8_t* firstByteList() const { return firstByteList_; }
    int firstByteCount() const { return firstByteCount_; }
    int size() const { return count_; }
    // Maps the i-th character of from[0..fromLength) to the i-th of to[0..toLength), or to one
    // blank once `to` has no more characters (characters delimited by their first byte, a cut-off
    // last one ending at the length). False once the map is full.
    bool addPair(const uint8_t* from, int64_t fromLength, const uint8_t* to, int64_t toLength);

private:
    CharMapEntry slots_[SLOTS];
    CharMap map_;
    Replacement replacements_[MAX_CHARACTERS];
    int count_ = 0;
    // The first bytes as 256 bits and as a list: 32 bytes to clear, where a flag a byte would be 256.
    uint64_t firstBits_[4];
    uint8_t firstByteList_[256];
    int firstByteCount_ = 0;
};

// Writes src[0..n) translated through the map into out, at most `room` bytes, and returns the
// bytes written. Unchanged characters are copied in runs; a run that does not fit is cut after
// its last whole character (utf8WholePrefix) and a replacement that does not fit is left out, and
// either ends the result. Two builds, chosen once at load; utf8Translate.builds lists them.
using Utf8TranslateFn = int64_t (*)(const Utf8TranslationMap& map, const uint8_t* src, int64_t n, uint8_t* out,
                                    int64_t room);
extern const cpu::Dispatched<Utf8TranslateFn> utf8Translate;

}  // namespace mb
}  // namespace qpr
