// The position slots (find_string 4, find_any_char 5, their multi-byte forms 9-12, the forms of
// find_first_not_in 31, 32, 46): a whole position inside the value; in a single-byte session the
// answer of a plain loop; in a multi-byte one within the value's characters, and the four forms
// of mb_find_first_not_in agreeing on valid UTF-8.
#include <cmath>
#include <string>

#include "fuzz/harness.h"
#include "strfn/calls/slot_functions.h"

namespace fz {

namespace {

bool isPositionSlot(int slot) {
    switch (slot) {
        case 4: case 5: case 9: case 10: case 11: case 12: case 31: case 32: case 46: return true;
        default: return false;
    }
}

// 1-based position of the first byte of the value whose membership in the lists is `in`.
double firstByteLoop(const std::vector<hx::CallArg>& args, bool in) {
    bool member[256] = {};
    for (size_t a = 1; a < args.size(); ++a) {
        for (unsigned char ch : args[a].bytes) member[ch] = true;
    }
    const std::string& s = args[0].bytes;
    for (size_t i = 0; i < s.size(); ++i) {
        if (member[static_cast<unsigned char>(s[i])] == in) return static_cast<double>(i + 1);
    }
    return 0;
}

void checkLoops(const Ctx& c, const hx::CallResult& r) {
    if (!singleByteSession(c.e()) || !allPlainText(c.args())) return;
    const std::vector<hx::CallArg>& args = c.args();
    const int slot = c.slot();
    if ((slot == 4 || slot == 9 || slot == 10) && args.size() >= 2) {
        const size_t at = args[1].bytes.empty() ? std::string::npos : args[0].bytes.find(args[1].bytes);
        if (r.number != (at == std::string::npos ? 0 : static_cast<double>(at + 1)))
            fail(c, "find_string differs from std::string::find");
    }
    if (slot == 5 || slot == 11 || slot == 12) {
        if (r.number != firstByteLoop(args, true)) fail(c, "find_any_char differs from a plain loop");
    }
    if (slot == 31 || slot == 32 || slot == 46) {
        if (r.number != firstByteLoop(args, false)) fail(c, "find_first_not_in differs from a plain loop");
    }
}

// The forms of mb_find_first_not_in answer alike in a UTF-8 session on valid UTF-8 (on broken
// sequences the host's cursors and its string object delimit characters differently).
void checkFirstNotInForms(const Ctx& c) {
    if (c.e() != hx::Encoding::Utf8 || !allPlainText(c.args())) return;
    for (const hx::CallArg& a : c.args()) {
        if (!validText(c.e(), a.bytes)) return;
    }
    const qpr::SlotFunction forms[] = {
        qpr::numberSlot<qpr::fn::mb_find_first_not_in>, qpr::numberSlot<qpr::fn::mb_find_first_not_in_2>,
        qpr::numberSlot<qpr::fn::mb_find_first_not_in_utf8>, qpr::numberSlot<qpr::fn::mb_find_first_not_in_utf8_2>};
    double first = -1;
    for (qpr::SlotFunction f : forms) {
        CallPlan plan;
        uint64_t word = 0;
        const Outcome o = callOnce(c, f, c.args(), c.options(), plan, &word);
        releaseSiteWord(c, c.options().siteKind, word);
        if (o.fatal || o.r.status != qpr::STATUS_OK) return;
        if (first < 0) first = o.r.number;
        if (o.r.number != first) fail(c, "the forms of mb_find_first_not_in disagree");
    }
}

}  // namespace

void checkSearch(const Ctx& c, const Outcome& o) {
    const hx::CallResult& r = o.r;
    if (!isPositionSlot(c.slot()) || r.status != qpr::STATUS_OK || !plainText(c.args(), 0)) return;
    const std::string& value = c.args()[0].bytes;
    if (!(r.number >= 0 && r.number <= static_cast<double>(value.size()) && r.number == std::floor(r.number)))
        fail(c, "a position outside the value");
    checkLoops(c, r);
    const bool characters = c.multiByte && c.options().multiByteFlag;
    const int64_t count = characters ? characterCount(c.e(), value) : -1;
    if (count >= 0 && r.number > static_cast<double>(count)) fail(c, "a position beyond the value's characters");
    if (c.slot() == 31 || c.slot() == 32 || c.slot() == 46) checkFirstNotInForms(c);
}

}  // namespace fz
