// The start-up option reader.
#include "abi/host_options.h"

#include "abi/host.h"
#include "abi/integer_wrap.h"

namespace qpr {
namespace {

constexpr int32_t kOptionTextBytes = 1024;

bool isWordCharacter(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

}  // namespace

int32_t hostOptionValue(const char* optionName) {
    char text[kOptionTextBytes];
    text[0] = 0;
    // The query fills text; a non-zero status means no option text is available, so every option
    // reads as absent.
    if (host::optionText(host::HX_OPTION_TEXT_QUERY, text, kOptionTextBytes) != 0) return 0;
    // This forces a terminator, so the length scan below stays inside the buffer even when the
    // host fills it completely.
    text[kOptionTextBytes - 1] = 0;
    int32_t length = 0;
    while (length < kOptionTextBytes - 1 && text[length] != 0) ++length;
    if (length == 0 || !optionName) return 0;

    const char* name = optionName;
    // One leading '-' is dropped, so "-rngseed" and "rngseed" look up the same option.
    if (*name == '-') ++name;
    while (*name == ' ') ++name;
    int32_t nameLength = 0;
    while (name[nameLength] != 0) ++nameLength;

    const uint8_t* upper = host::upperTable();
    const uint8_t* classes = host::classTable();
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    int32_t result = 0;
    int32_t pos = 0;
    while (pos < length) {
        while (pos < length && (p[pos] == ' ' || (classes[p[pos]] & host::HX_CLASS_SPACE))) ++pos;
        if (pos >= length) break;
        if (p[pos] == '-') ++pos;
        int32_t i = 0;
        // Each pair of characters is compared through the host's upper-case table, so names match
        // without regard to case.
        while (i < nameLength && pos < length &&
               upper[p[pos]] == upper[static_cast<uint8_t>(name[i])])
            ++i, ++pos;
        bool matched = false;
        if (i == nameLength) {
            matched = true;
        } else if (pos < length && p[pos] == '*') {
            matched = true;  // a '*' where the token stops agreeing stands for the rest of the name
            ++pos;
        }
        // A match followed by a word character is a longer name: for "seed", the token "-seedx"
        // leaves i at 4, but 'x' rejects it.
        if (matched && pos < length && isWordCharacter(p[pos])) matched = false;
        if (matched) {
            // Each later match overwrites result, so "-seed=5 -seed" yields 1.
            result = 1;
            if (pos < length && p[pos] == '=') {
                int64_t used = 0;
                double value = 0;
                // A value that does not parse leaves result at 1.
                if (host::parseNumber(text + pos + 1, length - pos - 1, &used, &value) == 0) result = wrapToI32(value);
            }
        }
        while (pos < length && p[pos] != ' ') ++pos;
    }
    if (result != 0) host::acknowledgeOptions();
    return result;
}

}  // namespace qpr
