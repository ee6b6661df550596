// State areas of the shift-register generators XOR64, XOR128, XOR1024, XOR4096 and XORGENS.
// The dump operations print these areas word by word, so field order and padding are part of
// what users see.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qpr {
namespace rng {

struct Xor64State {
    uint64_t value;
};
static_assert(sizeof(Xor64State) == 8, "Xor64State layout");

struct Xor128State {
    uint64_t words[2];
};
static_assert(sizeof(Xor128State) == 16, "Xor128State layout");

struct Xor1024State {
    uint64_t words[16];
    uint32_t index;  // 0 to 15: the word read first by the next draw
    uint32_t padding;
};
static_assert(offsetof(Xor1024State, index) == 128, "Xor1024State layout");
static_assert(sizeof(Xor1024State) == 136, "Xor1024State layout");

struct Xor4096State {
    uint64_t words[64];
    uint32_t index;  // 0 to 63
    uint32_t padding;
};
static_assert(offsetof(Xor4096State, index) == 512, "Xor4096State layout");
static_assert(sizeof(Xor4096State) == 520, "Xor4096State layout");

struct XorgensState {
    uint64_t words[64];
    uint64_t weyl;   // the Weyl sequence added to every output
    uint32_t index;  // 0 to 63: the word the last draw replaced
    uint32_t padding;
};
static_assert(offsetof(XorgensState, weyl) == 512, "XorgensState layout");
static_assert(offsetof(XorgensState, index) == 520, "XorgensState layout");
static_assert(sizeof(XorgensState) == 528, "XorgensState layout");

}  // namespace rng
}  // namespace qpr
