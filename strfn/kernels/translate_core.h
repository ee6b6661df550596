// The byte-translation kernel `translate` and the single-byte pass of `mb_translate` share: every
// byte of a string replaced through a 256-entry map, in the processor builds of abi/cpu.h
// (chosen once at load; every build writes the same bytes; translateBytes.builds lists them).
#pragma once

#include <cstdint>

#include "abi/cpu.h"

namespace qpr {

// entry b is what byte b becomes.
struct ByteMap {
    uint8_t to[256];
    void identity() {
        for (int b = 0; b < 256; ++b) to[b] = static_cast<uint8_t>(b);
    }
};

// dst[i] = map.to[src[i]] for i < n. src and dst are either the same or do not overlap.
using TranslateBytesFn = void (*)(const ByteMap& map, const uint8_t* src, int64_t n, uint8_t* dst);
extern const cpu::Dispatched<TranslateBytesFn> translateBytes;

}  // namespace qpr
