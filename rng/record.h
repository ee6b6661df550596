// Filling a method record. Every method is one MethodRow: its values (names, sizes, flags, bounds)
// and its operations, grouped as the record's slots are. The row is plain constant data; its
// method's init function hands it to fillMethod, which zeroes the record, fills every field and
// every slot from the row and issues the "record filled" note. Slots a method does not have are
// null in its row and so null in the record.
//
// The groups are built by small constexpr helpers: dumpsOver (here), draws32 and draws64 (here, over
// the shared conversions of convert.h), and the seeding, key and stream groups of the shared rules
// (rng/method_slots.h). A method with an operation of its own puts it in its row directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rng/config.h"
#include "rng/convert.h"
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

// ---- operation groups, in slot order --------------------------------------------------------------

struct DumpOps {  // slots 1, 2
    DumpFn dump32;
    DumpFn dump64;
};

struct SeedOps {  // slots 4, 5, 6
    Seed32Fn seed32;
    Seed64Fn seed64;
    SeedDoubleFn seedDouble;
};

struct KeyOps {  // slots 7, 8, 9
    Seed32Fn key32;
    Seed64Fn key64;
    SeedDoubleFn keyDouble;
};

struct StreamOps {  // slots 10, 11
    Seed32Fn stream32;
    Seed64Fn stream64;
};

struct SeekOps {  // slots 12, 13
    Seed32Fn seek32;
    Seed64Fn seek64;
};

constexpr int RNG_UNIFORM32_SLOTS = SLOT_UNIFORM32_CLOSED - SLOT_UNIFORM32_OPEN + 1;  // slots 20 to 24
constexpr int RNG_UNIFORM64_SLOTS = SLOT_UNIFORM_DENSE - SLOT_UNIFORM53_OPEN + 1;    // slots 25 to 35

struct DrawOps {  // slots 14 to 18 and 20 to 35 (19 is never filled)
    Next32Fn next32;
    Next64Fn next64;
    UniformFn uniform;
    UniformFn uniformNative;
    UniformFn uniformFast;
    UniformFn uniform32[RNG_UNIFORM32_SLOTS];
    UniformFn uniform64[RNG_UNIFORM64_SLOTS];
};

struct MethodRow {
    MethodValues values;
    StateSizeFn stateSize;  // slot 0
    DumpOps dumps;
    LoadBytesFn loadBytes;  // slot 3
    SeedOps seeds;
    KeyOps keys;
    StreamOps streams;
    SeekOps seeks;
    DrawOps draws;
};

// Zeroes the record, fills it from `row` and issues note 0x8c7fe851 with the description (the name
// when there is none).
void fillMethod(RngMethod* record, const MethodRow& row);

// The text the method-in-use note names a method by: its description when RNG_HAS_DESCRIPTION is
// set, else its name.
const char* methodTitle(const RngMethod* record);

// Issues note 0x8c7fe852 (severity 1) with the method's name and state size and returns the size;
// every method's stateSize slot calls this with its own size.
uint64_t reportStateSize(const char* name, uint64_t bytes);

// ---- shared groups --------------------------------------------------------------------------------

// dump32 and dump64 over a whole state area of Bytes bytes: ⌊Bytes/4⌋ and ⌊Bytes/8⌋ words.
template <size_t Bytes>
struct DumpsOver {
    static void dump32(void* state, int32_t count) { dumpWords32(state, static_cast<int32_t>(Bytes / 4), count); }
    static void dump64(void* state, int32_t count) { dumpWords64(state, static_cast<int32_t>(Bytes / 8), count); }
};

template <size_t Bytes>
constexpr DumpOps dumpsOver() {
    return {&DumpsOver<Bytes>::dump32, &DumpsOver<Bytes>::dump64};
}

// Operations a method does not have: they ignore their arguments and return 0.
constexpr SeedOps kNoSeed = {&ignoreU32, &ignoreU64, &ignoreDouble};
constexpr KeyOps kNoKey = {&ignoreU32, &ignoreU64, &ignoreDouble};
constexpr StreamOps kNoStream = {&ignoreU32, &ignoreU64};
// Positioning exists only for counter generators; everyone else leaves slots 12 and 13 null.
constexpr SeekOps kNoSeek = {nullptr, nullptr};

// Slots 25 to 35, the conversions of 64-bit draws.
template <Next64Fn Next>
struct Conversions64 {
    static constexpr UniformFn slots[RNG_UNIFORM64_SLOTS] = {
        &uniform53Open<Next>,       &uniform53OpenOdd<Next>,    &uniform53OpenClosed<Next>,
        &uniform53ClosedOpen<Next>, &uniform52Closed<Next>,     &uniform64Open<Next>,
        &uniform64OpenOdd<Next>,    &uniform64OpenClosed<Next>, &uniform64ClosedOpen<Next>,
        &uniform64Closed<Next>,     &uniformDense<Next>,
    };
};

// The draws of a method whose raw draw is 32 bits: next64 pairs two draws, slot 16 is
// uniform32Open and slot 18 uniform32ClosedOpen; slots 17 and 25 to 35 stay null. A method with its
// own uniform or native uniform replaces those fields.
template <Next32Fn Next>
constexpr DrawOps draws32() {
    return {Next,
            &pairOf32<Next>,
            &uniform32Open<Next>,
            nullptr,
            &uniform32ClosedOpen<Next>,
            {&uniform32Open<Next>, &uniform32OpenMid<Next>, &uniform32OpenClosed<Next>,
             &uniform32ClosedOpen<Next>, &uniform32Closed<Next>},
            {}};
}

// The draws of a method whose raw draw is 64 bits: next32 is the upper half, slot 16 is
// uniform64Open and slot 18 uniform64Closed; slots 17 and 20 to 24 stay null.
template <Next64Fn Next>
constexpr DrawOps draws64() {
    DrawOps d = {&upperHalf32<Next>, Next, &uniform64Open<Next>, nullptr, &uniform64Closed<Next>, {}, {}};
    for (int i = 0; i < RNG_UNIFORM64_SLOTS; ++i) d.uniform64[i] = Conversions64<Next>::slots[i];
    return d;
}

}  // namespace rng
}  // namespace qpr
