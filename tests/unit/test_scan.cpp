// SCAN on bytes: modifiers × call forms × directions as one table, the count's bounds, the
// routine form's outputs and missing-output messages, the call-site cache, the varying-length
// cut, the default delimiters of the library state, and the hand-offs of a multi-byte session.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "hxhost/chars.h"
#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"
#include "abi/session_state.h"
#include "strfn/calls/slot_functions.h"
#include "tests/unit/linked_module_fixture.h"

namespace {

using hx::CallArg;
using hx::Encoding;

// These shorthands build a text argument and a numeric argument.
CallArg s(const std::string& t) { return CallArg::text(t); }
CallArg n(double d) { return CallArg::num(d); }

class ScanTest : public qprtest::LinkedModuleTest {
protected:
    // Every SCAN test runs in a Latin-1 session, with pool and violation checks and Unicode-string
    // checks turned on.
    ScanTest() : LinkedModuleTest(Encoding::Latin1, qprtest::CHECK_POOL_AND_VIOLATIONS | qprtest::CHECK_UNICODE_STRINGS) {}

    // Calls SCAN's character slot for a character result. The options carry the call form, the
    // site kind and the result's room.
    hx::CallResult scan(const std::vector<CallArg>& args, const hx::CallOptions& o = {}) {
        return hx::callSlot(host_, qpr::characterSlot<qpr::fn::SCAN>, qpr::ResultKind::Character, args, o);
    }
    // The routine form: string, count, the two outputs, then the rest.
    hx::CallResult scanRoutine(std::vector<CallArg> args, hx::CallOptions o = {}) {
        // The two outputs go after the string and the count, so the list and modifiers keep their
        // order. Call form 2 selects the routine form.
        args.insert(args.begin() + 2, {CallArg::out(), CallArg::out()});
        o.callForm = 2;
        return scan(args, o);
    }
    std::vector<std::pair<int, std::string>> numberedMessages() const {
        std::vector<std::pair<int, std::string>> out;
        for (const hx::Message& m : host_.messages()) {
            // Each entry pairs the message number with its second insert, or with an empty string
            // when there is none. For message 32 that insert is the argument number.
            if (m.kind == hx::Message::Kind::Numbered) out.push_back({m.number, m.inserts.size() > 1 ? m.inserts[1] : ""});
        }
        return out;
    }
};

// ---- the table --------------------------------------------------------------------------------

struct ScanCase {
    const char* what;
    std::string string;
    double count;
    std::optional<std::string> chars;      // absent: not passed
    std::optional<std::string> modifiers;  // absent: not passed
    std::string word;                      // the function form's result
    // Positions are 1-based byte positions. When no word is found, both the position and the
    // length are 0.
    double position;                       // the routine form's outputs
    double length;
};
// Lets gtest name a failing parameter by its description.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.what; }

std::vector<CallArg> restOf(const ScanCase& c) {
    std::vector<CallArg> rest;
    // Only the parts that are present are passed. A row with modifiers therefore also gives a
    // list, or the modifiers would be read as the list.
    if (c.chars) rest.push_back(s(*c.chars));
    if (c.modifiers) rest.push_back(s(*c.modifiers));
    return rest;
}

class ScanCaseTest : public ScanTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScanCaseTest, FunctionFormGivesTheWord) {
    const ScanCase& c = GetParam();
    std::vector<CallArg> args{s(c.string), n(c.count)};
    for (const CallArg& a : restOf(c)) args.push_back(a);
    const hx::CallResult r = scan(args);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.bytes, c.word);
    EXPECT_FALSE(r.wroteOutsideResult);
}

TEST_P(ScanCaseTest, RoutineFormGivesPositionAndLength) {
    const ScanCase& c = GetParam();
    std::vector<CallArg> args{s(c.string), n(c.count)};
    for (const CallArg& a : restOf(c)) args.push_back(a);
    const hx::CallResult r = scanRoutine(args);
    EXPECT_EQ(r.status, 0u);
    ASSERT_EQ(r.outputs.size(), 2u);
    EXPECT_EQ(r.outputs[0], c.position);
    EXPECT_EQ(r.outputs[1], c.length);
}

