// The modifier parser of the Unicode-service paths (KCOMPARE, KCOMPRESS, and SCAN's and COUNT's
// service paths): it reads a modifier string character by character through the service into the
// flag record of strfn/calls/modifiers.h.
#pragma once

#include <cstdint>

#include "abi/callframe.h"
#include "strfn/calls/modifiers.h"

namespace qpr {
namespace mb {

// Who calls the parser: decides where the optional list argument sits and which letters count.
enum CallerKind : int {
    CALLER_COUNT = 1,
    CALLER_SCAN = 3,          // function form: delimiters at argument 3, modifiers at 4
    CALLER_SCAN_ROUTINE = 4,  // routine form: delimiters at 5, modifiers at 6
    CALLER_KCOMPARE = 5,
    CALLER_KCOMPRESS = 6,     // list at argument 2, modifiers at 3
};

// Reads a modifier string into flags (cleared first). Each character is upper-cased by the
// service and looked up in the service's form of MODIFIER_LETTERS; anything else, or a letter the
// caller does not take, gets the invalid-modifier warning with `functionName` and is skipped.
// `argc` and `kind` decide MOD_NO_LIST. Returns the number of characters that were accepted
// modifier letters (blanks not counted).
int parseModifiers(const void* table, int kind, int argc, const CharValue* modifiers, const char* functionName,
                   ModifierFlags* flags);

}  // namespace mb
}  // namespace qpr
