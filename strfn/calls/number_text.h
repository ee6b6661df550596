// Numbers where text is expected: the functions that take a numeric argument in place of a
// character value (substring, CAT, KSTRCAT, mb_substring) ask the host to format the double into
// a right-aligned field (group 39 slot 184, format code 99) and use the field from its first
// non-blank byte on.
#pragma once

#include <cstdint>

#include "abi/callframe.h"
#include "strfn/calls/args.h"

namespace qpr {

constexpr int NUMBER_FIELD_NARROW = 12;
constexpr int NUMBER_FIELD_WIDE = 32;

// The field the concatenations choose for a number: 12 characters for an unusable number (the
// host writes its own mark) and for 0.0001 <= |x| <= 1e10, 32 for every other value, 0 included.
int concatenationFieldWidth(double x);

// A formatted number: the field (with the stop mark the host may look for after it) and the part
// of it that is the text.
struct NumberText {
    char field[NUMBER_FIELD_WIDE + 1];
    const uint8_t* data = nullptr;
    int64_t length = 0;
};

// Formats `value` into a field of `width` characters (1..32) for `session`. Returns the host's
// status; on a nonzero status the text is empty.
uint32_t formatNumberText(double value, int width, void* session, NumberText* text);

// Argument i (0-based) as text: a character value's bytes, or a number formatted into a field of
// `width` characters (CONCATENATION_WIDTH: the width concatenationFieldWidth gives that number).
// Anything else (no such argument, no value) reads as the empty text. Returns the host's status.
constexpr int CONCATENATION_WIDTH = 0;
uint32_t numberArgText(ArgBlock* args, int i, int width, NumberText* number, Text* text);
inline uint32_t textOrNumberArg(ArgBlock* args, int i, int width, NumberText* number, Text* text) {
    // Character values, the usual case of the concatenations' loops, without a call.
    if (i >= 0 && i < args->argc && isCharacterArg(args->arg(i))) {
        *text = textOf(charValue(args->arg(i)));
        return STATUS_OK;
    }
    return numberArgText(args, i, width, number, text);
}

// The most bytes textOrNumberArg can give for argument i with the concatenation widths, without
// formatting anything.
int64_t concatenationPieceBound(const ArgBlock* args, int i);

}  // namespace qpr