// Without M, runs of delimiters count as one and leading ones start no word. So "  ..a  b" has b
// at byte 8 as its second word. With M, "a,,b" holds a, an empty word at 3, and b. A word not
// found is one blank in the function form but 0 and 0 in the routine form, and R makes it empty.
// With Q and R, "'a b'" gives "a b" but keeps length 5.
const ScanCase CASES[] = {
    // default delimiters, both directions
    {"second word", "The quick fox", 2, {}, {}, "quick", 5, 5},
    {"last word", "The quick fox", -1, {}, {}, "fox", 11, 3},
    {"beyond the last word", "The quick fox", 4, {}, {}, " ", 0, 0},
    {"beyond the first word from the right", "The quick fox", -4, {}, {}, " ", 0, 0},
    {"default list", "a.b(c", 3, {}, {}, "c", 5, 1},
    {"leading and repeated delimiters", "  ..a  b", 2, {}, {}, "b", 8, 1},
    {"no word at all", " .;", 1, {}, {}, " ", 0, 0},
    {"count -2^31 finds no word", "a b", -2147483648.0, {}, {}, " ", 0, 0},
    {"count 2^31-1 finds no word", "a b", 2147483647.0, {}, {}, " ", 0, 0},
    // a delimiter list
    {"one delimiter byte", "a,,b", 2, ",", {}, "b", 4, 1},
    {"one delimiter byte, blank is a word byte", "a b-c", 1, "-", {}, "a b", 1, 3},
    {"empty list: one word", "a b", 1, "", "", "a b", 1, 3},
    {"list and modifiers", "a-b c", 2, "- ", "", "b", 3, 1},
    // M: every delimiter ends a word
    {"M: the empty word between", "a,,b", 2, ",", "m", "", 3, 0},
    {"M: third word", "a,,b", 3, ",", "m", "b", 4, 1},
    {"M from the right: the empty word", "a,,b", -2, ",", "m", "", 3, 0},
    {"M from the right: third word", "a,,b", -3, ",", "m", "a", 1, 1},
    {"M from the right: none", "a,,b", -5, ",", "m", "", 0, 0},
    {"M: delimiter first gives an empty first word", ",a,", 1, ",", "m", "", 1, 0},
    {"M: delimiter last gives an empty last word", ",a,", 3, ",", "m", "", 4, 0},
    {"M: an empty string holds one empty word", "", 1, ",", "m", "", 1, 0},
    {"M: and not two", "", 2, ",", "m", "", 0, 0},
    {"no M: an empty string holds none", "", 1, ",", "", " ", 0, 0},
    // B counts from the right
    {"B", "a,,b", 2, ",", "b", "a", 1, 1},
    {"B with a negative count", "a b c", -1, " ", "B", "c", 5, 1},
    // Q, R
    {"Q keeps quoted text together", "x 'a b' y", 2, " ", "q", "'a b'", 3, 5},
    {"Q from the right", "x 'a b' y", -2, " ", "q", "'a b'", 3, 5},
    {"QR unquotes", "x 'a b' y", 2, " ", "qr", "a b", 3, 5},
    {"QR: doubled quotes become one", "\"a\"\"b\"", 1, " ", "qr", "a\"b", 1, 6},
    {"QR: a lone quote is dropped", "'a'b'", 1, " ", "qr", "ab", 1, 5},
    {"QR: the other quote stays", "'a\"b'", 1, " ", "qr", "a\"b", 1, 5},
    {"QR: a word that is one quote encloses nothing", "'", 1, " ", "qr", "'", 1, 1},
    {"Q: a quote never closed runs to the end", "a 'b c", 2, " ", "q", "'b c", 3, 4},
    {"Q: quotes are never delimiters", "a'b", 2, "'", "q", " ", 0, 0},
    {"R trims the word", " a ,b", 1, ",", "r", "a", 2, 1},
    {"R: the position is after the leading blanks", "x,  ab  ,y", 2, ",", "r", "ab", 5, 2},
    {"R: an all-blank word is empty", "x,   ,y", 2, ",", "r", "", 3, 0},
    {"R: not found is empty", "x", 2, ",", "r", "", 0, 0},
    // classes and the list through the modifiers
    {"A", "ab1cd2", 1, "", "a", "1", 3, 1},
    {"D", "ab1cd", 2, "", "d", "cd", 4, 2},
    {"F", "ab_1cd", 1, "", "f", "1", 4, 1},
    {"H", "a\tb", 2, "", "h", "b", 3, 1},
    {"I adds both cases of the list", "AbcXdef", 2, "x", "i", "def", 5, 3},
    {"K keeps only the set", "abc123def", 1, "", "kd", "123", 4, 3},
    {"L", "ABcDE", 2, "", "l", "DE", 4, 2},
    {"N", "ab1_c-d", 1, "", "n", "-", 6, 1},
    {"P", "a.b", 2, "", "p", "b", 3, 1},
    {"S", "a b", 2, "", "s", "b", 3, 1},
    {"U", "aBc", -1, "", "u", "c", 3, 1},
    {"X", "xyz0a1q", 2, "", "x", "q", 7, 1},
    {"T drops trailing blanks of string and list", "a bxc  ", 1, "x  ", "t", "a b", 1, 3},
    {"without T the list's blanks count", "a bxc  ", 1, "x  ", "", "a", 1, 1},
    {"blanks in the modifiers are ignored", "a-b", 2, "-", " m ", "b", 3, 1},
};

