// Byte strings for tests: values written as hex, and CharValues over heap blocks of exactly their
// size, so a read past a value is caught by the sanitizers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "abi/callframe.h"

namespace qprtest {

using Bytes = std::vector<uint8_t>;

// "E2 82 AC" or "E282AC": blanks between bytes are allowed.
inline Bytes hex(const char* text) {
    Bytes out;
    for (const char* p = text; p[0] && p[1];) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}
inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// The same bytes as a string, for argument texts ("41 C2A0").
inline std::string hexText(const char* h) {
    const Bytes b = hex(h);
    return std::string(b.begin(), b.end());
}
// The other way: bytes as lower-case hex with no blanks, to compare and show results.
inline std::string toHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

struct Value {
    explicit Value(const Bytes& b) : bytes(b) {
        v.declaredLength = -1;
        v.length = static_cast<int64_t>(bytes.size());
        v.data = bytes.empty() ? nullptr : bytes.data();
    }
    Bytes bytes;
    qpr::CharValue v;
};

}  // namespace qprtest
