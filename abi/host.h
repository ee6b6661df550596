// The module's view of the host's tables.
//
// The host handle is a table of pointers. Entry 0 points to the table of service groups (group g at
// entry g, each group a table of function pointers); entry 1 points to a byte array in which the
// module sets byte g to 1 before each call into group g. Every entry, group and slot the module
// uses has a named constant here, and every call a small typed wrapper that sets the group's
// "used" byte and calls through the slot, so the rest of the module reads host::allocate(...),
// never a cast of a raw table word.
//
// The reference host (hxhost/) includes this same header, so both sides agree on every number and
// signature. Where the host leaves a slot number or a signature open, the choice made here is the
// contract.
//
// The second service vector (host entry 82: message sink, name-value registry, transcoder, clock
// and system information, the Unicode string service) is described in host_services2.h; the
// character services of group 4 in host_chars.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qpr {
namespace host {

// ---- host-handle entries ----------------------------------------------------------------------

constexpr int HX_ENTRY_GROUPS = 0;         // table of service groups
constexpr int HX_ENTRY_USED_BYTES = 1;     // byte g set to 1 before each call into group g
constexpr int HX_ENTRY_CONTEXT = 4;        // object whose field +0x110 is the current session
constexpr int HX_ENTRY_GENERAL_POOL = 5;   // general memory pool (work areas)
constexpr int HX_ENTRY_UPPER_TABLE = 6;    // 256-byte upper-case table
constexpr int HX_ENTRY_LOWER_TABLE = 7;    // 256-byte lower-case table
constexpr int HX_ENTRY_CLASS_TABLE = 8;    // 256-byte character-class table
constexpr int HX_ENTRY_VECTOR_POOL = 10;   // pool the function vectors come from
constexpr int HX_ENTRY_NLS_HOLDER = 13;    // object whose field +0x18 is the NLS record
constexpr int HX_ENTRY_SERVICES2 = 82;     // the second service vector
constexpr int HX_ENTRY_THREAD_MODE = 95;   // nonzero: a per-thread mode the module does not use
constexpr int HX_HANDLE_ENTRIES = 96;

constexpr size_t HX_CONTEXT_CURRENT_SESSION = 0x110;
constexpr size_t HX_NLS_HOLDER_RECORD = 0x18;
constexpr size_t HX_SESSION_POOL = 0x28;
constexpr size_t HX_SESSION_ITEMS = 0x30;

// Class-table bits (host entry 8).
constexpr uint8_t HX_CLASS_UPPER = 0x01;
constexpr uint8_t HX_CLASS_LOWER = 0x02;
constexpr uint8_t HX_CLASS_SPACE = 0x08;
constexpr uint8_t HX_CLASS_PUNCT = 0x10;
constexpr uint8_t HX_CLASS_CONTROL = 0x40;
constexpr uint8_t HX_CLASS_XDIGIT = 0x80;

// ---- memory pools -----------------------------------------------------------------------------
// A pool is an object whose first words are its operations: word 0 allocate, word 1 free,
// word 5 reallocate. Pool calls do not go through a group and set no "used" byte.

struct MemoryPool;
constexpr int HX_POOL_ALLOCATE = 0;
constexpr int HX_POOL_FREE = 1;
constexpr int HX_POOL_REALLOCATE = 5;
constexpr int HX_POOL_WORDS = 8;

using PoolAllocateFn = void* (*)(MemoryPool* pool, uint64_t size, uint32_t flags);
using PoolFreeFn = void (*)(MemoryPool* pool, void* block, uint64_t zero, uint32_t flags);
using PoolReallocateFn = void* (*)(MemoryPool* pool, void* block, uint64_t size, uint32_t flags);

constexpr uint32_t HX_ALLOC_ZEROED = 0x2006;        // zero-filled block
constexpr uint32_t HX_ALLOC_SESSION_STATE = 0x3006; // the library state's block
constexpr uint32_t HX_ALLOC_WORK_AREA = 0x3006;     // KCOMPARE's copied source and argument block,
                                                    // the multi-byte key tables (not zeroed)
constexpr uint32_t HX_ALLOC_SITE_TABLE = 0x2004;    // call-site tables (not zeroed)
constexpr uint32_t HX_REALLOC_RESULT = 0x40000000;  // result-buffer growth
constexpr uint32_t HX_FREE_FLAGS = 4;

// ---- service groups and slots -----------------------------------------------------------------

constexpr int HX_GROUP_KERNEL = 0;
constexpr int HX_GROUP_FORWARD = 1;
constexpr int HX_GROUP_CHARS = 4;
constexpr int HX_GROUP_RUNTIME = 39;
constexpr int HX_GROUP_VARYING = 40;
constexpr int HX_GROUP_COUNT = 64;   // groups the reference host provides
constexpr int HX_GROUP_SLOTS = 512;  // slots per group in the reference host

// group 0
constexpr int HX_SLOT_REGISTER_ITEM = 192;
constexpr int HX_SLOT_PARSE_NUMBER = 320;
constexpr int HX_SLOT_LOWER_IN_PLACE = 330;
constexpr int HX_SLOT_UPPER_IN_PLACE = 331;
// group 1
constexpr int HX_SLOT_FORWARD = 2;
// group 39
constexpr int HX_SLOT_FATAL = 4;
constexpr int HX_SLOT_OPTION_TEXT = 56;
constexpr int HX_SLOT_GET_OPTION = 57;
constexpr int HX_SLOT_NUMBERED_MESSAGE = 70;
constexpr int HX_SLOT_FORMATTED_MESSAGE = 89;
constexpr int HX_SLOT_OPTION_ACK = 108;
constexpr int HX_SLOT_OPTION_ACK_LEVEL = 138;
constexpr int HX_SLOT_FORMAT_NUMBER = 184;
constexpr int HX_SLOT_FILL_TEXT8 = 194;
// group 40
constexpr int HX_SLOT_VARYING_CHECK = 96;
constexpr int HX_SLOT_VARYING_HANDLE = 277;

constexpr int32_t HX_ITEM_LIBRARY_STATE = 37;
constexpr uint32_t HX_FATAL_NO_LIBRARY_STATE = 1016;
constexpr uint32_t HX_OPTION_TEXT_QUERY = 0x1043;
constexpr int HX_MESSAGE_SET_GENERAL = 744;
constexpr int HX_MESSAGE_SET_SUBSTR = 935;
// Message numbers of set 744 (general) and 935 (substrings).
constexpr int HX_MESSAGE_TRUNCATED = 28;             // 744: inserts function, needed, room
constexpr int HX_MESSAGE_NO_MORE_TRUNCATION = 29;    // 744: insert function
constexpr int HX_MESSAGE_LENGTH_BELOW_ONE = 110;     // 935: insert function
constexpr int HX_MESSAGE_LENGTH_PAST_END = 111;      // 935: insert function

// Signatures of the group services (the contract between module and host).
using RegisterItemFn = uint32_t (*)(void* session, int32_t item, void* block);
using ParseNumberFn = uint32_t (*)(const char* text, int64_t length, int64_t zero, int64_t* used,
                                   double* value);
using CaseInPlaceFn = void (*)(uint8_t* data, int64_t n);
using ForwardFn = void* (*)(void* a, void* b, void* c, void* d);
using FatalFn = void (*)(uint32_t code, int64_t zero);
// Copies the host's option text for `query` into buffer (NUL-terminated, at most capacity - 1
// characters); returns 0 on success.
using OptionTextFn = uint32_t (*)(uint32_t query, char* buffer, int32_t capacity);
using OptionAckFn = void (*)(int64_t a, int64_t b, int64_t c);
// Get option: `out` receives the option's value as an 8-byte double (the reference host answers
// "YEARCUTOFF" with 1926 unless told otherwise); 0 = out filled, nonzero = unknown option or a
// value that is not a number (out untouched).
using GetOptionFn = uint32_t (*)(const char* name, int64_t nameLength, int64_t, int64_t, int64_t,
                                 void* out, int64_t, void* session);
using NumberedMessageFn = void (*)(int32_t set, int32_t number, const char* text, int64_t value1,
                                   int64_t value2);
using FormattedMessageFn = void (*)(const char* format, int32_t byte, const char* text);
using FillText8Fn = void (*)(char* destination);
using VaryingHandleFn = void* (*)(void* session);
using VaryingCheckFn = int32_t (*)(void* handle, const void* data, int64_t value);

// The format-number request (88 bytes) for group 39 slot 184.
struct FormatNumberRequest {
    uint32_t width;        // +0
    uint32_t formatCode;   // +4  (99)
    const double* value;   // +8
    uint32_t valueSize;    // +16 (8)
    uint8_t pad1[4];
    char* output;          // +24
    uint32_t outputWidth;  // +32
    uint8_t pad2[12];
    void* session;         // +48
    uint8_t pad3[24];
    double number;         // +80
};
static_assert(offsetof(FormatNumberRequest, formatCode) == 4, "FormatNumberRequest layout");
static_assert(offsetof(FormatNumberRequest, value) == 8, "FormatNumberRequest layout");
static_assert(offsetof(FormatNumberRequest, valueSize) == 16, "FormatNumberRequest layout");
static_assert(offsetof(FormatNumberRequest, output) == 24, "FormatNumberRequest layout");
static_assert(offsetof(FormatNumberRequest, outputWidth) == 32, "FormatNumberRequest layout");
static_assert(offsetof(FormatNumberRequest, session) == 48, "FormatNumberRequest layout");
static_assert(offsetof(FormatNumberRequest, number) == 80, "FormatNumberRequest layout");
static_assert(sizeof(FormatNumberRequest) == 88, "FormatNumberRequest layout");
using FormatNumberFn = uint32_t (*)(FormatNumberRequest* request);

// ---- the module's copies of the handle (written once by mcn_main) -----------------------------

extern void** g_handle;     // the host handle
extern void** g_services2;  // host entry 82

inline void* entry(int i) { return g_handle[i]; }

inline void* groupSlot(int group, int slot) {
    void** groups = static_cast<void**>(g_handle[HX_ENTRY_GROUPS]);
    return static_cast<void**>(groups[group])[slot];
}
// Sessions on several threads call into the same groups at once, so the byte is written only
// when it is not set yet, and then atomically: a byte already set stays untouched, and the host
// reads it atomically too (hxhost/host.cpp, Host::checkUsed).
inline void markUsed(int group) {
    uint8_t* used = static_cast<uint8_t*>(g_handle[HX_ENTRY_USED_BYTES]) + group;
    if (__atomic_load_n(used, __ATOMIC_RELAXED) != 1) __atomic_store_n(used, static_cast<uint8_t>(1), __ATOMIC_RELAXED);
}

// Marks the group used and returns its slot as the given function type.
template <typename Fn>
inline Fn service(int group, int slot) {
    markUsed(group);
    return reinterpret_cast<Fn>(groupSlot(group, slot));
}

template <typename T>
inline T fieldAt(const void* object, size_t offset) {
    T v;
    const unsigned char* p = static_cast<const unsigned char*>(object) + offset;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

// ---- pools ------------------------------------------------------------------------------------

inline MemoryPool* generalPool() { return static_cast<MemoryPool*>(entry(HX_ENTRY_GENERAL_POOL)); }
inline MemoryPool* vectorPool() { return static_cast<MemoryPool*>(entry(HX_ENTRY_VECTOR_POOL)); }
inline MemoryPool* sessionPool(void* session) { return fieldAt<MemoryPool*>(session, HX_SESSION_POOL); }

inline void* poolWord(MemoryPool* pool, int word) { return reinterpret_cast<void**>(pool)[word]; }
inline void* allocate(MemoryPool* pool, uint64_t size, uint32_t flags) {
    return reinterpret_cast<PoolAllocateFn>(poolWord(pool, HX_POOL_ALLOCATE))(pool, size, flags);
}
inline void release(MemoryPool* pool, void* block) {
    reinterpret_cast<PoolFreeFn>(poolWord(pool, HX_POOL_FREE))(pool, block, 0, HX_FREE_FLAGS);
}
inline void* reallocate(MemoryPool* pool, void* block, uint64_t size, uint32_t flags) {
    return reinterpret_cast<PoolReallocateFn>(poolWord(pool, HX_POOL_REALLOCATE))(pool, block, size, flags);
}

// ---- tables -----------------------------------------------------------------------------------

inline const uint8_t* upperTable() { return static_cast<const uint8_t*>(entry(HX_ENTRY_UPPER_TABLE)); }
inline const uint8_t* lowerTable() { return static_cast<const uint8_t*>(entry(HX_ENTRY_LOWER_TABLE)); }
inline const uint8_t* classTable() { return static_cast<const uint8_t*>(entry(HX_ENTRY_CLASS_TABLE)); }

// ---- sessions ---------------------------------------------------------------------------------
// The current session and the NLS record are read straight from the host's tables on every call;
// a host that runs sessions on several threads keeps those words unchanged while a call that may
// read them runs (the reference host's call gate, hxhost/host.cpp).

inline void* currentSession() { return fieldAt<void*>(entry(HX_ENTRY_CONTEXT), HX_CONTEXT_CURRENT_SESSION); }

// The NLS record of the current session, or null.
inline const void* nlsRecord() {
    const void* holder = entry(HX_ENTRY_NLS_HOLDER);
    return holder ? fieldAt<const void*>(holder, HX_NLS_HOLDER_RECORD) : nullptr;
}

inline void* sessionItem(void* session, int32_t item) {
    void** items = fieldAt<void**>(session, HX_SESSION_ITEMS);
    return items ? items[item] : nullptr;
}

inline uint32_t registerItem(void* session, int32_t item, void* block) {
    return service<RegisterItemFn>(HX_GROUP_KERNEL, HX_SLOT_REGISTER_ITEM)(session, item, block);
}

// ---- kernel services --------------------------------------------------------------------------

inline void lowerInPlace(uint8_t* data, int64_t n) {
    service<CaseInPlaceFn>(HX_GROUP_KERNEL, HX_SLOT_LOWER_IN_PLACE)(data, n);
}
inline void upperInPlace(uint8_t* data, int64_t n) {
    service<CaseInPlaceFn>(HX_GROUP_KERNEL, HX_SLOT_UPPER_IN_PLACE)(data, n);
}
inline uint32_t parseNumber(const char* text, int64_t length, int64_t* used, double* value) {
    return service<ParseNumberFn>(HX_GROUP_KERNEL, HX_SLOT_PARSE_NUMBER)(text, length, 0, used, value);
}
inline void* forward(void* a, void* b, void* c, void* d) {
    return service<ForwardFn>(HX_GROUP_FORWARD, HX_SLOT_FORWARD)(a, b, c, d);
}

// ---- runtime services (group 39) --------------------------------------------------------------

[[noreturn]] inline void fatal(uint32_t code) {
    service<FatalFn>(HX_GROUP_RUNTIME, HX_SLOT_FATAL)(code, 0);
    __builtin_trap();  // the host's fatal service never returns
}
inline uint32_t optionText(uint32_t query, char* buffer, int32_t capacity) {
    return service<OptionTextFn>(HX_GROUP_RUNTIME, HX_SLOT_OPTION_TEXT)(query, buffer, capacity);
}
// The acknowledgement sequence that follows a start-up option the module has used.
inline void acknowledgeOptions() {
    service<OptionAckFn>(HX_GROUP_RUNTIME, HX_SLOT_OPTION_ACK)(0, -1, 0);
    service<OptionAckFn>(HX_GROUP_RUNTIME, HX_SLOT_OPTION_ACK_LEVEL)(0, 28, 1);
    service<OptionAckFn>(HX_GROUP_RUNTIME, HX_SLOT_OPTION_ACK)(0, 0, 0);
}
inline uint32_t getOption(const char* name, int64_t nameLength, void* out, void* session) {
    return service<GetOptionFn>(HX_GROUP_RUNTIME, HX_SLOT_GET_OPTION)(name, nameLength, 0, 0, 0, out, 0,
                                                                     session);
}
inline void numberedMessage(int32_t set, int32_t number, const char* text, int64_t value1, int64_t value2) {
    service<NumberedMessageFn>(HX_GROUP_RUNTIME, HX_SLOT_NUMBERED_MESSAGE)(set, number, text, value1, value2);
}
inline void formattedMessage(const char* format, int32_t byte, const char* text) {
    service<FormattedMessageFn>(HX_GROUP_RUNTIME, HX_SLOT_FORMATTED_MESSAGE)(format, byte, text);
}
inline uint32_t formatNumber(FormatNumberRequest* request) {
    return service<FormatNumberFn>(HX_GROUP_RUNTIME, HX_SLOT_FORMAT_NUMBER)(request);
}
inline void fillText8(char* destination) {
    service<FillText8Fn>(HX_GROUP_RUNTIME, HX_SLOT_FILL_TEXT8)(destination);
}

// ---- varying-length checks (group 40) ---------------------------------------------------------

inline void* varyingHandle(void* session) {
    return service<VaryingHandleFn>(HX_GROUP_VARYING, HX_SLOT_VARYING_HANDLE)(session);
}
inline bool varyingCheck(void* handle, const void* data, int64_t value) {
    return service<VaryingCheckFn>(HX_GROUP_VARYING, HX_SLOT_VARYING_CHECK)(handle, data, value) != 0;
}

}  // namespace host
}  // namespace qpr
