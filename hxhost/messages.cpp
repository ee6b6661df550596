// Message capture and the host's own message texts.
#include "hxhost/messages.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "hxhost/hxhost.h"

namespace hx {

namespace {

// What a catalogue entry makes of value 1 and value 2.
enum class Value { None, Char, Count };

// One row per message; renderNumbered uses the first row whose set and number both match. Each
// value that is not None adds one insert in order, so a row with value1 None and value2 Count
// fills %2 from value2.
struct CatalogueEntry {
    int set;
    int number;
    Value value1;
    Value value2;
    // %1 the text, %2 value 1, %3 value 2.
    const char* text;
};

// Searched front to back by renderNumbered; a set/number pair missing here gets the generic
// "Message set/number (...)" text instead.
const CatalogueEntry CATALOGUE[] = {
    {qpr::host::HX_MESSAGE_SET_GENERAL, 6, Value::Char, Value::None,
     "The modifier \"%2\" in the %1 function is not valid; it is ignored."},
    {qpr::host::HX_MESSAGE_SET_GENERAL, 28, Value::Count, Value::Count,
     "The result of %1 needs %2 bytes but has room for %3; it has been truncated."},
    {qpr::host::HX_MESSAGE_SET_GENERAL, 29, Value::None, Value::None,
     "No further truncation messages will be shown for %1 at this call site."},
    {qpr::host::HX_MESSAGE_SET_GENERAL, 32, Value::Count, Value::None,
     "Argument %2 of %1 must be a variable to receive a result, but none was given."},
    {qpr::host::HX_MESSAGE_SET_SUBSTR, 110, Value::None, Value::None,
     "The length argument of %1 is less than 1."},
    {qpr::host::HX_MESSAGE_SET_SUBSTR, 111, Value::None, Value::None,
     "The length argument of %1 reaches past the end of the string; the rest of the string is used."},
};

// The host's own wording for formats the module hands over, where the module's text reads badly:
// COMPARE's invalid-modifier format has no blank before the quoted modifier.
struct FormatText {
    const char* format;
    const char* text;
};

// Keys are compared with the module's whole format string, placement prefix included, so each
// replacement keeps the same "%2z" prefix for renderFormatted to strip.
const FormatText FORMAT_TEXTS[] = {
    {"%2zThe modifier\"%c\" in the %s function is not valid. The following modifiers can be used: I, L, N, and :.",
     "%2zThe modifier \"%c\" in the %s function is not valid. The following modifiers can be used: I, L, N, and :."},
};

// The result points either into this table or into the argument's own buffer, so it is valid only
// while that string lives; renderFormatted copies it into a std::string at once.
const char* hostWording(const std::string& format) {
    for (const FormatText& f : FORMAT_TEXTS)
        if (format == f.format) return f.text;
    return format.c_str();
}

// The length of the well-formed UTF-8 sequence at text[i] (shortest form, no surrogates, at most
// U+10FFFF), or 0 when there is none.
size_t utf8SequenceAt(const std::string& text, size_t i) {
    // Past the end this yields 0, which fails every trail range below, so a sequence cut short at
    // the end of the text gives 0 instead of reading beyond it.
    const auto byte = [&](size_t k) { return k < text.size() ? static_cast<uint8_t>(text[k]) : 0; };
    const uint8_t b = byte(i);
    const auto trail = [&](size_t k, uint8_t low, uint8_t high) { return byte(k) >= low && byte(k) <= high; };
    // Control characters count as one-byte sequences too; printableText escapes those itself.
    if (b < 0x80) return 1;
    // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms of ASCII.
    if (b >= 0xC2 && b <= 0xDF) return trail(i + 1, 0x80, 0xBF) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        // After E0 the second byte must be A0..BF to rule out overlong forms; after ED it must be
        // 80..9F, which rules out surrogates, e.g. ED A0 80 gives 0.
        const uint8_t low = b == 0xE0 ? 0xA0 : 0x80, high = b == 0xED ? 0x9F : 0xBF;
        return trail(i + 1, low, high) && trail(i + 2, 0x80, 0xBF) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        // After F0 the second byte must be 90..BF (no overlong forms); after F4 it must be 80..8F,
        // which caps the code point at U+10FFFF; F5..FF reach the final return 0.
        const uint8_t low = b == 0xF0 ? 0x90 : 0x80, high = b == 0xF4 ? 0x8F : 0xBF;
        return trail(i + 1, low, high) && trail(i + 2, 0x80, 0xBF) && trail(i + 3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

// Char keeps only the low byte, so 0x141 gives "A"; Count prints the signed decimal, so -3 gives
// "-3".
std::string valueText(Value kind, int64_t v) {
    switch (kind) {
        case Value::None: return {};
        case Value::Char: return std::string(1, static_cast<char>(v & 0xFF));
        case Value::Count: return std::to_string(v);
    }
    return {};
}


}  // namespace

// Only one digit is read after '%', so "%10" is insert 1 followed by "0"; "%0" and '%' before a
// non-digit are copied as they are. With pattern "%1 needs %2" and inserts {"F"}, the result is "F
// needs ".
std::string substituteInserts(const char* pattern, const std::vector<std::string>& inserts) {
    std::string out;
    for (const char* p = pattern; *p; ++p) {
        // Reading p[1] stays inside the string because p[0] is not NUL; a NUL there simply fails
        // the digit test.
        if (p[0] == '%' && p[1] >= '1' && p[1] <= '9') {
            size_t k = static_cast<size_t>(p[1] - '1');
            if (k < inserts.size()) out += inserts[k];
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string renderNumbered(int set, int number, const std::string& text, int64_t value1, int64_t value2,
                           std::vector<std::string>* inserts) {
    // The text is always insert 0 (%1), so entry values start at %2.
    std::vector<std::string> ins{text};
    for (const CatalogueEntry& e : CATALOGUE) {
        if (e.set != set || e.number != number) continue;
        if (e.value1 != Value::None) ins.push_back(valueText(e.value1, value1));
        if (e.value2 != Value::None) ins.push_back(valueText(e.value2, value2));
        // The inserts are handed back unescaped; addMessage escapes them when the message is
        // stored.
        if (inserts) *inserts = ins;
        return substituteInserts(e.text, ins);
    }
    // Not in the catalogue: show both values as numbers so nothing is lost.
    ins.push_back(std::to_string(value1));
    ins.push_back(std::to_string(value2));
    if (inserts) *inserts = ins;
    return "Message " + std::to_string(set) + "/" + std::to_string(number) + " (" + text + ", " + ins[1] + ", " + ins[2] + ").";
}

std::string printableText(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        const uint8_t b = static_cast<uint8_t>(bytes[i]);
        const size_t n = utf8SequenceAt(bytes, i);
        // An invalid lead byte is escaped alone and the bytes after it are examined afresh: E2 82
        // 41 gives \xE2, then \x82, then "A". Only one-byte sequences are checked for controls, so
        // multi-byte ones are kept whole.
        if (n == 0 || (n == 1 && (b < 0x20 || b == 0x7F))) {
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 15];
            ++i;
        } else {
            out.append(bytes, i, n);
            i += n;
        }
    }
    return out;
}

std::string renderFormatted(const std::string& moduleFormat, int byte, const std::string& text) {
    const std::string format = hostWording(moduleFormat);
    size_t i = 0;
    // The prefix is dropped only when at least one digit precedes the 'z'; "%z" or "%12x" at the
    // start go through the loop below unchanged.
    if (format.size() >= 2 && format[0] == '%') {
        size_t j = 1;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9') ++j;
        if (j > 1 && j < format.size() && format[j] == 'z') i = j + 1;
    }
    std::string out;
    for (; i < format.size(); ++i) {
        char c = format[i];
        // A lone '%' at the very end is copied as a plain character.
        if (c != '%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        char f = format[++i];
        if (f == 'c') out += static_cast<char>(byte & 0xFF);
        else if (f == 's') out += text;
        else if (f == '%') out += '%';
        else { out += '%'; out += f; }
    }
    return out;
}

namespace {

// A decimal form of a double: significant digits (no trailing zeros) and the exponent of the first.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// "%.*e" with significant-1 fraction digits rounds to exactly that many digits. For 1500 with 4,
// "1.500e+03" gives digits "15" and exponent 3; at least one digit always remains.
Decimal decimalOf(double v, int significant) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", significant - 1, v);
    Decimal d;
    const char* p = buf;
    if (*p == '-') d.negative = true, ++p;
    for (; *p && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') d.digits += *p;
    if (*p == 'e') d.exponent = std::atoi(p + 1);
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

// For exponent >= 0 the first exponent+1 digits are the whole part, padded with zeros: "15", 3
// gives "1500". For exponent -3 and digits "1", two zeros follow "0.", giving "0.001".
std::string plainText(const Decimal& d) {
    std::string s = d.negative ? "-" : "";
    if (d.exponent >= 0) {
        size_t whole = static_cast<size_t>(d.exponent) + 1;
        std::string digits = d.digits;
        if (digits.size() < whole) digits.append(whole - digits.size(), '0');
        s += digits.substr(0, whole);
        if (digits.size() > whole) s += "." + digits.substr(whole);
    } else {
        s += "0." + std::string(static_cast<size_t>(-d.exponent - 1), '0') + d.digits;
    }
    return s;
}

// The exponent is printed without leading zeros: "15" with -12 gives "1.5E-12", "1" with 20 gives
// "1E+20".
std::string exponentText(const Decimal& d) {
    std::string s = d.negative ? "-" : "";
    s += d.digits.substr(0, 1);
    if (d.digits.size() > 1) s += "." + d.digits.substr(1);
    s += d.exponent < 0 ? "E-" : "E+";
    s += std::to_string(d.exponent < 0 ? -d.exponent : d.exponent);
    return s;
}

// Tries 1 to 16 digits until strtod reads the same double back, e.g. 0.1 stops at 1; 17 digits are
// returned unchecked because they always round-trip a double.
int shortestDigits(double v) {
    for (int p = 1; p < 17; ++p) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*e", p - 1, v);
        if (std::strtod(buf, nullptr) == v) return p;
    }
    return 17;
}

std::string bestText(double v, size_t width) {
    if (std::isnan(v)) return ".";
    if (std::isinf(v)) return v > 0 ? "Inf" : "-Inf";
    // The comparison is true for -0.0 as well, so negative zero is "0".
    if (v == 0) return "0";
    for (int p = shortestDigits(v); p >= 1; --p) {
        Decimal d = decimalOf(v, p);
        std::string plain = plainText(d);
        if (plain.size() <= width) return plain;
        std::string exp = exponentText(d);
        if (exp.size() <= width) return exp;
    }
    // Empty when even one digit fits in neither notation, e.g. 0.001 at width 3: "0.001" and
    // "1E-3" are both too long.
    return std::string();
}

}  // namespace

std::string formatBest(double value, int width) {
    if (width <= 0) return {};
    size_t w = static_cast<size_t>(width);
    std::string text = bestText(value, w);
    // An empty or overlong text fills the field with '*', so 0.001 at width 3 gives "***"; 123.5
    // at width 6 gives " 123.5".
    if (text.empty() || text.size() > w) return std::string(w, '*');
    return std::string(w - text.size(), ' ') + text;
}

const char* messageKindName(Message::Kind k) {
    switch (k) {
        case Message::Kind::Numbered: return "numbered";
        case Message::Kind::Formatted: return "formatted";
        case Message::Kind::Rng: return "rng";
        case Message::Kind::Line: return "line";
        case Message::Kind::Fatal: return "fatal";
    }
    // Reached only for a value outside the enum.
    return "line";
}

void Host::addMessage(Message m) {
    // Inserts come from the caller's data; what reaches a terminal or a JSON text must not be raw
    // bytes of another encoding or control characters.
    m.text = printableText(m.text);
    for (std::string& insert : m.inserts) insert = printableText(insert);
    // Sessions on several threads send messages at once: each is kept with the session current
    // on the sending thread, and in the host's log of all of them.
    Session* s = currentSession();
    // Id 0 stands for a message sent with no current session; such a message goes only to the
    // host's log.
    m.session = s ? s->id : 0;
    // One lock covers the echo and both appends, so stderr, the session's list and messages_ see
    // concurrent messages in the same order.
    std::lock_guard<std::mutex> lock(messagesMutex_);
    if (echo_) std::cerr << m.text << '\n';
    if (s) s->messages.push_back(m);
    messages_.push_back(std::move(m));
}

std::vector<Message> Host::messagesOf(const Session* s) const {
    std::lock_guard<std::mutex> lock(messagesMutex_);
    // A copy is returned under the lock so the caller can read it while other threads keep adding;
    // a null session gives an empty list.
    return s ? s->messages : std::vector<Message>{};
}

void Host::clearMessages() {
    // The sessions lock is taken first and held while each session's messages are cleared under
    // the messages lock, so sessions_ cannot change during the loop.
    std::lock_guard<std::mutex> sessionsLock(sessionsMutex_);
    std::lock_guard<std::mutex> lock(messagesMutex_);
    messages_.clear();
    for (const auto& s : sessions_) s->messages.clear();
}

}  // namespace hx
