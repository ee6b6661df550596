// The byte set of a call's list arguments: the searches of find_any_char and find_first_not_in
// (and of their multi-byte forms on text without multi-byte characters).
#pragma once

#include <cstdint>

#include "abi/callframe.h"

namespace qpr {

// A set of byte values as 256 bits: 32 bytes to clear where a 256-entry table takes 256, so a
// short value pays little for building it.
struct ListBits {
    uint64_t word[4] = {0, 0, 0, 0};
    void add(uint8_t b) { word[b >> 6] |= uint64_t{1} << (b & 63); }
    // Gathered in registers and stored once: adding to the words in memory one byte after the
    // other makes each addition wait for the store before it.
    void addAll(const uint8_t* bytes, int64_t length) {
        uint64_t w0 = word[0], w1 = word[1], w2 = word[2], w3 = word[3];
        for (int64_t i = 0; i < length; ++i) {
            const uint8_t b = bytes[i];
            const uint64_t bit = uint64_t{1} << (b & 63);
            const unsigned which = b >> 6;
            w0 |= which == 0 ? bit : 0;
            w1 |= which == 1 ? bit : 0;
            w2 |= which == 2 ? bit : 0;
            w3 |= which == 3 ? bit : 0;
        }
        word[0] = w0;
        word[1] = w1;
        word[2] = w2;
        word[3] = w3;
    }
    bool has(uint8_t b) const { return (word[b >> 6] >> (b & 63)) & 1; }
};

namespace mb {

// 1-based position in value 1 of the first byte in / not in the union of the bytes of values
// 2..argc (through the byte-search kernel of strfn/kernels/byte_search.h); 0 when there is none or
// value 1 is empty.
double firstByteInSet(const ArgBlock* args);
double firstByteNotInSet(const ArgBlock* args);

}  // namespace mb
}  // namespace qpr
