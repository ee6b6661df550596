// The blank, alignment, reversal and length slots (8, 13, 14, 16, 17, 20, 25, 33, 34, 35, 37, 38,
// 40, 44) against their value: never longer than it (one blank for an empty trim; a shift-code
// reversal may close a run the value left open), byte reversal exact, lengths within their bounds.
#include <algorithm>
#include <string>

#include "fuzz/harness.h"

namespace fz {

namespace {

// What the module sees as the first argument's text, and whether the single-byte slots hand it to
// their multi-byte forms.
struct FirstText {
    std::string bytes;
    bool handOff = false;
};

FirstText firstText(const Ctx& c) {
    FirstText t;
    if (c.args().empty()) return t;
    const hx::CallArg& a = c.args()[0];
    if (a.kind != hx::CallArg::Kind::Text && a.kind != hx::CallArg::Kind::Null) return t;
    const uint8_t defaultFlags = static_cast<uint8_t>(
        qpr::ARG_CHARACTER | (c.multiByte && c.options().multiByteFlag ? qpr::ARG_MULTIBYTE : 0));
    const uint8_t flags = a.flagsOverride >= 0 ? static_cast<uint8_t>(a.flagsOverride) : defaultFlags;
    if ((flags & qpr::ARG_ANY_CHARACTER) == 0) return t;
    if (a.kind == hx::CallArg::Kind::Text) t.bytes = a.bytes;
    t.handOff = c.multiByte && (flags & qpr::ARG_MULTIBYTE) != 0;
    return t;
}

size_t withoutTrailingBlanks(const std::string& s) {
    size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return n;
}

// The numeric ones: false when the slot is not one of them.
bool checkLengths(const Ctx& c, const hx::CallResult& r, const FirstText& text) {
    const double n = static_cast<double>(text.bytes.size());
    const bool varying = c.options().siteKind == qpr::SITE_VARYING;
    switch (c.slot()) {
        case 8:
            if (r.number < 0 || r.number > n / 2) fail(c, "count_wide_chars outside 0..length/2");
            return true;
        case 14:
            if (r.number < 0 || r.number > n) fail(c, "mb_length outside 0..length");
            return true;
        case 34:
            if (r.number < (varying ? 0 : 1) || r.number > std::max(n, 1.0)) fail(c, "length outside its bounds");
            return true;
        case 35:
            if (r.number != static_cast<double>(withoutTrailingBlanks(text.bytes))) fail(c, "nonblank_length");
            return true;
        default:
            return false;
    }
}

bool isBlankSlot(int slot) {
    switch (slot) {
        case 13: case 16: case 17: case 20: case 25: case 33: case 37: case 38: case 40: case 44: return true;
        default: return false;
    }
}

}  // namespace

void checkBlanks(const Ctx& c, const Outcome& o) {
    const hx::CallResult& r = o.r;
    if (r.status != qpr::STATUS_OK) return;
    const FirstText text = firstText(c);
    if (checkLengths(c, r, text) || !isBlankSlot(c.slot())) return;
    const int slot = c.slot();
    const bool reversal = slot == 16 || slot == 37;
    const int64_t most = std::max<int64_t>(static_cast<int64_t>(text.bytes.size()), 1) +
                         (reversal && c.e() == hx::Encoding::ShiftCode ? 1 : 0);
    if (r.resultLength > most) fail(c, "result longer than its value");
    const bool multiByteForm = slot == 13 || slot == 20 || slot == 25 || (c.multiByte && (slot == 16 || slot == 17));
    if (reversal && !multiByteForm && !text.handOff) {
        const std::string reversed(text.bytes.rbegin(), text.bytes.rend());
        if (r.bytes != reversed.substr(0, r.bytes.size())) fail(c, "reverse is not the reversed bytes");
    }
}

}  // namespace fz
