// The slots that rewrite a copy of their value: translate (43, and 24 in a single-byte session)
// and COMPRESS (2) against plain loops in a single-byte session, and the case slots (15, 27, 36,
// 45), whose result is as long as the value or the room.
#include <algorithm>
#include <string>

#include "fuzz/harness.h"

namespace fz {

namespace {

// The first pair that names a from-byte decides it: the to-byte at its index, or a blank.
std::string translateLoop(const std::vector<hx::CallArg>& args) {
    unsigned char to[256];
    bool decided[256] = {};
    for (int i = 0; i < 256; ++i) to[i] = static_cast<unsigned char>(i);
    for (size_t a = 1; a + 1 < args.size(); a += 2) {
        const std::string& t = args[a].bytes;
        const std::string& f = args[a + 1].bytes;
        for (size_t j = 0; j < f.size(); ++j) {
            const auto ch = static_cast<unsigned char>(f[j]);
            if (decided[ch]) continue;
            to[ch] = j < t.size() ? static_cast<unsigned char>(t[j]) : ' ';
            decided[ch] = true;
        }
    }
    std::string out = args[0].bytes;
    for (char& ch : out) ch = static_cast<char>(to[static_cast<unsigned char>(ch)]);
    return out;
}

// Blanks removed by default, else the bytes of the list.
std::string compressLoop(const std::vector<hx::CallArg>& args) {
    bool drop[256] = {};
    if (args.size() == 1) drop[static_cast<unsigned char>(' ')] = true;
    else
        for (unsigned char ch : args[1].bytes) drop[ch] = true;
    std::string out;
    for (char ch : args[0].bytes)
        if (!drop[static_cast<unsigned char>(ch)]) out += ch;
    return out;
}

int64_t room(const Ctx& c) { return c.options().maxLength > 0 ? c.options().maxLength : 0; }

void requirePrefix(const Ctx& c, const hx::CallResult& r, const std::string& whole, const char* what) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(whole.size()), room(c)));
    if (r.bytes != whole.substr(0, want)) fail(c, what);
}

}  // namespace

void checkTranslate(const Ctx& c, const Outcome& o) {
    const hx::CallResult& r = o.r;
    if (r.status != qpr::STATUS_OK || !plainText(c.args(), 0)) return;
    const int slot = c.slot();
    const std::vector<hx::CallArg>& args = c.args();
    const bool plainCall = singleByteSession(c.e()) && allPlainText(args) && c.options().callForm == 1;
    if ((slot == 43 || slot == 24) && plainCall && args.size() >= 3 && args.size() % 2 == 1)
        requirePrefix(c, r, translateLoop(args), "translate differs from a plain loop");
    if (slot == 2 && plainCall && args.size() <= 2 && c.options().siteKind == 0) {
        const std::string whole = compressLoop(args);
        if (!whole.empty()) requirePrefix(c, r, whole, "COMPRESS differs from a plain loop");
    }
    const bool caseSlot = slot == 15 || slot == 27 || slot == 36 || slot == 45;
    const int64_t length = static_cast<int64_t>(args[0].bytes.size());
    if (caseSlot && singleByteSession(c.e()) && r.resultLength != std::min(length, room(c)))
        fail(c, "a case result of another length");
}

}  // namespace fz
