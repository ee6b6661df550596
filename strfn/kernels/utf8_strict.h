// UTF-8 as the host's decoder reads it: a character is a well-formed sequence (shortest form, no
// surrogate, at most U+10FFFF, every continuation byte present within the value); any other byte
// is a character of its own, and the bytes after it are read on their own. Under this rule two
// strings hold the same characters exactly when they hold the same bytes, and a well-formed
// excerpt found by bytes always starts and ends on character boundaries of the text (it starts
// with no continuation byte, and a well-formed sequence never reaches past one). The module's
// fast paths use it to answer what the host would answer by decoding.
#pragma once

#include <cstdint>

namespace qpr {
namespace mb {

// Bytes of the well-formed sequence at data[pos] (pos < length), 1 to 4; 0 when none starts there
// (the host then takes the byte alone). *code receives the character's code when non-null.
int utf8WellFormedAt(const uint8_t* data, int64_t length, int64_t pos, uint32_t* code);

// Whether data[0..length) is well-formed throughout.
bool utf8IsWellFormed(const uint8_t* data, int64_t length);

// The host's character count of data[0..length): its well-formed sequences and its other bytes.
int64_t utf8HostCharCount(const uint8_t* data, int64_t length);

}  // namespace mb
}  // namespace qpr
