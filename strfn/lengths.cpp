// The length of a single-byte value without its trailing blanks: length (slot 34), at least 1
// unless the call site has varying-length semantics, and nonblank_length (slot 35), 0 for an
// all-blank value. Multi-byte text in a multi-byte session is measured in characters by
// mb_length; nonblank_length never hands over.
#include "strfn/calls/args.h"
#include "strfn/kernels/bytes.h"
#include "strfn/calls/handoff.h"
#include "strfn/calls/slot_functions.h"

namespace qpr {
namespace fn {

uint32_t length(ArgBlock* args, double* number) {
    const bool varying = args->siteKind == SITE_VARYING;
    if (shouldHandOff(args)) {
        const uint32_t status = mb_length(args, number);
        // At least one character, as below; a varying-length site keeps the empty value's 0 (its
        // results may be empty), exactly as it does for single-byte text.
        if (status == STATUS_OK && *number == 0 && !varying) *number = 1;
        return status;
    }
    const Text source = textArg(args, 0);
    if (varying) {
        *number = static_cast<double>(source.length);
        return STATUS_OK;
    }
    const int64_t text = trimmedLength(source.data, source.length);
    *number = static_cast<double>(text > 0 ? text : 1);
    return STATUS_OK;
}

uint32_t nonblank_length(ArgBlock* args, double* out) {
    const Text source = textArg(args, 0);
    *out = static_cast<double>(trimmedLength(source.data, source.length));
    return STATUS_OK;
}

}  // namespace fn
}  // namespace qpr
