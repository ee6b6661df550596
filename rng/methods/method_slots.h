// Slot fillers shared by the generators of rng/methods/: dumps over a whole state area, the seeding,
// key and stream operations built on the shared rules of seeding.h, and the defaults of methods
// without keys or streams. Each init function states its method as a sequence of these calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rng/config.h"
#include "rng/convert.h"
#include "rng/method.h"
#include "rng/methods/seeding.h"

namespace qpr {
namespace rng {

// dump32 and dump64 over a state area of Bytes bytes: ⌊Bytes/4⌋ and ⌊Bytes/8⌋ words.
template <size_t Bytes>
struct DumpSlots {
    static void dump32(void* state, int32_t count) {
        dumpWords32(state, static_cast<int32_t>(Bytes / 4), count);
    }
    static void dump64(void* state, int32_t count) {
        dumpWords64(state, static_cast<int32_t>(Bytes / 8), count);
    }
};

template <size_t Bytes>
void fillDumpSlots(RngMethod* record) {
    setSlot(record, SLOT_DUMP32, &DumpSlots<Bytes>::dump32);
    setSlot(record, SLOT_DUMP64, &DumpSlots<Bytes>::dump64);
}

// Slots 4 to 6 of a method that seeds from one Word.
template <typename Word, void (*Apply)(void*, Word)>
void fillSeedSlots(RngMethod* record) {
    setSlot(record, SLOT_SEED32, &SeedSlots<Word, Apply>::seed32);
    setSlot(record, SLOT_SEED64, &SeedSlots<Word, Apply>::seed64);
    setSlot(record, SLOT_SEED_DOUBLE, &SeedSlots<Word, Apply>::seedDouble);
}

// Slots 7 to 9 of a method whose key is one Word.
template <typename Word, void (*Apply)(void*, Word), ZeroWord zero = ZeroWord::Skip>
void fillKeySlots(RngMethod* record) {
    setSlot(record, SLOT_KEY32, &WordSlots<Word, Apply, zero>::key32);
    setSlot(record, SLOT_KEY64, &WordSlots<Word, Apply, zero>::key64);
    setSlot(record, SLOT_KEY_DOUBLE, &WordSlots<Word, Apply, zero>::keyDouble);
}

// Slots 10 and 11 of a method with its own streams, numbered by one Word.
template <typename Word, void (*Apply)(void*, Word)>
void fillStreamSlots(RngMethod* record) {
    setSlot(record, SLOT_STREAM32, &WordSlots<Word, Apply>::stream32);
    setSlot(record, SLOT_STREAM64, &WordSlots<Word, Apply>::stream64);
}

inline void fillNoKey(RngMethod* record) {
    setSlot(record, SLOT_KEY32, &ignoreU32);
    setSlot(record, SLOT_KEY64, &ignoreU64);
    setSlot(record, SLOT_KEY_DOUBLE, &ignoreDouble);
}

inline void fillNoStream(RngMethod* record) {
    setSlot(record, SLOT_STREAM32, &ignoreU32);
    setSlot(record, SLOT_STREAM64, &ignoreU64);
}

inline void fillNoKeyNoStream(RngMethod* record) {
    fillNoKey(record);
    fillNoStream(record);
}

}  // namespace rng
}  // namespace qpr
