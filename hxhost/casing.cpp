// Case mapping of characters and of strings in a session encoding.
#include "hxhost/casing.h"

#include <cstring>
#include <string>

#include "hxhost/encoding.h"

#if HXHOST_HAVE_ICU
#include <unicode/uchar.h>
#endif

namespace hx {

#if HXHOST_HAVE_ICU
uint32_t upperCode(uint32_t code) {
    return code <= 0x10FFFF ? static_cast<uint32_t>(u_toupper(static_cast<UChar32>(code))) : code;
}
uint32_t lowerCode(uint32_t code) {
    return code <= 0x10FFFF ? static_cast<uint32_t>(u_tolower(static_cast<UChar32>(code))) : code;
}
#else
namespace {
bool latinUpper(uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7); }
bool latinLower(uint32_t c) { return (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7); }
}  // namespace
uint32_t upperCode(uint32_t code) { return latinLower(code) ? code - 0x20 : code; }
uint32_t lowerCode(uint32_t code) { return latinUpper(code) ? code + 0x20 : code; }
#endif

void convertCaseInPlace(Encoding e, const uint8_t table[256], uint8_t* data, int64_t n, CaseDirection direction) {
    if (data == nullptr || n <= 0) return;
    if (e == Encoding::None || e == Encoding::Latin1) {
        for (int64_t i = 0; i < n; ++i) data[i] = table[data[i]];
        return;
    }
    const size_t length = static_cast<size_t>(n);
    CharDecoder decoder(e);
    std::string bytes;
    for (size_t i = 0; i < length;) {
        const bool wide = decoder.shifted();
        const CharStep step = decoder.next(data, length, i);
        if (!step.shift && step.code < UNDECODABLE_BASE) {
            const uint32_t mapped = direction == CaseDirection::Upper ? upperCode(step.code) : lowerCode(step.code);
            // Encoded in the state the character stands in, so no shift byte is added when the
            // new character is as wide as the old one.
            bool shifted = wide;
            bytes.clear();
            if (mapped != step.code && encodeChar(e, mapped, &shifted, &bytes) && bytes.size() == step.length) {
                std::memcpy(data + i, bytes.data(), step.length);
            }
        }
        i += step.length;
    }
}

}  // namespace hx
