// reverse (slot 37, and 16 of the single-byte vector): the bytes of a value in reverse order. A
// result with less room than the value holds the first bytes of the reversed value. Multi-byte
// text in a multi-byte session goes to mb_reverse, which keeps each character's bytes in order.
#include "strfn/calls/args.h"
#include "strfn/kernels/bytes.h"
#include "strfn/calls/handoff.h"
#include "strfn/calls/result.h"
#include "strfn/calls/slot_functions.h"

namespace qpr {
namespace fn {

uint32_t reverse(ArgBlock* args, ResultBuffer* result) {
    if (shouldHandOff(args)) return mb_reverse(args, result);
    const Text source = textArg(args, 0);
    int64_t length = 0;
    const uint32_t status = reserveUpTo(result, source.length, &length);
    if (status != STATUS_OK) return status;
    reverseCopy(source.data, source.length, result->data, length);
    result->length = length;
    return STATUS_OK;
}

}  // namespace fn
}  // namespace qpr
