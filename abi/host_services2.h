// The module's view of the second service vector (host entry 82): name-value registry, message
// sink, case mapping, clock and system information, current-context record and transcoders.
//
// The vector is a table of pointers; slot n is its n-th word. Slots that are functions are called
// with the vector itself as first argument where the host expects it; slots that are objects (the
// sink, the case-mapping object, the transcoder table) are tables of pointers whose word n is
// "slot n" of that object, called with the object as first argument. Every number and signature
// the module uses is here; the reference host (hxhost/services2*.cpp) includes this header so both
// sides agree. Where the host leaves a signature open, the choice made here is the contract:
//   - keys, formats and 16-bit texts are char16_t strings with an explicit length;
//   - the sink's catalogue-message operation takes its arguments as a typed array (SinkArg);
//   - the sink's line printer is variadic, printf-style, with %hs for 8-bit text and %s / %.*S
//     for 16-bit text;
//   - the system-information query returns a pointer to a host-owned answer record (null when
//     the host has no such record), valid until the next query.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/host.h"

namespace qpr {
namespace host {

// ---- slots of the second vector ---------------------------------------------------------------

constexpr int HX2_CONTEXT_RECORD = 11;   // () → current-context record
constexpr int HX2_REGISTRY_IS_SET = 13;  // (vector, key, key length) → byte
constexpr int HX2_REGISTRY_GET = 14;     // (vector, key, key length, type, buffer, &size) → status
constexpr int HX2_REGISTRY_SET = 15;     // (vector, key, key length, 1, type, value, bytes, 0, 0)
constexpr int HX2_MESSAGE_SINK = 26;     // the message sink object, or null
constexpr int HX2_CASE_SERVICE = 27;     // the case-mapping / Unicode-service object, or null
constexpr int HX2_SYSTEM_QUERY = 33;     // (vector, kind, selector) → answer record or null
constexpr int HX2_TRANSCODERS = 35;      // table of transcoder objects
constexpr int HX2_VECTOR_WORDS = 64;     // words the reference host's vector has

// Registry value types and statuses.
constexpr int32_t HX_VALUE_DOUBLE = 2;
constexpr int32_t HX_VALUE_INTEGER = 3;
constexpr int32_t HX_VALUE_TEXT = 4;
constexpr uint32_t HX_STATUS_NOT_FOUND = 0x803fc26a;
constexpr uint32_t HX_STATUS_OTHER_TYPE = 0x803fc009;
constexpr uint32_t HX_STATUS_OTHER_TYPE2 = 0x803fc264;

// The current-context record: the 64-bit identity word of the context at offset 56.
constexpr size_t HX_CONTEXT_IDENTITY = 56;

// Words of the message sink object.
constexpr int HX_SINK_FORMAT_NUMBER = 4;
constexpr int HX_SINK_PRINT_LINE = 5;
constexpr int HX_SINK_MESSAGE = 7;
constexpr int HX_SINK_WORDS = 8;

// Line levels of the sink's printer.
constexpr int32_t HX_LINE_DUMP = 0;
constexpr int32_t HX_LINE_TRACE = 1;
constexpr int32_t HX_LINE_ERROR = 4;

// Words of the case-mapping object: word 31 maps a 16-bit character to upper case. Words 120 and
// 123 hold the Unicode string service (abi/host_unicode.h).
constexpr int HX_CASE_UPPER = 31;
constexpr int HX_CASE_OBJECT_WORDS = 128;

// The transcoder table: entry 12 is the session-encoding → UTF-16 transcoder, whose word 4
// converts.
constexpr int HX_TRANSCODER_SESSION = 12;
constexpr int HX_TRANSCODER_CONVERT = 4;
constexpr int HX_TRANSCODER_TABLE_WORDS = 16;
constexpr int HX_TRANSCODER_WORDS = 8;

// System-information queries and their answers.
constexpr uint32_t HX_QUERY_KIND_CLOCK = 16;
constexpr uint32_t HX_QUERY_SELECT_CLOCK = 0x10800000;
constexpr uint32_t HX_QUERY_KIND_COUNTER = 8;
constexpr uint32_t HX_QUERY_SELECT_COUNTER = 0x10000000;
constexpr uint32_t HX_QUERY_KIND_PROCESSOR = 16;
constexpr uint32_t HX_QUERY_SELECT_PROCESSOR = 0x10200000;

// Clock answer: the time in seconds is `now - origin`.
struct ClockAnswer {
    double now;
    double origin;
};
static_assert(offsetof(ClockAnswer, origin) == 8 && sizeof(ClockAnswer) == 16, "ClockAnswer layout");

// Counter answer: a 64-bit counter that changes between reads, at offset 40.
struct CounterAnswer {
    uint8_t reserved[40];
    uint64_t counter;
};
static_assert(offsetof(CounterAnswer, counter) == 40 && sizeof(CounterAnswer) == 48, "CounterAnswer layout");

// Processor-information record: valid when `status` is 0; `leaf1Ecx` is CPUID leaf 1's ECX
// (bit 30: RDRAND).
struct ProcessorInfo {
    uint32_t status;
    uint32_t maxLeaf;
    uint32_t leaf1Eax;
    uint32_t leaf1Ebx;
    uint32_t leaf1Ecx;
    uint32_t leaf1Edx;
};
static_assert(offsetof(ProcessorInfo, leaf1Ecx) == 16 && sizeof(ProcessorInfo) == 24, "ProcessorInfo layout");
constexpr uint32_t HX_CPUID1_ECX_RDRAND = 1u << 30;

// ---- the sink's typed argument list -----------------------------------------------------------

enum SinkArgKind : uint32_t {
    SINK_ARG_DOUBLE = 1,
    SINK_ARG_U64 = 2,
    SINK_ARG_I64 = 3,
    SINK_ARG_TEXT8 = 4,   // `text` → char, `length` characters (−1: NUL-terminated)
    SINK_ARG_TEXT16 = 5,  // `text` → char16_t, `length` characters (−1: NUL-terminated)
};

struct SinkArg {
    uint32_t kind;
    int32_t length;
    uint64_t bits;  // the double's bits, or the integer
    const void* text;
};
static_assert(offsetof(SinkArg, bits) == 8 && offsetof(SinkArg, text) == 16 && sizeof(SinkArg) == 24,
              "SinkArg layout");

inline SinkArg sinkDouble(double d) {
    SinkArg a{SINK_ARG_DOUBLE, 0, 0, nullptr};
    __builtin_memcpy(&a.bits, &d, sizeof d);
    return a;
}
inline SinkArg sinkU64(uint64_t v) { return SinkArg{SINK_ARG_U64, 0, v, nullptr}; }
inline SinkArg sinkI64(int64_t v) { return SinkArg{SINK_ARG_I64, 0, static_cast<uint64_t>(v), nullptr}; }
inline SinkArg sinkText8(const char* text, int32_t length = -1) { return SinkArg{SINK_ARG_TEXT8, length, 0, text}; }
inline SinkArg sinkText16(const char16_t* text, int32_t length = -1) {
    return SinkArg{SINK_ARG_TEXT16, length, 0, text};
}

// ---- signatures -------------------------------------------------------------------------------

using ContextRecordFn = const void* (*)();
using RegistryIsSetFn = uint8_t (*)(void* vector, const char16_t* key, int32_t keyLength);
// size: in, the buffer's bytes; out, the bytes of the value (text: without the terminator, which
// is written when room allows; a text longer than the buffer is cut to fit with its terminator).
using RegistryGetFn = uint32_t (*)(void* vector, const char16_t* key, int32_t keyLength, int32_t type,
                                   void* buffer, int64_t* size);
using RegistrySetFn = uint32_t (*)(void* vector, const char16_t* key, int32_t keyLength, int32_t one,
                                   int32_t type, const void* value, int64_t valueBytes, int64_t zero1,
                                   int64_t zero2);
using SystemQueryFn = const void* (*)(void* vector, uint32_t kind, uint32_t selector);
using SinkFormatNumberFn = uint32_t (*)(void* sink, const char16_t* format, int64_t zero, char16_t* buffer,
                                        int32_t bufferChars, int32_t* length, int64_t value);
using SinkPrintLineFn = uint32_t (*)(void* sink, int32_t level, const char16_t* format, int64_t zero, ...);
using SinkMessageFn = uint32_t (*)(void* sink, int32_t severity, uint32_t code, const SinkArg* args,
                                   int32_t count);
using CaseUpperFn = uint32_t (*)(void* object, uint32_t character, int32_t one);
using TranscodeFn = uint32_t (*)(void* transcoder, const char* source, int64_t sourceBytes,
                                 char16_t* destination, int64_t destinationBytes, int64_t* written,
                                 int64_t zero);

// ---- wrappers ---------------------------------------------------------------------------------

inline void* services2Slot(int slot) { return g_services2 ? g_services2[slot] : nullptr; }
inline void* objectWord(void* object, int word) { return static_cast<void**>(object)[word]; }

inline const void* contextRecord() {
    void* fn = services2Slot(HX2_CONTEXT_RECORD);
    return fn ? reinterpret_cast<ContextRecordFn>(fn)() : nullptr;
}
inline uint64_t contextIdentity() {
    const void* record = contextRecord();
    return record ? fieldAt<uint64_t>(record, HX_CONTEXT_IDENTITY) : 0;
}

// A host without a registry answers "not set" / "not found".
inline bool registryIsSet(const char16_t* key, int32_t keyLength) {
    void* fn = services2Slot(HX2_REGISTRY_IS_SET);
    return fn && reinterpret_cast<RegistryIsSetFn>(fn)(g_services2, key, keyLength) != 0;
}
inline uint32_t registryGet(const char16_t* key, int32_t keyLength, int32_t type, void* buffer, int64_t* size) {
    void* fn = services2Slot(HX2_REGISTRY_GET);
    if (!fn) return HX_STATUS_NOT_FOUND;
    return reinterpret_cast<RegistryGetFn>(fn)(g_services2, key, keyLength, type, buffer, size);
}
inline uint32_t registrySet(const char16_t* key, int32_t keyLength, int32_t type, const void* value,
                            int64_t valueBytes) {
    void* fn = services2Slot(HX2_REGISTRY_SET);
    if (!fn) return HX_STATUS_NOT_FOUND;
    return reinterpret_cast<RegistrySetFn>(fn)(g_services2, key, keyLength, 1, type, value, valueBytes, 0, 0);
}

inline void* messageSink() { return services2Slot(HX2_MESSAGE_SINK); }
inline uint32_t sinkFormatNumber(void* sink, const char16_t* format, char16_t* buffer, int32_t bufferChars,
                                 int32_t* length, int64_t value) {
    return reinterpret_cast<SinkFormatNumberFn>(objectWord(sink, HX_SINK_FORMAT_NUMBER))(sink, format, 0, buffer,
                                                                                         bufferChars, length, value);
}
inline SinkPrintLineFn sinkPrinter(void* sink) {
    return reinterpret_cast<SinkPrintLineFn>(objectWord(sink, HX_SINK_PRINT_LINE));
}
inline uint32_t sinkMessage(void* sink, int32_t severity, uint32_t code, const SinkArg* args, int32_t count) {
    return reinterpret_cast<SinkMessageFn>(objectWord(sink, HX_SINK_MESSAGE))(sink, severity, code, args, count);
}

inline void* caseService() { return services2Slot(HX2_CASE_SERVICE); }
// Upper case of a 16-bit character above 127 through the host's case service; unchanged when the
// host has none.
inline uint32_t caseUpper(uint32_t character) {
    void* object = caseService();
    void* fn = object ? objectWord(object, HX_CASE_UPPER) : nullptr;
    return fn ? reinterpret_cast<CaseUpperFn>(fn)(object, character, 1) : character;
}

inline const void* systemQuery(uint32_t kind, uint32_t selector) {
    void* fn = services2Slot(HX2_SYSTEM_QUERY);
    return fn ? reinterpret_cast<SystemQueryFn>(fn)(g_services2, kind, selector) : nullptr;
}

// Converts session-encoded text to 16-bit characters; a missing transcoder is a failure.
inline uint32_t transcodeToWide(const char* source, int64_t sourceBytes, char16_t* destination,
                                int64_t destinationBytes, int64_t* written) {
    void* table = services2Slot(HX2_TRANSCODERS);
    void* transcoder = table ? objectWord(table, HX_TRANSCODER_SESSION) : nullptr;
    void* fn = transcoder ? objectWord(transcoder, HX_TRANSCODER_CONVERT) : nullptr;
    if (!fn) return HX_STATUS_NOT_FOUND;
    return reinterpret_cast<TranscodeFn>(fn)(transcoder, source, sourceBytes, destination, destinationBytes,
                                             written, 0);
}

}  // namespace host
}  // namespace qpr
