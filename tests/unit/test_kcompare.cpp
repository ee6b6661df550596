// KCOMPARE: every argument form in every kind of session, the argument checks, the UTF-8
// shortcut, the cursor comparison and the modifier path with its rebuilt three-argument block.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "hxhost/chars.h"
#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"
#include "module/exports.h"
#include "strfn/calls/slot_functions.h"
#include "tests/unit/linked_module_fixture.h"

namespace {

using hx::CallArg;
using hx::Encoding;

// An argument as a case writes it: text in UTF-8 (converted to the session encoding), a number,
// or a null value.
struct A {
    // Kind decides which field build reads: text only for Text, number only for Number, and
    // neither for Null.
    enum Kind { Text, Number, Null } kind;
    std::string text;
    double number;
};
// t leaves number at 0 and n leaves text empty; build never reads the unused field.
A t(const std::string& s) { return {A::Text, s, 0}; }
A n(double d) { return {A::Number, {}, d}; }

struct KcompareCase {
    const char* what;
    Encoding encoding;
    std::vector<A> args;
    // Expected call status; when it is 0 the returned number must equal result exactly, otherwise
    // no number may be written.
    uint32_t status;
    double result;    // when status is 0
    int rejected;     // 1-based argument whose status bit is set, 0 none
};
// Several cases share a description such as "third character", so the encoding name is printed to
// tell failing instances apart.
void PrintTo(const KcompareCase& c, std::ostream* os) { *os << c.what << " (" << hx::encodingName(c.encoding) << ")"; }

class KcompareTest : public qprtest::LinkedModuleTest, public ::testing::WithParamInterface<KcompareCase> {
protected:
    // std::nullopt leaves the fixture without a fixed encoding, because call opens a fresh session
    // in each case's own encoding.
    KcompareTest()
        : LinkedModuleTest(std::nullopt, qprtest::CHECK_POOL_AND_VIOLATIONS | qprtest::CHECK_UNICODE_STRINGS) {}
    // Arguments keep their order; text is converted from UTF-8 to the session encoding e, so one
    // literal gives different bytes under Utf8, ShiftJis or EucJp, and that is why "third
    // character" expects 3 in UTF-8 but -3 in the others.
    std::vector<CallArg> build(Encoding e, const std::vector<A>& args) {
        std::vector<CallArg> out;
        for (const A& a : args) {
            if (a.kind == A::Number) out.push_back(CallArg::num(a.number));
            else if (a.kind == A::Null) out.push_back(CallArg::null());
            else out.push_back(CallArg::text(hx::toSession(e, a.text, nullptr)));
        }
        return out;
    }
    // A session is opened before every call, so a parameterised case never depends on the encoding
    // left by an earlier one.
    hx::CallResult call(Encoding e, const std::vector<A>& args) {
        host_.openSession(e);
        return hx::callSlot(host_, qpr::numberSlot<qpr::fn::KCOMPARE>, qpr::ResultKind::Number, build(e, args));
    }
    // True only for ShiftJis, EucJp and ShiftCode when ICU is absent; such cases are skipped
    // rather than failed.
    bool needsIcu(Encoding e) const { return (e == Encoding::ShiftJis || e == Encoding::EucJp || e == Encoding::ShiftCode) && !hx::haveIcu(); }
};

// Each case checks three things: the status, then either the exact number or that no number was
// written, then bit 0 of every argument status.
TEST_P(KcompareTest, GivesTheFirstDifferenceOrRejects) {
    const KcompareCase& c = GetParam();
    if (needsIcu(c.encoding)) GTEST_SKIP() << "encoding needs ICU";
    const hx::CallResult r = call(c.encoding, c.args);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 0) {
        EXPECT_EQ(r.number, c.result);
    } else {
        EXPECT_FALSE(r.numberWritten) << "a rejected call leaves the result alone";
    }
    // The loop covers every returned argument status, so rejected 0 demands bit 0 clear
    // everywhere; "position 0" expects the bit only at index 1, the second argument.
    for (size_t i = 0; i < r.argStatus.size(); ++i) {
        EXPECT_EQ(r.argStatus[i] & 1, static_cast<int>(i + 1) == c.rejected ? 1 : 0) << "argument " << i + 1;
    }
}

