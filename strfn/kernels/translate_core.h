// The byte-translation kernel `translate` and the single-byte pass of `mb_translate` share: every
// byte of a string replaced through a 256-entry map, in the processor builds of abi/cpu.h
// (chosen once at load; every build writes the same bytes; translateBytes.builds lists them).
#pragma once

#include <cstdint>

#include "abi/cpu.h"

namespace qpr {

// Entry b is what byte b becomes. A map built with identityNoting() and set() also lists the
// entries it changed (up to NOTED of them), so the kernel finds a few pairs' changes without
// looking at all 256 entries; a map written any other way is looked at whole.
struct ByteMap {
    static constexpr int NOTED = 8;
    static constexpr int NOT_NOTED = -1;  // `noted`: the changes are not listed
    static constexpr int MANY = NOTED + 1;  // `noted`: more changes than the list holds

    uint8_t to[256];
    int32_t noted = NOT_NOTED;
    uint8_t changed[NOTED];  // the first `noted` changed entries

    void identity() {
        for (int b = 0; b < 256; ++b) to[b] = static_cast<uint8_t>(b);
        noted = NOT_NOTED;
    }
    void identityNoting() {
        identity();
        noted = 0;
    }
    // Byte b becomes v. A byte is set at most once while noting (the first pair decides it).
    void set(uint8_t b, uint8_t v) {
        if (noted >= 0 && noted < MANY && v != b) {
            if (noted == NOTED) {
                noted = MANY;
            } else {
                changed[noted++] = b;
            }
        }
        to[b] = v;
    }
    // Entries written in bulk: the list no longer tells all the changes.
    void stopNoting() { noted = NOT_NOTED; }
};

// The byte values the pairs have decided so far while a map is built: 32 bytes to clear, where a
// flag a byte would be 256.
struct DecidedBytes {
    uint64_t bits[4] = {};
    bool has(uint8_t b) const { return (bits[b >> 6] >> (b & 63) & 1) != 0; }
    void mark(uint8_t b) { bits[b >> 6] |= uint64_t{1} << (b & 63); }
};

// dst[i] = map.to[src[i]] for i < n. src and dst are either the same or do not overlap.
using TranslateBytesFn = void (*)(const ByteMap& map, const uint8_t* src, int64_t n, uint8_t* dst);
extern const cpu::Dispatched<TranslateBytesFn> translateBytes;

}  // namespace qpr
