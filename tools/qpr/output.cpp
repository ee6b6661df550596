// Output and command-line value helpers shared by every verb.
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <ostream>

#include "tools/qpr/driver.h"

namespace qpr::driver {

// The missing-value bit pattern is tested before any other check, so it is named "missing"
// whatever else it is. "%.17g" gives enough digits to read back the same double, so 0.1 becomes
// "0.10000000000000001".
std::string formatNumber(double d) {
    if (doubleBits(d) == MISSING_VALUE_BITS) return "missing";
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", d);
    return text;
}

// Non-finite values become text, for example infinity becomes "inf", so `writeJson` never meets
// them as numbers.
Json numberJson(double d) {
    if (std::isfinite(d)) return Json(d);
    return Json(formatNumber(d));
}

// Each byte gives two lowercase digits, high half first: {0x0a, 0xff} gives "0aff". Zero bytes
// give an empty string.
std::string toHex(const void* data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * n);
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 15];
    }
    return hex;
}

std::string toHex(const std::string& bytes) { return toHex(bytes.data(), bytes.size()); }

// The status always has at least eight digits, so 5 becomes "0x00000005".
std::string statusHex(uint32_t status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIx32, status);
    return text;
}

namespace {

// This writes compact one-line JSON with ", " and ": " as separators, recursing into objects and
// arrays. Floats go through `formatNumber` for 17 significant digits, and keys are escaped with
// invalid UTF-8 replaced.
void writeValue(const Json& v, std::string& out) {
    switch (v.type()) {
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out += ", ";
            first = false;
            out += Json(it.key()).dump(-1, ' ', false, Json::error_handler_t::replace);
            out += ": ";
            writeValue(it.value(), out);
        }
        out += '}';
        break;
    }
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& item : v) {
            if (!first) out += ", ";
            first = false;
            writeValue(item, out);
        }
        out += ']';
        break;
    }
    case Json::value_t::number_float: {
        double d = v.get<double>();
        // JSON has no form for the special values; numberJson never stores them as numbers.
        out += std::isfinite(d) ? formatNumber(d) : "null";
        break;
    }
    default:
        // Texts that are not valid UTF-8 get U+FFFD rather than an exception.
        out += v.dump(-1, ' ', false, Json::error_handler_t::replace);
        break;
    }
}

}  // namespace

std::string writeJson(const Json& value) {
    std::string out;
    writeValue(value, out);
    return out;
}

// The fields depend on the message kind, and `text` is added for every kind.
Json messageJson(const hx::Message& m) {
    Json j;
    j["kind"] = hx::messageKindName(m.kind);
    switch (m.kind) {
    case hx::Message::Kind::Numbered:
        j["set"] = m.set;
        j["number"] = m.number;
        j["inserts"] = m.inserts;
        break;
    case hx::Message::Kind::Formatted:
        j["format"] = m.format;
        j["inserts"] = m.inserts;
        break;
    case hx::Message::Kind::Rng:
        j["severity"] = m.severity;
        j["code"] = m.code;
        j["arguments"] = m.inserts;
        break;
    case hx::Message::Kind::Line:
        j["level"] = m.level;
        break;
    case hx::Message::Kind::Fatal:
        j["code"] = m.code;
        break;
    }
    j["text"] = m.text;
    return j;
}

// The list starts as an array, so no messages give [] rather than null.
Json messagesJson(const std::vector<hx::Message>& messages) {
    Json list = Json::array();
    for (const auto& m : messages) list.push_back(messageJson(m));
    return list;
}

// The text splits at the first '=', so "a=b=c" gives "a" and "b=c". An empty key ("=x") is
// refused, but an empty value ("a=") is allowed.
std::pair<std::string, std::string> splitAssignment(const std::string& text, const char* option) {
    size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        throw UsageError(std::string(option) + " expects KEY=VALUE, got '" + text + "'");
    return {text.substr(0, eq), text.substr(eq + 1)};
}