INSTANTIATE_TEST_SUITE_P(Table, ScanCaseTest, ::testing::ValuesIn(CASES));

// ---- the count ------------------------------------------------------------------------------

TEST_F(ScanTest, UnusableCountsAreRejectedInBothForms) {
    // Zero, non-integers, missing, NaN, infinities, and 2^31 or -2^31 - 1 are all rejected. The
    // table shows that -2^31 and 2^31 - 1 are accepted and simply find no word. argStatus[1] flags
    // the count, and the routine form's outputs get the exact missing-value bits.
    const double bad[] = {0, 1.5, -0.5, qpr::missingValue(), std::nan(""), HUGE_VAL, -HUGE_VAL, 2147483648.0, -2147483649.0};
    for (double count : bad) {
        const hx::CallResult f = scan({s("a b"), n(count)});
        EXPECT_EQ(f.status, qpr::STATUS_INVALID_ARGUMENT) << count;
        EXPECT_EQ(f.resultLength, 0) << count;
        EXPECT_EQ(f.argStatus[1], 1) << count;
        const hx::CallResult r = scanRoutine({s("a b"), n(count)});
        EXPECT_EQ(r.status, qpr::STATUS_INVALID_ARGUMENT) << count;
        EXPECT_EQ(r.argStatus[1], 1) << count;
        EXPECT_EQ(qpr::doubleBits(r.outputs[0]), qpr::MISSING_VALUE_BITS);
        EXPECT_EQ(qpr::doubleBits(r.outputs[1]), qpr::MISSING_VALUE_BITS);
    }
    // A text where the count belongs is flagged like a bad number, and leaving the count out fails
    // the call.
    EXPECT_EQ(scan({s("a b"), s("1")}).argStatus[1], 1) << "a text is no count";
    EXPECT_EQ(scan({s("a b")}).status, qpr::STATUS_INVALID_ARGUMENT) << "no count at all";
}

// ---- the routine form's outputs -------------------------------------------------------------

