// COMPARE: positions of the first difference, the modifiers, name literals and the checks on
// numeric arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include "hxhost/hxhost.h"
#include "module/exports.h"
#include "strfn/calls/slot_functions.h"
#include "strfn/kernels/bytes.h"
#include "tests/unit/cpu_builds.h"
#include "tests/unit/linked_module_fixture.h"

namespace {

using hx::CallArg;

constexpr const char INVALID_MODIFIER_FORMAT[] =
    "%2zThe modifier\"%c\" in the %s function is not valid. The following modifiers can be used: "
    "I, L, N, and :.";

// Fixture for the COMPARE tests: each call goes through the number slot of COMPARE in the linked
// module, and the host keeps the messages the call raised.
class CompareTest : public qprtest::LinkedModuleTest {
protected:
    // Arguments are passed in order: the two values first, then modifier strings or numbers.
    hx::CallResult compare(const std::vector<CallArg>& args) {
        return hx::callSlot(host_, qpr::numberSlot<qpr::fn::COMPARE>, qpr::ResultKind::Number, args);
    }
    // Keeps only messages of the Formatted kind, so messages of any other kind do not count
    // against the tests that expect none or an exact number.
    std::vector<hx::Message> formattedMessages() const {
        std::vector<hx::Message> out;
        for (const hx::Message& m : host_.messages())
            if (m.kind == hx::Message::Kind::Formatted) out.push_back(m);
        return out;
    }
};

// Short builders for text and numeric arguments, so each table row fits on one line.
CallArg chr(const std::string& s) { return CallArg::text(s); }
CallArg num(double d) { return CallArg::num(d); }

// ---- results ----------------------------------------------------------------------------------

struct ResultCase {
    const char* what;
    std::vector<CallArg> args;
    // Signed position of the first difference, counted from 1: negative when the first value is
    // lower there, positive when it is higher, and 0 when the values are equal. For example, "abc"
    // against "abd" gives -3.
    double expected;
};

// Makes gtest name a failing row by its label instead of dumping its arguments.
void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.what; }

class CompareResultTest : public CompareTest, public ::testing::WithParamInterface<ResultCase> {};

// Every row must succeed and write a number equal to the expected one. It must also raise no
// formatted message, so none of these modifiers counts as invalid.
TEST_P(CompareResultTest, GivesTheSignedPositionOfTheFirstDifference) {
    const ResultCase& c = GetParam();
    hx::CallResult r = compare(c.args);
    EXPECT_EQ(r.status, qpr::STATUS_OK) << c.what;
    EXPECT_TRUE(r.numberWritten) << c.what;
    EXPECT_EQ(r.number, c.expected) << c.what;
    EXPECT_TRUE(formattedMessages().empty()) << c.what;
}

