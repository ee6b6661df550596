// The tolerant and the checked reading of a substring's position and length.
#include "strfn/calls/substring_part.h"

#include "abi/host.h"
#include "strfn/calls/result.h"

namespace qpr {
namespace {

// 2^53 is the largest magnitude up to which a double holds every integer exactly, so p - 1 +
// length stays exact below it.
constexpr double LARGEST_EXACT_LENGTH = 9007199254740992.0;  // 2^53

constexpr const char KSUBSTR_NAME[] = "KSUBSTR";

// Gives nothing for None; BelowOne and PastEnd each become their message number in the substring
// message set, under the calling function's name.
void giveNote(LengthNote note, const char* name) {
    if (note == LengthNote::None) return;
    const int32_t number =
        note == LengthNote::BelowOne ? host::HX_MESSAGE_LENGTH_BELOW_ONE : host::HX_MESSAGE_LENGTH_PAST_END;
    host::numberedMessage(host::HX_MESSAGE_SET_SUBSTR, number, name, 0, 0);
}

}  // namespace

// The part is reset to empty first, so every early true return answers the empty part. Example: n
// = 10, p = 3, length = 4 gives start 2 and count 8, then cut to 4, which is units 2 to 5.
bool tolerantPart(const ArgBlock* args, int64_t n, SubstringPart* part, int* rejected) {
    *part = SubstringPart{};
    double p = 0;
    if (!numberArg(args, SUBSTRING_POSITION, &p)) {
        *rejected = SUBSTRING_POSITION;
        return false;
    }
    // A position past the end empties the part before argument 3 is read, so an unusable length is
    // not refused then.
    if (p > static_cast<double>(n)) return true;
    int64_t start = 0;
    int64_t count = 0;
    if (args->argc <= SUBSTRING_LENGTH) {
        // Without a length, any position below 2 starts at the first unit: p = 0.5 gives start 0
        // and count n.
        start = p < 2 ? 0 : truncateToInt32(p) - 1;
        count = n - start;
    } else {
        double length = 0;
        if (!numberArg(args, SUBSTRING_LENGTH, &length)) {
            *rejected = SUBSTRING_LENGTH;
            return false;
        }
        if (length < 1) return true;
        if (p < 1) {
            // The part runs from the first unit to p - 1 + length.
            if (length > LARGEST_EXACT_LENGTH) {
                *rejected = SUBSTRING_LENGTH;
                return false;
            }
            const double end = p - 1 + length;
            // Example: p = -2, length = 5 gives end 2, so the first 2 units; p = -5, length = 3
            // gives end -3, and the count test below empties the part.
            count = end > static_cast<double>(n) ? n : truncateToInt32(end);
        } else {
            start = truncateToInt32(p) - 1;
            count = n - start;
            // The rest is kept unless it reaches the length: with a rest of 8, a length of 4.7
            // truncates to a count of 4.
            if (static_cast<double>(count) >= length) count = truncateToInt32(length);
        }
    }
    if (count > 0) *part = SubstringPart{start, count};
    return true;
}

// The length is read before the empty-source test, but only ksubstrPart acts on it. An empty
// source answers length 0 with STATUS_OK, whatever the position.
bool readKsubstrArgs(ArgBlock* args, ResultBuffer* out, KsubstrArgs* a, uint32_t* status) {
    a->value = charArg(args, SUBSTRING_SOURCE);
    a->source = textOf(a->value);
    a->hasLength = args->argc > SUBSTRING_LENGTH;
    a->lengthUsable = a->hasLength && numberArg(args, SUBSTRING_LENGTH, &a->length);
    *status = STATUS_OK;
    if (a->source.empty()) {
        out->length = 0;
        return false;
    }
    double p = 0;
    if (!numberArg(args, SUBSTRING_POSITION, &p)) {
        *status = rejectArgumentAt(args, SUBSTRING_POSITION);
        return false;
    }
    a->position = truncateToInt32(p);
    return true;
}

// The note and the mark reach the host even when the call goes on. For PastEnd there is no mark,
// only the note.
bool settleCheckedPart(ArgBlock* args, const CheckedPart& checked, const char* name, uint32_t* status) {
    giveNote(checked.note, name);
    if (checked.marked != NO_ARGUMENT) rejectArgumentAt(args, checked.marked);
    *status = checked.refused ? STATUS_INVALID_ARGUMENT : STATUS_OK;
    return !checked.refused;
}

// Example: n = 5, p = 2, length 10 gives rest 4 and part {1, 4} with PastEnd. p = 6 is refused.
// Length 0.5 truncates to 0 and is refused with BelowOne.
CheckedPart ksubstrPart(int64_t n, const KsubstrArgs& a) {
    const int64_t p = a.position;
    if (a.hasLength && !a.lengthUsable) return refusedPart(SUBSTRING_LENGTH);
    if (p < 1 || p > n) return refusedPart(SUBSTRING_POSITION);
    const int64_t rest = n - p + 1;
    const int64_t count = a.hasLength ? truncateToInt32(a.length) : rest;
    if (count < 1) return refusedPart(SUBSTRING_LENGTH, LengthNote::BelowOne);
    if (count > rest) return CheckedPart{SubstringPart{p - 1, rest}, LengthNote::PastEnd};
    return CheckedPart{SubstringPart{p - 1, count}};
}

uint32_t ksubstrBytes(ArgBlock* args, ResultBuffer* out, const KsubstrArgs& a) {
    const CheckedPart checked = ksubstrPart(a.source.length, a);
    uint32_t status = STATUS_OK;
    if (!settleCheckedPart(args, checked, KSUBSTR_NAME, &status)) return status;
    // The reserve is made only after the checks pass, and copyIntoResult still clips the copy to
    // the room the reserve gave.
    status = reserveResult(out, checked.part.count);
    if (status != STATUS_OK) return status;
    copyIntoResult(out, a.source.data + checked.part.start, checked.part.count);
    return STATUS_OK;
}

}  // namespace qpr