TEST_F(ScanTest, MissingOutputsGetMessage32AndTheOthersTheMissingValue) {
    hx::CallOptions o;
    o.callForm = 2;
    struct Case {
        std::vector<CallArg> args;
        std::vector<std::pair<int, std::string>> messages;
    };
    // An output that is null, absent, or given as a text draws message 32 naming argument 3 or 4.
    // The last row shows that with count 0, message 32 is still issued for the null fourth
    // argument.
    const Case cases[] = {
        {{s("ab cd"), n(2), CallArg::nullOut(), CallArg::out()}, {{32, "3"}}},
        {{s("ab cd"), n(2), CallArg::out(), CallArg::nullOut()}, {{32, "4"}}},
        {{s("ab cd"), n(2), CallArg::nullOut(), CallArg::nullOut()}, {{32, "3"}, {32, "4"}}},
        {{s("ab cd"), n(2)}, {{32, "3"}, {32, "4"}}},
        {{s("ab cd"), n(2), CallArg::out()}, {{32, "4"}}},
        {{s("ab cd"), n(2), s("x"), CallArg::out()}, {{32, "3"}}},  // a text is no output
        {{s("ab cd"), n(0), CallArg::out(), CallArg::nullOut()}, {{32, "4"}}},
    };
    for (const Case& c : cases) {
        host_.clearMessages();
        const hx::CallResult r = scan(c.args, o);
        EXPECT_EQ(r.status, qpr::STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(numberedMessages(), c.messages);
        // Every output that exists and is not null is given the missing value.
        for (size_t i = 0; i < r.outputs.size(); ++i) {
            if (!r.outputIsNull[i]) {
                EXPECT_EQ(qpr::doubleBits(r.outputs[i]), qpr::MISSING_VALUE_BITS);
            }
        }
    }
    // The first message's first insert is the function name.
    EXPECT_EQ(host_.messages().front().inserts[0], "SCAN");
}

TEST_F(ScanTest, RoutineFormLeavesTheResultAlone) {
    hx::CallOptions o;
    o.fixed = true;
    o.maxLength = 8;
    const hx::CallResult r = scanRoutine({s("ab cd"), n(2)}, o);
    // "cd" begins at byte 4 and is 2 long. The fixed 8-byte result stays at length 0, since the
    // routine form reports only through its outputs.
    EXPECT_EQ(r.outputs, (std::vector<double>{4, 2}));
    EXPECT_EQ(r.resultLength, 0);
    EXPECT_FALSE(r.wroteOutsideResult);
}

// ---- results ------------------------------------------------------------------------------------

TEST_F(ScanTest, NotFoundIsOneBlankUnlessTheSiteOrTheResultSaysOtherwise) {
    hx::CallOptions o;
    // A word not found is one blank by default, but empty at a varying site. With no room at all
    // (maxLength 0) the result has length 0, whether fixed or not.
    EXPECT_EQ(scan({s("a"), n(2)}, o).bytes, " ");
    o.siteKind = qpr::SITE_VARYING;
    EXPECT_EQ(scan({s("a"), n(2)}, o).bytes, "");
    o.siteKind = 0;
    o.maxLength = 0;
    const hx::CallResult none = scan({s("a"), n(2)}, o);
    EXPECT_EQ(none.resultLength, 0);
    o.maxLength = 0;
    o.fixed = true;
    EXPECT_EQ(scan({s("a"), n(2)}, o).resultLength, 0);
}

TEST_F(ScanTest, WordsAreCutAtTheResultsRoom) {
    for (bool fixed : {false, true}) {
        hx::CallOptions o;
        o.fixed = fixed;
        o.maxLength = 3;
        // The word is cut to the room of 3. Under QR the enclosed word "'abcd'" gives an empty
        // result, while "'a'" fits and gives "a".
        EXPECT_EQ(scan({s("x abcdef"), n(2)}, o).bytes, "abc");
        // An enclosed word longer than the room gives nothing, even though its text would fit.
        EXPECT_EQ(scan({s("x 'abcd'"), n(2), s(" "), s("qr")}, o).bytes, "");
        EXPECT_EQ(scan({s("x 'a'"), n(2), s(" "), s("qr")}, o).bytes, "a");
    }
}

// ---- the call-site cache --------------------------------------------------------------------

TEST_F(ScanTest, ModifierOKeepsTheSetForTheCallSite) {
    hx::CallOptions o;
    // Site kind 72 with O caches the set in one pool block of 261 bytes, whose address the site
    // word holds. The unknown E is reported as one numbered message, and the call still succeeds.
    o.siteKind = 72;
    hx::CallSite site(host_, qpr::characterSlot<qpr::fn::SCAN>, qpr::ResultKind::Character);
    const size_t before = session_->pool->liveBlocks();
    hx::CallResult r = site.call({s("a-b c"), n(2), s("-"), s("oqe")}, o);
    EXPECT_EQ(r.bytes, "b c");
    EXPECT_NE(site.siteWord(), 0u);
    EXPECT_EQ(session_->pool->liveBlocks(), before + 1);
    EXPECT_EQ(session_->pool->blockSize(reinterpret_cast<void*>(site.siteWord())), 261u);
    EXPECT_EQ(numberedMessages().size(), 1u) << "E is no SCAN modifier";
    // Later calls from the site take the set and flags from the cache: the list and the
    // modifiers are not read again.
    host_.clearMessages();
    // The new list and the invalid modifiers are not read, so the result, the messages and the
    // live-block count are unchanged.
    r = site.call({s("a-b c"), n(2), s(" "), s("zzz")}, o);
    EXPECT_EQ(r.bytes, "b c");
    EXPECT_TRUE(numberedMessages().empty());
    EXPECT_EQ(session_->pool->liveBlocks(), before + 1);
    // The test releases the cached block itself at the end.
    session_->pool->release(reinterpret_cast<void*>(site.siteWord()));
}

TEST_F(ScanTest, CachedFlagsAndTrimComeBackFromTheCache) {
    hx::CallOptions o;
    o.siteKind = 136;
    hx::CallSite site(host_, qpr::characterSlot<qpr::fn::SCAN>, qpr::ResultKind::Character);
    // M is in force, so "a,,b  " holds a, an empty word and "b  ", and the second word from the
    // right is the empty one.
    hx::CallResult r = site.call({s("a,,b  "), n(-2), s(","), s("OMTR")}, o);
    EXPECT_EQ(r.bytes, "");
    // The modifiers are now empty, yet the last word " b   " still comes back trimmed to "b". T
    // and R are taken from the cache.
    r = site.call({s("a,, b   "), n(-1), s(","), s("")}, o);
    EXPECT_EQ(r.bytes, "b") << "T and R from the cache";
    r = site.call({s(""), n(2), s(","), s("")}, o);
    EXPECT_EQ(r.bytes, "") << "M from the cache: not found is empty";
    session_->pool->release(reinterpret_cast<void*>(site.siteWord()));
}

TEST_F(ScanTest, NoCacheWithoutOOrAPersistentSite) {
    // With site kinds 0 and 120, O builds no cache. Kind 88 builds none without O.
    for (uint8_t kind : {0, 120}) {
        hx::CallOptions o;
        o.siteKind = kind;
        hx::CallSite site(host_, qpr::characterSlot<qpr::fn::SCAN>, qpr::ResultKind::Character);
        EXPECT_EQ(site.call({s("a-b"), n(2), s("-"), s("o")}, o).bytes, "b");
        EXPECT_EQ(site.siteWord(), 0u);
    }
    hx::CallOptions o;
    o.siteKind = 88;
    hx::CallSite site(host_, qpr::characterSlot<qpr::fn::SCAN>, qpr::ResultKind::Character);
    EXPECT_EQ(site.call({s("a-b"), n(2), s("-"), s("")}, o).bytes, "b");
    EXPECT_EQ(site.siteWord(), 0u) << "no O";
}

TEST_F(ScanTest, CacheAllocationFailureIsNoRoom) {
    hx::CallOptions o;
    o.siteKind = 104;
    // The first allocation, the cache block, fails, and the call reports STATUS_RESULT_NO_ROOM
    // with no site word. Failure injection is turned off before the checks.
    session_->pool->failAt(1);
    hx::CallSite site(host_, qpr::characterSlot<qpr::fn::SCAN>, qpr::ResultKind::Character);
    const hx::CallResult r = site.call({s("a-b"), n(2), s("-"), s("o")}, o);
    session_->pool->failAt(0);
    EXPECT_EQ(r.status, qpr::STATUS_RESULT_NO_ROOM);
    EXPECT_EQ(site.siteWord(), 0u);
}

// ---- the varying-length cut -------------------------------------------------------------------

TEST_F(ScanTest, VaryingLengthRoutineFormCutsArgumentsAtTheirFirstNul) {
    hx::CallOptions o;
    o.siteKind = qpr::SITE_VARYING;
    // At a varying site the routine form cuts its arguments at their first NUL. "ab\0cd ef"
    // becomes "ab", which has no second word, and the list "b\0 " becomes "b", making "a" word 1.
    // If the host answers 0, the whole 8 bytes are kept and "ef" is found at 7 with length 2.
    const std::string text("ab\0cd ef", 8);
    EXPECT_EQ(scanRoutine({s(text), n(2)}, o).outputs, (std::vector<double>{0, 0})) << "only ab is left";
    EXPECT_EQ(scanRoutine({s(text), n(1), s(std::string("b\0 ", 3)), s("")}, o).outputs,
              (std::vector<double>{1, 1})) << "the list is cut too";
    host_.setVaryingAnswer(0);
    EXPECT_EQ(scanRoutine({s(text), n(2)}, o).outputs, (std::vector<double>{7, 2})) << "the host said no";
    host_.setVaryingAnswer(-1);
    o.siteKind = 0;
    EXPECT_EQ(scanRoutine({s(text), n(2)}, o).outputs, (std::vector<double>{7, 2})) << "not a varying site";
    o.siteKind = qpr::SITE_VARYING;
    o.callForm = 1;
    EXPECT_EQ(scan({s(text), n(2)}, o).bytes, "ef") << "the function form is not cut";
}

// ---- default delimiters and the library state -------------------------------------------------

TEST_F(ScanTest, DefaultDelimitersComeFromTheLibraryState) {
    // No library state exists before the first SCAN, and that first call creates it. "a|b"
    // splitting shows '|' is a default delimiter.
    EXPECT_EQ(host_.currentSession()->itemTable[qpr::host::HX_ITEM_LIBRARY_STATE], nullptr);
    EXPECT_EQ(scan({s("a|b"), n(2)}).bytes, "b");
    auto* state = static_cast<qpr::LibraryState*>(host_.currentSession()->itemTable[qpr::host::HX_ITEM_LIBRARY_STATE]);
    ASSERT_NE(state, nullptr);
    // The table is the session's: what it holds is what SCAN uses.
    state->defaultDelimiters['b'] = 1;
    EXPECT_EQ(scan({s("abc"), n(2)}).bytes, "c");
    state->defaultDelimiters['b'] = 0;
}

// A library state whose creation stopped before its delimiter table still scans with the default
// list; the first allocation (the state itself) failing is the host's fatal error, not tried here.
TEST_F(ScanTest, AStateWithoutItsTableStillScans) {
    // Each pass opens a new Latin-1 session, so its library state is created again with allocation
    // k failing. The scan must still split at '.' and '(' and give "c".
    for (uint64_t k = 2; k < 40; ++k) {
        hx::Session* s2 = host_.openSession(Encoding::Latin1);
        s2->pool->failAt(k);
        const hx::CallResult r = scan({s("a.b(c"), n(3)});
        s2->pool->failAt(0);
        EXPECT_EQ(r.status, 0u) << k;
        EXPECT_EQ(r.bytes, "c") << k;
    }
}

// ---- hand-offs ------------------------------------------------------------------------------------

class ScanHandOffTest : public ScanTest {
protected:
    void SetUp() override {
        ScanTest::SetUp();
        // The UTF-8 session is opened after the base SetUp, so every hand-off test scans in a
        // multi-byte session.
        host_.openSession(Encoding::Utf8);
    }
};

TEST_F(ScanHandOffTest, FunctionFormWithTwoOrThreeArgumentsGoesToTheMultiByteWordScan) {
    // The multi-byte word scan's own default list holds ~ and >; SCAN's does not.
    EXPECT_EQ(scan({s("日本~語"), n(2)}).bytes, "語");
    EXPECT_EQ(scan({s("日本、語"), n(2), s("、")}).bytes, "語");
    EXPECT_EQ(scan({s("日本~語"), n(2)}, hx::CallOptions{1, 0, 32767, false, false}).bytes, " ")
        << "without the multi-byte flag the bytes are scanned";
    EXPECT_EQ(scan({s("a~b"), n(2)}).bytes, " ") << "plain ASCII stays with SCAN";
}

TEST_F(ScanHandOffTest, FourArgumentsGoToTheServiceOrStayOnTheBytes) {
    // With the service, four arguments keep M: the second word from the right is the empty one
    // between the commas.
    EXPECT_EQ(scan({s("日本,,語"), n(-2), s(","), s("m")}).bytes, "");
    EXPECT_EQ(scan({s("日本,,語"), n(3), s(","), s("m")}).bytes, "語");
    hx::setUnicodeServiceAvailable(host_, false);
    EXPECT_EQ(scan({s("日本,,語"), n(3), s(","), s("m")}).bytes, "語") << "bytes, same word";
    // In bytes, 日本 takes 6, the commas are bytes 7 and 8, and 語 starts at byte 9 with length 3.
    EXPECT_EQ(scanRoutine({s("日本,,語"), n(3), s(","), s("m")}).outputs, (std::vector<double>{9, 3}))
        << "byte positions";
    hx::setUnicodeServiceAvailable(host_, true);
}

// The routine form never reaches the multi-byte word scan: with the service it counts in
// characters, without it in bytes, whatever the number of arguments.
TEST_F(ScanHandOffTest, RoutineFormStaysOnAPathThatKnowsItsOutputs) {
    // With the service, positions count characters: 日本 is two, the blank is third, and 語 is
    // character 4 with length 1. Without the service the same word is at byte 8 with length 3.
    EXPECT_EQ(scanRoutine({s("日本 語"), n(2)}).outputs, (std::vector<double>{4, 1}));
    EXPECT_EQ(scanRoutine({s("日本 語"), n(2), s(" ")}).outputs, (std::vector<double>{4, 1}));
    EXPECT_EQ(scanRoutine({s("日本 語"), n(2), s(" "), s("")}).outputs, (std::vector<double>{4, 1}));
    hx::setUnicodeServiceAvailable(host_, false);
    EXPECT_EQ(scanRoutine({s("日本 語"), n(2), s(" ")}).outputs, (std::vector<double>{8, 3}));
    hx::setUnicodeServiceAvailable(host_, true);
}

TEST_F(ScanTest, SingleByteSessionsNeverHandOff) {
    // In a Latin-1 session the text stays on SCAN's byte scan. '~' is not in SCAN's default list,
    // so the second word is all of "ü~x".
    const std::string latin1 = hx::toSession(Encoding::Latin1, "é ü~x", nullptr);
    EXPECT_EQ(scan({s(latin1), n(2)}).bytes, hx::toSession(Encoding::Latin1, "ü~x", nullptr));
}

}  // namespace
