// Set-up never fails the object: every problem leaves a usable method and seed, is reported as an
// RNG message and the first one found becomes the status, so a host that ignores the status still
// draws from a defined sequence.
#include "rng/engine/object.h"

#include <cmath>

#include "abi/callframe.h"
#include "abi/host.h"
#include "abi/session_state.h"
#include "abi/host_services2.h"
#include "rng/config.h"
#include "rng/murmur3.h"
#include "rng/record.h"
#include "rng/engine/select.h"
#include "rng/seed_sources.h"

namespace qpr {
namespace rng {

namespace {

using host::sinkDouble;
using host::sinkText16;
using host::sinkText8;
using host::sinkU64;

// A keyed method without its own streams gets key << shift | stream as one value. With 32-bit keys
// the largest allowed key, 1023, shifted by 21 sits in bits 21 to 30; with 64-bit keys a key below
// 2^20 shifted by 43 sits in bits 43 to 62. In both cases the top bit stays clear.
constexpr uint64_t kFoldKeyLimit32 = 1024;       // keys folded with a 32-bit stream: below 2^10
constexpr uint64_t kFoldKeyLimit64 = 0x100000;   // keys folded with a 64-bit stream: below 2^20
constexpr int kFoldShift32 = 21;
constexpr int kFoldShift64 = 43;

// Reads the slot as function type Fn; an empty slot gives a null pointer, which callers test
// before calling.
template <typename Fn>
Fn slotOf(const RngMethod* record, RngSlot slot) {
    return reinterpret_cast<Fn>(record->slots[slot]);
}

bool takesSeed(const RngMethod* r) { return (r->flags & (RNG_SEED32 | RNG_SEED64)) != 0; }
bool takesKey(const RngMethod* r) { return (r->flags & (RNG_KEY32 | RNG_KEY64)) != 0; }
bool hasStreams(const RngMethod* r) { return (r->flags & (RNG_STREAM32 | RNG_STREAM64)) != 0; }
// An output of 32 bits or less selects the 32-bit seed, key and stream slots and the narrow fold;
// anything wider uses the 64-bit ones.
bool isNarrow(const RngMethod* r) { return r->outputBits <= 32; }

// Calls the operation only when the method filled its slot, so an absent one is skipped without
// error; the operation's return value is dropped.
void call32(const RngMethod* r, RngSlot slot, void* state, uint32_t value) {
    if (Seed32Fn fn = slotOf<Seed32Fn>(r, slot)) fn(state, value);
}
void call64(const RngMethod* r, RngSlot slot, void* state, uint64_t value) {
    if (Seed64Fn fn = slotOf<Seed64Fn>(r, slot)) fn(state, value);
}

// setupRngObject clears status first, so only the first problem of a setup becomes its status;
// later ones are still reported as messages.
void keepFirst(RngObject* o, uint32_t status) {
    if (o->status == 0) o->status = status;
}

// The caches belong to the host; −π marks them empty, the same marker the library state carries.
void resetCaches(RngObject* o) {
    const double empty = bitsToDouble(LIBRARY_STATE_MARKER_BITS);
    o->cacheA = empty;
    o->cacheB = empty;
    o->cacheC = empty;
    o->cacheCount = RNG_CACHE_COUNT_RESET;
    o->cacheFlagA = 0;
    o->cacheFlagB = 0;
}

// Selection runs only when a new name was handed in (or at creation): the host hands a name by
// pointing requestedName at it, and after selection the field points at the record's own name.
void selectRequested(RngObject* o) {
    RngMethod* record = o->method;
    // Pointers are compared, not text: after selection requestedName points at the record's name,
    // so a later setup with the field untouched keeps the method and its state. At creation the
    // field is null, so selection runs and reads the environment.
    if (o->requestedName != record->name) {
        const void* requested = o->requestedName;
        o->requestedName = record->name;
        if (requested) {
            // A new name re-arms the method-in-use note, so the new method is announced once.
            o->setupFlags |= RNG_SETUP_NAME_GIVEN;
            o->setupFlags &= ~RNG_SETUP_NOTE_ISSUED;
        }
        // setupFlags serves as the options: RNG_SETUP_WIDE_NAME in bit 0 marks 16-bit text, and
        // length -1 reads up to the terminating zero.
        o->status = selectMethod(requested, -1, record, o->setupFlags);
        // The generic uniform is the default; setupRngObject swaps in a native one afterwards when
        // the method has it.
        o->generator = slotOf<UniformFn>(record, SLOT_UNIFORM);
        StateSizeFn stateSize = slotOf<StateSizeFn>(record, SLOT_STATE_SIZE);
        o->stateLength = stateSize ? stateSize() : 0;
        for (int i = 0; i < 16; ++i) o->methodName[i] = record->wideName[i];
        o->ready = 0;
    }
}

void checkSeed(RngObject* o) {
    const RngMethod* record = o->method;
    if (isRngMissing(o->seedNumber)) o->seedNumber = 0;
    // A numeric seed, when given, replaces the integer seed after reduction to seedMax. A seed
    // still 0 means none was asked for, so a fresh one is drawn at the method's width; a numeric
    // seed that changed in reduction is warned about along with the seed actually used.
    if (takesSeed(record)) {
        if (o->seedNumber != 0) o->seed = wrapToU64(reduceSeedNumber(o->seedNumber, record->seedMax));
        if (o->seed == 0) {
            o->seed = isNarrow(record) ? static_cast<uint64_t>(static_cast<int64_t>(freshSeed32())) : freshSeed64();
        } else if (o->seedNumber != 0 && o->seedNumber != static_cast<double>(o->seed)) {
            rngMessageOf(RNG_WARNING, RNG_MSG_SEED_CHANGED, sinkDouble(o->seedNumber), sinkU64(record->seedMax),
                         sinkText16(o->methodName), sinkU64(o->seed), sinkU64(o->seed));
        }
    } else if (o->seedNumber != 0 || o->seed != 0) {
        // A method without seeds refuses any seed, but the values stay in the object; the numeric
        // one is shown when both are set.
        keepFirst(o, RNG_STATUS_SEED_REFUSED);
        double shown = o->seedNumber != 0 ? o->seedNumber : static_cast<double>(o->seed);
        rngMessageOf(RNG_WARNING, RNG_MSG_SEED_REFUSED, sinkDouble(shown), sinkText16(o->methodName));
    }
}

void checkKey(RngObject* o) {
    const RngMethod* record = o->method;
    if (isRngMissing(o->keyNumber)) o->keyNumber = 0;
    const double k = o->keyNumber;
    // The numeric key must be a whole number in 0..keyMax and is checked before the integer key;
    // only the first failure is reported, and applySeedStreamKey still applies the key.
    if (takesKey(record)) {
        if (k < 0 || k > static_cast<double>(record->keyMax) || k != std::floor(k)) {
            keepFirst(o, RNG_STATUS_KEY_BAD);
            rngMessageOf(RNG_ERROR, RNG_MSG_KEY_NUMBER_BAD, sinkDouble(k), sinkU64(record->keyMax),
                         sinkText16(o->methodName));
        } else if (o->key > record->keyMax) {
            keepFirst(o, RNG_STATUS_KEY_BAD);
            rngMessageOf(RNG_ERROR, RNG_MSG_KEY_TOO_LARGE, sinkU64(o->key), sinkU64(record->keyMax),
                         sinkText16(o->methodName));
        }
    } else if (k != 0 || o->key != 0) {
        keepFirst(o, RNG_STATUS_KEY_REFUSED);
        double shown = k != 0 ? k : static_cast<double>(o->key);
        rngMessageOf(RNG_WARNING, RNG_MSG_KEY_REFUSED, sinkDouble(shown), sinkText16(o->methodName));
    }
}

void noteMethodInUse(RngObject* o) {
    // The note is issued only when a method was asked for by name, and once per name; a method
    // from the environment or the default gets none.
    if (!(o->setupFlags & RNG_SETUP_NAME_GIVEN) || (o->setupFlags & RNG_SETUP_NOTE_ISSUED)) return;
    o->setupFlags |= RNG_SETUP_NOTE_ISSUED;
    const char* title = methodTitle(o->method);
    if (o->key != 0)
        rngMessageOf(RNG_NOTE, RNG_MSG_METHOD_IN_USE_KEY, sinkText8(title), sinkU64(o->seed), sinkU64(o->seed),
                     sinkU64(o->key), sinkU64(o->key));
    else if (o->seed != 0)
        rngMessageOf(RNG_NOTE, RNG_MSG_METHOD_IN_USE_SEED, sinkText8(title), sinkU64(o->seed), sinkU64(o->seed));
    else
        rngMessageOf(RNG_NOTE, RNG_MSG_METHOD_IN_USE, sinkText8(title), sinkU64(o->seed));
}

// Without streams of its own a keyed method carries the stream number in the key's low bits, so
// the key must leave them free; a larger key is reported but still applied.
void applyFoldedKey(RngObject* o, const RngMethod* record) {
    if (isNarrow(record)) {
        // Example: key 5 and stream 3 give (5 << 21) | 3 = 10485763.
        uint64_t v = (o->key << kFoldShift32) | o->stream;
        if (o->key >= kFoldKeyLimit32) {
            keepFirst(o, RNG_STATUS_KEY_BAD);
            rngMessageOf(RNG_ERROR, RNG_MSG_KEY_TOO_LARGE, sinkU64(o->key), sinkU64(kFoldKeyLimit32 - 1),
                         sinkText16(o->methodName));
        }
        call32(record, SLOT_KEY32, o->state, static_cast<uint32_t>(v));
    } else {
        uint64_t v = (o->key << kFoldShift64) | o->stream;
        if (o->key >= kFoldKeyLimit64) {
            keepFirst(o, RNG_STATUS_KEY_BAD);
            rngMessageOf(RNG_ERROR, RNG_MSG_KEY_TOO_LARGE, sinkU64(o->key), sinkU64(kFoldKeyLimit64 - 1),
                         sinkText16(o->methodName));
        }
        call64(record, SLOT_KEY64, o->state, v);
    }
}

}  // namespace

uint32_t seedHash(uint64_t seed, uint32_t outputBits) {
    // Wide methods hash the whole seed and keep the low 32 bits of the result; narrow methods hash
    // only the seed's low 32 bits.
    return outputBits > 32 ? static_cast<uint32_t>(fmix64(seed)) : fmix32(static_cast<uint32_t>(seed));
}

RngObject* createRngObject(void* session, uint64_t seed, uint64_t key) {
    if (!session) session = host::currentSession();
    if (!session) return nullptr;
    // Zeroed memory leaves requestedName null and stream, seedNumber and keyNumber 0, so the first
    // setup selects a method, keeps the given seed and key, and uses stream 0.
    void* block = host::allocate(host::sessionPool(session), RNG_OBJECT_BYTES, host::HX_ALLOC_ZEROED);
    if (!block) return nullptr;
    RngObject* o = static_cast<RngObject*>(block);
    o->session = session;
    o->method = &o->record;
    o->state = o->stateArea;
    o->stateAlt1 = o->stateArea;
    o->stateAlt2 = o->stateArea;
    o->reservedOne = 1;
    o->reservedZero = 0;
    // A seed of 0 makes setup draw a fresh seed for methods that take one.
    o->seed = seed;
    o->key = key;
    setupRngObject(o);
    return o;
}

uint32_t setupRngObject(RngObject* o) {
    if (!o) return RNG_STATUS_NULL_OBJECT;
    o->magic = RNG_OBJECT_MAGIC;
    o->status = 0;
    if (!o->messageSink) o->messageSink = host::messageSink();
    if (!o->method) o->method = &o->record;
    // Order matters: selection fills the record whose flags, maxima and name the checks read; the
    // checks settle seed and key before applySeedStreamKey uses them; seedUsed then records any
    // freshly drawn seed.
    selectRequested(o);
    checkSeed(o);
    checkKey(o);
    noteMethodInUse(o);
    applySeedStreamKey(o);
    o->seedUsed = o->seed;
    o->seedHash = seedHash(o->seed, o->method->outputBits);
    // A method with a native uniform replaces the generic one chosen at selection.
    if (UniformFn native = slotOf<UniformFn>(o->method, SLOT_UNIFORM_NATIVE)) o->generator = native;
    return o->status;
}

uint32_t applySeedStreamKey(RngObject* o) {
    if (!o) return RNG_STATUS_NULL_OBJECT;
    if (const RngMethod* record = o->method) {
        const bool narrow = isNarrow(record);
        // Seed first, then stream, then key; narrow methods get the low 32 bits of each through
        // their 32-bit slots.
        if (takesSeed(record)) {
            if (narrow)
                call32(record, SLOT_SEED32, o->state, static_cast<uint32_t>(o->seed));
            else
                call64(record, SLOT_SEED64, o->state, o->seed);
        }
        if (hasStreams(record)) {
            if (narrow) {
                call32(record, SLOT_STREAM32, o->state, static_cast<uint32_t>(o->stream));
                if (takesKey(record)) call32(record, SLOT_KEY32, o->state, static_cast<uint32_t>(o->key));
            } else {
                call64(record, SLOT_STREAM64, o->state, o->stream);
                if (takesKey(record)) call64(record, SLOT_KEY64, o->state, o->key);
            }
        } else if (takesKey(record)) {
            applyFoldedKey(o, record);
        }
    }
    // Caches are emptied and ready set even without a method; the returned status includes any key
    // problem found while folding.
    resetCaches(o);
    o->ready = 1;
    return o->status;
}

}  // namespace rng
}  // namespace qpr
