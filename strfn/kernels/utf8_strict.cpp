// UTF-8 as the host's decoder reads it.
#include "strfn/kernels/utf8_strict.h"

#include <cstring>

namespace qpr {
namespace mb {
namespace {

constexpr uint64_t HIGH_BITS = 0x8080808080808080ull;

// Bytes from pos on that are all below 0x80, eight at a time.
int64_t asciiRun(const uint8_t* data, int64_t length, int64_t pos) {
    int64_t i = pos;
    for (; i + 8 <= length; i += 8) {
        uint64_t w;
        std::memcpy(&w, data + i, sizeof w);
        if ((w & HIGH_BITS) != 0) break;
    }
    while (i < length && data[i] < 0x80) ++i;
    return i - pos;
}

bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

int utf8WellFormedAt(const uint8_t* data, int64_t length, int64_t pos, uint32_t* code) {
    const uint8_t b = data[pos];
    if (b < 0x80) {
        if (code != nullptr) *code = b;
        return 1;
    }
    int n;
    uint32_t c, least;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2, c = b & 0x1Fu, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3, c = b & 0x0Fu, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4, c = b & 0x07u, least = 0x10000;
    } else {
        return 0;
    }
    if (length - pos < n) return 0;
    for (int k = 1; k < n; ++k) {
        const uint8_t t = data[pos + k];
        if (!isContinuation(t)) return 0;
        c = (c << 6) | (t & 0x3Fu);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    if (code != nullptr) *code = c;
    return n;
}

bool utf8IsWellFormed(const uint8_t* data, int64_t length) {
    for (int64_t i = 0; i < length;) {
        i += asciiRun(data, length, i);
        if (i >= length) break;
        const int n = utf8WellFormedAt(data, length, i, nullptr);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

int64_t utf8HostCharCount(const uint8_t* data, int64_t length) {
    int64_t count = 0;
    for (int64_t i = 0; i < length;) {
        const int64_t run = asciiRun(data, length, i);
        count += run;
        i += run;
        if (i >= length) break;
        const int n = utf8WellFormedAt(data, length, i, nullptr);
        i += n > 0 ? n : 1;
        ++count;
    }
    return count;
}

}  // namespace mb
}  // namespace qpr
