// Byte-set searches and the character hash tables.
#include "strfn/mb/char_sets.h"

#include <cstring>

#include "strfn/args.h"

namespace qpr {
namespace mb {

// ---- byte sets --------------------------------------------------------------------------------

namespace {

double firstByteMatching(const ArgBlock* args, uint8_t marked) {
    uint8_t table[256];
    std::memset(table, marked ? 0 : 1, sizeof table);
    for (int a = 1; a < args->argc; ++a) {
        const Text list = textArg(args, a);
        for (int64_t i = 0; i < list.length; ++i) table[list.data[i]] = marked;
    }
    const Text source = textArg(args, 0);
    for (int64_t i = 0; i < source.length; ++i) {
        if (table[source.data[i]]) return static_cast<double>(i + 1);
    }
    return 0;
}

// The slot holding `key`, or the empty slot where it would go; −1 when the table is full without
// it. keyAt(slot) reads a slot's key.
template <typename KeyAt>
int64_t probe(uint32_t key, uint32_t size, KeyAt keyAt) {
    if (size == 0) return -1;
    const uint32_t home = key % size;
    uint32_t slot = home;
    do {
        const uint32_t there = keyAt(slot);
        if (there == key || there == 0) return slot;
        slot = slot + 1 == size ? 0 : slot + 1;
    } while (slot != home);
    return -1;
}

}  // namespace

double firstByteInSet(const ArgBlock* args) { return firstByteMatching(args, 1); }
double firstByteNotInSet(const ArgBlock* args) { return firstByteMatching(args, 0); }

// ---- hash tables ------------------------------------------------------------------------------

void CharSet::attach(uint32_t* storage, uint32_t slots) {
    keys = storage;
    size = slots;
    hasNul = false;
    if (slots > 0) std::memset(storage, 0, sizeof(uint32_t) * slots);
}

bool CharSet::insert(uint32_t key) {
    if (key == 0) {
        hasNul = true;
        return true;
    }
    const int64_t slot = probe(key, size, [this](uint32_t s) { return keys[s]; });
    if (slot < 0) return false;
    keys[slot] = key;
    return true;
}

bool CharSet::contains(uint32_t key) const {
    if (key == 0) return hasNul;
    const int64_t slot = probe(key, size, [this](uint32_t s) { return keys[s]; });
    return slot >= 0 && keys[slot] == key;
}

void CharMap::attach(CharMapEntry* storage, uint32_t slots) {
    entries = storage;
    size = slots;
    hasNul = false;
    nulValue = nullptr;
    if (slots > 0) std::memset(static_cast<void*>(storage), 0, sizeof(CharMapEntry) * slots);
}

bool CharMap::insert(uint32_t key, const void* value) {
    if (key == 0) {
        if (!hasNul) nulValue = value;
        hasNul = true;
        return true;
    }
    const int64_t slot = probe(key, size, [this](uint32_t s) { return entries[s].key; });
    if (slot < 0) return false;
    if (entries[slot].key == 0) {
        entries[slot].key = key;
        entries[slot].value = value;
    }
    return true;
}

const void* CharMap::lookup(uint32_t key) const {
    if (key == 0) return hasNul ? nulValue : nullptr;
    const int64_t slot = probe(key, size, [this](uint32_t s) { return entries[s].key; });
    return slot >= 0 && entries[slot].key == key ? entries[slot].value : nullptr;
}

}  // namespace mb
}  // namespace qpr
