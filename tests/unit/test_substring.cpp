// substring_strict and substring: every position and length check, the numeric source of
// substring, the result place, and the hand-offs of multi-byte text to KSUBSTR and mb_substring.
#include <gtest/gtest.h>

#include "strfn/calls/slot_functions.h"
#include "tests/unit/char_call_cases.h"

namespace {

using namespace qprtest;
using hx::Encoding;

// STRICT and TOLERANT are the two forms as slot functions. Each row of the tables picks one, so
// both forms go through the same fixture and the same check. In U8 and SJ sessions the strict form
// hands over only when the bytes up to the end of the part hold a non-ASCII byte. For example,
// 6162c3a9 from 1 for 2 stays here and gives ab, while 61c3a962 from 2 for 1 goes over and gives
// the whole é.
const qpr::SlotFunction STRICT = qpr::characterSlot<qpr::fn::substring_strict>;
// The tolerant form hands over flagged non-ASCII text, and there positions count characters. For
// example, c3a9c3a9c3a9 from 0 for 2 gives one é. ASCII text stays here even in a UTF-8 session,
// as does a number, which is formatted first: 12345 from 4 gives 45.
const qpr::SlotFunction TOLERANT = qpr::characterSlot<qpr::fn::substring>;

// "abcdef" as hex, so the tables read as bytes.
const char* const ABCDEF = "616263646566";

// Parameterized over CallCase. Each row gives the session encoding (L1, U8 or SJ), the function,
// the arguments, the expected status, the result bytes in hex and the marked arguments. Some rows
// add an expected message list, and the fixed-result rows end with a size of 3 or 0 and true,
// which cuts abcdef to abc or to nothing.
class SubstringTest : public CallCaseTest {};

TEST_P(SubstringTest, GivesThePartStatusMarksAndMessages) { check(GetParam()); }

// Positions and lengths around the value's edges, fractions, signed zero, unusable numbers and
// 2^53: the strict form always delivers the part in range and marks what was out of range.
INSTANTIATE_TEST_SUITE_P(
    Strict, SubstringTest,
    ::testing::Values(
        CallCase{"in range", L1, STRICT, {tx("abcdef"), n(3), n(2)}, OK, "6364"},
        CallCase{"position 0", L1, STRICT, {tx("abcdef"), n(0), n(2)}, INVALID, "6162", ARG2},
        CallCase{"position -0.0", L1, STRICT, {tx("abcdef"), n(-0.0), n(2)}, INVALID, "6162", ARG2},
        CallCase{"position 1", L1, STRICT, {tx("abcdef"), n(1), n(2)}, OK, "6162"},
        CallCase{"position n", L1, STRICT, {tx("abcdef"), n(6), n(1)}, OK, "66"},
        CallCase{"position n + 1", L1, STRICT, {tx("abcdef"), n(7), n(2)}, INVALID, "6162", ARG2},
        CallCase{"fractional position", L1, STRICT, {tx("abcdef"), n(2.9), n(2)}, OK, "6263"},
        CallCase{"missing position", L1, STRICT, {tx("abcdef"), n(MISSING), n(2)}, INVALID, "6162", ARG2},
        CallCase{"NaN position", L1, STRICT, {tx("abcdef"), n(NaN)}, INVALID, ABCDEF, ARG2},
        CallCase{"infinite position", L1, STRICT, {tx("abcdef"), n(Inf), n(1)}, INVALID, "61", ARG2},
        CallCase{"-infinite position", L1, STRICT, {tx("abcdef"), n(-Inf), n(1)}, INVALID, "61", ARG2},
        CallCase{"length past the end", L1, STRICT, {tx("abcdef"), n(5), n(4)}, INVALID, "6566", ARG3},
        CallCase{"length to the end", L1, STRICT, {tx("abcdef"), n(2), n(5)}, OK, "6263646566"},
        CallCase{"length 0", L1, STRICT, {tx("abcdef"), n(2), n(0)}, INVALID, "6263646566", ARG3},
        CallCase{"length 1", L1, STRICT, {tx("abcdef"), n(2), n(1)}, OK, "62"},
        CallCase{"fractional length", L1, STRICT, {tx("abcdef"), n(2), n(1.9)}, OK, "62"},
        CallCase{"length n", L1, STRICT, {tx("abcdef"), n(1), n(6)}, OK, ABCDEF},
        CallCase{"length n + 1", L1, STRICT, {tx("abcdef"), n(1), n(7)}, INVALID, ABCDEF, ARG3},
        CallCase{"length 2^53 + 2", L1, STRICT, {tx("abcdef"), n(2), n(TWO53 + 2)}, INVALID, "6263646566", ARG3},
        CallCase{"missing length", L1, STRICT, {tx("abcdef"), n(3), n(MISSING)}, INVALID, "63646566", ARG3},
        CallCase{"both out of range", L1, STRICT, {tx("abcdef"), n(0), n(-1)}, INVALID, ABCDEF, ARG2 | ARG3},
        CallCase{"without a length", L1, STRICT, {tx("abcdef"), n(3)}, OK, "63646566"},
        CallCase{"empty value", L1, STRICT, {x(""), n(1), n(1)}, INVALID, "", ARG2 | ARG3},
        CallCase{"null value", L1, STRICT, {nul(), n(1)}, INVALID, "", ARG2},
        CallCase{"no position at all", L1, STRICT, {tx("abcdef")}, INVALID, ABCDEF, ARG1},
        CallCase{"fixed result of 3", L1, STRICT, {tx("abcdef"), n(1), n(6)}, OK, "616263", 0, {}, 3, true},
        CallCase{"fixed result of 0", L1, STRICT, {tx("abcdef"), n(1), n(6)}, OK, "", 0, {}, 0, true},
        CallCase{"Latin-1 bytes stay bytes", L1, STRICT, {x("61e962"), n(2), n(1)}, OK, "e9"},
        // Hand-off: the bytes up to the end of the part hold a non-ASCII byte.
        CallCase{"UTF-8 part goes to KSUBSTR", U8, STRICT, {x("61c3a962"), n(2), n(1)}, OK, "c3a9"},
        CallCase{"UTF-8, ASCII before the part's end", U8, STRICT, {x("6162c3a9"), n(1), n(2)}, OK, "6162"},
        CallCase{"UTF-8 hand-off keeps its own checks", U8, STRICT, {x("c3a961"), n(0), n(1)}, INVALID, "", ARG2},
        CallCase{"UTF-8 hand-off with a length past the end", U8, STRICT, {x("61c3a9"), n(2), n(5)}, OK, "c3a9", 0,
                 {M111}},
        CallCase{"Shift_JIS part goes to KSUBSTR", SJ, STRICT, {tx("aあい"), n(2), n(1)}, OK, "82a0"}));

// The tolerant form takes the window of l places from position p and keeps only what falls inside
// 1..n, so it is never out of range. For example, p 0 for 3 covers 0..2 and gives ab, p -1 gives
// a, and p -5 or p 7 gives nothing. Only an unusable number is marked, with an empty result:
// missing, NaN, infinite, or a length of 2^53 + 2 from position 0. From position 1 that same
// length gives the whole value.
INSTANTIATE_TEST_SUITE_P(
    Tolerant, SubstringTest,
    ::testing::Values(
        CallCase{"position and length", L1, TOLERANT, {tx("abcdef"), n(5), n(4)}, OK, "6566"},
        CallCase{"position 0", L1, TOLERANT, {tx("abcdef"), n(0), n(3)}, OK, "6162"},
        CallCase{"position -0.0", L1, TOLERANT, {tx("abcdef"), n(-0.0), n(3)}, OK, "6162"},
        CallCase{"position -1", L1, TOLERANT, {tx("abcdef"), n(-1), n(3)}, OK, "61"},
        CallCase{"position far below", L1, TOLERANT, {tx("abcdef"), n(-5), n(3)}, OK, ""},
        CallCase{"position 1", L1, TOLERANT, {tx("abcdef"), n(1)}, OK, ABCDEF},
        CallCase{"position 1.5", L1, TOLERANT, {tx("abcdef"), n(1.5)}, OK, ABCDEF},
        CallCase{"fractional position", L1, TOLERANT, {tx("abcdef"), n(2.9), n(2)}, OK, "6263"},
        CallCase{"position n", L1, TOLERANT, {tx("abcdef"), n(6)}, OK, "66"},
        CallCase{"position n + 1", L1, TOLERANT, {tx("abcdef"), n(7)}, OK, ""},
        CallCase{"missing position", L1, TOLERANT, {tx("abc"), n(MISSING)}, INVALID, "", ARG2},
        CallCase{"NaN position", L1, TOLERANT, {tx("abc"), n(NaN), n(1)}, INVALID, "", ARG2},
        CallCase{"infinite position", L1, TOLERANT, {tx("abc"), n(Inf)}, INVALID, "", ARG2},
        CallCase{"-infinite position", L1, TOLERANT, {tx("abc"), n(-Inf), n(1)}, INVALID, "", ARG2},
        CallCase{"length 0", L1, TOLERANT, {tx("abcdef"), n(2), n(0)}, OK, ""},
        CallCase{"length 0.9", L1, TOLERANT, {tx("abcdef"), n(2), n(0.9)}, OK, ""},
        CallCase{"length 1", L1, TOLERANT, {tx("abcdef"), n(2), n(1)}, OK, "62"},
        CallCase{"fractional length", L1, TOLERANT, {tx("abcdef"), n(2), n(1.9)}, OK, "62"},
        CallCase{"length n + 1", L1, TOLERANT, {tx("abcdef"), n(2), n(7)}, OK, "6263646566"},
        CallCase{"NaN length", L1, TOLERANT, {tx("abcdef"), n(2), n(NaN)}, INVALID, "", ARG3},
        CallCase{"missing length", L1, TOLERANT, {tx("abcdef"), n(2), n(MISSING)}, INVALID, "", ARG3},
        CallCase{"position 0, length 2^53", L1, TOLERANT, {tx("abcdef"), n(0), n(TWO53)}, OK, ABCDEF},
        CallCase{"position 0, length 2^53 + 2", L1, TOLERANT, {tx("abcdef"), n(0), n(TWO53 + 2)}, INVALID, "", ARG3},
        CallCase{"position 1, length 2^53 + 2", L1, TOLERANT, {tx("abcdef"), n(1), n(TWO53 + 2)}, OK, ABCDEF},
        CallCase{"empty value", L1, TOLERANT, {x(""), n(1)}, OK, ""},
        CallCase{"null value", L1, TOLERANT, {nul(), n(0), n(3)}, OK, ""},
        CallCase{"no position at all", L1, TOLERANT, {tx("abc")}, INVALID, "", ARG1},
        CallCase{"a number is formatted first", L1, TOLERANT, {n(12345), n(2), n(3)}, OK, "323334"},
        CallCase{"a large number in the 32-wide field", L1, TOLERANT, {n(1e12), n(1)}, OK, "31303030303030303030303030"},
        CallCase{"a fraction", L1, TOLERANT, {n(3.5), n(1)}, OK, "332e35"},
        CallCase{"the missing value as the host writes it", L1, TOLERANT, {n(MISSING), n(1)}, OK, "2e"},
        CallCase{"negative zero", L1, TOLERANT, {n(-0.0), n(1)}, OK, "30"},
        CallCase{"fixed result of 2", L1, TOLERANT, {tx("abcdef"), n(2), n(4)}, OK, "6263", 0, {}, 2, true},
        CallCase{"Latin-1 bytes stay bytes", L1, TOLERANT, {x("61e962"), n(2)}, OK, "e962"},
        CallCase{"UTF-8 text goes to mb_substring", U8, TOLERANT, {x("61c3a962"), n(2), n(1)}, OK, "c3a9"},
        CallCase{"UTF-8 position 0 counts characters", U8, TOLERANT, {x("c3a9c3a9c3a9"), n(0), n(2)}, OK, "c3a9"},
        CallCase{"ASCII in a UTF-8 session stays here", U8, TOLERANT, {tx("abcdef"), n(2), n(2)}, OK, "6263"},
        CallCase{"a number in a UTF-8 session", U8, TOLERANT, {n(12345), n(4)}, OK, "3435"},
        CallCase{"Shift_JIS text goes to mb_substring", SJ, TOLERANT, {tx("あいう"), n(2), n(1)}, OK, "82a2"}));

// The hand-off does not happen when the text carries no multi-byte flag.
TEST_F(CharCallTest, TextWithoutTheMultiByteFlagStaysBytes) {
    // A UTF-8 session, so only the cleared flag below keeps the call from going to mb_substring.
    host_.openSession(U8);
    hx::CallOptions plain;
    // With the multi-byte flag off the value is counted in bytes. Position 2 for 1 takes the
    // single byte C3, the first half of é, which the flagged table row returns whole as c3a9.
    plain.multiByteFlag = false;
    const hx::CallResult r = hx::callSlot(host_, qpr::characterSlot<qpr::fn::substring>, qpr::ResultKind::Character,
                                          {hx::CallArg::text("\x61\xC3\xA9\x62"), hx::CallArg::num(2), hx::CallArg::num(1)},
                                          plain);
    EXPECT_EQ(r.status, OK);
    EXPECT_EQ(toHex(r.bytes), "c3");
}

// A result that cannot grow: substring marks its last numeric argument, substring_strict passes
// the reserve's status on.
TEST_F(CharCallTest, AResultThatCannotGrow) {
    host_.openSession(L1);
    hx::CallOptions failing;
    // With failResultAt at 1 the result cannot grow, so no byte of the part reaches it; the
    // tolerant call ends with resultLength 0.
    failing.failResultAt = 1;
    auto callWithFailingResult = [&](qpr::SlotFunction fn, const std::vector<hx::CallArg>& args) {
        return hx::callSlot(host_, fn, qpr::ResultKind::Character, args, failing);
    };
    // Three arguments: the tolerant form reports INVALID and marks the length, its last numeric
    // argument, leaving the value and the position unmarked.
    const hx::CallResult tolerant = callWithFailingResult(qpr::characterSlot<qpr::fn::substring>, {hx::CallArg::text("abcdef"), hx::CallArg::num(2), hx::CallArg::num(3)});
    EXPECT_EQ(tolerant.status, INVALID);
    EXPECT_EQ(tolerant.argStatus, (std::vector<uint8_t>{0, 0, 1}));
    EXPECT_EQ(tolerant.resultLength, 0);
    // With only a position given, the mark moves to that position, argument two of two.
    const hx::CallResult two = callWithFailingResult(qpr::characterSlot<qpr::fn::substring>, {hx::CallArg::text("abcdef"), hx::CallArg::num(2)});
    EXPECT_EQ(two.argStatus, (std::vector<uint8_t>{0, 1}));
    // The strict form marks nothing and returns NO_ROOM as its status, so the two forms differ in
    // both status and marks.
    const hx::CallResult strict = callWithFailingResult(qpr::characterSlot<qpr::fn::substring_strict>, {hx::CallArg::text("abcdef"), hx::CallArg::num(2)});
    EXPECT_EQ(strict.status, NO_ROOM);
    EXPECT_EQ(strict.argStatus, (std::vector<uint8_t>{0, 0}));
}

}  // namespace
