// COUNT on bytes: the modifiers, non-overlapping counting, its arguments, and its two processor
// builds giving the same counts on random inputs at every length around the vector widths.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "hxhost/hxhost.h"
#include "strfn/kernels/count_core.h"
#include "strfn/calls/slot_functions.h"
#include "tests/unit/cpu_builds.h"
#include "tests/unit/linked_module_fixture.h"

namespace {

using hx::CallArg;

// Wraps a text argument so the rows of the case table below stay short.
CallArg s(const std::string& t) { return CallArg::text(t); }

// Calls COUNT through its number slot in the linked module; host_ comes from LinkedModuleTest and
// keeps the messages each call leaves, which the warning test reads after the call.
class CountTest : public qprtest::LinkedModuleTest {
protected:
    // The result carries status, number, argStatus and numberWritten, each checked by one of the
    // tests below.
    hx::CallResult count(const std::vector<CallArg>& args) {
        return hx::callSlot(host_, qpr::numberSlot<qpr::fn::COUNT>, qpr::ResultKind::Number, args);
    }
};

// One table row: a label that PrintTo shows as the case's name, the arguments in call order
// (string, substring, optional modifiers) and the count expected.
struct CountCase {
    const char* what;
    std::vector<CallArg> args;
    double expected;
};
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.what; }

class CountCaseTest : public CountTest, public ::testing::WithParamInterface<CountCase> {};

// Every row, the one with an unknown modifier included, must leave status 0: a warning about a
// modifier does not turn into a failed status.
TEST_P(CountCaseTest, CountsOccurrencesThatDoNotOverlap) {
    const CountCase& c = GetParam();
    const hx::CallResult r = count(c.args);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.number, c.expected);
}

// Counting resumes after each match, so "abababab" with "abab" gives 2, not the 3 an overlapping
// search would give. Trailing blanks of both values take part in the match unless T trims the
// substring. An empty substring, or one longer than the string, counts 0, and a null string or
// substring counts 0 instead of failing.
const CountCase CASES[] = {
    {"non-overlapping", {s("abababab"), s("abab")}, 2},
    {"trailing blanks count", {s("a b a b"), s("a ")}, 2},
    {"trailing blank of the string", {s("xa "), s("a ")}, 1},
    {"I", {s("Hello"), s("L"), s("i")}, 2},
    {"without I", {s("Hello"), s("L")}, 0},
    {"I on a longer substring", {s("aBcAbC abc"), s("ABC"), s("I")}, 3},
    {"empty substring", {s("aaa"), s("")}, 0},
    {"substring longer than the string", {s("ab"), s("abc")}, 0},
    {"T", {s("ab  "), s("b  "), s("t")}, 1},
    {"T leaves an empty substring", {s("ab"), s("   "), s("t")}, 0},
    {"O changes nothing", {s("aaaa"), s("aa"), s("o")}, 2},
    {"one byte", {s("banana"), s("a")}, 3},
    {"overlapping candidates", {s("aaaaa"), s("aa")}, 2},
    {"whole string", {s("abc"), s("abc")}, 1},
    {"null string", {CallArg::null(), s("a")}, 0},
    {"null substring", {s("a"), CallArg::null()}, 0},
    {"null modifiers: none", {s("Aa"), s("a"), CallArg::null()}, 1},
    {"empty modifiers: none", {s("Aa"), s("a"), s("")}, 1},
    {"invalid modifier, still counts", {s("abc"), s("b"), s("q")}, 1},
};

INSTANTIATE_TEST_SUITE_P(Table, CountCaseTest, ::testing::ValuesIn(CASES));

TEST_F(CountTest, InvalidModifiersAreWarnedAbout) {
    // The modifiers hold two letters COUNT rejects, q and z: each gets its own message, in the
    // order met, with the letter upper-cased in the insert. Neither i nor the blank adds a
    // message.
    count({s("abc"), s("b"), s("qi z")});
    ASSERT_EQ(host_.messages().size(), 2u);
    EXPECT_EQ(host_.messages()[0].number, 6);
    EXPECT_EQ(host_.messages()[0].inserts, (std::vector<std::string>{"COUNT", "Q"}));
    EXPECT_EQ(host_.messages()[1].inserts, (std::vector<std::string>{"COUNT", "Z"}));
}

