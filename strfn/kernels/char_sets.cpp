// The character hash tables.
#include "strfn/kernels/char_sets.h"

#include <cstring>


namespace qpr {
namespace mb {

// ---- hash tables ------------------------------------------------------------------------------

void CharSet::attach(uint32_t* storage, uint32_t slots) {
    // The storage is cleared because probeSlot treats a zero key as an empty slot. Without the
    // clearing, old keys would read as members. The NUL flag is reset with it.
    keys = storage;
    size = slots;
    home.setSize(slots);
    hasNul = false;
    if (slots > 0) std::memset(storage, 0, sizeof(uint32_t) * slots);
}

bool CharSet::insert(uint32_t key) {
    if (key == 0) {
        hasNul = true;
        return true;
    }
    // A key already present returns its own slot, so inserting a duplicate rewrites the same key
    // and adds nothing.
    const int64_t slot = probeSlot(key, size, home, [this](uint32_t s) { return keys[s]; });
    // −1 comes when the table has no slots, or when every slot holds some other key.
    if (slot < 0) return false;
    keys[slot] = key;
    return true;
}

void CharMap::attach(CharMapEntry* storage, uint32_t slots) {
    entries = storage;
    size = slots;
    home.setSize(slots);
    hasNul = false;
    nulValue = nullptr;
    if (slots > 0) std::memset(static_cast<void*>(storage), 0, sizeof(CharMapEntry) * slots);
}

bool CharMap::insert(uint32_t key, const void* value) {
    if (key == 0) {
        // Only the first value given for NUL is kept, the same rule the slots follow below.
        if (!hasNul) nulValue = value;
        hasNul = true;
        return true;
    }
    const int64_t slot = probeSlot(key, size, home, [this](uint32_t s) { return entries[s].key; });
    if (slot < 0) return false;
    // An occupied slot already holds this key, so its first value stays.
    if (entries[slot].key == 0) {
        entries[slot].key = key;
        entries[slot].value = value;
    }
    return true;
}

}  // namespace mb
}  // namespace qpr
