// mb_scan_word: words of multi-byte text in every kind of multi-byte session, with single-byte and
// multi-byte delimiters, counted from both ends; the whole-character cut; the not-found rule for
// fixed and growable results; values whose last character is cut off; long delimiter lists and
// every allocation failing; and the hand-over to SCAN in single-byte sessions.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "hxhost/chars.h"
#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"
#include "strfn/calls/slot_functions.h"
#include "tests/unit/linked_module_fixture.h"

namespace {

using hx::CallArg;
using hx::Encoding;

CallArg n(double d) { return CallArg::num(d); }

class ScanWordTest : public qprtest::LinkedModuleTest {
protected:
    ScanWordTest() : LinkedModuleTest(std::nullopt) {}
    bool usable(Encoding e) const { return hx::haveIcu() || e == Encoding::Utf8 || e == Encoding::Latin1; }
    std::string enc(Encoding e, const std::string& utf8) { return hx::toSession(e, utf8, nullptr); }
    hx::CallResult scanWord(const std::vector<CallArg>& args, const hx::CallOptions& o = {}) {
        return hx::callSlot(host_, qpr::characterSlot<qpr::fn::mb_scan_word>, qpr::ResultKind::Character, args, o);
    }
};

struct WordCase {
    const char* what;
    Encoding encoding;
    const char* string;      // UTF-8, converted to the session
    double count;
    const char* delimiters;  // UTF-8; null: two arguments
    const char* word;        // UTF-8; null: not found
};
void PrintTo(const WordCase& c, std::ostream* os) { *os << c.what << " (" << hx::encodingName(c.encoding) << ")"; }

class ScanWordCaseTest : public ScanWordTest, public ::testing::WithParamInterface<WordCase> {};

TEST_P(ScanWordCaseTest, FindsTheWord) {
    const WordCase& c = GetParam();
    if (!usable(c.encoding)) GTEST_SKIP() << "encoding needs ICU";
    host_.openSession(c.encoding);
    std::vector<CallArg> args{CallArg::text(enc(c.encoding, c.string)), n(c.count)};
    if (c.delimiters) args.push_back(CallArg::text(enc(c.encoding, c.delimiters)));
    for (bool fixed : {false, true}) {
        hx::CallOptions o;
        o.fixed = fixed;
        const hx::CallResult r = scanWord(args, o);
        EXPECT_EQ(r.status, 0u);
        EXPECT_FALSE(r.wroteOutsideResult);
        if (c.word) {
            EXPECT_EQ(r.bytes, enc(c.encoding, c.word)) << (fixed ? "fixed" : "growable");
        } else {
            EXPECT_EQ(r.bytes, fixed ? " " : "") << "not found";
        }
    }
}

const WordCase CASES[] = {
    {"ideographic space as delimiter", Encoding::Utf8, "a\u3000b", 2, "\u3000", "b"},
    {"default list", Encoding::Utf8, "日本 語.x", 3, nullptr, "x"},
    {"default list has ~ > and \\", Encoding::Utf8, "a~b>c\\d", 4, nullptr, "d"},
    {"last word", Encoding::Utf8, "日本 語 x", -1, nullptr, "x"},
    {"second from the end", Encoding::Utf8, "日本 語 x", -2, nullptr, "語"},
    {"no empty words", Encoding::Utf8, ",,a,,b,,", 2, ",", "b"},
    {"no empty words from the end", Encoding::Utf8, ",,a,,b,,", -2, ",", "a"},
    {"beyond the words", Encoding::Utf8, ",,a,,b,,", 3, ",", nullptr},
    {"beyond the words from the end", Encoding::Utf8, ",,a,,b,,", -3, ",", nullptr},
    {"count truncated", Encoding::Utf8, "a b c", 2.9, " ", "b"},
    {"mixed delimiters", Encoding::Utf8, "x、y,z", 3, "、,", "z"},
    {"a multi-byte character is not its bytes", Encoding::Utf8, "日x本", 2, "\xE6", nullptr},
    {"trailing blanks of the list keep one blank", Encoding::Utf8, "a b,c", 2, ",   ", "b"},
    {"only blanks in the list", Encoding::Utf8, "a b", 2, "   ", "b"},
    {"blank inside the list", Encoding::Utf8, "a b,c", 3, ", ,", "c"},
    {"ideographic comma", Encoding::ShiftJis, "日本、語", 2, "、", "語"},
    {"ascii delimiter", Encoding::ShiftJis, "日本 語", -1, nullptr, "語"},
    {"ideographic comma", Encoding::EucJp, "日本、語、x", -2, "、", "語"},
    {"half-width katakana single shift", Encoding::EucJp, "ｱ、ｲ", 2, "、", "ｲ"},
    {"wide delimiter", Encoding::ShiftCode, "日本、語", 2, "、", "語"},
    {"narrow delimiter between wide words", Encoding::ShiftCode, "日本 語", 2, nullptr, "語"},
    {"wide word first", Encoding::ShiftCode, "日本、語", 1, "、", "日本"},
    {"mixed word", Encoding::ShiftCode, "a日,b", 1, ",", "a日"},
};

INSTANTIATE_TEST_SUITE_P(Table, ScanWordCaseTest, ::testing::ValuesIn(CASES));

TEST_F(ScanWordTest, NotFoundAtVaryingSitesAndWithoutRoomIsEmpty) {
    host_.openSession(Encoding::Utf8);
    for (bool fixed : {false, true}) {
        hx::CallOptions o;
        o.fixed = fixed;
        o.siteKind = qpr::SITE_VARYING;
        EXPECT_EQ(scanWord({CallArg::text("日本"), n(2)}, o).resultLength, 0);
        o.siteKind = 0;
        o.maxLength = 0;
        EXPECT_EQ(scanWord({CallArg::text("日本"), n(2)}, o).resultLength, 0);
    }
}

TEST_F(ScanWordTest, CountsMustBeUsableAndNotZero) {
    host_.openSession(Encoding::Utf8);
    for (double bad : {0.0, 0.5, -0.9, qpr::missingValue()}) {
        const hx::CallResult r = scanWord({CallArg::text("a b"), n(bad)});
        EXPECT_EQ(r.status, qpr::STATUS_INVALID_ARGUMENT) << bad;
        EXPECT_EQ(r.argStatus[1], 1) << bad;
    }
    EXPECT_EQ(scanWord({CallArg::text("a b")}).status, qpr::STATUS_INVALID_ARGUMENT);
    // Counts beyond 32 bits, and −2^31, find no word without overflowing.
    EXPECT_EQ(scanWord({CallArg::text("a b"), n(-2147483648.0)}).status, 0u);
    EXPECT_EQ(scanWord({CallArg::text("a b"), n(1e300)}).bytes, "");
    EXPECT_EQ(scanWord({CallArg::text("a b"), n(-1e300)}).bytes, "");
}

TEST_F(ScanWordTest, EmptyStringsListsAndAbsentLists) {
    host_.openSession(Encoding::Utf8);
    EXPECT_EQ(scanWord({CallArg::text(""), n(1)}).resultLength, 0);
    EXPECT_EQ(scanWord({CallArg::null(), n(1)}).resultLength, 0);
    EXPECT_EQ(scanWord({CallArg::text("日 本"), n(1), CallArg::text("")}).resultLength, 0) << "empty list";
    EXPECT_EQ(scanWord({CallArg::text("日 本"), n(2), CallArg::null()}).bytes, "日 本") << "absent list: the string";
}

// The result keeps whole characters: a word longer than maxLength, and the whole string of the
// absent-list form, are cut at the last character that fits.
TEST_F(ScanWordTest, LongWordsAreCutAtAWholeCharacter) {
    struct Case {
        Encoding e;
        const char* string;
        const std::vector<CallArg> rest;
        int64_t maxLength;
        const char* expected;
    };
    const Case cases[] = {
        {Encoding::Utf8, "x 日本語", {n(2)}, 7, "日本"},
        {Encoding::Utf8, "x 日本語", {n(2)}, 9, "日本語"},
        {Encoding::Utf8, "日本語", {n(1), CallArg::null()}, 5, "日"},
        {Encoding::ShiftJis, "x 日本語", {n(2)}, 5, "日本"},
        {Encoding::ShiftCode, "x 日本語", {n(2)}, 5, "日"},  // shift-out, two bytes, shift-in
        {Encoding::ShiftCode, "x 日本語", {n(2)}, 8, "日本語"},
        {Encoding::ShiftCode, "日本語 x", {n(1), CallArg::null()}, 7, "日本"},
    };
    for (const Case& c : cases) {
        if (!usable(c.e)) continue;
        host_.openSession(c.e);
        for (bool fixed : {false, true}) {
            hx::CallOptions o;
            o.fixed = fixed;
            o.maxLength = c.maxLength;
            std::vector<CallArg> args{CallArg::text(enc(c.e, c.string))};
            args.insert(args.end(), c.rest.begin(), c.rest.end());
            const hx::CallResult r = scanWord(args, o);
            EXPECT_EQ(r.bytes, enc(c.e, c.expected)) << hx::encodingName(c.e) << " " << c.string << " " << c.maxLength;
            EXPECT_FALSE(r.wroteOutsideResult);
        }
    }
}

// A value whose last character is cut off, or that holds 5- and 6-byte leads, is never read past
// its end (every value is a heap block of exactly its length, so a read past it is caught), and a
// cut-off character is part of a word, never a delimiter.
TEST_F(ScanWordTest, CutOffCharactersAreReadWithinTheValue) {
    host_.openSession(Encoding::Utf8);
    struct Case {
        std::string string;
        std::string list;
        double count;
        std::string expected;
    };
    const Case cases[] = {
        {"a,b\xE3\x80", ",", 2, "b\xE3\x80"},
        {"a,\xF8\x80\x80\x80\x80,b", ",", 3, "b"},
        {"a\xFC\x80\x80\x80\x80\x80" "b,c", "\xFC\x80\x80\x80\x80\x80", 2, "b,c"},
        {"a\xE3\x80\x80" "b", ",\xE3\x80", 2, " "},    // the list's cut-off character is left out
        {"a\xF8" "b", "\xF8", 1, "a\xF8" "b"},          // a 5-byte lead with one byte left
        {"a,\xFC", ",", -1, "\xFC"},
    };
    for (const Case& c : cases) {
        hx::CallOptions o;
        o.fixed = true;
        const hx::CallResult r = scanWord({CallArg::text(c.string), n(c.count), CallArg::text(c.list)}, o);
        EXPECT_EQ(r.status, 0u);
        EXPECT_EQ(r.bytes, c.expected);
    }
}

// Lists of more than 251 bytes keep their keys in a table from the general pool, which goes back
// on every way out, and whose allocation may fail.
TEST_F(ScanWordTest, LongListsAndEveryAllocationFailing) {
    host_.openSession(Encoding::Utf8);
    std::string list;
    for (uint32_t c = 0x4E00; c < 0x4E00 + 120; ++c) hx::appendUtf8(c, &list);
    const std::string text = "ab\u4E10cd\u4E77ef";
    EXPECT_EQ(scanWord({CallArg::text(text), n(3), CallArg::text(list)}).bytes, "ef");
    for (uint64_t k = 1;; ++k) {
        host_.generalPool().failAt(k);
        const hx::CallResult r = scanWord({CallArg::text(text), n(3), CallArg::text(list)});
        host_.generalPool().failAt(0);
        if (r.status == 0) {
            EXPECT_EQ(r.bytes, "ef");
            EXPECT_GT(k, 1u);
            break;
        }
        EXPECT_EQ(r.status, qpr::STATUS_NO_MEMORY) << k;
        ASSERT_LT(k, 5u);
    }
}

// ---- single-byte sessions: the hand-over to SCAN ----------------------------------------------

TEST_F(ScanWordTest, SingleByteSessionsHandOverToScanWithTheirOwnDefaults) {
    host_.openSession(Encoding::Latin1);
    EXPECT_EQ(scanWord({CallArg::text("a~b>c"), n(2)}).bytes, "b") << "~ and > are delimiters";
    EXPECT_EQ(scanWord({CallArg::text(std::string("a\0b", 3)), n(2)}).bytes, "b") << "the zero byte too";
    EXPECT_EQ(scanWord({CallArg::text("a~b,c"), n(2), CallArg::text(",")}).bytes, "c") << "the caller's list";
    EXPECT_EQ(scanWord({CallArg::text("a b"), n(3)}).bytes, " ") << "SCAN's not-found rule";
    // The function form even when the block says routine.
    hx::CallOptions routine;
    routine.callForm = 2;
    EXPECT_EQ(scanWord({CallArg::text("a b"), n(2), CallArg::text(" ")}, routine).bytes, "b");
    EXPECT_EQ(scanWord({CallArg::text("a b"), n(2)}, routine).bytes, "b");
}

// SCAN rejects what the word scan took (a count that is not whole, or beyond 32 bits): the mark
// SCAN sets in the copied block reaches the caller's entry.
TEST_F(ScanWordTest, ScansMarksOnTheCopiedBlockComeBack) {
    host_.openSession(Encoding::Latin1);
    for (double count : {2.5, 3e9}) {
        for (bool withList : {false, true}) {
            std::vector<CallArg> args{CallArg::text("a b"), n(count)};
            if (withList) args.push_back(CallArg::text(" "));
            const hx::CallResult r = scanWord(args);
            EXPECT_EQ(r.status, qpr::STATUS_INVALID_ARGUMENT) << count;
            EXPECT_EQ(r.argStatus[1], 1) << count;
        }
    }
}

TEST_F(ScanWordTest, TheCopiedBlockTakesNothingFromThePool) {
    host_.openSession(Encoding::Latin1);
    host_.generalPool().failAt(1);
    const hx::CallResult r = scanWord({CallArg::text("a b"), n(2)});
    host_.generalPool().failAt(0);
    EXPECT_EQ(r.status, qpr::STATUS_OK);
    EXPECT_EQ(r.bytes, "b");
}

}  // namespace
