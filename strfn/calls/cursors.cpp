// Opening host character cursors.
#include "strfn/calls/cursors.h"

#include <cstring>

#include "strfn/calls/args.h"

namespace qpr {
namespace mb {

void openCursorOver(host::CharCursor* cursor, uint8_t* data, uint32_t length, uint32_t limit, uint32_t start) {
    // Clears every field the lines below leave alone, so the host's set-position service sees
    // zeros there.
    std::memset(cursor, 0, sizeof *cursor);
    cursor->limit = limit;
    cursor->length = length;
    cursor->data = data;
    cursor->start = start;
    // Runs last, once limit, length, data and start are in place, so the host positions over the
    // finished record.
    host::cursorSet(cursor, start);
}

void openCursor(host::CharCursor* cursor, const CharValue* value, uint32_t start) {
    const int64_t length = valueLength(value);
    // A length whose low 32 bits read negative opens an empty cursor.
    const uint32_t len = length > 0 ? static_cast<uint32_t>(length) : 0;
    uint32_t limit = len;
    // Only a non-negative declared length replaces the limit: length 5 with declaredLength 8 gives
    // limit 8, and −1 keeps 5.
    if (value != nullptr && value->declaredLength != -1 && value->declaredLength >= 0) {
        limit = static_cast<uint32_t>(value->declaredLength);
    }
    openCursorOver(cursor, value != nullptr ? value->data : nullptr, len, limit, start);
}

void OneCharCursor::open() {
    std::memset(buffer, 0, sizeof buffer);
    std::memset(&cursor, 0, sizeof cursor);
    // No set-position call here: the cursor starts empty over its own buffer.
    cursor.limit = host::CHAR_MAX_BYTES;
    cursor.length = 0;
    cursor.data = buffer;
}

int64_t wholeCharacterLength(const uint8_t* text, int64_t length, int64_t maxBytes) {
    if (text == nullptr || length <= 0 || maxBytes <= 0) return 0;
    if (maxBytes > length) maxBytes = length;
    host::CharCursor cursor;
    // The service only reads the cursor's text; the cast is the cursor record's, not a write.
    const uint32_t n = static_cast<uint32_t>(length);
    openCursorOver(&cursor, const_cast<uint8_t*>(text), n, n, 0);
    const int64_t whole = host::wholeLength(&cursor, maxBytes);
    // A negative answer from the host reads as no whole characters, and any other answer is held
    // to maxBytes.
    if (whole < 0) return 0;
    return whole < maxBytes ? whole : maxBytes;
}

}  // namespace mb
}  // namespace qpr
