// Sets and maps of characters: the open-addressing hash set and map whose keys are multi-byte characters (or character codes),
// with storage that lives in the caller's frame up to a size and in the general pool beyond.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/callframe.h"
#include "strfn/kernels/work_buffer.h"

namespace qpr {
namespace mb {

// ---- hash tables of characters ----------------------------------------------------------------
//
// Open addressing over caller-provided storage: a mixed home slot (HomeSlot), linear probing
// wrapping once, key 0 marks an empty slot, so the key 0 (the NUL character) is kept in a flag of
// its own beside the slots. A multi-byte character's key is its bytes packed big-endian (charKey); a decoded
// character's key is its code.

inline uint32_t charKey(const uint8_t* bytes, int n) {
    uint32_t k = 0;
    for (int i = 0; i < n && i < 4; ++i) k = (k << 8) | bytes[i];
    return k;
}

// Where a key's probe starts. Keys are mixed before they are placed (a multiply-shift hash: the
// high half of the key times an odd 64-bit constant), so runs of consecutive codes, such as a
// list of neighbouring ideographs, spread over the table instead of forming one probe cluster;
// the mixed value is then scaled to the table's size by a multiplication, not a division.
class HomeSlot {
public:
    void setSize(uint32_t slots) { size_ = slots; }
    uint32_t of(uint32_t key) const {
        const uint64_t mixed = (static_cast<uint64_t>(key) * MIX) >> 32;
        return static_cast<uint32_t>((mixed * size_) >> 32);
    }

private:
    static constexpr uint64_t MIX = 0x9E3779B97F4A7C15ull;  // 2^64 divided by the golden ratio, odd
    uint32_t size_ = 0;
};

// The slot holding `key`, or the empty slot where it would go; −1 when the table is full without
// it. keyAt(slot) reads a slot's key.
template <typename KeyAt>
inline int64_t probeSlot(uint32_t key, uint32_t size, const HomeSlot& home, KeyAt keyAt) {
    if (size == 0) return -1;
    const uint32_t start = home.of(key);
    uint32_t slot = start;
    do {
        const uint32_t there = keyAt(slot);
        if (there == key || there == 0) return slot;
        slot = slot + 1 == size ? 0 : slot + 1;
    } while (slot != start);
    return -1;
}

struct CharSet {
    uint32_t* keys = nullptr;  // size slots, zeroed
    uint32_t size = 0;
    bool hasNul = false;
    HomeSlot home;

    void attach(uint32_t* storage, uint32_t slots);  // zeroes the storage
    bool insert(uint32_t key);                        // false when the table is full
    bool contains(uint32_t key) const {
        if (key == 0) return hasNul;
        const int64_t slot = probeSlot(key, size, home, [this](uint32_t s) { return keys[s]; });
        return slot >= 0 && keys[slot] == key;
    }
};

struct CharMapEntry {
    uint32_t key;
    uint32_t pad;
    const void* value;
};
static_assert(sizeof(CharMapEntry) == 16, "CharMapEntry layout");

struct CharMap {
    CharMapEntry* entries = nullptr;
    uint32_t size = 0;
    bool hasNul = false;
    const void* nulValue = nullptr;
    HomeSlot home;

    void attach(CharMapEntry* storage, uint32_t slots);  // zeroes the storage
    bool insert(uint32_t key, const void* value);       // keeps the first value of a key
    // null when absent
    const void* lookup(uint32_t key) const {
        if (key == 0) return hasNul ? nulValue : nullptr;
        const int64_t slot = probeSlot(key, size, home, [this](uint32_t s) { return entries[s].key; });
        return slot >= 0 && entries[slot].key == key ? entries[slot].value : nullptr;
    }
};

// Slots that hold `keys` keys with the table never more than half full.
inline int64_t slotsForKeys(int64_t keys) { return 2 * (keys > 0 ? keys : 0) + 1; }

// A CharSet with its storage: N slots inside the caller's frame, pooled beyond (returned when the
// holder goes out of scope).
template <size_t N>
class CharSetBuffer {
public:
    // An empty set of at least `slots` slots, inline when N is enough. Only the slots asked for
    // are cleared, so a short list costs a short table whatever N is. False when the pool refuses.
    bool reserve(int64_t slots) {
        if (slots < MIN_SLOTS) slots = MIN_SLOTS;
        if (slots > UINT32_MAX || !storage_.reserve(slots)) return false;
        set_.attach(storage_.data(), static_cast<uint32_t>(slots));
        return true;
    }
    CharSet& set() { return set_; }
    const CharSet& set() const { return set_; }
    bool pooled() const { return storage_.pooled(); }

private:
    static constexpr int64_t MIN_SLOTS = 8;
    WorkBuffer<uint32_t, N> storage_;
    CharSet set_;
};

}  // namespace mb
}  // namespace qpr
