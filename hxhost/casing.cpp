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

namespace {

uint32_t mapCode(uint32_t code, CaseDirection direction) {
    return direction == CaseDirection::Upper ? upperCode(code) : lowerCode(code);
}

// ASCII letters map to ASCII letters under every case mapping this host uses.
uint8_t mapAscii(uint8_t b, CaseDirection direction) {
    if (direction == CaseDirection::Upper) return b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 0x20) : b;
    return b >= 'A' && b <= 'Z' ? static_cast<uint8_t>(b + 0x20) : b;
}

// A run of ASCII bytes from data[i] (mapped in place); returns where it ends. Outside a shift-out
// run every byte below 0x80 is one character of its own in each multi-byte encoding.
size_t mapAsciiRun(uint8_t* data, size_t i, size_t n, CaseDirection direction) {
    for (; i < n && data[i] < 0x80; ++i) data[i] = mapAscii(data[i], direction);
    return i;
}

// UTF-8: a multi-byte character is replaced by its partner's bytes when they are as many.
void convertUtf8(uint8_t* data, size_t n, CaseDirection direction) {
    for (size_t i = 0; i < n;) {
        i = mapAsciiRun(data, i, n, direction);
        if (i >= n) break;
        uint32_t code;
        size_t used;
        if (!decodeUtf8(data, n, i, &code, &used)) {
            ++i;
            continue;
        }
        const uint32_t mapped = mapCode(code, direction);
        if (mapped != code && mapped >= 0x80) {
            std::string bytes;
            appendUtf8(mapped, &bytes);
            if (bytes.size() == used) std::memcpy(data + i, bytes.data(), used);
        }
        i += used;
    }
}

// The other multi-byte encodings: characters through the decoder, ASCII runs outside a shift-out
// run mapped as bytes.
void convertDecoded(Encoding e, uint8_t* data, size_t n, CaseDirection direction) {
    CharDecoder decoder(e);
    std::string bytes;
    for (size_t i = 0; i < n;) {
        const bool wide = decoder.shifted();
        if (!wide && data[i] < 0x80 && data[i] != SHIFT_OUT && data[i] != SHIFT_IN) {
            data[i] = mapAscii(data[i], direction);
            ++i;
            continue;
        }
        const CharStep step = decoder.next(data, n, i);
        if (!step.shift && step.code < UNDECODABLE_BASE) {
            const uint32_t mapped = mapCode(step.code, direction);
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

}  // namespace

void convertCaseInPlace(Encoding e, const uint8_t table[256], uint8_t* data, int64_t n, CaseDirection direction) {
    if (data == nullptr || n <= 0) return;
    if (e == Encoding::None || e == Encoding::Latin1) {
        for (int64_t i = 0; i < n; ++i) data[i] = table[data[i]];
        return;
    }
    const size_t length = static_cast<size_t>(n);
    if (e == Encoding::Utf8) {
        convertUtf8(data, length, direction);
    } else {
        convertDecoded(e, data, length, direction);
    }
}

}  // namespace hx
