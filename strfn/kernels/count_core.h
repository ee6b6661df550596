// COUNT's search kernel: the non-overlapping occurrences of a byte string in another, from left to
// right, in the builds of abi/cpu.h (chosen once at load; every build gives the same count).
// countOccurrences.builds lists them for tests and benchmarks.
#pragma once

#include <cstdint>

#include "abi/cpu.h"

namespace qpr {
namespace count {

// Occurrences of needle[0..m) in text[0..n) that do not overlap, found from the left: after an
// occurrence at p the search goes on at p + m. 0 when m < 1 or m > n.
using CountOccurrencesFn = int64_t (*)(const uint8_t* text, int64_t n, const uint8_t* needle, int64_t m);
extern const cpu::Dispatched<CountOccurrencesFn> countOccurrences;

// The same with both sides compared through a 256-byte case table (COUNT's I); linear in n + m.
int64_t countOccurrencesFolded(const uint8_t* text, int64_t n, const uint8_t* needle, int64_t m,
                               const uint8_t* fold);

}  // namespace count
}  // namespace qpr