// The shorter value is padded with blanks, so "ab" against "ab!" gives -3 because a blank sorts
// below '!', while against "ab\t" it gives 3. Modifiers apply in the order written: "LN" unquotes
// after dropping leading blanks and gives 0, while "NL" gives -1.
INSTANTIATE_TEST_SUITE_P(
    Table, CompareResultTest,
    ::testing::Values(
        // plain comparison: trailing blanks do not count, unsigned byte order
        ResultCase{"equal", {chr("abc"), chr("abc")}, 0},
        ResultCase{"trailing blanks", {chr("abc"), chr("abc   ")}, 0},
        ResultCase{"trailing blanks first", {chr("abc   "), chr("abc")}, 0},
        ResultCase{"both empty", {chr(""), chr("")}, 0},
        ResultCase{"empty against blanks", {chr(""), chr("    ")}, 0},
        ResultCase{"lower at 3", {chr("abc"), chr("abd")}, -3},
        ResultCase{"higher at 3", {chr("abd"), chr("abc")}, 3},
        ResultCase{"first byte", {chr("b"), chr("a")}, 1},
        ResultCase{"case counts", {chr("ABC"), chr("abc")}, -1},
        ResultCase{"unsigned order", {chr("a\x80"), chr("a\x7f")}, 2},
        // the shorter value is padded with blanks
        ResultCase{"tail above blank", {chr("ab"), chr("ab!")}, -3},
        ResultCase{"tail below blank", {chr("ab"), chr(std::string("ab\t"))}, 3},
        ResultCase{"first longer, above blank", {chr("ab!"), chr("ab")}, 3},
        ResultCase{"first longer, below blank", {chr("ab\t"), chr("ab")}, -3},
        ResultCase{"tail after blanks", {chr("ab"), chr("ab   x")}, -6},
        ResultCase{"tail high byte", {chr("ab"), chr("ab\xe9")}, -3},
        ResultCase{"empty against text", {chr(""), chr("x")}, -1},
        // I
        ResultCase{"i folds case", {chr("ABC"), chr("abc"), chr("i")}, 0},
        ResultCase{"i then differs", {chr("ABC"), chr("abd"), chr("i")}, -3},
        ResultCase{"I upper", {chr("abd"), chr("ABC"), chr("I")}, 3},
        // L
        ResultCase{"L drops leading blanks", {chr("  abc"), chr("abc"), chr("L")}, 0},
        ResultCase{"l both values", {chr("  abc"), chr(" abd"), chr("l")}, -3},
        ResultCase{"L all blank", {chr("   "), chr(""), chr("L")}, 0},
        ResultCase{"without L", {chr("  abc"), chr("abc")}, -1},
        // :
        ResultCase{": first longer", {chr("abcdef"), chr("abc"), chr(":")}, 0},
        ResultCase{": second longer", {chr("abc"), chr("abcdef"), chr(":")}, 0},
        ResultCase{": second empty keeps one byte", {chr("abc"), chr(""), chr(":")}, 1},
        ResultCase{": first empty keeps one byte", {chr(""), chr("abc"), chr(":")}, -1},
        ResultCase{": still compares the common part", {chr("abX"), chr("abcdef"), chr(":")}, -3},
        ResultCase{": after L", {chr("  abcdef"), chr("abc"), chr("L:")}, 0},
        ResultCase{": before L uses lengths after the whole string", {chr("  abcdef"), chr("abc"), chr(":L")}, 0},
        // blanks and empty modifier strings do nothing
        ResultCase{"blank modifier", {chr("ABC"), chr("abc"), chr(" ")}, -1},
        ResultCase{"empty modifier", {chr("ABC"), chr("abc"), chr("")}, -1},
        ResultCase{"modifiers across strings", {chr("  ABC"), chr("abc"), chr("i"), chr("l")}, 0},
        // N: name literals
        ResultCase{"n unquotes", {chr("'ab''c'n"), chr("AB'C"), chr("n")}, 0},
        ResultCase{"N double quote", {chr("\"my name\"N"), chr("MY NAME"), chr("N")}, 0},
        ResultCase{"N both values", {chr("'abc'n"), chr("\"ABC\"n"), chr("N")}, 0},
        ResultCase{"N trailing blanks after n", {chr("'abc'n   "), chr("abc"), chr("N")}, 0},
        ResultCase{"N turns on case folding", {chr("abc"), chr("ABC"), chr("N")}, 0},
        ResultCase{"N without trailing n", {chr("'abc'"), chr("abc"), chr("N")}, -1},
        ResultCase{"N with bytes after n", {chr("'abc'nx"), chr("abc"), chr("N")}, -1},
        ResultCase{"N byte other than n", {chr("'abc'x"), chr("abc"), chr("N")}, -1},
        ResultCase{"N unclosed", {chr("'abc"), chr("abc"), chr("N")}, -1},
        ResultCase{"N too short", {chr("''"), chr(""), chr("N")}, 1},
        ResultCase{"N empty name", {chr("''n"), chr(""), chr("N")}, 0},
        ResultCase{"N quote inside other quotes", {chr("\"a'b\"n"), chr("A'B"), chr("n")}, 0},
        ResultCase{"without N", {chr("'abc'n"), chr("abc")}, -1},
        ResultCase{"N twice unquotes twice", {chr("\"'x'n\"n"), chr("X"), chr("nn")}, 0},
        ResultCase{"N once unquotes once", {chr("\"'x'n\"n"), chr("'X'Nz"), chr("n")}, -5},
        ResultCase{"L then N", {chr("  'ab'n"), chr("ab"), chr("LN")}, 0},
        ResultCase{"N then L", {chr("  'ab'n"), chr("ab"), chr("NL")}, -1}));

// ---- name literals around the 32-byte work area -----------------------------------------------

struct NameLengthCase {
    size_t nameBytes;   // bytes the work area receives
    bool withQuote;     // one of them written as a doubled quote
    // Whether the literal should come out as its bare name and compare equal to it. The table sets
    // it for up to 32 bytes.
    bool unquoted;
};

class CompareNameLengthTest : public CompareTest, public ::testing::WithParamInterface<NameLengthCase> {};

