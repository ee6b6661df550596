// The part of a string a substring function takes from a position and an optional length, read
// once per call. Two rules:
//
// - tolerant (substring in bytes, mb_substring in characters): positions and lengths outside the
//   string shrink or empty the part instead of failing. Only an unusable position or length, or
//   a length above 2^53 with a position below 1, is refused.
// - checked (KSUBSTR, KSUBSTRB and KSUBSTR's single-byte form): a position outside the string is
//   refused, and so is a length below 1 (message 935/110); a length that runs past the end is cut
//   to the rest of the string (message 935/111) and the call goes on.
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

// ---- tolerant -----------------------------------------------------------------------------------

// The part of a string of n units that arguments 2 and 3 ask for. False when one of them is
// refused: *rejected is its 0-based index.
bool tolerantPart(const ArgBlock* args, int64_t n, SubstringPart* part, int* rejected);

// ---- checked ------------------------------------------------------------------------------------

// The arguments of KSUBSTR's forms as the call gave them.
struct KsubstrArgs {
    const CharValue* value = nullptr;  // argument 1 (never null once read: its text is not empty)
    Text source;
    int64_t position = 0;       // argument 2, truncated toward zero
    bool hasLength = false;     // the call has argument 3
    bool lengthUsable = false;  // and it is a usable number
    double length = 0;          // its value when usable
};

// The start every form shares, in its order: an empty string gives an empty result whatever else
// was passed, then an unusable position is refused. False when the call is answered here, with
// *status.
bool readKsubstrArgs(ArgBlock* args, ResultBuffer* out, KsubstrArgs* a, uint32_t* status);

// What a form's checks make of a call: the part, a note on the length for the host, the argument
// marked for the host, and whether the call ends (with STATUS_INVALID_ARGUMENT) instead of going on
// with the part.
enum class LengthNote : uint8_t { None, BelowOne, PastEnd };
constexpr int NO_ARGUMENT = -1;
struct CheckedPart {
    SubstringPart part;
    LengthNote note = LengthNote::None;
    int marked = NO_ARGUMENT;  // 0-based
    bool refused = false;
};

// A refusal of argument i, with the note that goes with it.
inline CheckedPart refusedPart(int i, LengthNote note = LengthNote::None) {
    return CheckedPart{SubstringPart{}, note, i, true};
}

// Gives the note under the function's name and marks the argument. False when the call ends
// here, with *status.
bool settleCheckedPart(ArgBlock* args, const CheckedPart& checked, const char* name, uint32_t* status);

// KSUBSTR's part of a string of n units (bytes, or decoded characters): an unusable length is
// refused first, then a position outside the string, then a length below 1.
CheckedPart ksubstrPart(int64_t n, const KsubstrArgs& a);

// KSUBSTR on the bytes: the single-byte form, and ASCII text in a UTF-8 session.
uint32_t ksubstrBytes(ArgBlock* args, ResultBuffer* out, const KsubstrArgs& a);

}  // namespace qpr
