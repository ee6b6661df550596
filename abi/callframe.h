// The call frame every slot function of the vector shares: the argument block the host builds,
// the character value and result buffer records, the statuses and the missing value. What the
// character functions do with them is strfn/: reading arguments (args.h), filling the result
// (result.h), the hand-off rule (handoff.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qpr {

// ---- statuses ---------------------------------------------------------------------------------

constexpr uint32_t STATUS_OK = 0;
constexpr uint32_t STATUS_INVALID_ARGUMENT = 0x0001D804u;
constexpr uint32_t STATUS_NO_MEMORY = 0x80000803u;
constexpr uint32_t STATUS_RESULT_NO_ROOM = 0x8001D811u;

// ---- argument flags ---------------------------------------------------------------------------

constexpr uint8_t ARG_NUMERIC = 0x01;
constexpr uint8_t ARG_CHARACTER = 0x02;
constexpr uint8_t ARG_MULTIBYTE = 0x08;
constexpr uint8_t ARG_ANY_CHARACTER = 0x0A;  // flags & 10: any kind of character value
constexpr uint8_t ARG_STATUS_REJECTED = 0x01;

// siteKind values
constexpr uint8_t SITE_VARYING = 120;  // 'x'
inline bool siteHasPersistentWord(uint8_t kind) {
    return kind == 72 || kind == 88 || kind == 104 || kind == 136;
}

// ---- binary layouts ---------------------------------------------------------------------------

struct CharValue {
    int64_t declaredLength;  // -1 when unknown
    int64_t length;          // functions use its low 32 bits as a signed count
    uint8_t* data;           // may be null: an empty value
};
static_assert(offsetof(CharValue, declaredLength) == 0, "CharValue layout");
static_assert(offsetof(CharValue, length) == 8, "CharValue layout");
static_assert(offsetof(CharValue, data) == 16, "CharValue layout");
static_assert(sizeof(CharValue) == 24, "CharValue layout");

struct ArgEntry {
    uint8_t flags;
    uint8_t status;
    uint8_t unused[6];
    void* value;  // double*, CharValue*, or the double an output argument receives
};
static_assert(offsetof(ArgEntry, flags) == 0, "ArgEntry layout");
static_assert(offsetof(ArgEntry, status) == 1, "ArgEntry layout");
static_assert(offsetof(ArgEntry, value) == 8, "ArgEntry layout");
static_assert(sizeof(ArgEntry) == 16, "ArgEntry layout");

struct ArgBlock {
    void* session;  // null: the function takes the host's current session and stores it here
    uint8_t callForm;  // 1 function form, 2 routine form
    uint8_t pad1[7];
    uint64_t siteWord;  // persistent per call site when siteKind says so
    uint8_t siteKind;
    uint8_t pad2[7];
    int32_t argc;
    uint8_t pad3[4];
    ArgEntry args[1];  // argc entries follow the header

    ArgEntry& arg(int i) { return args[i]; }  // 0-based
    const ArgEntry& arg(int i) const { return args[i]; }
};
static_assert(offsetof(ArgBlock, session) == 0, "ArgBlock layout");
static_assert(offsetof(ArgBlock, callForm) == 8, "ArgBlock layout");
static_assert(offsetof(ArgBlock, siteWord) == 16, "ArgBlock layout");
static_assert(offsetof(ArgBlock, siteKind) == 24, "ArgBlock layout");
static_assert(offsetof(ArgBlock, argc) == 32, "ArgBlock layout");
static_assert(offsetof(ArgBlock, args) == 40, "ArgBlock layout");
constexpr size_t ARGBLOCK_HEADER_BYTES = 40;
constexpr size_t argBlockBytes(int argc) { return ARGBLOCK_HEADER_BYTES + 16u * (argc > 0 ? argc : 0); }

struct ResultBuffer {
    int64_t maxLength;
    int64_t length;
    uint8_t* data;
    void* pool;  // null: data is a fixed area of maxLength bytes
    int64_t capacity;
};
static_assert(offsetof(ResultBuffer, maxLength) == 0, "ResultBuffer layout");
static_assert(offsetof(ResultBuffer, length) == 8, "ResultBuffer layout");
static_assert(offsetof(ResultBuffer, data) == 16, "ResultBuffer layout");
static_assert(offsetof(ResultBuffer, pool) == 24, "ResultBuffer layout");
static_assert(offsetof(ResultBuffer, capacity) == 32, "ResultBuffer layout");
static_assert(sizeof(ResultBuffer) == 40, "ResultBuffer layout");

// Every slot function has this shape as the host calls it; `result` is a ResultBuffer* or a
// double*.
using SlotFunction = uint32_t (*)(ArgBlock* args, void* result);

// What a slot writes: a double for a numeric result, a ResultBuffer for a character one.
enum class ResultKind : uint8_t { Number, Character };

// ---- typed slot functions ---------------------------------------------------------------------

// The module writes each slot function with the result it writes: a character function takes the
// ResultBuffer, a numeric one the double.
template <ResultKind Kind>
struct SlotResult;
template <>
struct SlotResult<ResultKind::Character> {
    using Type = ResultBuffer;
};
template <>
struct SlotResult<ResultKind::Number> {
    using Type = double;
};

template <ResultKind Kind>
using TypedSlotFunction = uint32_t (*)(ArgBlock* args, typename SlotResult<Kind>::Type* out);
using CharacterSlotFunction = TypedSlotFunction<ResultKind::Character>;
using NumberSlotFunction = TypedSlotFunction<ResultKind::Number>;

// The host's untyped call of a typed function: the one place where the result pointer takes its
// type. A function of the other kind does not convert to F, so a slot can only be filled as the
// kind its function writes.
template <ResultKind Kind, TypedSlotFunction<Kind> F>
uint32_t untypedCall(ArgBlock* args, void* result) {
    return F(args, static_cast<typename SlotResult<Kind>::Type*>(result));
}

template <ResultKind Kind, TypedSlotFunction<Kind> F>
inline constexpr SlotFunction slotOf = &untypedCall<Kind, F>;
template <CharacterSlotFunction F>
inline constexpr SlotFunction characterSlot = slotOf<ResultKind::Character, F>;
template <NumberSlotFunction F>
inline constexpr SlotFunction numberSlot = slotOf<ResultKind::Number, F>;

// ---- numbers ----------------------------------------------------------------------------------

constexpr uint64_t MISSING_VALUE_BITS = 0xFFFFD10000000000ull;

inline uint64_t doubleBits(double d) {
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}
inline double bitsToDouble(uint64_t u) {
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}
inline double missingValue() { return bitsToDouble(MISSING_VALUE_BITS); }

// ---- raw views of an argument entry ------------------------------------------------------------

inline bool isCharacterArg(const ArgEntry& e) { return (e.flags & ARG_ANY_CHARACTER) != 0; }
inline const CharValue* charValue(const ArgEntry& e) { return static_cast<const CharValue*>(e.value); }
inline CharValue* charValue(ArgEntry& e) { return static_cast<CharValue*>(e.value); }
inline const double* numberValue(const ArgEntry& e) { return static_cast<const double*>(e.value); }
// The double an output argument receives.
inline double* numberOutput(ArgEntry& e) { return static_cast<double*>(e.value); }

}  // namespace qpr
