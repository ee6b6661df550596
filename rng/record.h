// Filling a method record: every init function describes its method as a MethodValues row and
// hands it to beginRecord, which zeroes the record, fills the names, sizes, flags and bounds and
// issues the "record filled" note; the init function then sets its operation slots.
#pragma once

#include <cstdint>

#include "rng/method.h"

namespace qpr {
namespace rng {

struct MethodValues {
    const char* name;         // short name, ASCII; cut at 15 characters
    const char* description;  // null or "" for none; cut at 63 characters
    uint64_t flags;
    uint32_t outputBits;
    uint64_t stateBytes;
    uint32_t stateBits;
    uint64_t seedMax;
    uint64_t keyMax;
};

constexpr uint32_t RNG_NAME_CAPACITY = 16;
constexpr uint32_t RNG_DESCRIPTION_CAPACITY = 64;
constexpr uint64_t RNG_SEED_MAX32 = 0xFFFFFFFFu;
constexpr uint64_t RNG_SEED_MAX64 = ~UINT64_C(0);

// Zeroes the record, fills everything but the slots from `values` and issues note 0x8c7fe851 with
// the description (the name when there is none).
void beginRecord(RngMethod* record, const MethodValues& values);

// The text the method-in-use note names a method by: its description when RNG_HAS_DESCRIPTION is
// set, else its name.
const char* methodTitle(const RngMethod* record);

// Issues note 0x8c7fe852 (severity 1) with the method's name and state size and returns the size;
// every method's stateSize slot calls this with its own size.
uint64_t reportStateSize(const char* name, uint64_t bytes);

}  // namespace rng
}  // namespace qpr
