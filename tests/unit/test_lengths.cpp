// Lengths: length (34), nonblank_length (35), mb_length (14) and count_wide_chars (8) in every
// encoding, at ordinary and varying-length call sites.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hxhost/hxhost.h"
#include "tests/unit/blanks_fixture.h"

namespace {

using hx::Encoding;
using qprtest::hexText;

// The siteKind value these cases use to mark a varying-length call site; rows that leave siteKind
// at 0 run at an ordinary site.
constexpr uint8_t VARYING = 'x';

// Slot numbers handed to call(); they select which length function runs.
enum Slot : int { COUNT_WIDE_CHARS = 8, MB_LENGTH = 14, LENGTH = 34, NONBLANK_LENGTH = 35 };

// One parameterised case. Only the rows that need them set siteKind and multiByteFlag: siteKind
// defaults to 0 (ordinary site) and multiByteFlag to true.
struct LengthCase {
    const char* what;
    Encoding encoding;
    int slot;
    std::string input;
    double expected;
    uint8_t siteKind = 0;
    bool multiByteFlag = true;
};
// Lets gtest name a failing case by its description instead of dumping the input bytes.
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.what; }

class LengthCaseTest : public qprtest::SlotCallTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(LengthCaseTest, GivesTheExpectedNumber) {
    const LengthCase& c = GetParam();
    // open() fails when the session encoding cannot be set up, and the case is then skipped rather
    // than failed.
    if (!open(c.encoding)) GTEST_SKIP() << "no ICU";
    hx::CallOptions o;
    o.siteKind = c.siteKind;
    o.multiByteFlag = c.multiByteFlag;
    const hx::CallResult r = call(c.slot, c.input, o);
    // Every row expects status 0 and a written number; the number is compared exactly, as a
    // double.
    EXPECT_EQ(r.status, 0u);
    EXPECT_TRUE(r.numberWritten);
    EXPECT_EQ(r.number, c.expected) << slotName(c.slot) << " of " << qprtest::showBytes(c.input);
}

// At an ordinary site LENGTH drops trailing blanks but keeps leading ones and never goes below 1.
// For example, " ab  " gives 3 and "" gives 1. At a varying site the blanks stay ("ab  " gives 4)
// and empty gives 0. NONBLANK_LENGTH does not depend on the site. In a UTF-8 session it counts
// bytes, so "é " gives 2.
const LengthCase SINGLE_BYTE[] = {
    {"length of empty", Encoding::Latin1, LENGTH, "", 1},
    {"length of blanks", Encoding::Latin1, LENGTH, "   ", 1},
    {"length without trailing blanks", Encoding::Latin1, LENGTH, " ab  ", 3},
    {"length at a varying site", Encoding::Latin1, LENGTH, "ab  ", 4, VARYING},
    {"length of empty at a varying site", Encoding::Latin1, LENGTH, "", 0, VARYING},
    {"length over words of blanks", Encoding::Latin1, LENGTH, "a" + std::string(1000, ' '), 1},
    {"nonblank length of blanks", Encoding::Latin1, NONBLANK_LENGTH, "   ", 0},
    {"nonblank length", Encoding::Latin1, NONBLANK_LENGTH, "ab ", 2},
    {"nonblank length of empty", Encoding::Latin1, NONBLANK_LENGTH, "", 0},
    {"nonblank length ignores the site", Encoding::Latin1, NONBLANK_LENGTH, "ab ", 2, VARYING},
    {"nonblank length never hands over", Encoding::Utf8, NONBLANK_LENGTH, "é ", 2},
    {"mb length in a single-byte session", Encoding::Latin1, MB_LENGTH, "ab  ", 2},
    {"mb length of blanks in a single-byte session", Encoding::Latin1, MB_LENGTH, "  ", 0},
    {"mb length, varying site, no record", Encoding::None, MB_LENGTH, "ab  ", 4, VARYING},
    {"wide characters in a single-byte session", Encoding::Latin1, COUNT_WIDE_CHARS, hexText("C3A9"), 0},
};
// Every row in SINGLE_BYTE runs through the same GivesTheExpectedNumber body.
INSTANTIATE_TEST_SUITE_P(SingleByte, LengthCaseTest, ::testing::ValuesIn(SINGLE_BYTE));

