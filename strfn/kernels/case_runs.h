// Case conversion in a multi-byte session split into stretches: the ASCII letters the module
// converts itself, in place, and the stretches only the host's casing service can convert, handed
// over one stretch at a time rather than one character at a time. A stretch handed over begins
// and ends where the host's own walk over the whole string has a character boundary, so each
// stretch converted alone gives the bytes the whole string converted at once gives.
#pragma once

#include <cstdint>

#include "strfn/kernels/encoding.h"

namespace qpr {
namespace mb {

enum class CaseDirection : uint8_t { Upper, Lower };

// a–z to A–Z (Upper) or A–Z to a–z (Lower) over data[0..n), every other byte left as it is.
void asciiCaseInPlace(uint8_t* data, int64_t n, CaseDirection direction);

// Where the stretch the module converts itself, starting at `from` (a character boundary), ends:
// - UTF-8 and the double-byte kinds: at the first byte of 128 or above;
// - shift-code: at the first shift-out (outside the shifts a byte of 128 or above is no letter).
int64_t moduleStretchEnd(const SessionEncoding& enc, const uint8_t* data, int64_t n, int64_t from);

// Where the stretch for the host, starting at `from` (where moduleStretchEnd stopped), ends:
// - UTF-8: at the next byte below 128 (no sequence holds one);
// - double-byte kinds: at the next byte below 128 that follows a byte below 128 (only a lead
//   byte, 128 or above, can take a low byte as its second byte);
// - shift-code: just after the first shift-in past the shift-out at `from` (the end of data when
//   the run stays open).
int64_t hostStretchEnd(const SessionEncoding& enc, const uint8_t* data, int64_t n, int64_t from);

// Converts data[0..n) in place: the module's stretches by asciiCaseInPlace, each host stretch by
// one call of hostConvert(stretch, length).
template <typename HostConvert>
void convertCaseByStretches(const SessionEncoding& enc, uint8_t* data, int64_t n, CaseDirection direction,
                            HostConvert hostConvert) {
    for (int64_t at = 0; at < n;) {
        const int64_t local = moduleStretchEnd(enc, data, n, at);
        asciiCaseInPlace(data + at, local - at, direction);
        if (local >= n) return;
        const int64_t hosted = hostStretchEnd(enc, data, n, local);
        hostConvert(data + local, hosted - local);
        at = hosted;
    }
}

}  // namespace mb
}  // namespace qpr
