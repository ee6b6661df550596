// Searching byte strings: where an excerpt first occurs, and where the first byte that is (or is
// not) in a 256-entry byte set stands. Both kernels exist in the processor builds of abi/cpu.h,
// chosen once at load; every build gives the same answers, only speed differs. Their build lists
// (findBytes.builds, firstByteOf.builds) let tests run every build and benchmarks compare them.
#pragma once

#include <cstdint>

#include "abi/cpu.h"

namespace qpr {

// 0-based offset of the first occurrence of needle[0..m) in hay[0..n), −1 when there is none
// (also when m < 1 or m > n). Never reads outside either string.
using FindBytesFn = int64_t (*)(const uint8_t* hay, int64_t n, const uint8_t* needle, int64_t m);
extern const cpu::Dispatched<FindBytesFn> findBytes;

// A set of byte values as the search kernels take it: entry b is non-zero when b is a member.
struct ByteSet {
    uint8_t member[256];
};

// 0-based offset of the first byte of data[0..n) whose membership in the set equals `in`
// (true: the first member, false: the first non-member); −1 when there is none.
using FirstByteOfFn = int64_t (*)(const uint8_t* data, int64_t n, const ByteSet& set, bool in);
extern const cpu::Dispatched<FirstByteOfFn> firstByteOf;

}  // namespace qpr
