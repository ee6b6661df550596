// mb_substring and blank_invalid_chars: characters picked or changed as codes, encoded back
// without ever writing part of a character, in every kind of session.
#include <gtest/gtest.h>

#include <string>

#include "strfn/calls/slot_functions.h"
#include "tests/unit/char_call_cases.h"

namespace {

using namespace qprtest;
using hx::Encoding;

// The slot entry points the tables below call, one case per row; the table's suite name tells the
// two functions apart in the test names.
const qpr::SlotFunction SUB = qpr::characterSlot<qpr::fn::mb_substring>;
const qpr::SlotFunction BLANK = qpr::characterSlot<qpr::fn::blank_invalid_chars>;

// Four bytes but three characters, so mb_substring's positions count characters: position 2 starts
// at the byte C3, and length 1 takes both bytes of é.
const char* const AEB = "61c3a962";  // a é b

class DecodedSubstringTest : public CallCaseTest {};

TEST_P(DecodedSubstringTest, GivesThePartStatusAndMarks) { check(GetParam()); }

// A position below 1 still uses up length: position 0 with length 2 yields only "a". Fractions
// drop toward zero, so 1.9 acts as 1. Position n + 1 gives an empty result. A missing or -infinite
// position, or a NaN length, is rejected and flags that argument. A fixed result keeps only whole
// characters: 3 bytes hold one é, 1 byte holds none. In a shift-code session the shift codes use
// room too, so 3 bytes cannot hold one character.
INSTANTIATE_TEST_SUITE_P(
    MbSubstring, DecodedSubstringTest,
    ::testing::Values(
        CallCase{"from a position", U8, SUB, {x(AEB), n(2)}, OK, "c3a962"},
        CallCase{"position and length", U8, SUB, {x(AEB), n(2), n(1)}, OK, "c3a9"},
        CallCase{"position 0 and length 2", U8, SUB, {x(AEB), n(0), n(2)}, OK, "61"},
        CallCase{"position -0.0 and length 2", U8, SUB, {x(AEB), n(-0.0), n(2)}, OK, "61"},
        CallCase{"position 0, no length", U8, SUB, {x(AEB), n(0)}, OK, AEB},
        CallCase{"position 1.9", U8, SUB, {x(AEB), n(1.9), n(1)}, OK, "61"},
        CallCase{"position n", U8, SUB, {x(AEB), n(3)}, OK, "62"},
        CallCase{"position n + 1", U8, SUB, {x(AEB), n(4)}, OK, ""},
        CallCase{"position beyond the bytes", U8, SUB, {x(AEB), n(1e300), n(1)}, OK, ""},
        CallCase{"missing position", U8, SUB, {x(AEB), n(MISSING)}, INVALID, "", ARG2},
        CallCase{"-infinite position", U8, SUB, {x(AEB), n(-Inf), n(1)}, INVALID, "", ARG2},
        CallCase{"length 0", U8, SUB, {x(AEB), n(1), n(0)}, OK, ""},
        CallCase{"length 1.9", U8, SUB, {x(AEB), n(1), n(1.9)}, OK, "61"},
        CallCase{"length n + 1", U8, SUB, {x(AEB), n(1), n(4)}, OK, AEB},
        CallCase{"NaN length", U8, SUB, {x(AEB), n(1), n(NaN)}, INVALID, "", ARG3},
        CallCase{"position 0, length 2^53", U8, SUB, {x(AEB), n(0), n(TWO53)}, OK, AEB},
        CallCase{"position 0, length 2^53 + 2", U8, SUB, {x(AEB), n(0), n(TWO53 + 2)}, INVALID, "", ARG3},
        CallCase{"empty value", U8, SUB, {x(""), n(NaN)}, OK, ""},
        CallCase{"a number", U8, SUB, {n(12345), n(2), n(3)}, OK, "323334"},
        CallCase{"fixed result of 3", U8, SUB, {x("c3a9c3a9"), n(1)}, OK, "c3a9", 0, {}, 3, true},
        CallCase{"fixed result of 1", U8, SUB, {x("c3a9c3a9"), n(1)}, OK, "", 0, {}, 1, true},
        CallCase{"undecodable bytes come back", U8, SUB, {x("61ff62"), n(2)}, OK, "ff62"},
        CallCase{"Shift_JIS", SJ, SUB, {tx("あいう"), n(2), n(1)}, OK, "82a2"},
        CallCase{"EUC-JP", EJ, SUB, {tx("あいう"), n(3)}, OK, "a4a6"},
        CallCase{"shift-code", SC, SUB, {tx("aあい"), n(3)}, OK, "0ea4a40f"},
        CallCase{"shift-code result of 3", SC, SUB, {tx("aあい"), n(2)}, OK, "", 0, {}, 3, true},
        CallCase{"Latin-1", L1, SUB, {x("61e962"), n(2), n(1)}, OK, "e9"}));

// Here positions and lengths count bytes. An undecodable byte, and each byte of a cut-off
// character, becomes a blank (0x20). A character crossing the length's end is left out, not
// blanked: c3a9c3a9 with length 3 gives c3a9. A position inside a character blanks the stray byte
// it starts on. A position below 1, a negative length or length 0 gives an empty result, while NaN
// is rejected.
INSTANTIATE_TEST_SUITE_P(
    BlankInvalid, DecodedSubstringTest,
    ::testing::Values(
        CallCase{"an undecodable byte", U8, BLANK, {x("41ff42")}, OK, "412042"},
        CallCase{"a cut-off character", U8, BLANK, {x("61e282")}, OK, "612020"},
        CallCase{"valid text stays", U8, BLANK, {tx("aé€")}, OK, "61c3a9e282ac"},
        CallCase{"with a length", U8, BLANK, {x("41ff42"), n(2)}, OK, "4120"},
        CallCase{"a length inside a character", U8, BLANK, {x("c3a9c3a9"), n(3)}, OK, "c3a9"},
        CallCase{"position and length", U8, BLANK, {x("41ff42"), n(2), n(2)}, OK, "2042"},
        CallCase{"position n", U8, BLANK, {x("41ff42"), n(3), n(5)}, OK, "42"},
        CallCase{"position n + 1", U8, BLANK, {x("41ff42"), n(4), n(1)}, OK, ""},
        CallCase{"position 0", U8, BLANK, {x("41ff42"), n(0), n(2)}, OK, ""},
        CallCase{"position -1e300", U8, BLANK, {x("41ff42"), n(-1e300), n(2)}, OK, ""},
        CallCase{"position inside a character", U8, BLANK, {x("c3a962"), n(2), n(3)}, OK, "2062"},
        CallCase{"length 0", U8, BLANK, {x("41ff42"), n(0)}, OK, ""},
        CallCase{"negative length", U8, BLANK, {x("41ff42"), n(1), n(-3)}, OK, ""},
        CallCase{"NaN length of two", U8, BLANK, {x("41ff42"), n(NaN)}, INVALID, "", ARG2},
        CallCase{"NaN position", U8, BLANK, {x("41ff42"), n(NaN), n(1)}, INVALID, "", ARG2},
        CallCase{"NaN length of three", U8, BLANK, {x("41ff42"), n(1), n(NaN)}, INVALID, "", ARG3},
        CallCase{"empty value", U8, BLANK, {x("")}, OK, ""},
        CallCase{"result of 2", U8, BLANK, {x("41ff42")}, OK, "4120", 0, {}, 2, true},
        CallCase{"Shift_JIS cut-off pair", SJ, BLANK, {x("4182")}, OK, "4120"},
        CallCase{"Shift_JIS pair", SJ, BLANK, {tx("aあ")}, OK, "6182a0"},
        CallCase{"EUC-JP stray byte", EJ, BLANK, {x("a441")}, OK, "2041"},
        CallCase{"Latin-1 has nothing invalid", L1, BLANK, {x("41ff42")}, OK, "41ff42"}));

// Past 200 characters the codes live in an allocated work area; every allocation that fails
// gives STATUS_NO_MEMORY and nothing stays allocated.
TEST_F(CharCallTest, DecodedSubstringsBeyondTheInlineCodes) {
    // 150 two-byte characters make 300 bytes, so mb_substring at position 150 picks the last é.
    std::string text;
    for (int i = 0; i < 150; ++i) text += "é";
    check(CallCase{"mb_substring of 300 bytes", U8, SUB, {tx(text), n(150)}, OK, "c3a9"});
    // 301 bytes. Byte 300 is the A9 ending the last é and byte 301 is FF; from a position inside a
    // character both are stray, so the two bytes come back as two blanks.
    check(CallCase{"blank_invalid_chars of 301 bytes", U8, BLANK, {x(toHex(text) + "ff"), n(300), n(2)}, OK, "2020"});
    // The same long text drives both functions through the allocation-failure sweep, with small
    // picks so the work area holds the codes while the result itself stays short.
    sweepGeneralPoolFailures(host_, U8, SUB, build(U8, {tx(text), n(2), n(1)}), OK);
    sweepGeneralPoolFailures(host_, U8, BLANK, build(U8, {tx(text)}), OK);
}

}  // namespace
