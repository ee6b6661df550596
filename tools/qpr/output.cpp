// Output and command-line value helpers shared by every verb.
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/qpr/driver.h"

namespace qpr::driver {

std::string formatNumber(double d) {
    if (doubleBits(d) == MISSING_VALUE_BITS) return "missing";
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", d);
    return text;
}

Json numberJson(double d) {
    if (std::isfinite(d)) return Json(d);
    return Json(formatNumber(d));
}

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

std::string statusHex(uint32_t status) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIx32, status);
    return text;
}

namespace {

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

Json messagesJson(const std::vector<hx::Message>& messages) {
    Json list = Json::array();
    for (const auto& m : messages) list.push_back(messageJson(m));
    return list;
}

std::pair<std::string, std::string> splitAssignment(const std::string& text, const char* option) {
    size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        throw UsageError(std::string(option) + " expects KEY=VALUE, got '" + text + "'");
    return {text.substr(0, eq), text.substr(eq + 1)};
}

double parseDouble(const std::string& text, const std::string& what) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    double d = std::strtod(begin, &end);
    if (text.empty() || end != begin + text.size())
        throw UsageError(what + ": '" + text + "' is not a number");
    return d;
}

// Decimal, or hexadecimal after "0x"; never octal, so "010" is ten.
static int numberBase(const std::string& text) {
    size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    return text.size() > i + 1 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') ? 16 : 10;
}

int64_t parseInteger(const std::string& text, const std::string& what) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(begin, &end, numberBase(text));
    if (text.empty() || end != begin + text.size() || errno == ERANGE)
        throw UsageError(what + ": '" + text + "' is not an integer");
    return static_cast<int64_t>(v);
}

uint64_t parseUnsigned(const std::string& text, const std::string& what) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(begin, &end, numberBase(text));
    if (text.empty() || text[0] == '-' || end != begin + text.size() || errno == ERANGE)
        throw UsageError(what + ": '" + text + "' is not an unsigned integer");
    return static_cast<uint64_t>(v);
}

}  // namespace qpr::driver
