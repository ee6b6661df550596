// The session's RNG object: the selected method's record, its state, and the seed, key and stream
// that define the sequence. The layout is shared with the host, which reaches the object through
// the session's library state, changes its fields and calls setupRngObject again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rng/method.h"

namespace qpr {
namespace rng {

constexpr uint64_t RNG_OBJECT_MAGIC = 123456789;
constexpr uint64_t RNG_OBJECT_BYTES = 3512;
constexpr uint32_t RNG_STATUS_NULL_OBJECT = 0x803fc002;
constexpr uint32_t RNG_STATUS_SEED_REFUSED = 0x8c7fe80d;
constexpr uint32_t RNG_STATUS_KEY_REFUSED = 0x8c7fe80f;
constexpr uint32_t RNG_STATUS_KEY_BAD = 0x8c7fe810;

// setupFlags bits.
constexpr uint64_t RNG_SETUP_WIDE_NAME = 0x1;     // requestedName is 16-bit text
constexpr uint64_t RNG_SETUP_NOTE_ISSUED = 0x2;   // the method-in-use note has been issued
constexpr uint64_t RNG_SETUP_NAME_GIVEN = 0x4;    // a method was requested by name

constexpr uint32_t RNG_CACHE_COUNT_RESET = 0x80000001u;

struct RngObject {
    uint64_t magic;
    uint8_t reserved8[8];
    char16_t methodName[16];
    uint64_t seed;
    uint64_t key;
    uint64_t stream;
    uint64_t setupFlags;
    uint64_t reservedOne;
    uint64_t reservedZero;
    uint8_t reserved96[16];
    uint32_t status;
    uint8_t ready;
    uint8_t reserved117[3];
    uint64_t stateLength;
    void* state;
    void* stateAlt1;
    void* stateAlt2;
    UniformFn generator;
    RngMethod* method;
    void* messageSink;
    uint8_t reserved176[80];
    double cacheA;
    uint8_t reserved264[64];
    double cacheB;
    uint8_t reserved336[40];
    uint32_t cacheCount;
    uint8_t cacheFlagA;
    uint8_t reserved381[3];
    double cacheC;
    uint8_t reserved392[56];
    uint8_t cacheFlagB;
    uint8_t reserved449[39];
    uint64_t seedUsed;
    uint32_t seedHash;
    uint8_t reserved500[4];
    void* session;
    const void* requestedName;
    double seedNumber;
    double keyNumber;
    RngMethod record;
    uint8_t stateArea[2512];
};
static_assert(offsetof(RngObject, magic) == 0, "RngObject layout");
static_assert(offsetof(RngObject, methodName) == 16, "RngObject layout");
static_assert(offsetof(RngObject, seed) == 48, "RngObject layout");
static_assert(offsetof(RngObject, key) == 56, "RngObject layout");
static_assert(offsetof(RngObject, stream) == 64, "RngObject layout");
static_assert(offsetof(RngObject, setupFlags) == 72, "RngObject layout");
static_assert(offsetof(RngObject, reservedOne) == 80, "RngObject layout");
static_assert(offsetof(RngObject, reservedZero) == 88, "RngObject layout");
static_assert(offsetof(RngObject, status) == 112, "RngObject layout");
static_assert(offsetof(RngObject, ready) == 116, "RngObject layout");
static_assert(offsetof(RngObject, stateLength) == 120, "RngObject layout");
static_assert(offsetof(RngObject, state) == 128, "RngObject layout");
static_assert(offsetof(RngObject, stateAlt1) == 136, "RngObject layout");
static_assert(offsetof(RngObject, stateAlt2) == 144, "RngObject layout");
static_assert(offsetof(RngObject, generator) == 152, "RngObject layout");
static_assert(offsetof(RngObject, method) == 160, "RngObject layout");
static_assert(offsetof(RngObject, messageSink) == 168, "RngObject layout");
static_assert(offsetof(RngObject, cacheA) == 256, "RngObject layout");
static_assert(offsetof(RngObject, cacheB) == 328, "RngObject layout");
static_assert(offsetof(RngObject, cacheCount) == 376, "RngObject layout");
static_assert(offsetof(RngObject, cacheFlagA) == 380, "RngObject layout");
static_assert(offsetof(RngObject, cacheC) == 384, "RngObject layout");
static_assert(offsetof(RngObject, cacheFlagB) == 448, "RngObject layout");
static_assert(offsetof(RngObject, seedUsed) == 488, "RngObject layout");
static_assert(offsetof(RngObject, seedHash) == 496, "RngObject layout");
static_assert(offsetof(RngObject, session) == 504, "RngObject layout");
static_assert(offsetof(RngObject, requestedName) == 512, "RngObject layout");
static_assert(offsetof(RngObject, seedNumber) == 520, "RngObject layout");
static_assert(offsetof(RngObject, keyNumber) == 528, "RngObject layout");
static_assert(offsetof(RngObject, record) == 536, "RngObject layout");
static_assert(offsetof(RngObject, stateArea) == 1000, "RngObject layout");
static_assert(sizeof(RngObject) == RNG_OBJECT_BYTES, "RngObject layout");

// Allocates the object from the session's pool (the current session when null) and sets it up;
// null when the pool has no room. The set-up status stays in `status`.
RngObject* createRngObject(void* session, uint64_t seed, uint64_t key);
uint32_t setupRngObject(RngObject* object);
uint32_t applySeedStreamKey(RngObject* object);
// The 32-bit hash of a seed as the object keeps it in seedHash.
uint32_t seedHash(uint64_t seed, uint32_t outputBits);

}  // namespace rng
}  // namespace qpr
