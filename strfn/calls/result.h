// The result of a slot function. A character result: growing the buffer, the room it has, and
// the ways a result is put into it (a copy cut at the room, one blank, whole characters only).
// A numeric result is one double the function writes through its `double* out`; a search
// answers a position.
//
// Every character function calls reserveResult before it writes, then writes at most
// resultRoom(result) bytes at result->data and sets result->length.
#pragma once

#include <cstdint>

#include "abi/callframe.h"

namespace qpr {

// Makes room for `needed` bytes, growing a pooled buffer in 1024-byte steps up to maxLength; a
// fixed area (no pool) gets capacity = maxLength whatever is needed. STATUS_RESULT_NO_ROOM when
// the pool refuses (the buffer keeps the block and capacity it had).
uint32_t reserveResult(ResultBuffer* result, int64_t needed);

// Bytes the function may write at data: the capacity, never more than maxLength, never below 0.
inline int64_t resultRoom(const ResultBuffer* result) {
    const int64_t room = result->capacity < result->maxLength ? result->capacity : result->maxLength;
    return room > 0 ? room : 0;
}

// reserveResult(needed), then in *length the bytes a result of up to `needed` bytes gets:
// min(needed, room). On a refused growth *length is 0 and the status is returned.
uint32_t reserveUpTo(ResultBuffer* result, int64_t needed, int64_t* length);

// Copies min(n, room) bytes of data to the result and sets its length to that (no reserve).
int64_t copyIntoResult(ResultBuffer* result, const uint8_t* data, int64_t n);

// reserveResult(n), then copyIntoResult. On a refused reserve the result is left as it was.
uint32_t copyToResult(ResultBuffer* result, const uint8_t* data, int64_t n);

// reserveResult(1), then one blank with length 1 when there is room for it, else length 0.
uint32_t oneBlankResult(ResultBuffer* result);

// The whole-character cut, for a text longer than the result's room: the first `room` bytes are
// copied, and the stepping rule of the session's encoding (the rule the host's whole-length
// service follows; that service itself with the fast paths off) finds where the last whole
// character within them ends. BlankRest overwrites the bytes after it with blanks and keeps length = room; Shorten ends
// the result there. A text that fits is copied whole. Call after reserveResult.
//
// In a shift-code session a cut inside a shift-out run would leave the run open (and the blanks
// after it would read as double-byte text), so the run is closed: a shift-in follows the last
// whole character when the room has a byte for it; otherwise that character gives way to the
// shift-in (or, when it was the run's only one, the run's shift-out goes too).
enum class CutEnd : uint8_t { BlankRest, Shorten };
void copyCutAtWholeCharacter(ResultBuffer* result, const uint8_t* text, int64_t length, CutEnd end);

// The same cut for a result whose first `room` bytes are already written (a text the function
// assembled there and that went on past the room): the host looks at those bytes alone, and a
// character they hold only in part is not whole.
void cutResultAtWholeCharacter(ResultBuffer* result, CutEnd end);

// ---- numeric results --------------------------------------------------------------------------

// A 0-based offset (negative: nowhere) as the 1-based position a search answers (0: nowhere).
inline double positionOf(int64_t offset) { return offset < 0 ? 0 : static_cast<double>(offset + 1); }

}  // namespace qpr