// Both argument orders are run, so unquoting must behave the same for the first and the second
// value. The name in lower case still matches because N folds case.
TEST_P(CompareNameLengthTest, UnquotesOnlyWhatFitsTheWorkArea) {
    const NameLengthCase& c = GetParam();
    std::string name(c.nameBytes, 'k');
    std::string literal = "'" + name + "'n";
    // Here the literal holds a doubled quote followed by nameBytes-1 k's. Between the outer quotes
    // that is nameBytes+1 bytes, but only nameBytes once undoubled: for 32, 33 literal bytes
    // become 32.
    if (c.withQuote) {
        name[0] = '\'';
        literal = "'''" + std::string(c.nameBytes - 1, 'k') + "'n";
    }
    for (const std::vector<CallArg>& args :
         {std::vector<CallArg>{chr(literal), chr(name), chr("N")}, std::vector<CallArg>{chr(name), chr(literal), chr("N")}}) {
        hx::CallResult r = compare(args);
        ASSERT_EQ(r.status, qpr::STATUS_OK);
        // A literal that is not unquoted is compared as written, with its leading quote, so it
        // must differ from the bare name.
        if (c.unquoted) {
            EXPECT_EQ(r.number, 0) << c.nameBytes;
        } else {
            EXPECT_NE(r.number, 0) << c.nameBytes;
        }
    }
}

// Lengths 32 and 33 straddle the work area. The two doubled-quote rows show the limit counts bytes
// after undoubling, not the bytes of the literal.
INSTANTIATE_TEST_SUITE_P(AroundThirtyTwo, CompareNameLengthTest,
                         ::testing::Values(NameLengthCase{1, false, true}, NameLengthCase{31, false, true},
                                           NameLengthCase{32, false, true}, NameLengthCase{33, false, false},
                                           NameLengthCase{40, false, false}, NameLengthCase{32, true, true},
                                           NameLengthCase{33, true, false}));

// ---- invalid modifiers ------------------------------------------------------------------------

TEST_F(CompareTest, InvalidModifierIsReportedPerOccurrenceAndComparisonGoesOn) {
    // Blanks are skipped. Each of x, j, K, m and the second x is reported on its own, upper-cased
    // and in order, while the valid i still folds case and gives 0.
    hx::CallResult r = compare({chr("ABC"), chr("abc"), chr("xi j K m x")});
    EXPECT_EQ(r.status, qpr::STATUS_OK);
    EXPECT_EQ(r.number, 0) << "the valid I still applies";
    const std::vector<hx::Message> messages = formattedMessages();
    ASSERT_EQ(messages.size(), 5u);
    const char expectedLetters[] = {'X', 'J', 'K', 'M', 'X'};
    // Messages are matched by position: the letter is the first insert and the function name the
    // second.
    for (size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].format, INVALID_MODIFIER_FORMAT);
        ASSERT_EQ(messages[i].inserts.size(), 2u);
        EXPECT_EQ(messages[i].inserts[0], std::string(1, expectedLetters[i]));
        EXPECT_EQ(messages[i].inserts[1], "COMPARE");
    }
}

// ---- numeric arguments ------------------------------------------------------------------------

struct NumberCase {
    const char* what;
    std::vector<CallArg> args;
    int rejected;  // index of the rejected argument, -1 for none
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.what; }

class CompareNumberTest : public CompareTest, public ::testing::WithParamInterface<NumberCase> {};

// argStatus holds one entry per argument, and bit 0 marks a rejected one. An accepted call still
// gives -3, since "abc" and "abd" differ at byte 3 and the numbers do not change that.
TEST_P(CompareNumberTest, ChecksNumbersWithoutChangingTheResult) {
    const NumberCase& c = GetParam();
    hx::CallResult r = compare(c.args);
    ASSERT_EQ(r.argStatus.size(), c.args.size());
    if (c.rejected < 0) {
        EXPECT_EQ(r.status, qpr::STATUS_OK) << c.what;
        EXPECT_TRUE(r.numberWritten) << c.what;
        EXPECT_EQ(r.number, -3) << c.what;
    } else {
        // A rejected argument fails the whole call, and no number is written.
        EXPECT_EQ(r.status, qpr::STATUS_INVALID_ARGUMENT) << c.what;
        EXPECT_FALSE(r.numberWritten) << c.what;
    }
    for (size_t i = 0; i < c.args.size(); ++i) {
        // Only the argument at the rejected index may carry bit 0. This also checks that checking
        // stops there.
        EXPECT_EQ(r.argStatus[i] & 1, static_cast<int>(i) == c.rejected ? 1 : 0) << c.what << " argument " << i;
    }
}

const double INF = std::numeric_limits<double>::infinity();

