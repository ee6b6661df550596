// The module's view of the session's string object: the host object that concatenation and the
// UTF-8 span searches of a UTF-8 session work through.
//
// Host entry 33 is a context block; its word 20621 holds the current session's string object, or
// null until something asks for it. The module then calls the host's creation service (group 39,
// HX_SLOT_CREATE_STRING_OBJECT), which makes the object, keeps it with the session (it lives and
// dies with the session) and stores it in that word. Every operation is the function pointer in
// the object word whose index is its operation number.
//
// Operations and their signatures:
//   63  partialCopy (object, piece, maxBytes, destination, pieceLength, options 0) → bytes placed:
//       the piece without its leading stray continuation bytes, cut to the longest run of whole
//       UTF-8 characters that fits in maxBytes
//   86  span (object, HostString* string, HostString* set) → the 0-based character index of the
//       first character of string that is not a character of set, −1 when there is none
//   87  byteSpan (object, data, length, setData, setLength) → the same answer over raw bytes
// Characters are delimited by the UTF-8 rule of their first byte (a stray continuation byte is a
// character of its own, a cut-off final sequence ends at the string's end); two characters are
// the same when their bytes are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/host.h"

namespace qpr {
namespace host {

constexpr int HX_ENTRY_STRING_CONTEXT = 33;
constexpr int STRING_CONTEXT_OBJECT_WORD = 20621;
constexpr int STRING_CONTEXT_WORDS = STRING_CONTEXT_OBJECT_WORD + 1;

constexpr int HX_SLOT_CREATE_STRING_OBJECT = 300;  // group 39: (session) → the session's object

constexpr int STROBJ_OP_PARTIAL_COPY = 63;
constexpr int STROBJ_OP_SPAN = 86;
constexpr int STROBJ_OP_BYTE_SPAN = 87;
constexpr int STROBJ_WORDS = 88;

// A string handed to the string object: bytes in the session encoding.
struct HostString {
    const uint8_t* data;
    int64_t length;
};
static_assert(offsetof(HostString, data) == 0, "HostString layout");
static_assert(offsetof(HostString, length) == 8, "HostString layout");
static_assert(sizeof(HostString) == 16, "HostString layout");

using CreateStringObjectFn = void* (*)(void* session);
using PartialCopyFn = int64_t (*)(void* object, const uint8_t* piece, int64_t maxBytes, uint8_t* destination,
                                  int64_t pieceLength, int64_t options);
using SpanFn = int64_t (*)(void* object, const HostString* string, const HostString* set);
using ByteSpanFn = int64_t (*)(void* object, const uint8_t* data, int64_t length, const uint8_t* setData,
                               int64_t setLength);

// The current session's string object, made on first use; null when the host could not make it.
inline void* sessionStringObject(void* session) {
    void** context = static_cast<void**>(entry(HX_ENTRY_STRING_CONTEXT));
    if (context == nullptr) return nullptr;
    void* object = context[STRING_CONTEXT_OBJECT_WORD];
    if (object != nullptr) return object;
    return service<CreateStringObjectFn>(HX_GROUP_RUNTIME, HX_SLOT_CREATE_STRING_OBJECT)(session);
}

template <typename Fn>
inline Fn stringObjectOp(void* object, int op) {
    return reinterpret_cast<Fn>(static_cast<void**>(object)[op]);
}

inline int64_t partialCopy(void* object, const uint8_t* piece, int64_t pieceLength, int64_t maxBytes,
                           uint8_t* destination) {
    return stringObjectOp<PartialCopyFn>(object, STROBJ_OP_PARTIAL_COPY)(object, piece, maxBytes, destination,
                                                                         pieceLength, 0);
}
inline int64_t span(void* object, const HostString* string, const HostString* set) {
    return stringObjectOp<SpanFn>(object, STROBJ_OP_SPAN)(object, string, set);
}
inline int64_t byteSpan(void* object, const uint8_t* data, int64_t length, const uint8_t* setData,
                        int64_t setLength) {
    return stringObjectOp<ByteSpanFn>(object, STROBJ_OP_BYTE_SPAN)(object, data, length, setData, setLength);
}

}  // namespace host
}  // namespace qpr
