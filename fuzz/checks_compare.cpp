// COMPARE (slot 1) and KCOMPARE (slot 6): the values swapped give the answer negated, and in a
// single-byte session COMPARE without modifiers answers as a plain loop over the values padded
// with blanks: the 1-based position of the first difference, negative when the first value's
// byte is the lower.
#include <cmath>
#include <string>
#include <utility>

#include "fuzz/harness.h"

namespace fz {

namespace {

double compareLoop(const std::string& a, const std::string& b) {
    const size_t n = a.size() > b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : ' ';
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : ' ';
        if (x != y) return x < y ? -static_cast<double>(i + 1) : static_cast<double>(i + 1);
    }
    return 0;
}

}  // namespace

void checkCompare(const Ctx& c, const Outcome& o) {
    const int slot = c.slot();
    if (slot != 1 && slot != 6) return;
    const std::vector<hx::CallArg>& args = c.args();
    if (!plainText(args, 0) || !plainText(args, 1)) return;
    if (slot == 6 && args.size() != 2) return;  // positions and counts belong to the first value only
    const hx::CallResult& r = o.r;
    if (slot == 1 && r.status == qpr::STATUS_OK && args.size() == 2 && singleByteSession(c.e()) &&
        r.number != compareLoop(args[0].bytes, args[1].bytes))
        fail(c, "COMPARE differs from a plain loop");

    std::vector<hx::CallArg> swapped = args;
    std::swap(swapped[0], swapped[1]);
    const Outcome back = callPlain(c, swapped, c.options());
    if (back.r.status != r.status) fail(c, "the values swapped give another status");
    if (r.status != qpr::STATUS_OK) return;
    if (!(back.r.number == -r.number || (std::isnan(back.r.number) && std::isnan(r.number))))
        fail(c, "the values swapped do not negate the answer");
}

}  // namespace fz
