// The module's view of the host's Unicode string service.
//
// The service is an operation table the host hands out: a block of UNI_TABLE_WORDS 8-byte words.
// A few header fields sit in the first words (encoding at byte 32, availability at byte 40, the
// 16-bit flag at byte 44); every operation is the function pointer in the word whose index is its
// operation number. The table is found through the second service vector (host entry 82): its
// entry 27 is an object whose word 120 caches the table and whose word 123 looks it up by name
// (object, the 16-bit name "RQN", 3, &table).
//
// Service strings. The service works on strings in its own units: in the 8-bit form a service
// string is the session-encoded bytes themselves; in the 16-bit form it is UTF-16 the service
// converted from the session encoding. The module makes its strings with UNI_OP_MAKE_STRING and
// gives them back with UNI_OP_RELEASE_STRING; it may also fill a UniString itself over constant
// data already in the service's units (storage null), or over a part of another string (a view).
// Characters go in and out of the service as 32-bit codes (Unicode code points; a byte that forms
// no character is 0x0DC00000 + the byte, as with the character services).
//
// Every operation and its signature:
//   2   makeString (table, bytes, length, UniString*) → 0, or non-zero when the service cannot
//       hold the text
//   3   releaseString (table, UniString*)
//   8   compare (table, a, b, count, options) → 0 equal, else ± the 1-based character position of
//       the first difference (negative when a sorts lower). count characters are compared (−1:
//       all). Options: UNI_COMPARE_PAD (the shorter string counts as blank-padded; without it a
//       string that ends first sorts lower), UNI_COMPARE_IGNORE_CASE
//   9   search (table, list, code) → 0-based character index of code in list, −1 when absent
//   11  toUpper (table, code) → code;  12  toLower (table, code) → code
//   20  iterBegin (table, string, UniIter*, fromEnd) → places the iterator at the start (or end)
//   21  iterNext (table, UniIter*) → 1 with the next character in the iterator's fields, 0 at the end
//   22  iterPrev (table, UniIter*) → 1 with the character before the place, 0 at the start
//   25  outBegin (table, UniOut*, destination, capacity in bytes)
//   26  outPut (table, UniOut*, code) → session bytes written for the character, −1 when it does
//       not fit (nothing written; the output is then full)
//   27  outFinish (table, UniOut*) → total bytes written (closes an open shift run)
//   48  count (table, session bytes, length, &count) → 0 with the characters counted, else non-zero
//   49  stringCount (table, string) → characters of a service string
//   63  copy (table, string, unit start, units, destination, capacity in bytes) → bytes written:
//       the whole characters of that part of the string that fit, in the service's units
//   64  trim (table, string) → units of an 8-bit service string without its trailing blanks
//   73, 75..78  classTest (table, code, selector, class) → non-zero when the character belongs
//       to the class; the (operation, selector, class) triples are listed below
//   74  caseTest (table, code, which, 0): which UNI_CASE_UPPER / UNI_CASE_LOWER → non-zero when
//       the character has that case; UNI_CASE_CLASSIFY → UNI_CASE_UPPER, UNI_CASE_LOWER or 0
//   400 check (table, session bytes, length) → 0 when the service can read the text
//   512 trimBytes (table, session bytes, length) → length without trailing blanks (0x20 and the
//       session's wide blank)
//   552 find (table, haystack, needle) → 0-based character index of the needle's first
//       occurrence, −1 when absent
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qpr {
namespace host {

constexpr int UNI_TABLE_WORDS = 560;
constexpr size_t UNI_ENCODING_OFFSET = 32;
constexpr size_t UNI_AVAILABLE_OFFSET = 40;
constexpr size_t UNI_WIDE_OFFSET = 44;
constexpr uint32_t UNI_ENCODING_UTF8 = 20;

// Where the module finds the service.
constexpr int HX_SERVICES2_UNICODE_HOLDER = 27;  // entry of the second service vector
constexpr int UNI_HOLDER_CACHED_TABLE = 120;     // word of the holder object
constexpr int UNI_HOLDER_LOOKUP = 123;
constexpr int UNI_HOLDER_MIN_WORDS = 128;
using UniLookupFn = uint32_t (*)(void* holder, const char16_t* name, int64_t nameLength, void** table);

// Operation numbers.
constexpr int UNI_OP_MAKE_STRING = 2;
constexpr int UNI_OP_RELEASE_STRING = 3;
constexpr int UNI_OP_COMPARE = 8;
constexpr int UNI_OP_SEARCH = 9;
constexpr int UNI_OP_TO_UPPER = 11;
constexpr int UNI_OP_TO_LOWER = 12;
constexpr int UNI_OP_ITER_BEGIN = 20;
constexpr int UNI_OP_ITER_NEXT = 21;
constexpr int UNI_OP_ITER_PREV = 22;
constexpr int UNI_OP_OUT_BEGIN = 25;
constexpr int UNI_OP_OUT_PUT = 26;
constexpr int UNI_OP_OUT_FINISH = 27;
constexpr int UNI_OP_COUNT = 48;
constexpr int UNI_OP_STRING_COUNT = 49;
constexpr int UNI_OP_COPY = 63;
constexpr int UNI_OP_TRIM = 64;
constexpr int UNI_OP_CLASS_73 = 73;
constexpr int UNI_OP_CASE_TEST = 74;
constexpr int UNI_OP_CLASS_75 = 75;
constexpr int UNI_OP_CLASS_76 = 76;
constexpr int UNI_OP_CLASS_77 = 77;
constexpr int UNI_OP_CLASS_78 = 78;
constexpr int UNI_OP_CHECK = 400;
constexpr int UNI_OP_TRIM_BYTES = 512;
constexpr int UNI_OP_FIND = 552;

// Class tests: (operation, selector, class).
struct UniClass {
    int op;
    int32_t selector;
    int32_t classCode;
};
constexpr UniClass UNI_CLASS_ALPHABETIC = {73, 1, 259};
constexpr UniClass UNI_CLASS_PUNCTUATION = {73, 0, 16};
constexpr UniClass UNI_CLASS_PRINTABLE = {73, 0, 823};
constexpr UniClass UNI_CLASS_CONTROL = {75, 0, 64};
constexpr UniClass UNI_CLASS_DIGIT = {75, 1, 4};
constexpr UniClass UNI_CLASS_SPACE = {76, 0, 40};
constexpr UniClass UNI_CLASS_XDIGIT = {77, 0, 128};
constexpr UniClass UNI_CLASS_GRAPHIC = {78, 0, 791};

constexpr int32_t UNI_CASE_CLASSIFY = 0;
constexpr int32_t UNI_CASE_UPPER = 1;
constexpr int32_t UNI_CASE_LOWER = 2;

// A view is a UniString the module fills over the part of another service string that starts at
// an iterator's place. In the 8-bit form of a shift encoding that place may lie inside a
// shift-out run: the view's flags then carry UNI_VIEW_SHIFTED (the iterator's `state` says so),
// and the service reads the view's first characters as double-byte ones.
constexpr uint32_t UNI_VIEW_SHIFTED = 1;

constexpr uint32_t UNI_COMPARE_PAD = 1;
constexpr uint32_t UNI_COMPARE_IGNORE_CASE = 2;

// ---- records ----------------------------------------------------------------------------------

struct UniString {
    const void* data;    // +0  units (uint8_t or char16_t)
    int64_t units;       // +8
    void* storage;       // +16 the service's, for strings it made; null otherwise
    uint32_t unitBytes;  // +24 1 or 2
    uint32_t flags;      // +28 UNI_VIEW_SHIFTED for a view that starts shifted; otherwise the service's
};
static_assert(offsetof(UniString, units) == 8, "UniString layout");
static_assert(offsetof(UniString, storage) == 16, "UniString layout");
static_assert(offsetof(UniString, unitBytes) == 24, "UniString layout");
static_assert(sizeof(UniString) == 32, "UniString layout");

struct UniIter {
    const UniString* string;  // +0
    int64_t place;            // +8  unit offset of the iterator's place
    int64_t index;            // +16 characters before the place
    int64_t charStart;        // +24 unit offset of the character just delivered
    uint32_t code;            // +32 its code
    uint32_t charUnits;       // +36 its length in units
    uint64_t state;           // +40 the service's; non-zero: the place lies inside a shift-out run
};
static_assert(offsetof(UniIter, place) == 8, "UniIter layout");
static_assert(offsetof(UniIter, index) == 16, "UniIter layout");
static_assert(offsetof(UniIter, charStart) == 24, "UniIter layout");
static_assert(offsetof(UniIter, code) == 32, "UniIter layout");
static_assert(offsetof(UniIter, charUnits) == 36, "UniIter layout");
static_assert(sizeof(UniIter) == 48, "UniIter layout");

struct UniOut {
    uint8_t* data;      // +0  session-encoded output
    int64_t capacity;   // +8
    int64_t length;     // +16 bytes written so far
    uint32_t shifted;   // +24 the service's (open shift run)
    uint32_t full;      // +28 set when a character did not fit
};
static_assert(offsetof(UniOut, capacity) == 8, "UniOut layout");
static_assert(offsetof(UniOut, length) == 16, "UniOut layout");
static_assert(offsetof(UniOut, shifted) == 24, "UniOut layout");
static_assert(offsetof(UniOut, full) == 28, "UniOut layout");
static_assert(sizeof(UniOut) == 32, "UniOut layout");

// ---- signatures -------------------------------------------------------------------------------

using UniMakeStringFn = uint32_t (*)(const void* table, const uint8_t* bytes, int64_t length, UniString* out);
using UniReleaseStringFn = void (*)(const void* table, UniString* s);
using UniCompareFn = int64_t (*)(const void* table, const UniString* a, const UniString* b, int64_t count,
                                 uint32_t options);
using UniSearchFn = int64_t (*)(const void* table, const UniString* list, uint32_t code);
using UniCaseMapFn = uint32_t (*)(const void* table, uint32_t code);
using UniIterBeginFn = void (*)(const void* table, const UniString* s, UniIter* it, int32_t fromEnd);
using UniIterStepFn = int32_t (*)(const void* table, UniIter* it);
using UniOutBeginFn = void (*)(const void* table, UniOut* out, uint8_t* data, int64_t capacity);
using UniOutPutFn = int64_t (*)(const void* table, UniOut* out, uint32_t code);
using UniOutFinishFn = int64_t (*)(const void* table, UniOut* out);
using UniCountFn = uint32_t (*)(const void* table, const uint8_t* bytes, int64_t length, int64_t* count);
using UniStringCountFn = int64_t (*)(const void* table, const UniString* s);
using UniCopyFn = int64_t (*)(const void* table, const UniString* s, int64_t unitStart, int64_t units,
                              void* destination, int64_t capacity);
using UniTrimFn = int64_t (*)(const void* table, const UniString* s);
using UniClassFn = int32_t (*)(const void* table, uint32_t code, int32_t selector, int32_t classCode);
using UniCheckFn = int32_t (*)(const void* table, const uint8_t* bytes, int64_t length);
using UniTrimBytesFn = int64_t (*)(const void* table, const uint8_t* bytes, int64_t length);
using UniFindFn = int64_t (*)(const void* table, const UniString* haystack, const UniString* needle);

// ---- access -----------------------------------------------------------------------------------

inline void* uniWord(const void* table, int word) {
    void* w;
    std::memcpy(&w, static_cast<const uint8_t*>(table) + 8 * static_cast<size_t>(word), sizeof w);
    return w;
}
template <typename Fn>
inline Fn uniOp(const void* table, int op) {
    return reinterpret_cast<Fn>(uniWord(table, op));
}
inline uint32_t uniField32(const void* table, size_t offset) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(table) + offset, sizeof v);
    return v;
}
inline bool uniAvailable(const void* table) { return table && uniField32(table, UNI_AVAILABLE_OFFSET) != 0; }
inline uint32_t uniEncoding(const void* table) { return uniField32(table, UNI_ENCODING_OFFSET); }
inline bool uniWide(const void* table) { return uniField32(table, UNI_WIDE_OFFSET) != 0; }
inline uint32_t uniUnitBytes(const void* table) { return uniWide(table) ? 2u : 1u; }

