// The RNG method record: one per selected method, embedded in the session's RNG object and
// shared with the host, so its layout is binary and fixed. Each method has one init function that
// zeroes the record and fills it from a table of the method's values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qpr {
namespace rng {

// Capability flags (RngMethod::flags).
constexpr uint64_t RNG_HAS_DESCRIPTION = 0x1;
constexpr uint64_t RNG_DETERMINISTIC = 0x2;
constexpr uint64_t RNG_LOADABLE = 0x4;
constexpr uint64_t RNG_SEED32 = 0x8;
constexpr uint64_t RNG_SEED64 = 0x10;
constexpr uint64_t RNG_KEY32 = 0x20;
constexpr uint64_t RNG_KEY64 = 0x40;
constexpr uint64_t RNG_STREAM32 = 0x80;
constexpr uint64_t RNG_STREAM64 = 0x100;
constexpr uint64_t RNG_SEEK32 = 0x200;
constexpr uint64_t RNG_SEEK64 = 0x400;
constexpr uint64_t RNG_OUT32 = 0x800;
constexpr uint64_t RNG_OUT64 = 0x1000;
// Bit 13 is for the host: it is set on exactly the three 32-bit Mersenne Twister methods (MTHYBRID,
// MT1998, MT32) and RDRAND, and the host reads it from the record; the module never tests it.
// Nothing more is known of its meaning (those four share no property the other methods lack), so
// its name says only where it sits; it must stay set on those four and nowhere else.
constexpr uint64_t RNG_FLAG13 = 0x2000;

// Operation slots.
enum RngSlot : int {
    SLOT_STATE_SIZE = 0,
    SLOT_DUMP32 = 1,
    SLOT_DUMP64 = 2,
    SLOT_LOAD_BYTES = 3,
    SLOT_SEED32 = 4,
    SLOT_SEED64 = 5,
    SLOT_SEED_DOUBLE = 6,
    SLOT_KEY32 = 7,
    SLOT_KEY64 = 8,
    SLOT_KEY_DOUBLE = 9,
    SLOT_STREAM32 = 10,
    SLOT_STREAM64 = 11,
    SLOT_SEEK32 = 12,
    SLOT_SEEK64 = 13,
    SLOT_NEXT32 = 14,
    SLOT_NEXT64 = 15,
    SLOT_UNIFORM = 16,
    SLOT_UNIFORM_NATIVE = 17,
    SLOT_UNIFORM_FAST = 18,
    SLOT_UNUSED19 = 19,
    SLOT_UNIFORM32_OPEN = 20,
    SLOT_UNIFORM32_OPEN_MID = 21,
    SLOT_UNIFORM32_OPEN_CLOSED = 22,
    SLOT_UNIFORM32_CLOSED_OPEN = 23,
    SLOT_UNIFORM32_CLOSED = 24,
    SLOT_UNIFORM53_OPEN = 25,
    SLOT_UNIFORM53_OPEN_ODD = 26,
    SLOT_UNIFORM53_OPEN_CLOSED = 27,
    SLOT_UNIFORM53_CLOSED_OPEN = 28,
    SLOT_UNIFORM52_CLOSED = 29,
    SLOT_UNIFORM64_OPEN = 30,
    SLOT_UNIFORM64_OPEN_ODD = 31,
    SLOT_UNIFORM64_OPEN_CLOSED = 32,
    SLOT_UNIFORM64_CLOSED_OPEN = 33,
    SLOT_UNIFORM64_CLOSED = 34,
    SLOT_UNIFORM_DENSE = 35,
    RNG_SLOT_COUNT = 36
};

// Operation signatures; `state` is the RNG object's state area.
using StateSizeFn = uint64_t (*)();
using DumpFn = void (*)(void* state, int32_t count);
using LoadBytesFn = uint64_t (*)(void* state, const uint8_t* bytes, int32_t length, uint64_t options);
using Seed32Fn = uint64_t (*)(void* state, uint32_t seed);
using Seed64Fn = uint64_t (*)(void* state, uint64_t seed);
using SeedDoubleFn = uint64_t (*)(void* state, double seed);
using Next32Fn = uint32_t (*)(void* state);
using Next64Fn = uint64_t (*)(void* state);
using UniformFn = double (*)(void* state);
// key32/stream32/seek32 share Seed32Fn's shape, key64/stream64/seek64 Seed64Fn's, keyDouble
// SeedDoubleFn's.

struct RngMethod {
    uint32_t nameCapacity;         // 16
    uint32_t descriptionCapacity;  // 64
    char name[16];
    char description[64];
    uint16_t wideName[16];
    uint64_t stateBytes;
    uint32_t stateBits;
    uint32_t outputBits;
    uint64_t reserved1;
    uint64_t flags;
    uint64_t seedMax;
    uint64_t keyMax;
    uint64_t reserved2;
    void* slots[RNG_SLOT_COUNT];
};
static_assert(offsetof(RngMethod, nameCapacity) == 0, "RngMethod layout");
static_assert(offsetof(RngMethod, descriptionCapacity) == 4, "RngMethod layout");
static_assert(offsetof(RngMethod, name) == 8, "RngMethod layout");
static_assert(offsetof(RngMethod, description) == 24, "RngMethod layout");
static_assert(offsetof(RngMethod, wideName) == 88, "RngMethod layout");
static_assert(offsetof(RngMethod, stateBytes) == 120, "RngMethod layout");
static_assert(offsetof(RngMethod, stateBits) == 128, "RngMethod layout");
static_assert(offsetof(RngMethod, outputBits) == 132, "RngMethod layout");
static_assert(offsetof(RngMethod, reserved1) == 136, "RngMethod layout");
static_assert(offsetof(RngMethod, flags) == 144, "RngMethod layout");
static_assert(offsetof(RngMethod, seedMax) == 152, "RngMethod layout");
static_assert(offsetof(RngMethod, keyMax) == 160, "RngMethod layout");
static_assert(offsetof(RngMethod, reserved2) == 168, "RngMethod layout");
static_assert(offsetof(RngMethod, slots) == 176, "RngMethod layout");
static_assert(sizeof(RngMethod) == 464, "RngMethod layout");

using InitFn = void (*)(RngMethod* record, uint64_t options);

}  // namespace rng
}  // namespace qpr
