// Case mapping in the reference host: one character code at a time (ICU's simple case mapping
// when the host is built with ICU, the ASCII and Latin-1 letters otherwise), and the in-place
// conversion of a string in a session encoding behind the kernel's upper- and lower-casing
// services (group 0 slots 331 and 330).
#pragma once

#include <cstdint>

#include "hxhost/hxhost.h"

namespace hx {

uint32_t upperCode(uint32_t code);
uint32_t lowerCode(uint32_t code);

enum class CaseDirection : uint8_t { Upper, Lower };

// Converts data[0..n) in place. A single-byte session (no record, or Latin-1) maps every byte
// through `table` (the host's 256-byte upper- or lower-case table). A multi-byte session maps
// character by character through the Unicode case mapping, but only where the new character takes
// exactly as many bytes as the old one, since the text keeps its length: a character whose
// partner is longer or shorter in the encoding (or missing from it), a byte that forms no
// character, and the shift bytes of shift-code text stay as they are.
void convertCaseInPlace(Encoding e, const uint8_t table[256], uint8_t* data, int64_t n, CaseDirection direction);

}  // namespace hx
