// The part of a string that the tolerant substrings (substring in bytes, mb_substring in
// characters) take from a position and an optional length: positions and lengths outside the
// string shrink or empty the part instead of failing. Only an unusable position or length, or a
// length above 2^53 with a position below 1, is refused.
#pragma once

#include <cstdint>

#include "abi/callframe.h"
#include "strfn/calls/args.h"

namespace qpr {

// Units (bytes or characters) of the part: from `start` (0-based), `count` of them.
struct SubstringPart {
    int64_t start = 0;
    int64_t count = 0;  // 0: the empty part
};

// Where the substring functions (substring, substring_strict, KSUBSTR, KSUBSTRB, mb_substring)
// find their arguments.
constexpr int SUBSTRING_SOURCE = 0;    // argument 1
constexpr int SUBSTRING_POSITION = 1;  // argument 2
constexpr int SUBSTRING_LENGTH = 2;    // argument 3, optional

// The part of a string of n units that arguments 2 and 3 ask for. False when one of them is
// refused: *rejected is its 0-based index.
bool tolerantPart(const ArgBlock* args, int64_t n, SubstringPart* part, int* rejected);

}  // namespace qpr