// NaN and infinity feed the position and count checks, which expect INVALID with the offending
// argument flagged.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();
constexpr uint32_t INVALID = qpr::STATUS_INVALID_ARGUMENT;

// The sign follows the first difference: "abc" against "abd" first differs at the third character,
// and since c sorts below d the answer is -3; blank padding is ignored, so "abc  " against "abc"
// gives 0.
const KcompareCase FORMS[] = {
    // single-byte session: COMPARE's answer
    {"abc against abd", Encoding::Latin1, {t("abc"), t("abd")}, 0, -3, 0},
    {"trailing blanks", Encoding::None, {t("abc  "), t("abc")}, 0, 0, 0},
    // UTF-8 shortcut: the shorter value is ASCII
    {"ascii source against euro", Encoding::Utf8, {t("abc"), t("ab€")}, 0, -3, 0},
    {"ascii equal padded", Encoding::Utf8, {t("ab"), t("ab  ")}, 0, 0, 0},
    {"accented second", Encoding::Utf8, {t("aé"), t("aè")}, 0, 2, 0},
    // third character differs, in each encoding's byte order
    {"third character", Encoding::Utf8, {t("日本語"), t("日本人")}, 0, 3, 0},
    {"third character", Encoding::ShiftJis, {t("日本語"), t("日本人")}, 0, -3, 0},
    {"third character", Encoding::EucJp, {t("日本語"), t("日本人")}, 0, -3, 0},
    {"third character", Encoding::ShiftCode, {t("日本語"), t("日本人")}, 0, -3, 0},
    {"padded equal", Encoding::ShiftJis, {t("日本語  "), t("日本語")}, 0, 0, 0},
    // position and count
    {"from position 2", Encoding::ShiftJis, {t("日本語"), n(2), t("本語")}, 0, 0, 0},
    {"from position 2", Encoding::ShiftCode, {t("日本語"), n(2.9), t("本語")}, 0, 0, 0},
    {"window of two", Encoding::EucJp, {t("日本語x"), n(2), n(2), t("本語")}, 0, 0, 0},
    {"window of one", Encoding::ShiftJis, {t("日本語x"), n(2), n(1), t("本語")}, 0, -2, 0},
    {"count 0 to the end", Encoding::Utf8, {t("日本語"), n(2), n(0), t("本語")}, 0, 0, 0},
    {"window in utf-8", Encoding::Utf8, {t("日本語x"), n(1), n(2), t("日本")}, 0, 0, 0},
    // modifier path
    {"ignore case", Encoding::Utf8, {t("ÄBC"), t("äbc"), t("i")}, 0, 0, 0},
    {"case counts", Encoding::Utf8, {t("ABC"), t("abc"), t("")}, 0, -1, 0},
    {"colon truncates", Encoding::Utf8, {t("日本語"), t("日本"), t(":")}, 0, 0, 0},
    {"without colon", Encoding::Utf8, {t("日本語"), t("日本"), t(" ")}, 0, 3, 0},
    {"empty source", Encoding::Utf8, {t(""), t("x"), t("i")}, 0, -1, 0},
    {"empty excerpt", Encoding::Utf8, {t("x"), t(""), t("i")}, 0, 1, 0},
    {"position and modifiers", Encoding::ShiftJis, {t("日本語X"), n(2), t("本語x"), t("i")}, 0, 0, 0},
    {"five arguments", Encoding::EucJp, {t("日本語X"), n(2), n(1), t("本"), t("i")}, 0, 0, 0},
    {"five arguments differ", Encoding::Utf8, {t("日本語X"), n(2), n(2), t("本人"), t("i")}, 0, 2, 0},
    {"name literals", Encoding::Utf8, {t("'ab''c'n"), t("AB'C"), t("n")}, 0, 0, 0},
    {"leading blanks", Encoding::Utf8, {t("  日本"), t("日本"), t("l")}, 0, 0, 0},
    {"trim", Encoding::ShiftJis, {t("日本  "), t("日本"), t("t:")}, 0, 0, 0},
    // checks
    {"position 0", Encoding::Utf8, {t("abc"), n(0), t("b")}, INVALID, 0, 2},
    {"position -1", Encoding::ShiftJis, {t("abc"), n(-1), t("b")}, INVALID, 0, 2},
    {"position 0.5", Encoding::Utf8, {t("abc"), n(0.5), t("b")}, INVALID, 0, 2},
    {"position NaN", Encoding::Utf8, {t("abc"), n(NaN), t("b")}, INVALID, 0, 2},
    {"position infinite", Encoding::Utf8, {t("abc"), n(Inf), n(1), t("b")}, INVALID, 0, 2},
    {"position missing", Encoding::Utf8, {t("abc"), n(qpr::missingValue()), t("b")}, INVALID, 0, 2},
    {"count -1", Encoding::Utf8, {t("abc"), n(1), n(-1), t("b")}, INVALID, 0, 3},
    {"count NaN", Encoding::ShiftJis, {t("abc"), n(1), n(NaN), t("b")}, INVALID, 0, 3},
    {"five with text third", Encoding::Utf8, {t("abc"), n(1), t("x"), t("b"), t("i")}, INVALID, 0, 3},
    {"five with bad count", Encoding::Utf8, {t("abc"), n(1), n(-2), t("b"), t("i")}, INVALID, 0, 3},
    {"four with text position", Encoding::Utf8, {t("abc"), t("2"), n(1), t("b")}, INVALID, 0, 2},
    {"six arguments", Encoding::Utf8, {t("a"), n(1), n(1), t("a"), t("i"), t("x")}, INVALID, 0, 2},
    {"one argument", Encoding::Utf8, {t("abc")}, INVALID, 0, 0},
    {"numeric excerpt reads as empty", Encoding::Utf8, {t("abc"), n(5)}, 0, 1, 0},
    {"numeric excerpt after a position", Encoding::ShiftJis, {t("日本"), n(1), n(5)}, 0, 1, 0},
    {"modifier signature", Encoding::Utf8, {t("abc"), t("abc"), n(1)}, INVALID, 0, 0},
};
// Each FORMS entry becomes one instance of GivesTheFirstDifferenceOrRejects.
INSTANTIATE_TEST_SUITE_P(Forms, KcompareTest, ::testing::ValuesIn(FORMS));

