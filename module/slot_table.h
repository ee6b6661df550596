// The slot table: which function fills each of the 46 slots of the function vector, in a
// multi-byte and in a single-byte session, with the names the host knows them by. It is data;
// the vector builder and the driver both read it.
#pragma once

#include <cstdint>

#include "abi/callframe.h"

namespace qpr {

constexpr int VECTOR_SLOTS = 46;
constexpr int VECTOR_BYTES = 376;  // 47 words: word 0 is the host's, words 1..46 the slots

struct SlotImpl {
    const char* name;      // the function's name as the slot table writes it
    SlotFunction function;
};

struct SlotEntry {
    int slot;                // 1..46
    SlotImpl multiByte;      // in a multi-byte session
    SlotImpl multiByteUtf8;  // in a UTF-8 session (differs from multiByte only in slots 31 and 32)
    SlotImpl singleByte;     // in a single-byte session
    ResultKind result;
};

// Entries for slots 1..46, in slot order.
const SlotEntry* slotTable();

// The implementation that fills `slot` (1..46) in a session of the given kind.
const SlotImpl& slotImpl(int slot, bool multiByte, bool utf8);

// Whether a slot function is the shared stand-in (of either result kind) that answers
// STATUS_INVALID_ARGUMENT; whether an implementation is written (not the stand-in), and whether
// any implementation of a row is.
bool isStandIn(SlotFunction function);
bool isBuilt(const SlotImpl& impl);
bool slotIsBuilt(const SlotEntry& entry);

}  // namespace qpr
