// The host's character cursors as the multi-byte functions open them: over an argument value,
// over any bytes, and the one-character cursor; and the whole-character length of a text, which
// the host answers through a cursor.
#pragma once

#include <cstdint>

#include "abi/callframe.h"
#include "abi/host_chars.h"

namespace qpr {
namespace mb {

// A cursor over a value: limit = declaredLength (or length when that is −1), length, data, start;
// positioned at `start` with the host's set-position service.
void openCursor(host::CharCursor* cursor, const CharValue* value, uint32_t start);
void openCursorOver(host::CharCursor* cursor, uint8_t* data, uint32_t length, uint32_t limit, uint32_t start);

// A cursor that holds one character taken from another string (limit 6, its own buffer).
struct OneCharCursor {
    host::CharCursor cursor;
    uint8_t buffer[host::CHAR_MAX_BYTES + 2];
    void open();
};

// The longest prefix of text, at most maxBytes bytes, that ends on a character boundary of the
// session encoding (host whole-character length service, over a cursor on the whole text so a
// character that crosses maxBytes is seen whole and left out).
int64_t wholeCharacterLength(const uint8_t* text, int64_t length, int64_t maxBytes);

}  // namespace mb
}  // namespace qpr