// Typed calls.
inline uint32_t uniMakeString(const void* t, const uint8_t* bytes, int64_t length, UniString* out) {
    return uniOp<UniMakeStringFn>(t, UNI_OP_MAKE_STRING)(t, bytes, length, out);
}
inline void uniReleaseString(const void* t, UniString* s) { uniOp<UniReleaseStringFn>(t, UNI_OP_RELEASE_STRING)(t, s); }
inline int64_t uniCompare(const void* t, const UniString* a, const UniString* b, int64_t count, uint32_t options) {
    return uniOp<UniCompareFn>(t, UNI_OP_COMPARE)(t, a, b, count, options);
}
inline int64_t uniSearch(const void* t, const UniString* list, uint32_t code) {
    return uniOp<UniSearchFn>(t, UNI_OP_SEARCH)(t, list, code);
}
inline uint32_t uniToUpper(const void* t, uint32_t code) { return uniOp<UniCaseMapFn>(t, UNI_OP_TO_UPPER)(t, code); }
inline uint32_t uniToLower(const void* t, uint32_t code) { return uniOp<UniCaseMapFn>(t, UNI_OP_TO_LOWER)(t, code); }
inline void uniIterBegin(const void* t, const UniString* s, UniIter* it, bool fromEnd) {
    uniOp<UniIterBeginFn>(t, UNI_OP_ITER_BEGIN)(t, s, it, fromEnd ? 1 : 0);
}
inline bool uniIterNext(const void* t, UniIter* it) { return uniOp<UniIterStepFn>(t, UNI_OP_ITER_NEXT)(t, it) != 0; }
inline bool uniIterPrev(const void* t, UniIter* it) { return uniOp<UniIterStepFn>(t, UNI_OP_ITER_PREV)(t, it) != 0; }
inline void uniOutBegin(const void* t, UniOut* out, uint8_t* data, int64_t capacity) {
    uniOp<UniOutBeginFn>(t, UNI_OP_OUT_BEGIN)(t, out, data, capacity);
}
inline int64_t uniOutPut(const void* t, UniOut* out, uint32_t code) { return uniOp<UniOutPutFn>(t, UNI_OP_OUT_PUT)(t, out, code); }
inline int64_t uniOutFinish(const void* t, UniOut* out) { return uniOp<UniOutFinishFn>(t, UNI_OP_OUT_FINISH)(t, out); }
inline uint32_t uniCount(const void* t, const uint8_t* bytes, int64_t length, int64_t* count) {
    return uniOp<UniCountFn>(t, UNI_OP_COUNT)(t, bytes, length, count);
}
inline int64_t uniStringCount(const void* t, const UniString* s) {
    return uniOp<UniStringCountFn>(t, UNI_OP_STRING_COUNT)(t, s);
}
inline int64_t uniCopy(const void* t, const UniString* s, int64_t unitStart, int64_t units, void* destination,
                       int64_t capacity) {
    return uniOp<UniCopyFn>(t, UNI_OP_COPY)(t, s, unitStart, units, destination, capacity);
}
inline int64_t uniTrim(const void* t, const UniString* s) { return uniOp<UniTrimFn>(t, UNI_OP_TRIM)(t, s); }
inline bool uniClassTest(const void* t, uint32_t code, const UniClass& c) {
    return uniOp<UniClassFn>(t, c.op)(t, code, c.selector, c.classCode) != 0;
}
inline int32_t uniCaseTest(const void* t, uint32_t code, int32_t which) {
    return uniOp<UniClassFn>(t, UNI_OP_CASE_TEST)(t, code, which, 0);
}
inline int32_t uniCheck(const void* t, const uint8_t* bytes, int64_t length) {
    return uniOp<UniCheckFn>(t, UNI_OP_CHECK)(t, bytes, length);
}
inline int64_t uniTrimBytes(const void* t, const uint8_t* bytes, int64_t length) {
    return uniOp<UniTrimBytesFn>(t, UNI_OP_TRIM_BYTES)(t, bytes, length);
}
inline int64_t uniFind(const void* t, const UniString* haystack, const UniString* needle) {
    return uniOp<UniFindFn>(t, UNI_OP_FIND)(t, haystack, needle);
}

}  // namespace host
}  // namespace qpr
