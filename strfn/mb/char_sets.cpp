// Byte-set searches and the character hash tables.
#include "strfn/mb/char_sets.h"

#include <cstring>

#include "strfn/args.h"
#include "strfn/byte_search.h"

namespace qpr {
namespace mb {

// ---- byte sets --------------------------------------------------------------------------------

namespace {

// The first byte of value 1 whose membership in the union of the bytes of values 2..argc is `in`.
double firstByteMatching(const ArgBlock* args, bool in) {
    // The set starts all zero and each byte of values 2..argc is marked, so a byte appearing in
    // several lists is simply marked again; the source is argument 0.
    ByteSet set;
    std::memset(set.member, 0, sizeof set.member);
    for (int a = 1; a < args->argc; ++a) {
        const Text list = textArg(args, a);
        for (int64_t i = 0; i < list.length; ++i) set.member[list.data[i]] = 1;
    }
    const Text source = textArg(args, 0);
    const int64_t at = firstByteOf(source.data, source.length, set, in);
    // A negative offset (no byte matched) gives 0; a 0-based offset k gives position k + 1.
    return at < 0 ? 0 : static_cast<double>(at + 1);
}

}  // namespace

double firstByteInSet(const ArgBlock* args) { return firstByteMatching(args, true); }
double firstByteNotInSet(const ArgBlock* args) { return firstByteMatching(args, false); }

// ---- hash tables ------------------------------------------------------------------------------

void CharSet::attach(uint32_t* storage, uint32_t slots) {
    keys = storage;
    size = slots;
    home.setSize(slots);
    hasNul = false;
    // Zeroing makes every slot read as empty, since key 0 marks a free slot in insert.
    if (slots > 0) std::memset(storage, 0, sizeof(uint32_t) * slots);
}

bool CharSet::insert(uint32_t key) {
    // Key 0 cannot live in a slot because it means empty there, so it is kept as a flag instead.
    if (key == 0) {
        hasNul = true;
        return true;
    }
    const int64_t slot = probeSlot(key, size, home, [this](uint32_t s) { return keys[s]; });
    // A negative slot from probeSlot means no place was found; the key is not stored.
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
        // Only the first value given for key 0 is kept, just as an occupied slot keeps its value
        // below.
        if (!hasNul) nulValue = value;
        hasNul = true;
        return true;
    }
    const int64_t slot = probeSlot(key, size, home, [this](uint32_t s) { return entries[s].key; });
    if (slot < 0) return false;
    if (entries[slot].key == 0) {
        entries[slot].key = key;
        entries[slot].value = value;
    }
    return true;
}

}  // namespace mb
}  // namespace qpr
