// The word and count slots (COUNT 3, mb_scan_word 18, SCAN 39): a rejected call marks an
// argument; COUNT is a whole count no larger than the value; a word is part of its string; and
// SCAN's routine form names by position and length the word its function form gives.
#include <cmath>
#include <cstdio>
#include <string>

#include "fuzz/harness.h"

namespace fz {

namespace {

bool hasLetter(const std::string& text, char lower) {
    return text.find(lower) != std::string::npos || text.find(static_cast<char>(lower - 32)) != std::string::npos;
}

bool isOutput(const std::vector<hx::CallArg>& args, size_t i) {
    return i < args.size() && args[i].kind == hx::CallArg::Kind::Out && args[i].flagsOverride < 0;
}

void checkCount(const Ctx& c, const hx::CallResult& r) {
    const hx::CallArg& a = c.args()[0];
    const double most = a.kind == hx::CallArg::Kind::Text ? static_cast<double>(a.bytes.size()) : 0;
    if (!r.numberWritten || r.number < 0 || std::floor(r.number) != r.number || r.number > most) {
        std::fprintf(stderr, "fuzz_slots: COUNT gave %.17g for %zu bytes (argc %zu)\n", r.number, a.bytes.size(),
                     c.args().size());
        fail(c, "COUNT: not a count of occurrences");
    }
}

// The routine form's outputs (arguments 3 and 4): a position and length that name a word or
// nothing; in a single-byte session without modifiers, the word the function form gives.
void checkRoutineOutputs(const Ctx& c, const hx::CallResult& r) {
    const std::vector<hx::CallArg>& args = c.args();
    if (!isOutput(args, 2) || !isOutput(args, 3)) return;
    size_t first = 0;  // outputs of the arguments before the third
    for (size_t i = 0; i < 2; ++i)
        first += args[i].kind == hx::CallArg::Kind::Out || args[i].kind == hx::CallArg::Kind::NullOut;
    const double position = r.outputs[first], length = r.outputs[first + 1];
    if (position < 0 || length < 0 || (position == 0 && length != 0)) fail(c, "SCAN: routine outputs that name no word");
    if (!singleByteSession(c.e()) || !plainText(args[0]) || position == 0) return;
    const std::string& source = args[0].bytes;
    if (position - 1 + length > static_cast<double>(source.size())) fail(c, "SCAN: routine outputs beyond the string");
    if (args.size() > 5 || (args.size() == 5 && !plainText(args[4]))) return;
    std::vector<hx::CallArg> functionArgs = {args[0], args[1]};
    if (args.size() == 5) functionArgs.push_back(args[4]);
    hx::CallOptions o = c.options();
    o.callForm = 1;
    o.fixed = false;
    o.maxLength = static_cast<int64_t>(source.size()) + 1;
    const Outcome word = callPlain(c, functionArgs, o);
    if (word.r.status != qpr::STATUS_OK) return;
    const std::string named = source.substr(static_cast<size_t>(position - 1), static_cast<size_t>(length));
    if (word.r.bytes != named) {
        std::fprintf(stderr, "fuzz_slots: routine form names '%s', function form gives '%s'\n", named.c_str(),
                     word.r.bytes.c_str());
        fail(c, "SCAN: the routine form names another word than the function form gives");
    }
}

}  // namespace

void checkWords(const Ctx& c, const Outcome& o) {
    const int slot = c.slot();
    if (slot != 3 && slot != 18 && slot != 39) return;
    const hx::CallResult& r = o.r;
    const std::vector<hx::CallArg>& args = c.args();
    // An invalid-argument status marks an argument, except where there is none to mark (too few
    // arguments), the routine form's outputs are missing (those get message 744/32 instead), or
    // SCAN ran over the Unicode service in a multi-byte session (its entry check marks nothing).
    const bool scanMayUseService = slot == 39 && !singleByteSession(c.e());
    if (args.size() >= 2 && !(slot == 39 && c.options().callForm == 2) && !scanMayUseService) checkMarkedWhenInvalid(c, r);
    if (r.status != qpr::STATUS_OK || args.empty()) return;
    if (slot == 3) return checkCount(c, r);
    if (slot == 39 && c.options().callForm == 2) return checkRoutineOutputs(c, r);
    // A word is part of its string (or one blank, or nothing); shift-code words get their own
    // shift bytes, and SCAN's R and Q together unquote, so those are left out.
    if (!plainText(args[0]) || c.e() == hx::Encoding::ShiftCode) return;
    if (slot == 39) {
        if (!singleByteSession(c.e())) return;  // the service's 16-bit words are UTF-16
        if (args.size() > 3 && plainText(args[3]) && hasLetter(args[3].bytes, 'q') && hasLetter(args[3].bytes, 'r'))
            return;
    }
    if (r.bytes.empty() || r.bytes == " ") return;
    if (args[0].bytes.find(r.bytes) == std::string::npos) fail(c, "word that is not part of its string");
}

}  // namespace fz
