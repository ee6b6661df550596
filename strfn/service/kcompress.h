// KCOMPRESS with modifiers: the routine the KCOMPRESS front end hands three-argument calls to,
// with the parameter record that carries the Unicode string service.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/callframe.h"

namespace qpr {
namespace mb {

// The 128-byte parameter record: filled from a fixed template, then given the service table.
struct ServiceRecord {
    uint32_t size;           // +0  128
    uint32_t version;        // +4  1
    const void* table;       // +8  the Unicode string service (null: none)
    uint8_t reserved[112];   // +16
};
static_assert(offsetof(ServiceRecord, table) == 8, "ServiceRecord layout");
static_assert(sizeof(ServiceRecord) == 128, "ServiceRecord layout");

extern const ServiceRecord SERVICE_RECORD_TEMPLATE;

// Removes (or, with K, keeps) the characters of argument 2's list and of the modifier classes of
// argument 3 from argument 1.
uint32_t compressWithModifiers(ArgBlock* args, ResultBuffer* result, const ServiceRecord* record);

}  // namespace mb
}  // namespace qpr
