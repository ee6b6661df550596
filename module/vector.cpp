// The per-session function vector: 47 words from the host's vector pool, word 0 left to the host,
// words 1..46 filled from the slot table for the session's kind of encoding.
#include "module/vector.h"

#include "abi/callframe.h"
#include "abi/host.h"
#include "abi/nls.h"
#include "module/slot_table.h"

namespace qpr {

void* buildFunctionVector(void*, void*, void*, void*) {
    void* block = host::allocate(host::vectorPool(), VECTOR_BYTES, host::HX_ALLOC_ZEROED);
    if (block == nullptr) return nullptr;

    // The vector is fixed at build time; the slot functions re-check the session on every call.
    const bool multiByte = sessionIsMultiByte();
    const bool utf8 = sessionIsUtf8();
    SlotFunction* slots = static_cast<SlotFunction*>(block);
    for (int slot = 1; slot <= VECTOR_SLOTS; ++slot) slots[slot] = slotImpl(slot, multiByte, utf8).function;
    return block;
}

}  // namespace qpr
