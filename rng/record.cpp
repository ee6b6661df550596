/*
 * Builds a method record from its constant row. fillMethod first zeroes the record and writes the
 * names, sizes and flags, then stores each operation in its slot as a pointer.
 */
#include "rng/record.h"

#include <cstring>

#include "rng/config.h"

namespace qpr {
namespace rng {

namespace {

// Counts characters up to the first zero, but never past limit. A null text counts as 0.
size_t boundedLength(const char* text, size_t limit) {
    size_t n = 0;
    if (text)
        while (n < limit && text[n] != 0) ++n;
    return n;
}

template <typename Fn>
void setSlot(RngMethod* record, int slot, Fn fn) {
    record->slots[slot] = reinterpret_cast<void*>(fn);
}

// The memset has to run before fillSlots: clearing the record afterwards would wipe every slot
// pointer.
void fillValues(RngMethod* record, const MethodValues& values) {
    std::memset(record, 0, sizeof *record);
    record->nameCapacity = RNG_NAME_CAPACITY;
    record->descriptionCapacity = RNG_DESCRIPTION_CAPACITY;
    record->flags |= values.flags;

    // The limit leaves room for the terminator. An 18-character name gives n = 15, so name[15] = 0
    // still fits in 16 bytes.
    size_t n = boundedLength(values.name, RNG_NAME_CAPACITY - 1);
    std::memcpy(record->name, values.name, n);
    record->name[n] = 0;
    // Each byte is widened through unsigned char, so bytes above 127 do not sign-extend.
    for (size_t i = 0; i < n; ++i) record->wideName[i] = static_cast<unsigned char>(values.name[i]);
    record->wideName[n] = 0;

    size_t d = boundedLength(values.description, RNG_DESCRIPTION_CAPACITY - 1);
    // The d > 0 test keeps a null description out of memcpy, and the description then stays empty.
    if (d > 0) std::memcpy(record->description, values.description, d);
    record->description[d] = 0;
    // The note gives the description when there is one, else the name.
    rngMessageOf(RNG_INFO, RNG_MSG_RECORD_FILLED, host::sinkText8(d > 0 ? record->description : record->name));

    record->seedMax = values.seedMax;
    record->keyMax = values.keyMax;
    record->stateBytes = values.stateBytes;
    record->stateBits = values.stateBits;
    record->outputBits = values.outputBits;
}

// Slot 19 is never written and stays null from the memset. A null entry in the row also gives a
// null slot.
void fillSlots(RngMethod* record, const MethodRow& row) {
    setSlot(record, SLOT_STATE_SIZE, row.stateSize);
    setSlot(record, SLOT_DUMP32, row.dumps.dump32);
    setSlot(record, SLOT_DUMP64, row.dumps.dump64);
    setSlot(record, SLOT_LOAD_BYTES, row.loadBytes);
    setSlot(record, SLOT_SEED32, row.seeds.seed32);
    setSlot(record, SLOT_SEED64, row.seeds.seed64);
    setSlot(record, SLOT_SEED_DOUBLE, row.seeds.seedDouble);
    setSlot(record, SLOT_KEY32, row.keys.key32);
    setSlot(record, SLOT_KEY64, row.keys.key64);
    setSlot(record, SLOT_KEY_DOUBLE, row.keys.keyDouble);
    setSlot(record, SLOT_STREAM32, row.streams.stream32);
    setSlot(record, SLOT_STREAM64, row.streams.stream64);
    setSlot(record, SLOT_SEEK32, row.seeks.seek32);
    setSlot(record, SLOT_SEEK64, row.seeks.seek64);
    setSlot(record, SLOT_NEXT32, row.draws.next32);
    setSlot(record, SLOT_NEXT64, row.draws.next64);
    setSlot(record, SLOT_UNIFORM, row.draws.uniform);
    setSlot(record, SLOT_UNIFORM_NATIVE, row.draws.uniformNative);
    setSlot(record, SLOT_UNIFORM_FAST, row.draws.uniformFast);
    for (int i = 0; i < RNG_UNIFORM32_SLOTS; ++i) setSlot(record, SLOT_UNIFORM32_OPEN + i, row.draws.uniform32[i]);
    for (int i = 0; i < RNG_UNIFORM64_SLOTS; ++i) setSlot(record, SLOT_UNIFORM53_OPEN + i, row.draws.uniform64[i]);
}

}  // namespace

void fillMethod(RngMethod* record, const MethodRow& row) {
    fillValues(record, row.values);
    fillSlots(record, row);
}

const char* methodTitle(const RngMethod* record) {
    return (record->flags & RNG_HAS_DESCRIPTION) ? record->description : record->name;
}

// Returns bytes so that a stateSize slot can simply return this call.
uint64_t reportStateSize(const char* name, uint64_t bytes) {
    rngMessageOf(RNG_INFO, RNG_MSG_STATE_SIZE, host::sinkText8(name), host::sinkU64(bytes));
    return bytes;
}

}  // namespace rng
}  // namespace qpr
