// Blanks at the ends of a single-byte value: trim_trailing (slot 44), strip (40), left_align (33)
// and right_align (38, and 17 of the single-byte vector). The blank is the byte 0x20 alone;
// multi-byte text in a multi-byte session goes to the mb_ forms. Those of trimming and alignment
// also drop the encoding's other blanks (UTF-8 white space, the double-byte blank, blank shift
// runs); mb_strip, like strip, drops the byte 0x20 alone, in every encoding.
#include "strfn/calls/args.h"
#include "strfn/kernels/bytes.h"
#include "strfn/calls/handoff.h"
#include "strfn/calls/result.h"
#include "strfn/calls/slot_functions.h"

namespace qpr {
namespace fn {

uint32_t trim_trailing(ArgBlock* args, ResultBuffer* result) {
    if (shouldHandOff(args)) return mb_trim_trailing(args, result);
    const Text source = textArg(args, 0);
    const int64_t text = trimmedLength(source.data, source.length);
    // Nothing but blanks still leaves one blank (when the result has room for it).
    if (text == 0) return oneBlankResult(result);
    return copyToResult(result, source.data, text);
}

uint32_t strip(ArgBlock* args, ResultBuffer* result) {
    if (shouldHandOff(args)) return mb_strip(args, result);
    const Text source = textArg(args, 0);
    const int64_t end = trimmedLength(source.data, source.length);
    const int64_t start = leadingBlanks(source.data, end);
    return copyToResult(result, source.data + start, end - start);
}

uint32_t left_align(ArgBlock* args, ResultBuffer* result) {
    if (shouldHandOff(args)) return mb_left_align(args, result);
    const Text source = textArg(args, 0);
    int64_t length = 0;
    const uint32_t status = reserveUpTo(result, source.length, &length);
    if (status != STATUS_OK) return status;
    const int64_t start = leadingBlanks(source.data, source.length);
    // The leading blanks reappear at the end; an all-blank value stays all blank.
    copyPadded(source.data + start, source.length - start, result->data, length);
    result->length = length;
    return STATUS_OK;
}

uint32_t right_align(ArgBlock* args, ResultBuffer* result) {
    if (shouldHandOff(args)) return mb_right_align(args, result);
    const Text source = textArg(args, 0);
    int64_t length = 0;
    const uint32_t status = reserveUpTo(result, source.length, &length);
    if (status != STATUS_OK) return status;
    const int64_t end = trimmedLength(source.data, source.length);
    if (length == source.length) {
        // Every blank, leading and trailing, moves to the front.
        const int64_t start = leadingBlanks(source.data, end);
        const int64_t blanks = source.length - (end - start);
        fillBlanks(result->data, blanks);
        if (end > start) std::memmove(result->data + blanks, source.data + start, static_cast<size_t>(end - start));
        result->length = source.length;
        return STATUS_OK;
    }
    // The first `length` bytes of the right-aligned value: the trailing blanks, then the value
    // from its first byte (its leading blanks stand in front there too).
    const int64_t trailing = source.length - end;
    const int64_t blanks = trailing < length ? trailing : length;
    fillBlanks(result->data, blanks);
    if (length > blanks) std::memmove(result->data + blanks, source.data, static_cast<size_t>(length - blanks));
    result->length = length;
    return STATUS_OK;
}

}  // namespace fn
}  // namespace qpr
