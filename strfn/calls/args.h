// Reading a slot function's arguments: a character argument as its bytes, a number for a
// position, length or count (with the unusable-number test and truncation), and marking the
// argument a function rejects. The layouts themselves are abi/callframe.h.
#pragma once

#include <cstdint>

#include "abi/callframe.h"
#include "abi/host.h"
#include "abi/session_state.h"

namespace qpr {

// ---- character arguments ----------------------------------------------------------------------

// The low 32 bits of a value's length as a signed count (0 for no value).
inline int32_t valueLength(const CharValue* v) { return v ? static_cast<int32_t>(v->length) : 0; }

// A character value's bytes: `data` is null exactly when `length` is 0.
struct Text {
    const uint8_t* data = nullptr;
    int64_t length = 0;
    bool empty() const { return length == 0; }
};

// An absent value, null data or a length below 1 all read as the empty text.
inline Text textOf(const CharValue* v) {
    const int32_t n = valueLength(v);
    if (v == nullptr || v->data == nullptr || n < 1) return Text{};
    return Text{v->data, n};
}

// Argument i (0-based) as a character value: null when it is absent, null-valued or numeric, so
// a number where text was expected reads as an absent value, never as a CharValue.
inline const CharValue* charArg(const ArgBlock* args, int i) {
    if (i < 0 || i >= args->argc || !isCharacterArg(args->arg(i))) return nullptr;
    return charValue(args->arg(i));
}

inline Text textArg(const ArgBlock* args, int i) { return textOf(charArg(args, i)); }

// ---- numeric arguments ------------------------------------------------------------------------

// Character functions refuse any number whose exponent bits are all ones: the host's missing
// value, every other NaN and both infinities.
inline bool isUnusableNumber(double d) {
    return (doubleBits(d) & 0x7FF0000000000000ull) == 0x7FF0000000000000ull;
}

// Argument i as a usable number: present, not a character value, with a value that is not
// unusable. False leaves *out untouched.
inline bool numberArg(const ArgBlock* args, int i, double* out) {
    if (i < 0 || i >= args->argc) return false;
    const ArgEntry& e = args->arg(i);
    if (isCharacterArg(e) || numberValue(e) == nullptr) return false;
    const double d = *numberValue(e);
    if (isUnusableNumber(d)) return false;
    *out = d;
    return true;
}

// A usable number truncated toward zero into a 32-bit count, held at the 32-bit bounds beyond
// them (so 1e300 is a very large count, never undefined behaviour).
inline int32_t truncateToInt32(double d) {
    if (d >= 2147483647.0) return 2147483647;
    if (d <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(d);
}

// A position, length or count: argument i as a usable number truncated toward zero (held at the
// 32-bit bounds) that is at least `atLeast` (1 for positions, 0 for counts). False leaves *out
// untouched; the caller decides whether to reject the argument.
inline bool wholeNumberArg(const ArgBlock* args, int i, int32_t atLeast, int32_t* out) {
    double d = 0;
    if (!numberArg(args, i, &d)) return false;
    const int32_t n = truncateToInt32(d);
    if (n < atLeast) return false;
    *out = n;
    return true;
}

// The numeric test of the multi-byte search and translation functions: the flags, with bit 0x04
// (which those functions ignore) cleared, are the numeric flag alone.
constexpr uint8_t ARG_IGNORED_BY_NUMERIC_TEST = 0x04;
inline bool isFlaggedNumeric(const ArgEntry& e) {
    return (e.flags & static_cast<uint8_t>(~ARG_IGNORED_BY_NUMERIC_TEST)) == ARG_NUMERIC;
}

// ---- rejecting --------------------------------------------------------------------------------

// Marks the argument for the host and gives the status that goes with it.
inline uint32_t rejectArgument(ArgEntry& e) {
    e.status |= ARG_STATUS_REJECTED;
    return STATUS_INVALID_ARGUMENT;
}

// Rejects argument i (0-based). A call that lacks argument i altogether (the host never makes
// one, but nothing outside the block may be written) has its last argument marked instead.
inline uint32_t rejectArgumentAt(ArgBlock* args, int i) {
    if (i >= args->argc) i = args->argc - 1;
    if (i >= 0) args->arg(i).status |= ARG_STATUS_REJECTED;
    return STATUS_INVALID_ARGUMENT;
}

}  // namespace qpr