// Fractions, zero, values below one, negatives, the missing value, NaN and both infinities are
// rejected at their own index. Values of 1000000 and above pass even with a fraction. A number
// placed where a value belongs is rejected at index 0 or 1.
INSTANTIATE_TEST_SUITE_P(
    Table, CompareNumberTest,
    ::testing::Values(
        NumberCase{"whole number", {chr("abc"), chr("abd"), num(5)}, -1},
        NumberCase{"one", {chr("abc"), chr("abd"), num(1)}, -1},
        NumberCase{"999999", {chr("abc"), chr("abd"), num(999999)}, -1},
        NumberCase{"above the limit", {chr("abc"), chr("abd"), num(1000000)}, -1},
        NumberCase{"fraction above the limit", {chr("abc"), chr("abd"), num(1234567.5)}, -1},
        NumberCase{"fraction", {chr("abc"), chr("abd"), num(2.5)}, 2},
        NumberCase{"zero", {chr("abc"), chr("abd"), num(0)}, 2},
        NumberCase{"below one", {chr("abc"), chr("abd"), num(0.999)}, 2},
        NumberCase{"negative", {chr("abc"), chr("abd"), num(-4)}, 2},
        NumberCase{"missing", {chr("abc"), chr("abd"), num(qpr::missingValue())}, 2},
        NumberCase{"NaN", {chr("abc"), chr("abd"), num(std::nan(""))}, 2},
        NumberCase{"infinity", {chr("abc"), chr("abd"), num(INF)}, 2},
        NumberCase{"minus infinity", {chr("abc"), chr("abd"), num(-INF)}, 2},
        NumberCase{"second small number", {chr("abc"), chr("abd"), num(5), num(7)}, 3},
        NumberCase{"large then small", {chr("abc"), chr("abd"), num(1000000), num(5)}, -1},
        NumberCase{"999999 then small", {chr("abc"), chr("abd"), num(999999), num(5)}, -1},
        NumberCase{"small then large", {chr("abc"), chr("abd"), num(5), num(2000000)}, 3},
        NumberCase{"numbers among modifiers", {chr("abc"), chr("abd"), chr(" "), num(1e7), chr(""), num(3)}, -1},
        NumberCase{"rejection stops before later numbers", {chr("abc"), chr("abd"), num(2.5), num(-1)}, 2},
        NumberCase{"number as the first value", {num(3), chr("abc")}, 0},
        NumberCase{"number as the second value", {chr("abc"), num(3)}, 1}));

// The invalid q is reported before 0.5 is rejected. The z after the rejected number is never read,
// so exactly one message remains.
TEST_F(CompareTest, RejectionComesAfterEarlierModifierMessages) {
    hx::CallResult r = compare({chr("abc"), chr("abd"), chr("q"), num(0.5), chr("z")});
    EXPECT_EQ(r.status, qpr::STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(formattedMessages().size(), 1u) << "the string after the rejected number is not read";
}

// Every build finds the same first difference: at each place of the stretches the vector steps
// cover, at their edges, and in equal strings.
TEST(FirstDifferentByte, EveryBuildFindsTheSamePlace) {
    // A fixed seed makes a failing round repeat on every run.
    std::mt19937 rng(13);
    // Runs the lambda once for each processor build. f(a, b, from, n) gives the first index at or
    // after from where the bytes differ, or n when they match to the end.
    qprtest::forEachBuild(qpr::firstDifferentByte.builds, [&](qpr::FirstDifferentByteFn f) {
        for (int round = 0; round < 600; ++round) {
            // Lengths from 0 to 299 cover whole vector steps, their edges and the leftover tails.
            std::vector<uint8_t> a(rng() % 300), b;
            for (uint8_t& x : a) x = static_cast<uint8_t>(rng());
            b = a;
            const int64_t n = static_cast<int64_t>(a.size());
            int64_t expected = n;
            // About a quarter of rounds, and every empty one, keep the strings equal, so n is
            // expected.
            if (n > 0 && rng() % 4 != 0) {
                expected = static_cast<int64_t>(rng() % a.size());
                // XOR with a value from 1 to 255 always changes the byte, so the difference is
                // real.
                b[static_cast<size_t>(expected)] ^= static_cast<uint8_t>(1 + rng() % 255);
                // A second difference at the last byte checks that the search stops at the first
                // one.
                if (expected + 1 < n) b[static_cast<size_t>(n - 1)] ^= 0x10;  // a later difference too
            }
            // from is drawn from 0 up to expected, so the search never starts past the difference.
            // For example, expected 5 gives a start from 0 to 5, and an equal string of length n
            // gives a start from 0 to n.
            const int64_t from = n > 0 ? static_cast<int64_t>(rng() % (static_cast<size_t>(expected) + 1)) : 0;
            ASSERT_EQ(f(a.data(), b.data(), from, n), expected) << "round " << round;
        }
    });
}

}  // namespace
