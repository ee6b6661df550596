// The stretches of a case conversion in a multi-byte session.
#include "strfn/kernels/case_runs.h"

#include <cstring>

namespace qpr {
namespace mb {

void asciiCaseInPlace(uint8_t* data, int64_t n, CaseDirection direction) {
    const uint8_t first = direction == CaseDirection::Upper ? 'a' : 'A';
    // Branch-free, so the compiler turns it into vector code.
    for (int64_t i = 0; i < n; ++i) {
        const uint8_t b = data[i];
        const uint8_t isLetter = static_cast<uint8_t>(b - first) < 26 ? 0x20 : 0;
        data[i] = static_cast<uint8_t>(b ^ isLetter);
    }
}

namespace {

int64_t firstHighByte(const uint8_t* data, int64_t n, int64_t from) {
    int64_t i = from;
    // Eight bytes at a time while none of them is 128 or above.
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        if ((word & 0x8080808080808080ull) != 0) break;
    }
    while (i < n && data[i] < 0x80) ++i;
    return i;
}

int64_t firstByte(const uint8_t* data, int64_t n, int64_t from, uint8_t b) {
    if (from >= n) return n;
    const void* hit = std::memchr(data + from, b, static_cast<size_t>(n - from));
    return hit != nullptr ? static_cast<const uint8_t*>(hit) - data : n;
}

}  // namespace

int64_t moduleStretchEnd(const SessionEncoding& enc, const uint8_t* data, int64_t n, int64_t from) {
    if (enc.kind == EncodingKind::ShiftCode) return firstByte(data, n, from, SHIFT_OUT);
    return firstHighByte(data, n, from);
}

int64_t hostStretchEnd(const SessionEncoding& enc, const uint8_t* data, int64_t n, int64_t from) {
    if (enc.kind == EncodingKind::ShiftCode) {
        const int64_t shiftIn = firstByte(data, n, from + 1, SHIFT_IN);
        return shiftIn < n ? shiftIn + 1 : n;
    }
    int64_t i = from + 1;
    if (enc.utf8()) {
        while (i < n && data[i] >= 0x80) ++i;
        return i;
    }
    while (i < n && !(data[i] < 0x80 && data[i - 1] < 0x80)) ++i;
    return i;
}

}  // namespace mb
}  // namespace qpr
