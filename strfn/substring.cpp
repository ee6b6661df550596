// The byte substrings: substring_strict (slot 41), which flags every position or length out of
// range and still delivers the part in range; substring (slot 42), which shrinks or empties the
// result instead and also takes a number as its source; and KSUBSTR's single-byte form (slots 21
// and 22 of the single-byte vector), which refuses a position outside the string or a length
// below 1 and cuts a length past the end. In a multi-byte session each hands multi-byte text to
// its character-wise counterpart (KSUBSTR, mb_substring).
#include <cstdint>

#include "abi/callframe.h"
#include "strfn/calls/args.h"
#include "strfn/calls/handoff.h"
#include "strfn/calls/number_text.h"
#include "strfn/calls/result.h"
#include "strfn/calls/slot_functions.h"
#include "strfn/calls/substring_part.h"

namespace qpr {
namespace fn {
namespace {

// substring_strict's reading of position and length: the part in range and which of the two
// arguments were out of range.
struct StrictPart {
    SubstringPart part;
    bool badPosition = false;
    bool badLength = false;
};

StrictPart strictPart(const ArgBlock* args, int64_t n) {
    StrictPart r;
    double p = 0;
    if (!numberArg(args, SUBSTRING_POSITION, &p) || p > static_cast<double>(n) || p < 1) {
        p = 1;
        r.badPosition = true;
    }
    const int64_t k = truncateToInt32(p);
    const int64_t rest = n - k + 1;  // bytes from k on (0 only for an empty value)
    int64_t count = rest < n ? rest : n;
    if (args->argc > SUBSTRING_LENGTH) {
        double length = 0;
        if (!numberArg(args, SUBSTRING_LENGTH, &length) || length < 1) {
            length = static_cast<double>(n);
            r.badLength = true;
        }
        if (length > static_cast<double>(rest)) {
            r.badLength = true;
        } else {
            const int64_t whole = truncateToInt32(length);
            count = whole < n ? whole : n;
        }
    }
    r.part.start = k - 1;
    r.part.count = count > 0 ? count : 0;
    return r;
}

}  // namespace

uint32_t substring_strict(ArgBlock* args, ResultBuffer* out) {
    out->length = 0;
    const Text source = textArg(args, SUBSTRING_SOURCE);
    const StrictPart r = strictPart(args, source.length);

    // Multi-byte text goes to KSUBSTR when the bytes up to the end of the part (never past the
    // value) hold multi-byte text. It gets the call as it came, arguments unmarked.
    if (shouldHandOffMultiByteText(args, r.part.start + r.part.count)) return KSUBSTR(args, out);

    uint32_t status = STATUS_OK;
    if (r.badPosition) status = rejectArgumentAt(args, SUBSTRING_POSITION);
    if (r.badLength) status = rejectArgumentAt(args, SUBSTRING_LENGTH);
    const uint32_t reserved = reserveResult(out, r.part.count);
    if (reserved != STATUS_OK) return reserved;
    if (r.part.count > 0) copyIntoResult(out, source.data + r.part.start, r.part.count);
    return status;
}

uint32_t substring(ArgBlock* args, ResultBuffer* out) {
    if (shouldHandOffMultiByteText(args)) return mb_substring(args, out);
    out->length = 0;

    NumberText number;
    Text source;
    const uint32_t formatted = textOrNumberArg(args, SUBSTRING_SOURCE, NUMBER_FIELD_WIDE, &number, &source);
    if (formatted != STATUS_OK) return formatted;

    SubstringPart part;
    int rejected = 0;
    if (!tolerantPart(args, source.length, &part, &rejected)) return rejectArgumentAt(args, rejected);
    if (part.count == 0) return STATUS_OK;
    // A result that cannot grow is reported against the last numeric argument.
    if (reserveResult(out, part.count) != STATUS_OK) {
        return rejectArgumentAt(args, args->argc > SUBSTRING_LENGTH ? SUBSTRING_LENGTH : SUBSTRING_POSITION);
    }
    copyIntoResult(out, source.data + part.start, part.count);
    return STATUS_OK;
}

uint32_t ksubstr_single_byte(ArgBlock* args, ResultBuffer* out) {
    if (shouldHandOff(args)) return KSUBSTR(args, out);
    KsubstrArgs a;
    uint32_t status = STATUS_OK;
    if (!readKsubstrArgs(args, out, &a, &status)) return status;
    return ksubstrBytes(args, out, a);
}

}  // namespace fn
}  // namespace qpr
