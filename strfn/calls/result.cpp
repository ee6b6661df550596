// Result-buffer growth and the shared ways of filling a result.
#include "strfn/calls/result.h"

#include <cstring>

#include "abi/host.h"
#include "strfn/kernels/bytes.h"
#include "strfn/calls/cursors.h"
#include "strfn/calls/fast_paths.h"
#include "strfn/kernels/encoding.h"

namespace qpr {
namespace {

constexpr int64_t RESULT_GROWTH_STEP = 1024;

// `want` rounded up to the growth step, kept within maxLength (and clear of int64 overflow).
int64_t grownCapacity(int64_t want, int64_t maxLength) {
    const int64_t remainder = want % RESULT_GROWTH_STEP;
    if (remainder == 0) return want;
    const int64_t padding = RESULT_GROWTH_STEP - remainder;
    if (want > maxLength - padding) return maxLength;
    return want + padding;
}

}  // namespace

uint32_t reserveResult(ResultBuffer* result, int64_t needed) {
    if (result->pool == nullptr) {
        // A fixed area: all of it is available, whatever the caller needs.
        result->capacity = result->maxLength;
        return STATUS_OK;
    }
    const int64_t want = needed < result->maxLength ? needed : result->maxLength;
    if (want <= result->capacity) return STATUS_OK;

    const int64_t capacity = grownCapacity(want, result->maxLength);
    void* grown = host::reallocate(static_cast<host::MemoryPool*>(result->pool), result->data,
                                   static_cast<uint64_t>(capacity), host::HX_REALLOC_RESULT);
    // A refused reallocation leaves the old block with the host: keep pointing at it, and keep
    // the capacity it really has, so the caller's buffer stays consistent.
    if (grown == nullptr) return STATUS_RESULT_NO_ROOM;
    result->data = static_cast<uint8_t*>(grown);
    result->capacity = capacity;
    return STATUS_OK;
}

uint32_t reserveUpTo(ResultBuffer* result, int64_t needed, int64_t* length) {
    *length = 0;
    const uint32_t status = reserveResult(result, needed);
    if (status != STATUS_OK) return status;
    const int64_t room = resultRoom(result);
    *length = needed < room ? (needed > 0 ? needed : 0) : room;
    return STATUS_OK;
}

int64_t copyIntoResult(ResultBuffer* result, const uint8_t* data, int64_t n) {
    int64_t copied = resultRoom(result);
    if (data == nullptr || n < 0) n = 0;
    if (copied > n) copied = n;
    // A growable result with no room has no data area at all.
    if (copied > 0) std::memmove(result->data, data, static_cast<size_t>(copied));
    result->length = copied;
    return copied;
}

uint32_t copyToResult(ResultBuffer* result, const uint8_t* data, int64_t n) {
    const uint32_t status = reserveResult(result, n);
    if (status != STATUS_OK) return status;
    copyIntoResult(result, data, n);
    return STATUS_OK;
}

uint32_t oneBlankResult(ResultBuffer* result) {
    const uint32_t status = reserveResult(result, 1);
    if (status != STATUS_OK) return status;
    result->length = 0;
    if (resultRoom(result) >= 1) {
        result->data[0] = BLANK;
        result->length = 1;
    }
    return STATUS_OK;
}

namespace {

// Where the last whole character within text[0, maxBytes) ends. In a multi-byte session the
// stepping rule answers it here, as the host's service would; a single-byte session (whose host
// encoding may still be a multi-byte one with the flag clear) asks the host.
int64_t wholeLengthWithin(const uint8_t* text, int64_t length, int64_t maxBytes) {
    const mb::SessionEncoding enc = mb::sessionEncoding();
    if (fastPathsEnabled() && enc.multiByte()) {
        return mb::wholeLengthByRule(enc, text, maxBytes < length ? maxBytes : length);
    }
    return mb::wholeCharacterLength(text, length, maxBytes);
}

// The end of a cut at `whole` bytes, with a shift-out run left open there closed within the room.
int64_t closeOpenShiftRun(uint8_t* data, int64_t whole, int64_t room) {
    const int64_t open = mb::openShiftOutAt(data, whole);
    if (open < 0) return whole;
    if (open == whole - 1) return open;  // a shift-out with nothing after it
    if (whole < room) {
        data[whole] = mb::SHIFT_IN;
        return whole + 1;
    }
    // Every character of a run is two bytes: the last one makes way for the shift-in.
    const int64_t last = whole - 2;
    if (last <= open + 1) return open;
    data[last] = mb::SHIFT_IN;
    return last + 1;
}

// Ends a result that holds `room` bytes at its last whole character (`whole` bytes).
void finishCut(ResultBuffer* result, int64_t whole, int64_t room, CutEnd end) {
    if (mb::sessionEncoding().kind == mb::EncodingKind::ShiftCode) {
        whole = closeOpenShiftRun(result->data, whole, room);
    }
    if (end == CutEnd::Shorten) {
        result->length = whole;
        return;
    }
    fillBlanks(result->data + whole, room - whole);
    result->length = room;
}

}  // namespace

void copyCutAtWholeCharacter(ResultBuffer* result, const uint8_t* text, int64_t length, CutEnd end) {
    const int64_t room = resultRoom(result);
    if (length <= room) {
        copyIntoResult(result, text, length);
        return;
    }
    copyIntoResult(result, text, room);
    finishCut(result, wholeLengthWithin(text, length, room), room, end);
}

void cutResultAtWholeCharacter(ResultBuffer* result, CutEnd end) {
    const int64_t room = resultRoom(result);
    if (room <= 0) {
        result->length = 0;
        return;
    }
    finishCut(result, wholeLengthWithin(result->data, room, room), room, end);
}

}  // namespace qpr