TEST_F(CountTest, ArgumentsMustBeCharacterValues) {
    // With only the string given, the call is rejected as a whole.
    EXPECT_EQ(count({s("abc")}).status, qpr::STATUS_INVALID_ARGUMENT);
    const hx::CallResult numeric = count({s("abc"), CallArg::num(1)});
    EXPECT_EQ(numeric.status, qpr::STATUS_INVALID_ARGUMENT);
    // The flag 1 marks the argument that holds a number; the text argument keeps 0.
    EXPECT_EQ(numeric.argStatus, (std::vector<uint8_t>{0, 1}));
    // A rejected call leaves the number output untouched.
    EXPECT_FALSE(numeric.numberWritten);
    EXPECT_EQ(count({s("abc"), s("b"), CallArg::num(1)}).argStatus, (std::vector<uint8_t>{0, 0, 1}));
}

// ---- the kernel's builds ------------------------------------------------------------------------

int64_t referenceCount(std::string_view text, std::string_view needle) {
    // An empty needle, or one longer than the text, counts 0, as every kernel build must.
    if (needle.empty() || needle.size() > text.size()) return 0;
    int64_t n = 0;
    // Each search resumes just past the previous match. For "aaaaa" and "aa": hits at 0 and 2,
    // then only one byte is left from 4, so the count is 2.
    for (size_t p = text.find(needle); p != std::string_view::npos; p = text.find(needle, p + needle.size())) ++n;
    return n;
}

TEST(CountKernel, EveryBuildCountsLikeAPlainSearch) {
    // A fixed seed, so a failing length pair comes back with the same bytes on the next run.
    std::mt19937 rng(7);
    // forEachBuild hands each build the processor can run to the lambda and returns how many it
    // ran.
    const int ran = qprtest::forEachBuild(qpr::count::countOccurrences.builds, [&rng](auto fn) {
        for (int n = 0; n <= 100; ++n) {
            for (int m = 1; m <= 6; ++m) {
                for (int trial = 0; trial < 4; ++trial) {
                    // A small alphabet so candidates and overlaps are common.
                    std::vector<uint8_t> text(static_cast<size_t>(n)), needle(static_cast<size_t>(m));
                    // Three letters only, so each needle byte matches a third of the text bytes
                    // and partial matches are frequent.
                    for (uint8_t& b : text) b = static_cast<uint8_t>('a' + rng() % 3);
                    for (uint8_t& b : needle) b = static_cast<uint8_t>('a' + rng() % 3);
                    const std::string_view t(reinterpret_cast<const char*>(text.data()), text.size());
                    const std::string_view p(reinterpret_cast<const char*>(needle.data()), needle.size());
                    // ASSERT_EQ leaves the lambda at the first wrong count, so one bad length does
                    // not flood the output.
                    ASSERT_EQ(fn(text.data(), n, needle.data(), m), referenceCount(t, p)) << n << " " << m;
                }
            }
        }
        // Long needles, bytes of 128 and above, and a match that ends on the last byte.
        std::string text(5000, '\x90');
        // 300 bytes of 0x90 ending in 0xFF: every run of 0x90 in the text is a near-miss that
        // fails only on the needle's last byte.
        std::string needle(300, '\x90');
        needle.back() = '\xFF';
        // The copies at 0 and 301 leave a single 0x90 between them. The copy at 4700 ends at byte
        // 4999, the text's last byte.
        for (size_t at : {0u, 301u, 1000u, 4700u}) text.replace(at, needle.size(), needle);
        EXPECT_EQ(fn(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int64_t>(text.size()),
                     reinterpret_cast<const uint8_t*>(needle.data()), static_cast<int64_t>(needle.size())),
                  referenceCount(text, needle));
        // A needle of length 0 counts 0, whatever the text.
        EXPECT_EQ(fn(reinterpret_cast<const uint8_t*>(text.data()), 3, reinterpret_cast<const uint8_t*>("x"), 0), 0);
    });
    // At least the baseline must have run, or the loop above checked nothing.
    EXPECT_GE(ran, 1);
}

TEST(CountKernel, FoldedCountComparesThroughTheTable) {
    uint8_t fold[256];
    // Maps a to z onto A to Z and leaves every other byte alone. Read through the table, "aAbAAb"
    // becomes "AABAAB" and "ab" becomes "AB", which match at 1 and 4 for a count of 2.
    for (int b = 0; b < 256; ++b) fold[b] = static_cast<uint8_t>(b >= 'a' && b <= 'z' ? b - 32 : b);
    const std::string text = "aAbAAb";
    EXPECT_EQ(qpr::count::countOccurrencesFolded(reinterpret_cast<const uint8_t*>(text.data()), 6,
                                                 reinterpret_cast<const uint8_t*>("ab"), 2, fold),
              2);
}

}  // namespace
