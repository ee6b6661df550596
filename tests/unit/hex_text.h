// Bytes as lower-case hex and back, so that tests write and compare results in a form a failure
// message can show.
#pragma once

#include <string>

namespace qprtest {

inline std::string toHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Pairs of hex digits as bytes; blanks between them are for reading and are skipped.
inline std::string fromHex(const std::string& hexBytes) {
    std::string out;
    std::string digits;
    for (char c : hexBytes) {
        if (c != ' ') digits += c;
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

}  // namespace qprtest
