// mb_splice, mb_overlay and cursor_splice: every argument form, the position and length checks,
// replacements longer and shorter than what they replace, results that run out of room, and
// every kind of session.
#include <gtest/gtest.h>

#include <string>

#include "strfn/calls/slot_functions.h"
#include "tests/unit/char_call_cases.h"

namespace {

using namespace qprtest;
using hx::Encoding;

// Each splice function is wrapped in characterSlot, so the cases call it through the same
// character-result entry the slot vector uses.
const qpr::SlotFunction SPLICE = qpr::characterSlot<qpr::fn::mb_splice>;
const qpr::SlotFunction OVERLAY = qpr::characterSlot<qpr::fn::mb_overlay>;
const qpr::SlotFunction CURSOR = qpr::characterSlot<qpr::fn::cursor_splice>;

class SpliceTest : public CallCaseTest {};

// Each CallCase lists a name, an encoding, the function, the arguments, the status, the expected
// result bytes in hex and the argument mark. Some cases add a further list and a result length
// with a flag.
TEST_P(SpliceTest, GivesTheResultStatusAndMarks) { check(GetParam()); }

// Worked trace of the first case: "abcdef" at position 2 for 3 replaces "bcd" with "XY", giving
// "aXYef". The fixed result of 3 keeps "aXY". Fractions truncate, so 2.9 and 1.9 act as 2 and 1
// and give "aXcdef". Position 6 may replace the last character, but 7 and 0 fail on argument 2.
// Length 6 from position 5 is accepted, since length is checked against the whole string (7 fails
// on argument 3), and it replaces only "ef".
INSTANTIATE_TEST_SUITE_P(
    MbSplice, SpliceTest,
    ::testing::Values(
        CallCase{"replacement", L1, SPLICE, {tx("abcdef"), n(2), n(3), tx("XY")}, OK, "61585965" "66"},
        CallCase{"deletion", L1, SPLICE, {tx("abcdef"), n(2), n(3)}, OK, "616566"},
        CallCase{"replacement of the rest", L1, SPLICE, {tx("abcdef"), n(2), tx("XY")}, OK, "615859"},
        CallCase{"empty replacement", L1, SPLICE, {tx("abcdef"), n(2), n(3), x("")}, OK, "616566"},
        CallCase{"null replacement", L1, SPLICE, {tx("abcdef"), n(1), n(1), nul()}, OK, "6263646566"},
        CallCase{"position n", L1, SPLICE, {tx("abcdef"), n(6), n(1), tx("X")}, OK, "6162636465" "58"},
        CallCase{"length to the end", L1, SPLICE, {tx("abcdef"), n(5), n(6), tx("X")}, OK, "61626364" "58"},
        CallCase{"fractions truncate", L1, SPLICE, {tx("abcdef"), n(2.9), n(1.9), tx("X")}, OK, "6158636465" "66"},
        CallCase{"position 0", L1, SPLICE, {tx("abcdef"), n(0), n(1), tx("X")}, INVALID, "", ARG2},
        CallCase{"position n + 1", L1, SPLICE, {tx("abcdef"), n(7), n(1), tx("X")}, INVALID, "", ARG2},
        CallCase{"missing position", L1, SPLICE, {tx("abcdef"), n(MISSING), n(1), tx("X")}, INVALID, "", ARG2},
        CallCase{"length 0", L1, SPLICE, {tx("abcdef"), n(2), n(0), tx("X")}, INVALID, "", ARG3},
        CallCase{"length n + 1", L1, SPLICE, {tx("abcdef"), n(2), n(7), tx("X")}, INVALID, "", ARG3},
        CallCase{"NaN length", L1, SPLICE, {tx("abcdef"), n(2), n(NaN)}, INVALID, "", ARG3},
        CallCase{"text as the third of four", L1, SPLICE, {tx("abcdef"), n(2), tx("3"), tx("X")}, INVALID, "", ARG3},
        CallCase{"two arguments", L1, SPLICE, {tx("abcdef"), n(2)}, INVALID, "", ARG2},
        CallCase{"empty string", L1, SPLICE, {x(""), n(1), n(1), tx("X")}, OK, ""},
        CallCase{"fixed result of 3", L1, SPLICE, {tx("abcdef"), n(2), n(1), tx("XY")}, OK, "615859", 0, {}, 3, true},
        CallCase{"UTF-8 characters", U8, SPLICE, {x("61c3a962"), n(2), n(1), tx("XY")}, OK, "61585962"},
        CallCase{"UTF-8 deletion of the last", U8, SPLICE, {x("61c3a962"), n(3), n(1)}, OK, "61c3a9"},
        CallCase{"UTF-8 position past the characters", U8, SPLICE, {x("61c3a962"), n(4), n(1), tx("X")}, INVALID, "",
                 ARG2},
        CallCase{"UTF-8 length past the characters", U8, SPLICE, {x("61c3a962"), n(2), n(4), tx("€")}, OK, "61e282ac"},
        CallCase{"UTF-8 fixed result cuts whole", U8, SPLICE, {x("61c3a962"), n(1), n(1), tx("€")}, OK, "e282ac", 0, {},
                 4, true},
        CallCase{"Shift_JIS", SJ, SPLICE, {tx("あいう"), n(2), n(1), tx("X")}, OK, "82a05882a4"},
        CallCase{"shift-code", SC, SPLICE, {tx("あいう"), n(2), n(1), tx("X")}, OK, "0ea4a20f580ea4a60f"}));

// Overlay pads or cuts the replacement to the length. "X" over three characters becomes "X" plus
// two blanks, and "WXYZ" over three keeps "WXY". Position 5 for 6 on "abcdef" writes "abcd", then
// "X" and five blanks, which is ten bytes and longer than the string. In UTF-8, "€" over two
// characters of "aéé" leaves one blank.
INSTANTIATE_TEST_SUITE_P(
    MbOverlay, SpliceTest,
    ::testing::Values(
        CallCase{"short replacement", L1, OVERLAY, {tx("abcdef"), n(2), n(3), tx("X")}, OK, "6158202065" "66"},
        CallCase{"long replacement", L1, OVERLAY, {tx("abcdef"), n(2), n(3), tx("WXYZ")}, OK, "6157585965" "66"},
        CallCase{"blanks", L1, OVERLAY, {tx("abcdef"), n(2), n(3)}, OK, "6120202065" "66"},
        CallCase{"past the end", L1, OVERLAY, {tx("abcdef"), n(5), n(6), tx("X")}, OK, "6162636458" "2020202020"},
        CallCase{"replacement as third", L1, OVERLAY, {tx("abc"), n(2), tx("X")}, OK, "61582020"},
        CallCase{"position 0", L1, OVERLAY, {tx("abcdef"), n(0), n(3), tx("X")}, INVALID, "", ARG2},
        CallCase{"length 0", L1, OVERLAY, {tx("abcdef"), n(2), n(0), tx("X")}, INVALID, "", ARG3},
        CallCase{"UTF-8", U8, OVERLAY, {x("61c3a962"), n(2), n(1), tx("€")}, OK, "61e282ac62"},
        CallCase{"UTF-8 padding", U8, OVERLAY, {tx("aéé"), n(2), n(2), tx("€")}, OK, "61e282ac20"},
        CallCase{"Shift_JIS", SJ, OVERLAY, {tx("あいう"), n(1), n(2), tx("X")}, OK, "582082a4"}));

// cursor_splice differs from mb_splice in three ways. A numeric third without a replacement blanks
// the span instead of deleting it. Length 0 inserts "XY" before "b". A fixed room too small fails
// on argument 1 instead of cutting. With room 3, position 2 for 5 replaces "bcdef" by "X", giving
// "aX", which fits.
INSTANTIATE_TEST_SUITE_P(
    CursorSplice, SpliceTest,
    ::testing::Values(
        CallCase{"replacement", L1, CURSOR, {tx("abcdef"), n(2), n(3), tx("XY")}, OK, "6158596566"},
        CallCase{"blanks for a numeric third", L1, CURSOR, {tx("abcdef"), n(2), n(3)}, OK, "6120202065" "66"},
        CallCase{"replacement of the rest", L1, CURSOR, {tx("abcdef"), n(2), tx("XY")}, OK, "615859"},
        CallCase{"length 0 inserts", L1, CURSOR, {tx("abcdef"), n(2), n(0), tx("XY")}, OK, "6158596263646566"},
        CallCase{"position n", L1, CURSOR, {tx("abc"), n(3), n(1), tx("XY")}, OK, "61625859"},
        CallCase{"position 0", L1, CURSOR, {tx("abcdef"), n(0), n(1), tx("X")}, INVALID, "", ARG2},
        CallCase{"position n + 1", L1, CURSOR, {tx("abcdef"), n(7), n(1), tx("X")}, INVALID, "", ARG2},
        CallCase{"NaN position", L1, CURSOR, {tx("abcdef"), n(NaN), n(1), tx("X")}, INVALID, "", ARG2},
        CallCase{"length n + 1", L1, CURSOR, {tx("abcdef"), n(1), n(7), tx("X")}, INVALID, "", ARG3},
        CallCase{"infinite length", L1, CURSOR, {tx("abcdef"), n(1), n(Inf), tx("X")}, INVALID, "", ARG3},
        CallCase{"text as the third of four", L1, CURSOR, {tx("abcdef"), n(2), tx("3"), tx("X")}, INVALID, "", ARG3},
        CallCase{"empty string", L1, CURSOR, {x(""), n(1), n(1), tx("X")}, OK, ""},
        CallCase{"fits a fixed 4", L1, CURSOR, {tx("abcdef"), n(2), n(1), tx("X")}, OK, "61586364", 0, {}, 4, true},
        CallCase{"does not fit a fixed 4", L1, CURSOR, {tx("abcdef"), n(2), n(1), tx("XYZ")}, INVALID, "", ARG1, {}, 4,
                 true},
        CallCase{"length cut to the room", L1, CURSOR, {tx("abcdef"), n(2), n(5), tx("X")}, OK, "6158", 0, {}, 3, true},
        CallCase{"UTF-8", U8, CURSOR, {tx("aéb"), n(2), n(1), tx("€")}, OK, "61e282ac62"},
        CallCase{"Shift_JIS", SJ, CURSOR, {tx("あいう"), n(2), n(1), tx("X")}, OK, "82a05882a4"},
        CallCase{"shift-code", SC, CURSOR, {tx("あいう"), n(2), n(1), tx("X")}, OK, "0ea4a20f580ea4a60f"}));

// maxLength -1 is no length the host's frame gives a result (the driver refuses it too); such a
// result has no room at all, so the cursors get a limit of 0 and nothing is written.
INSTANTIATE_TEST_SUITE_P(
    NoRoom, SpliceTest,
    ::testing::Values(
        CallCase{"cursor_splice", L1, CURSOR, {tx("abc"), n(1), n(1), tx("X")}, INVALID, "", ARG1, {}, -1, true},
        CallCase{"cursor_splice deleting nothing", L1, CURSOR, {tx("abc"), n(1), n(0), x("")}, OK, "", 0, {}, -1, true},
        CallCase{"KSUBSTRB", SJ, qpr::characterSlot<qpr::fn::KSUBSTRB>, {tx("ab"), n(1), n(1)}, OK, "", 0, {}, -1, true},
        CallCase{"KSTRCAT through cursors", SJ, qpr::characterSlot<qpr::fn::KSTRCAT>, {tx("a")}, INVALID, "", ARG1, {M28}, -1, true},
        CallCase{"KSTRCAT in UTF-8", U8, qpr::characterSlot<qpr::fn::KSTRCAT>, {tx("a")}, INVALID, "", ARG1, {M28}, -1, true}));

// An overlay past the end writes more characters than string and replacement hold together; the
// work array has room for all of them, also beyond 200 characters. Every allocation failing in
// turn gives STATUS_NO_MEMORY and nothing stays allocated.
TEST_F(CharCallTest, SplicesBeyondTheInlineCodes) {
    // 300 bytes, beyond the 200 characters the work array's inline codes hold.
    const std::string text(300, 'a');
    // Position 300 for 300 with no replacement keeps 299 "a" and writes 300 blanks, 599 characters
    // in all.
    check(CallCase{"overlay of 300 past the end", L1, OVERLAY, {tx(text), n(300), n(300)}, OK,
                   toHex(std::string(299, 'a') + std::string(300, ' '))});
    // In UTF-8, position 2 for 298 replaces all but the first and last "a" with "é".
    check(CallCase{"splice of 300", U8, SPLICE, {tx(text), n(2), n(298), tx("é")}, OK, toHex("a\xC3\xA9" "a")});
    // A numeric third and no replacement blanks the first 250 characters and keeps the last 50.
    check(CallCase{"cursor splice with 250 blanks", L1, CURSOR, {tx(text), n(1), n(250)}, OK,
                   toHex(std::string(250, ' ') + std::string(50, 'a'))});
    // Each function gets an allocation-failure sweep with a text past the inline codes. For
    // mb_splice the 300-byte replacement makes the result longer than either input.
    sweepGeneralPoolFailures(host_, U8, SPLICE, build(U8, {tx(text), n(2), n(1), tx(text)}), OK);
    sweepGeneralPoolFailures(host_, U8, OVERLAY, build(U8, {tx(text), n(2), n(1)}), OK);
    sweepGeneralPoolFailures(host_, L1, CURSOR, build(L1, {tx(text), n(1), n(250)}), OK);
}

}  // namespace