// The session is fixed to UTF-8 and calls pass text bytes without conversion, so every literal
// here must already be in UTF-8 or be deliberate raw bytes.
class KcompareServiceTest : public qprtest::LinkedModuleTest {
protected:
    KcompareServiceTest()
        : LinkedModuleTest(Encoding::Utf8, qprtest::CHECK_GENERAL_POOL | qprtest::CHECK_UNICODE_STRINGS) {}
    hx::CallResult call(const std::vector<CallArg>& args) {
        return hx::callSlot(host_, qpr::numberSlot<qpr::fn::KCOMPARE>, qpr::ResultKind::Number, args);
    }
};

// With the Unicode service switched off, the modifier path fails as INVALID, yet none of the three
// argument statuses carries a flag.
TEST_F(KcompareServiceTest, ModifierPathWithoutTheServiceIsInvalid) {
    hx::setUnicodeServiceAvailable(host_, false);
    const hx::CallResult r = call({CallArg::text("abc"), CallArg::text("abc"), CallArg::text("i")});
    EXPECT_EQ(r.status, qpr::STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(r.argStatus, (std::vector<uint8_t>{0, 0, 0}));
}

// The same three calls must give identical numbers with 8-bit and 16-bit units; the third call
// leads with byte 0xff, and the comparison still reports the difference at position 2, giving -2.
TEST_F(KcompareServiceTest, SixteenBitServiceGivesTheSameAnswers) {
    for (int units : {8, 16}) {
        host_.setUnicodeUnits(units);
        EXPECT_EQ(call({CallArg::text("ÄBC"), CallArg::text("äbd"), CallArg::text("i")}).number, -3) << units;
        EXPECT_EQ(call({CallArg::text("日本語X"), CallArg::num(2), CallArg::text("本語x"), CallArg::text("i")}).number, 0)
            << units;
        EXPECT_EQ(call({CallArg::text("\xff" "a"), CallArg::text("\xff" "b"), CallArg::text("")}).number, -2) << units;
    }
}

// A case-insensitive match must give 0 whether the service table is cached or looked up on each
// call.
TEST_F(KcompareServiceTest, CachedServiceTableIsUsedAsWellAsTheLookup) {
    hx::cacheUnicodeServiceTable(host_, true);
    EXPECT_EQ(call({CallArg::text("abc"), CallArg::text("ABC"), CallArg::text("i")}).number, 0);
    hx::cacheUnicodeServiceTable(host_, false);
    EXPECT_EQ(call({CallArg::text("abc"), CallArg::text("ABC"), CallArg::text("i")}).number, 0);
}

// An unknown modifier does not fail the call; it posts exactly one message, set 744 number 6,
// whose first insert is the function name.
TEST_F(KcompareServiceTest, InvalidModifierWarnsWithTheFunctionName) {
    const hx::CallResult r = call({CallArg::text("abc"), CallArg::text("abc"), CallArg::text("z")});
    EXPECT_EQ(r.status, 0u);
    ASSERT_EQ(host_.messages().size(), 1u);
    EXPECT_EQ(host_.messages()[0].set, 744);
    EXPECT_EQ(host_.messages()[0].number, 6);
    EXPECT_EQ(host_.messages()[0].inserts[0], "KCOMPARE");
}

// The rebuilt block lives in the frame, and so does a short part of the source; a long part goes
// to the general pool, whose refusal is the call's NO_MEMORY.
TEST_F(KcompareServiceTest, EveryAllocationOfTheRebuiltBlockMayFail) {
    // Appending characters until the size reaches at least 400 bytes pushes the source well past
    // the 256-byte limit checked below.
    std::string longSource = "日本語X";
    while (longSource.size() < 400) longSource += "ア";
    for (const std::string& source : {std::string("日本語X"), longSource}) {
        const std::vector<CallArg> args{CallArg::text(source), CallArg::num(2), CallArg::num(2),
                                        CallArg::text("本語"), CallArg::text("i")};
        // k makes the k-th general-pool allocation fail and grows until the call succeeds; every
        // earlier attempt must end in NO_MEMORY with no number written and no live blocks left
        // behind.
        for (uint64_t k = 1;; ++k) {
            host_.generalPool().failAt(k);
            const hx::CallResult r = call(args);
            // Injection is cleared before the checks, so the leak count and later calls see a pool
            // that does not fail.
            host_.generalPool().failAt(0);
            EXPECT_EQ(host_.generalPool().liveBlocks(), 0u) << "allocation " << k;
            if (r.status == 0) {
                EXPECT_EQ(r.number, 0);
                // Success at k == 1 means the call made no pooled allocation; the 10-byte source
                // must succeed at once, while the long one must first hit at least one injected
                // failure.
                EXPECT_EQ(k > 1, source.size() > 256) << "a pooled part only for a long source";
                break;
            }
            EXPECT_EQ(r.status, qpr::STATUS_NO_MEMORY) << "allocation " << k;
            EXPECT_FALSE(r.numberWritten);
        }
    }
}

}  // namespace
