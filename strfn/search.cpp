// Position finding on bytes: where an excerpt first occurs (find_string), where the first byte
// that occurs in any of the lists stands (find_any_char) and where the first byte that occurs in
// none of them stands (find_first_not_in). Positions are 1-based byte positions as doubles, 0
// meaning nowhere. Trailing blanks take part like any other byte. In a multi-byte session each
// hands text flagged as multi-byte to its multi-byte counterpart.
#include "strfn/calls/args.h"
#include "strfn/kernels/byte_search.h"
#include "strfn/calls/handoff.h"
#include "strfn/kernels/char_sets.h"
#include "strfn/calls/list_sets.h"
#include "strfn/calls/result.h"
#include "strfn/calls/slot_functions.h"

namespace qpr {
namespace fn {
uint32_t find_string(ArgBlock* args, double* out) {
    if (shouldHandOff(args)) return mb_find_string(args, out);
    const Text source = textArg(args, 0);
    const Text excerpt = textArg(args, 1);
    *out = positionOf(findBytes(source.data, source.length, excerpt.data, excerpt.length));
    return STATUS_OK;
}

uint32_t find_any_char(ArgBlock* args, double* out) {
    if (shouldHandOff(args)) return mb_find_any_char(args, out);
    *out = mb::firstByteInSet(args);
    return STATUS_OK;
}

// Slot 46 hands to the form slot 31 holds in this session's vector (the cursor form, or in a
// UTF-8 session the string object's span); both forms of each kind give the same positions.
uint32_t find_first_not_in(ArgBlock* args, double* out) {
    if (shouldHandOff(args)) {
        return sessionIsUtf8() ? mb_find_first_not_in_utf8(args, out) : mb_find_first_not_in(args, out);
    }
    *out = mb::firstByteNotInSet(args);
    return STATUS_OK;
}

}  // namespace fn
}  // namespace qpr