// MB_LENGTH counts characters: 61 C3A9 2020 is 'a' plus a two-byte character, so trailing blanks
// dropped gives 2, and 4 at a varying site. LENGTH in a UTF-8 session gives the same character
// count unless multiByteFlag is false. Then 61 C3A9 20 gives 3 bytes. COUNT_WIDE_CHARS counts the
// sequences longer than one byte that are complete: C080, F5808080 and the five-byte shape each
// count 1, while a lone FF or E2 4141 counts 0.
const LengthCase UTF8[] = {
    {"mb length in characters", Encoding::Utf8, MB_LENGTH, hexText("61 C3A9 2020"), 2},
    {"mb length at a varying site counts every character", Encoding::Utf8, MB_LENGTH, hexText("61 C3A9 2020"), 4,
     VARYING},
    {"mb length of blanks", Encoding::Utf8, MB_LENGTH, "   ", 0},
    {"mb length of empty", Encoding::Utf8, MB_LENGTH, "", 0},
    {"mb length: other white space counts", Encoding::Utf8, MB_LENGTH, "a\u3000", 2},
    {"length hands over", Encoding::Utf8, LENGTH, hexText("61 C3A9 2020"), 2},
    {"length hands over: blanks are one", Encoding::Utf8, LENGTH, "   ", 1},
    {"length hands over: empty is one", Encoding::Utf8, LENGTH, "", 1},
    {"length hands over at a varying site", Encoding::Utf8, LENGTH, hexText("61 C3A9 20"), 3, VARYING},
    {"length hands over at a varying site: empty stays 0", Encoding::Utf8, LENGTH, "", 0, VARYING},
    {"length without the multi-byte flag counts bytes", Encoding::Utf8, LENGTH, hexText("61 C3A9 20"), 3, 0, false},
    {"wide: the incomplete last character is not counted", Encoding::Utf8, COUNT_WIDE_CHARS, hexText("61 C3A9 E282"), 1},
    {"wide: ASCII", Encoding::Utf8, COUNT_WIDE_CHARS, "abc", 0},
    {"wide: every length", Encoding::Utf8, COUNT_WIDE_CHARS, "aé€😀 ", 3},
    {"wide: trailing blanks do not count", Encoding::Utf8, COUNT_WIDE_CHARS, hexText("C3A9 2020"), 1},
    {"wide: ideographic space counts", Encoding::Utf8, COUNT_WIDE_CHARS, "\u3000", 1},
    {"wide: C0 with its continuation byte", Encoding::Utf8, COUNT_WIDE_CHARS, hexText("C080"), 1},
    {"wide: FF alone", Encoding::Utf8, COUNT_WIDE_CHARS, hexText("FF"), 0},
    {"wide: F5 and its three", Encoding::Utf8, COUNT_WIDE_CHARS, hexText("F5808080"), 1},
    {"wide: five-byte shape", Encoding::Utf8, COUNT_WIDE_CHARS, hexText("F888808080 41"), 1},
    {"wide: stray continuation bytes", Encoding::Utf8, COUNT_WIDE_CHARS, hexText("8080 BF"), 0},
    {"wide: a broken sequence, then a whole one", Encoding::Utf8, COUNT_WIDE_CHARS, hexText("E24141 C3A9"), 1},
    {"wide: a first byte before a first byte", Encoding::Utf8, COUNT_WIDE_CHARS, hexText("E2 C3A9"), 1},
};
INSTANTIATE_TEST_SUITE_P(Utf8, LengthCaseTest, ::testing::ValuesIn(UTF8));

// 1100 ASCII bytes placed before the first multi-byte character. The expected counts are 1100 plus
// the characters after them, so 1102 for Shift_JIS and 1101 for shift-code.
const std::string LONG_ASCII(1100, 'a');

// In shift-code the 0E and 0F bytes are not characters. 41 0E A4A2 0F 42 is A, one pair and B,
// which gives 3. An empty 0E0F pair adds nothing. The 4040 pair inside shifts counts as one
// character and is not trimmed like a trailing single-byte blank. In EUC-JP, 8EB1 is one two-byte
// character. A cut-off Shift_JIS lead byte is not counted as wide.
const LengthCase DOUBLE_BYTE[] = {
    {"Shift_JIS characters", Encoding::ShiftJis, MB_LENGTH, hexText("41 88A0 20"), 2},
    {"Shift_JIS ASCII", Encoding::ShiftJis, MB_LENGTH, "ab  ", 2},
    {"Shift_JIS after a long ASCII start", Encoding::ShiftJis, MB_LENGTH, LONG_ASCII + hexText("88A0 41"), 1102},
    {"Shift_JIS at a varying site", Encoding::ShiftJis, MB_LENGTH, hexText("88A0 20"), 2, VARYING},
    {"Shift_JIS wide", Encoding::ShiftJis, COUNT_WIDE_CHARS, hexText("41 88A0 889F 42 8140"), 3},
    {"Shift_JIS wide, cut-off lead byte", Encoding::ShiftJis, COUNT_WIDE_CHARS, hexText("41 88A0 88"), 1},
    {"EUC-JP characters", Encoding::EucJp, MB_LENGTH, hexText("8EB1 41 A4A2"), 3},
    {"EUC-JP wide", Encoding::EucJp, COUNT_WIDE_CHARS, hexText("8EB1 A4A2 41"), 2},
    {"shift-code characters", Encoding::ShiftCode, MB_LENGTH, hexText("41 0E A4A2 0F 42"), 3},
    {"shift-code blank run is one character", Encoding::ShiftCode, MB_LENGTH, hexText("0E 4040 0F"), 1},
    {"shift-code empty pair is none", Encoding::ShiftCode, MB_LENGTH, hexText("41 0E0F"), 1},
    {"shift-code after a long ASCII start", Encoding::ShiftCode, MB_LENGTH, LONG_ASCII + hexText("0E 4040 0F"), 1101},
    {"shift-code wide", Encoding::ShiftCode, COUNT_WIDE_CHARS, hexText("41 0E A4A2 A4A4 0F 42 0E A4A6 0F"), 3},
    {"shift-code wide, trailing blanks", Encoding::ShiftCode, COUNT_WIDE_CHARS, hexText("0E 4040 0F 2020"), 1},
    {"length hands over in shift-code", Encoding::ShiftCode, LENGTH, hexText("0E 4040 0F"), 1},
};
INSTANTIATE_TEST_SUITE_P(DoubleByte, LengthCaseTest, ::testing::ValuesIn(DOUBLE_BYTE));

}  // namespace
