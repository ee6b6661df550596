// The module's view of the host's character services (group 4).
//
// The host decodes and encodes the session's encoding, walks strings character by character
// through cursors, and answers questions about the session's characters. Slots 19 (session
// character information) and 83 (the blank character's code) are the host's fixed numbers; the
// other slot numbers and every signature below are the contract between this module and the
// reference host, which includes this header.
//
// Character codes. Decoding yields one 32-bit code per character. The reference host gives
// Unicode code points; a byte that does not form a valid character yields
// CHAR_UNDECODABLE_BASE + that byte, and encoding such a code gives the byte back, so a decode
// followed by an encode keeps every byte.
//
// Cursors. A cursor is a record the module fills (limit, length, data, start; everything else 0)
// and the host positions with the set-position service before any other use. After that the
// host keeps its own walking state in the record's host-owned fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/host.h"

namespace qpr {
namespace host {

constexpr uint32_t CHAR_UNDECODABLE_BASE = 0x0DC00000u;

// ---- slots of group 4 -------------------------------------------------------------------------

constexpr int HX_SLOT_DECODE = 1;            // whole string → codes
constexpr int HX_SLOT_DECODE_RANGE = 2;      // byte range → codes, with options
constexpr int HX_SLOT_ENCODE = 3;            // codes → bytes
constexpr int HX_SLOT_CURSOR_SET = 10;       // position a cursor at a character index
constexpr int HX_SLOT_CURSOR_NEXT = 11;      // next character of a cursor
constexpr int HX_SLOT_CURSOR_PUT = 12;       // one character into a one-character cursor
constexpr int HX_SLOT_CURSOR_INDEX = 13;     // character index of a cursor
constexpr int HX_SLOT_CURSOR_FIND = 14;      // find one cursor's text in another's
constexpr int HX_SLOT_CURSOR_COMPARE = 15;   // compare two cursors character by character
constexpr int HX_SLOT_CURSOR_COPY = 16;      // copy characters between cursors
constexpr int HX_SLOT_CURSOR_APPEND = 17;    // append one cursor's text to another
constexpr int HX_SLOT_CURSOR_REPLACE = 18;   // replace characters of a cursor
constexpr int HX_SLOT_CHAR_INFO = 19;        // session character information (fixed)
constexpr int HX_SLOT_WHOLE_LENGTH = 20;     // longest whole-character prefix within a bound
constexpr int HX_SLOT_CHAR_COUNT = 21;       // characters of a byte string
constexpr int HX_SLOT_RUN_LENGTH = 22;       // next run of single- or double-byte characters
constexpr int HX_SLOT_BLANK_CODE = 83;       // the session's blank character (fixed)

// Decode-range options.
constexpr uint32_t HX_DECODE_REVERSED = 0x01;        // the codes come last character first
constexpr uint32_t HX_DECODE_NO_TRAILING = 0x30;     // trailing blanks are left out

// Run-length kinds.
constexpr int32_t HX_RUN_SINGLE = 0;
constexpr int32_t HX_RUN_DOUBLE = 1;

// Character-information kind the module asks for.
constexpr int32_t HX_CHAR_INFO_SESSION = 17;

// ---- records ----------------------------------------------------------------------------------

// A cursor over a string in the session encoding (40 bytes).
struct CharCursor {
    uint32_t limit;       // +0  bytes the data area may hold (what writes stay within)
    uint32_t length;      // +4  bytes in use
    uint8_t* data;        // +8  the bytes
    uint32_t start;       // +16 character index where the walk starts
    uint16_t shiftState;  // +20 host-owned: shift-out state at the current place
    uint16_t options;     // +22 the module's: CURSOR_BYTE_COUNTS or 0
    uint32_t counter;     // +24 host-owned: byte offset of the current place
    uint32_t pad2;        // +28
    uint64_t spare;       // +32 host-owned: characters passed since the start of the data
};
static_assert(offsetof(CharCursor, limit) == 0, "CharCursor layout");
static_assert(offsetof(CharCursor, length) == 4, "CharCursor layout");
static_assert(offsetof(CharCursor, data) == 8, "CharCursor layout");
static_assert(offsetof(CharCursor, start) == 16, "CharCursor layout");
static_assert(offsetof(CharCursor, shiftState) == 20, "CharCursor layout");
static_assert(offsetof(CharCursor, counter) == 24, "CharCursor layout");
static_assert(offsetof(CharCursor, spare) == 32, "CharCursor layout");
static_assert(sizeof(CharCursor) == 40, "CharCursor layout");

// Cursor option: the set-position index and the copy count are byte counts. The cursor is placed
// at the first character that starts at or after byte `index` (so never inside a character or a
// shift-out run's bytes), and a copy takes the whole characters that end within `count` bytes of
// that byte. The module sets `start` to the same byte index before positioning.
constexpr uint16_t CURSOR_BYTE_COUNTS = 1;

// The longest character of any session encoding, and so the one-character cursor's buffer.
constexpr uint32_t CHAR_MAX_BYTES = 6;

// Session character information (slot 19, kind 17), 32 bytes.
struct CharInfo {
    uint32_t kind;           // +0  the kind asked for (17)
    uint32_t encodingId;     // +4  as the NLS record (20 = UTF-8)
    uint8_t multiByte;       // +8  non-zero: characters may take more than one byte
    uint8_t maxCharBytes;    // +9  longest character in bytes (without shift bytes)
    uint8_t shiftEncoding;   // +10 non-zero: shift-out / shift-in encoding
    uint8_t blankLength;     // +11 bytes of the session's wide blank (0: none)
    uint32_t blankCode;      // +12 code of the session's wide blank (0x20 when there is none)
    uint8_t blankBytes[4];   // +16 its bytes (inside a shift for shift encodings)
    uint8_t reserved[12];    // +20
};
static_assert(offsetof(CharInfo, encodingId) == 4, "CharInfo layout");
static_assert(offsetof(CharInfo, multiByte) == 8, "CharInfo layout");
static_assert(offsetof(CharInfo, maxCharBytes) == 9, "CharInfo layout");
static_assert(offsetof(CharInfo, shiftEncoding) == 10, "CharInfo layout");
static_assert(offsetof(CharInfo, blankLength) == 11, "CharInfo layout");
static_assert(offsetof(CharInfo, blankCode) == 12, "CharInfo layout");
static_assert(offsetof(CharInfo, blankBytes) == 16, "CharInfo layout");
static_assert(sizeof(CharInfo) == 32, "CharInfo layout");

// ---- signatures -------------------------------------------------------------------------------
//
// decode (data, length, codes, capacity, 0) → number of codes written (at most capacity).
// decodeRange (data, start, count, codes, capacity, options) → number of codes. Options 0 decode
//   bytes [start, start + count); HX_DECODE_REVERSED decodes the count bytes that end with byte
//   `start` (start is the range's last byte) and delivers the codes last character first;
//   HX_DECODE_NO_TRAILING leaves out trailing blanks: 0x20 and the session's wide blank; in
//   UTF-8 the White_Space characters (0x09..0x0D, 0x20 and the multi-byte white space), the
//   blanks right alignment moves to the front.
// encode (codes, count, out, capacity) → bytes written; never more than capacity, never part of
//   a character (nor, in a shift encoding, a shift-out without the shift-in that closes it).
// cursorSet (cursor, index) → 0, or non-zero when the index lies beyond the text. Index −1 puts
//   the cursor before its first character, like 0.
// cursorNext (cursor) → the code of the character at the current place, advancing past it;
//   −1 when none remains.
// cursorPut (code, cursor) → bytes: the cursor's text becomes that one character.
// cursorIndex (cursor, −1) → characters passed since the start of the data (after cursorNext,
//   the 1-based index of the character it returned).
// cursorFind (cursor, limit, needle) → 0-based character index, from the cursor's current place,
//   of the first occurrence of the needle's whole text; negative when absent. limit −1 searches
//   to the end; a positive limit looks at that many starting characters.
// cursorCompare (a, b, count) → 0 when equal, else ± the 1-based character position (counted from
//   the cursors' current places) of the first difference, negative when a sorts lower. The
//   shorter text counts as padded with blanks; characters compare by their bytes. count > 0
//   compares at most that many characters; 0 or −1 compare everything.
// cursorCopy (source, count, destination) → bytes written: count characters (count ≤ 0: all that
//   remain) from the source's current place appended to the destination (at its length), whole
//   characters only, never past its limit. The destination's length grows by the bytes written.
// cursorAppend (destination, piece) → 0 when the piece's whole text was appended, > 0 (the bytes
//   that did not fit) when the destination ran out of room; what fits is appended.
// cursorReplace (cursor, count, replacement) → 0, or > 0 when the result would pass the limit
//   (the cursor is then unchanged): count characters at the cursor's place become the
//   replacement's text.
// charInfo (kind, record) → 0, or non-zero for a kind the host does not know.
// wholeLength (cursor, maxBytes) → the longest prefix of the cursor's text of at most maxBytes
//   bytes that ends on a character boundary, characters delimited as the module steps them (the
//   UTF-8 sequence rule, lead bytes, shift state) whatever their bytes decode to. Reads no byte
//   at or past min(length, maxBytes); a character cut off there is not whole. In a shift
//   encoding a shift-in right after the last whole character is part of the prefix.
// charCount (data, length) → characters (a character cut off at the end counts).
// runLength (info, data, length, kind) → bytes of the run of single-byte (HX_RUN_SINGLE) or
//   double-byte (HX_RUN_DOUBLE) characters at the start of data; negative (minus the bytes) when
//   the run reaches the end of the data. Characters are delimited as for wholeLength; in UTF-8
//   the double-byte runs are those of characters of more than one byte. In a shift encoding a
//   double-byte run begins with its shift-out and a single-byte run with the shift-in before it,
//   so half a double-byte run's bytes, rounded down, is its number of characters.
// blankCode () → the code of the session's wide blank (0x20 when it has none).

using DecodeFn = int64_t (*)(const uint8_t* data, int64_t length, uint32_t* codes, int64_t capacity,
                             int64_t zero);
using DecodeRangeFn = int64_t (*)(const uint8_t* data, int64_t start, int64_t count, uint32_t* codes,
                                  int64_t capacity, uint32_t options);
using EncodeFn = int64_t (*)(const uint32_t* codes, int64_t count, uint8_t* out, int64_t capacity);
using CursorSetFn = uint32_t (*)(CharCursor* cursor, int64_t index);
using CursorNextFn = int64_t (*)(CharCursor* cursor);
using CursorPutFn = int64_t (*)(uint32_t code, CharCursor* cursor);
using CursorIndexFn = int64_t (*)(CharCursor* cursor, int64_t which);
using CursorFindFn = int64_t (*)(CharCursor* cursor, int64_t limit, CharCursor* needle);
using CursorCompareFn = int64_t (*)(CharCursor* a, CharCursor* b, int64_t count);
using CursorCopyFn = int64_t (*)(CharCursor* source, int64_t count, CharCursor* destination);
using CursorAppendFn = int64_t (*)(CharCursor* destination, CharCursor* piece);
using CursorReplaceFn = int64_t (*)(CharCursor* cursor, int64_t count, CharCursor* replacement);
using CharInfoFn = uint32_t (*)(int32_t kind, CharInfo* record);
using WholeLengthFn = int64_t (*)(CharCursor* cursor, int64_t maxBytes);
using CharCountFn = int64_t (*)(const uint8_t* data, int64_t length);
using RunLengthFn = int64_t (*)(const CharInfo* info, const uint8_t* data, int64_t length, int32_t kind);
using BlankCodeFn = uint32_t (*)();

// ---- typed wrappers (each marks group 4 used) -------------------------------------------------

inline int64_t decode(const uint8_t* data, int64_t length, uint32_t* codes, int64_t capacity) {
    return service<DecodeFn>(HX_GROUP_CHARS, HX_SLOT_DECODE)(data, length, codes, capacity, 0);
}
inline int64_t decodeRange(const uint8_t* data, int64_t start, int64_t count, uint32_t* codes,
                           int64_t capacity, uint32_t options) {
    return service<DecodeRangeFn>(HX_GROUP_CHARS, HX_SLOT_DECODE_RANGE)(data, start, count, codes,
                                                                        capacity, options);
}
inline int64_t encode(const uint32_t* codes, int64_t count, uint8_t* out, int64_t capacity) {
    return service<EncodeFn>(HX_GROUP_CHARS, HX_SLOT_ENCODE)(codes, count, out, capacity);
}
inline uint32_t cursorSet(CharCursor* cursor, int64_t index) {
    return service<CursorSetFn>(HX_GROUP_CHARS, HX_SLOT_CURSOR_SET)(cursor, index);
}
inline int64_t cursorNext(CharCursor* cursor) {
    return service<CursorNextFn>(HX_GROUP_CHARS, HX_SLOT_CURSOR_NEXT)(cursor);
}
inline int64_t cursorPut(uint32_t code, CharCursor* cursor) {
    return service<CursorPutFn>(HX_GROUP_CHARS, HX_SLOT_CURSOR_PUT)(code, cursor);
}
inline int64_t cursorIndex(CharCursor* cursor) {
    return service<CursorIndexFn>(HX_GROUP_CHARS, HX_SLOT_CURSOR_INDEX)(cursor, -1);
}
inline int64_t cursorFind(CharCursor* cursor, int64_t limit, CharCursor* needle) {
    return service<CursorFindFn>(HX_GROUP_CHARS, HX_SLOT_CURSOR_FIND)(cursor, limit, needle);
}
inline int64_t cursorCompare(CharCursor* a, CharCursor* b, int64_t count) {
    return service<CursorCompareFn>(HX_GROUP_CHARS, HX_SLOT_CURSOR_COMPARE)(a, b, count);
}
inline int64_t cursorCopy(CharCursor* source, int64_t count, CharCursor* destination) {
    return service<CursorCopyFn>(HX_GROUP_CHARS, HX_SLOT_CURSOR_COPY)(source, count, destination);
}
inline int64_t cursorAppend(CharCursor* destination, CharCursor* piece) {
    return service<CursorAppendFn>(HX_GROUP_CHARS, HX_SLOT_CURSOR_APPEND)(destination, piece);
}
inline int64_t cursorReplace(CharCursor* cursor, int64_t count, CharCursor* replacement) {
    return service<CursorReplaceFn>(HX_GROUP_CHARS, HX_SLOT_CURSOR_REPLACE)(cursor, count, replacement);
}
inline uint32_t charInfo(int32_t kind, CharInfo* record) {
    return service<CharInfoFn>(HX_GROUP_CHARS, HX_SLOT_CHAR_INFO)(kind, record);
}
inline int64_t wholeLength(CharCursor* cursor, int64_t maxBytes) {
    return service<WholeLengthFn>(HX_GROUP_CHARS, HX_SLOT_WHOLE_LENGTH)(cursor, maxBytes);
}
inline int64_t charCount(const uint8_t* data, int64_t length) {
    return service<CharCountFn>(HX_GROUP_CHARS, HX_SLOT_CHAR_COUNT)(data, length);
}
inline int64_t runLength(const CharInfo* info, const uint8_t* data, int64_t length, int32_t kind) {
    return service<RunLengthFn>(HX_GROUP_CHARS, HX_SLOT_RUN_LENGTH)(info, data, length, kind);
}
inline uint32_t blankCode() { return service<BlankCodeFn>(HX_GROUP_CHARS, HX_SLOT_BLANK_CODE)(); }

}  // namespace host
}  // namespace qpr