// `strtod` skips leading blanks and stops at the first bad character. So the explicit checks
// refuse " 1", "1x" and the empty text, which would otherwise pass or read as zero.
double parseDouble(const std::string& text, const std::string& what) {
    const char* begin = text.c_str();
    char* end = nullptr;
    double d = std::strtod(begin, &end);
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || end != begin + text.size())
        throw UsageError(what + ": '" + text + "' is not a number");
    // strtod answers an overflow with an infinity; only "inf" itself may give one.
    if (std::isinf(d) && text.find_first_of("iI") == std::string::npos)
        throw UsageError(what + " must be a number from -1.7976931348623157e+308 to 1.7976931348623157e+308, got '" +
                         text + "'");
    return d;
}

namespace {

// A whole number as written: its sign and magnitude, or not a whole number at all. Decimal, or
// hexadecimal after "0x"; never octal, so "010" is ten. No blanks.
struct WrittenInteger {
    bool valid = false;
    bool negative = false;
    bool tooLarge = false;  // the magnitude does not fit 64 bits
    uint64_t magnitude = 0;
};

// 99 is above any base, so `readInteger` refuses the character.
int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

// A sign alone, or no digits at all, leaves `valid` false. "0x" counts as a prefix only when a
// digit follows, so "0x" alone fails on the 'x' in base 10. "-0" is valid, with a negative sign
// and magnitude 0.
WrittenInteger readInteger(const std::string& text) {
    WrittenInteger w;
    size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) w.negative = text[i++] == '-';
    unsigned base = 10;
    if (text.size() > i + 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) base = 16, i += 2;
    if (i == text.size()) return w;
    for (; i < text.size(); ++i) {
        const unsigned d = static_cast<unsigned>(digitValue(text[i]));
        if (d >= base) return w;
        // This tests magnitude * base + d > UINT64_MAX without overflowing. In base 10 with d = 6
        // the bound is 1844674407370955160. The next magnitude flags the overflow, even though the
        // product then wraps.
        if (w.magnitude > (UINT64_MAX - d) / base) w.tooLarge = true;
        w.magnitude = w.magnitude * base + d;
    }
    w.valid = true;
    return w;
}

// This always throws, so the callers' checks after it never see an invalid value.
[[noreturn]] void outOfRange(const std::string& what, const std::string& min, const std::string& max,
                             const std::string& text) {
    throw UsageError(what + " must be an integer from " + min + " to " + max + ", got '" + text + "'");
}

}  // namespace

int64_t parseInteger(const std::string& text, const std::string& what, int64_t min, int64_t max) {
    const WrittenInteger w = readInteger(text);
    auto fail = [&] { outOfRange(what, std::to_string(min), std::to_string(max), text); };
    if (!w.valid || w.tooLarge) fail();
    // The most a magnitude may be on each side: INT64_MIN's magnitude is one above INT64_MAX.
    const uint64_t limit = w.negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    if (w.magnitude > limit) fail();
    // Negating 2^63 would overflow, so the one magnitude equal to the negative limit maps straight
    // to INT64_MIN.
    const int64_t v = w.negative ? (w.magnitude == limit ? INT64_MIN : -static_cast<int64_t>(w.magnitude))
                                 : static_cast<int64_t>(w.magnitude);
    if (v < min || v > max) fail();
    return v;
}

uint64_t parseUnsigned(const std::string& text, const std::string& what, uint64_t min, uint64_t max) {
    const WrittenInteger w = readInteger(text);
    // "-0" is accepted as 0, and any other negative value is refused as out of range.
    if (!w.valid || w.tooLarge || (w.negative && w.magnitude != 0) || w.magnitude < min || w.magnitude > max)
        outOfRange(what, std::to_string(min), std::to_string(max), text);
    return w.magnitude;
}

// `errno` is read at once, before building the message can change it. A zero `errno` gives the
// message without detail, and the stream stays in its failed state.
void checkWritten(std::ostream& out) {
    if (out) return;
    const int error = errno;
    throw WriteError(std::string("cannot write to standard output") + (error ? ": " + std::string(std::strerror(error)) : ""));
}

void flushChecked(std::ostream& out) {
    // Clearing `errno` first keeps a stale error from an earlier call out of the message.
    errno = 0;
    out.flush();
    checkWritten(out);
}

void writeBytes(std::ostream& out, const void* data, size_t n) {
    // This clears `errno` for the same reason as `flushChecked`.
    errno = 0;
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
    checkWritten(out);
}

}  // namespace qpr::driver
