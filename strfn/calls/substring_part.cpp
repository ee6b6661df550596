// The tolerant reading of a substring's position and length.
#include "strfn/calls/substring_part.h"

namespace qpr {
namespace {

constexpr double LARGEST_EXACT_LENGTH = 9007199254740992.0;  // 2^53

}  // namespace

bool tolerantPart(const ArgBlock* args, int64_t n, SubstringPart* part, int* rejected) {
    *part = SubstringPart{};
    double p = 0;
    if (!numberArg(args, SUBSTRING_POSITION, &p)) {
        *rejected = SUBSTRING_POSITION;
        return false;
    }
    if (p > static_cast<double>(n)) return true;
    int64_t start = 0;
    int64_t count = 0;
    if (args->argc <= SUBSTRING_LENGTH) {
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
            count = end > static_cast<double>(n) ? n : truncateToInt32(end);
        } else {
            start = truncateToInt32(p) - 1;
            count = n - start;
            if (static_cast<double>(count) >= length) count = truncateToInt32(length);
        }
    }
    if (count > 0) *part = SubstringPart{start, count};
    return true;
}

}  // namespace qpr
