// The host's own texts: the message catalogue for numbered messages, the rendering of formatted
// messages, and number formatting for format code 99.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hx {

// Replaces %1 .. %9 in a catalogue text by the inserts of those numbers (missing ones by nothing).
std::string substituteInserts(const char* pattern, const std::vector<std::string>& inserts);

// Renders numbered message set/number. The catalogue entry decides what each of the two values
// stands for (a character, a count, an argument number); the inserts are the text and those values
// as the entry renders them, in order. Unknown numbers get a generic text.
std::string renderNumbered(int set, int number, const std::string& text, int64_t value1, int64_t value2,
                           std::vector<std::string>* inserts);

// The host's own text for an RNG code or a status handed to the sink, with %1.. for the inserts:
// the catalogue's entry (null when it has none), or a general text for a code it does not know.
const char* rngCatalogueEntry(uint32_t code);
const char* rngCatalogueText(uint32_t code);

// The catalogue's text for an RNG object's set-up status, inserts left empty: empty for 0 (set up
// well) and for a status the catalogue has no entry for.
inline std::string rngSetupMessage(uint32_t status) {
    if (status == 0) return {};
    const char* text = rngCatalogueEntry(status);
    return text ? substituteInserts(text, {}) : std::string();
}

// A name held as UTF-16 units up to the first NUL (or the end), for display: ASCII as it is,
// any other unit as '?'.
template <size_t N>
std::string asciiName(const char16_t (&units)[N]) {
    std::string s;
    for (char16_t c : units) {
        if (c == 0) break;
        s += c < 128 ? static_cast<char>(c) : '?';
    }
    return s;
}

// Renders a printf-like message format: a leading "%<digits>z" (the host's placement prefix) is
// dropped, %c takes the byte, %s the text, %% is a percent sign. Formats the host has its own
// wording for are rendered in that wording.
std::string renderFormatted(const std::string& format, int byte, const std::string& text);

// Text for a terminal and for JSON: well-formed UTF-8 stays as it is; control characters and bytes
// that are not part of a well-formed UTF-8 sequence are written as \xHH (two upper-case digits).
std::string printableText(const std::string& bytes);

// Format code 99, the host's "best" number format, exactly `width` characters:
//  - any NaN (the missing value among them) is "."; infinities are "Inf" and "-Inf";
//  - a finite value is first written with the fewest significant digits that read back as the
//    same double, in plain decimal notation ("123.5", "0.001", "10000000000") when that fits
//    the width, else in exponent notation ("1.5E-12", "1E+20");
//  - when neither fits, the digits are rounded to fewer significant digits, longest first, plain
//    notation tried before exponent notation at each count;
//  - negative zero is "0"; the text is right-aligned, blanks on the left;
//  - when nothing fits, the field is all '*'.
std::string formatBest(double value, int width);

}  // namespace hx
