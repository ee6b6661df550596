// The substrings, concatenations and splices (slots 19, 21-23, 26, 28-30, 41, 42): a rejected call
// marks an argument; in a single-byte session a substring is bytes of its source in order and CAT
// a prefix of its pieces run together; a UTF-8 KSTRCAT ends on a whole character; and CAT at a
// site with a persistent word tells of its first five truncations only.
#include <string>

#include "abi/host.h"
#include "fuzz/harness.h"
#include "strfn/kernels/utf8.h"

namespace fz {

namespace {

bool isSubstringSlot(int slot) {
    switch (slot) {
        case 19: case 21: case 22: case 23: case 26: case 28: case 29: case 30: case 41: case 42: return true;
        default: return false;
    }
}

void checkConcatenation(const Ctx& c, const hx::CallResult& r) {
    if (singleByteSession(c.e())) {
        std::string all;
        for (const hx::CallArg& a : c.args()) {
            if (a.kind == hx::CallArg::Kind::Null && a.flagsOverride < 0) continue;
            if (!plainText(a)) return;
            all += a.bytes;
        }
        if (all.compare(0, r.bytes.size(), r.bytes) != 0) fail(c, "CAT result that is not a prefix of its pieces");
    }
    // KSTRCAT's repaired pieces never end a UTF-8 result inside a character. (On overflow the
    // string object places the last piece by its own stepping, which this check does not know.)
    if (c.e() == hx::Encoding::Utf8 && r.status == qpr::STATUS_OK) {
        const auto* p = reinterpret_cast<const uint8_t*>(r.bytes.data());
        const int64_t n = static_cast<int64_t>(r.bytes.size());
        if (qpr::mb::utf8WholePrefix(p, n) != n) fail(c, "concatenation ending inside a character");
    }
}

int countMessages(const Outcome& o, int number) {
    int n = 0;
    for (const hx::Message& m : o.messages) {
        n += m.kind == hx::Message::Kind::Numbered && m.set == qpr::host::HX_MESSAGE_SET_GENERAL && m.number == number;
    }
    return n;
}

}  // namespace

void checkSubstrings(const Ctx& c, const Outcome& o) {
    if (!isSubstringSlot(c.slot())) return;
    const hx::CallResult& r = o.r;
    checkMarkedWhenInvalid(c, r);
    const int slot = c.slot();
    const bool substringSlot = slot == 21 || slot == 22 || slot == 23 || slot == 41 || slot == 42;
    if (substringSlot && singleByteSession(c.e()) && plainText(c.args(), 0) &&
        c.args()[0].bytes.find(r.bytes) == std::string::npos)
        fail(c, "substring result that is not part of its source");
    if (slot == 19) checkConcatenation(c, r);
}

// Every call at one site truncated alike; at a site with a persistent word the first five tell
// of it, the fifth adding that no more will come, and the rest are silent.
void checkRepeatedMessages(const Ctx& c, const std::vector<Outcome>& calls) {
    const int truncated = qpr::host::HX_MESSAGE_TRUNCATED, quiet = qpr::host::HX_MESSAGE_NO_MORE_TRUNCATION;
    const int perCall = countMessages(calls[0], truncated);
    if (perCall == 0) return;
    const bool counted = qpr::siteHasPersistentWord(c.options().siteKind);
    for (size_t i = 0; i < calls.size(); ++i) {
        const bool told = !counted || i < 5;
        if (countMessages(calls[i], truncated) != (told ? perCall : 0)) fail(c, "CAT's truncation messages past their cap");
        const bool last = counted && i == 4;
        if (countMessages(calls[i], quiet) != (last ? 1 : 0)) fail(c, "CAT's no-more-messages notice out of place");
    }
}

}  // namespace fz
