// COMPRESS, KCOMPRESS, KCOMPARE and the blank, alignment, reversal and length functions through
// the loaded library and the session's vector, in single-byte, UTF-8 and double-byte sessions
// (double-byte encodings only where the host has ICU), with the site cache and the host's pools
// checked after every call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"
#include "tests/integration/loaded_module_fixture.h"

namespace {

using hx::CallArg;
using hx::Encoding;

// Slot indexes into the session's vector, read through the fixture's slot(); COMPRESS and
// KCOMPRESS are called through chr() for a character result, KCOMPARE through num() for a number.
constexpr int SLOT_COMPRESS = 2;
constexpr int SLOT_KCOMPARE = 6;
constexpr int SLOT_KCOMPRESS = 7;

class MultiByteIntegrationTest : public qprtest::LoadedModuleTest {};

// With no list of characters, COMPRESS drops every blank; a second argument names the characters
// to drop instead.
TEST_F(MultiByteIntegrationTest, CompressInASingleByteSession) {
    ASSERT_TRUE(open(Encoding::Latin1));
    EXPECT_EQ(chr(Encoding::Latin1, SLOT_COMPRESS, {" a b  c "}), "abc");
    EXPECT_EQ(chr(Encoding::Latin1, SLOT_COMPRESS, {"a-b-c", "-"}), "abc");
    // With an empty list, the modifier "a" drops the letters, so only "1 ," is left.
    EXPECT_EQ(chr(Encoding::Latin1, SLOT_COMPRESS, {"Ab1 ,x", "", "a"}), "1 ,");
    // The modifier "i" ignores case, so the list "b" removes both "B" and "b" from "ABbC".
    EXPECT_EQ(chr(Encoding::Latin1, SLOT_COMPRESS, {"ABbC", "b", "i"}), "AC");
    EXPECT_EQ(chr(Encoding::Latin1, SLOT_KCOMPRESS, {"a b"}), "ab");
    // Here and in the other compares, -3 for values that first differ at their third position, the
    // first being lower.
    EXPECT_EQ(num(SLOT_KCOMPARE, {CallArg::text("abc"), CallArg::text("abd")}).number, -3);
}

TEST_F(MultiByteIntegrationTest, Utf8SessionRemovesWholeCharacters) {
    ASSERT_TRUE(open(Encoding::Utf8));
    // KCOMPRESS in a UTF-8 session drops the ideographic blank U+3000 as well as the byte 0x20.
    EXPECT_EQ(chr(Encoding::Utf8, SLOT_KCOMPRESS, {"a\u3000b c"}), "abc");
    EXPECT_EQ(chr(Encoding::Utf8, SLOT_COMPRESS, {"a\u3000b\u00a0c"}), "abc") << "COMPRESS hands multi-byte text over";
    // The list is matched by whole characters: every "日" goes, at either end.
    EXPECT_EQ(chr(Encoding::Utf8, SLOT_KCOMPRESS, {"日本語日", "日"}), "本語");
    EXPECT_EQ(chr(Encoding::Utf8, SLOT_KCOMPRESS, {"A1B2", "", "kd"}), "12");
    EXPECT_EQ(chr(Encoding::Utf8, SLOT_KCOMPRESS, {"a b c", "", "s"}), "abc");
    EXPECT_EQ(num(SLOT_KCOMPARE, {CallArg::text("abc"), CallArg::text("ab\xE2\x82\xAC")}).number, -3);
    // Case folding with "i" reaches non-ASCII letters too: "ÄBC" and "äbc" compare equal.
    EXPECT_EQ(num(SLOT_KCOMPARE, texts(Encoding::Utf8, {"ÄBC", "äbc", "i"})).number, 0);
}

TEST_F(MultiByteIntegrationTest, DoubleByteSessions) {
    for (Encoding e : {Encoding::ShiftJis, Encoding::EucJp, Encoding::ShiftCode}) {
        if (!open(e)) continue;
        // Positions are counted in characters: "語" and "人" are the third character of each value.
        EXPECT_EQ(num(SLOT_KCOMPARE, texts(e, {"日本語", "日本人"})).number, -3) << hx::encodingName(e);
        // A third argument of 2 starts the compare at the second character of the first value, so
        // "本語" is matched against "本語" and gives 0.
        std::vector<CallArg> positioned = texts(e, {"日本語"});
        positioned.push_back(CallArg::num(2));
        positioned.push_back(CallArg::text(hx::toSession(e, "本語", nullptr)));
        EXPECT_EQ(num(SLOT_KCOMPARE, positioned).number, 0) << hx::encodingName(e);
        EXPECT_EQ(chr(e, SLOT_KCOMPRESS, {"日本 語\u3000x"}), "日本語x") << hx::encodingName(e);
        EXPECT_EQ(chr(e, SLOT_KCOMPRESS, {"日本a1語", "", "d"}), "日本a語") << hx::encodingName(e);
    }
}

// A CallSite keeps its site word from one call to the next, which is where the cache lives.
TEST_F(MultiByteIntegrationTest, SiteCacheLastsForTheCallSite) {
    ASSERT_TRUE(open(Encoding::Latin1));
    hx::CallSite site(host_, slot(SLOT_COMPRESS), qpr::ResultKind::Character);
    hx::CallOptions o;
    o.siteKind = 104;
    const size_t before = session_->pool->liveBlocks();
    for (int i = 0; i < 3; ++i) {
        // Digits and the trailing blanks are removed from "x1y2  " on each of the three calls.
        const hx::CallResult r = site.call({CallArg::text("x1y2  "), CallArg::text(""), CallArg::text("dot")}, o);
        EXPECT_EQ(r.bytes, "xy");
    }
    EXPECT_NE(site.siteWord(), 0u);
    // Three calls leave exactly one more block in the session pool: the cache is made once,
    // reused, and outlives the calls.
    EXPECT_EQ(session_->pool->liveBlocks(), before + 1);
}

// Blanks, alignment, reversal and lengths in every kind of session: slots 8, 13, 14, 16, 17, 20,
// 25, 33, 34, 35, 37, 38, 40 and 44, the multi-byte ones handed their text by the single-byte ones.
TEST_F(MultiByteIntegrationTest, BlanksAlignmentReversalAndLengths) {
    ASSERT_TRUE(open(Encoding::Latin1));
    EXPECT_EQ(chr(Encoding::Latin1, 40, {"  a b  "}), "a b");
    // An all-blank value trims to one blank, not to an empty result.
    EXPECT_EQ(chr(Encoding::Latin1, 44, {"   "}), " ");
    EXPECT_EQ(chr(Encoding::Latin1, 33, {"  ab"}), "ab  ");
    // Slot 17 is the single-byte vector's second right_align, shared with slot 38.
    EXPECT_EQ(chr(Encoding::Latin1, 17, {"ab  "}), "  ab");
    EXPECT_EQ(chr(Encoding::Latin1, 16, {"abc "}), " cba");
    // Trailing blanks are not counted: "ab  " gives 2, "   " gives 0.
    EXPECT_EQ(num(34, {CallArg::text("ab  ")}).number, 2);
    EXPECT_EQ(num(35, {CallArg::text("   ")}).number, 0);

    ASSERT_TRUE(open(Encoding::Utf8));
    // Strip drops only the byte 0x20, so a UTF-8 session gives the same answer.
    EXPECT_EQ(chr(Encoding::Utf8, 40, {"  a b  "}), "a b");
    EXPECT_EQ(chr(Encoding::Utf8, 25, {"A\u00A0"}), "A");
    EXPECT_EQ(chr(Encoding::Utf8, 44, {"A\u3000 "}), "A") << "handed to mb_trim_trailing";
    // Reversal goes by characters, so the two bytes of "é" stay in order.
    EXPECT_EQ(chr(Encoding::Utf8, 16, {"aéb"}), "béa");
    EXPECT_EQ(chr(Encoding::Utf8, 37, {"a😀€"}), "€😀a");
    // U+3000 is three bytes in UTF-8 and the result keeps the value's four bytes: "A" plus three
    // single blanks.
    EXPECT_EQ(chr(Encoding::Utf8, 13, {"\u3000A"}), "A   ");
    // Five bytes in, five out: three blanks in front of the two-byte "é".
    EXPECT_EQ(chr(Encoding::Utf8, 38, {"é\u3000"}), "   é");
    // Only the byte 0x20 is stripped; the leading U+3000 stays.
    EXPECT_EQ(chr(Encoding::Utf8, 20, {" \u3000a "}), "\u3000a");
    EXPECT_EQ(num(14, {CallArg::text("aé  ")}).number, 2);
    EXPECT_EQ(num(8, {CallArg::text("aé€ ")}).number, 2);
    hx::CallOptions two;
    two.fixed = true;
    two.maxLength = 2;
    // Reversed, "aéb" is "béa"; its first two bytes would be "b" and half of "é", so only "b" is
    // returned.
    EXPECT_EQ(chr(Encoding::Utf8, 16, {"aéb"}, two), "b") << "no character split";

    for (Encoding e : {Encoding::ShiftJis, Encoding::EucJp, Encoding::ShiftCode}) {
        if (!open(e)) continue;
        EXPECT_EQ(chr(e, 44, {"日本\u3000 "}), "日本") << hx::encodingName(e);
        // In these encodings U+3000 takes two bytes, so two single blanks take its place at the
        // end.
        EXPECT_EQ(chr(e, 33, {"\u3000日"}), "日  ") << hx::encodingName(e);
        EXPECT_EQ(chr(e, 38, {"日\u3000"}), "  日") << hx::encodingName(e);
        EXPECT_EQ(chr(e, 37, {"a日本"}), "本日a") << hx::encodingName(e);
        // Counted in characters up to the last non-blank: "a", "日", "本".
        EXPECT_EQ(num(34, texts(e, {"a日本  "})).number, 3) << hx::encodingName(e);
        EXPECT_EQ(num(8, texts(e, {"a日本  "})).number, 2) << hx::encodingName(e);
    }
}

// SCAN (slot 39), COUNT (slot 3) and the multi-byte word scan (slot 18) through the vector of a
// single-byte and of a UTF-8 session, with the hand-offs between them.
TEST_F(MultiByteIntegrationTest, WordScansAndCountsInBothVectors) {
    constexpr int SLOT_COUNT = 3, SLOT_SCAN_WORD = 18, SLOT_SCAN = 39;
    // Unlike chr(), the scan's bytes come back as they are in the session's encoding, and writes
    // outside the result are not checked.
    auto word = [this](int n, std::vector<CallArg> args) {
        const hx::CallResult r = hx::callSlot(host_, slot(n), qpr::ResultKind::Character, args);
        EXPECT_EQ(r.status, 0u);
        return r.bytes;
    };
    ASSERT_TRUE(open(Encoding::Latin1));
    EXPECT_EQ(word(SLOT_SCAN, {CallArg::text("The quick fox"), CallArg::num(2)}), "quick");
    // A negative count goes from the end; with "m" the empty word between the two commas counts,
    // so the second word from the end is empty.
    EXPECT_EQ(word(SLOT_SCAN, {CallArg::text("a,,b"), CallArg::num(-2), CallArg::text(","), CallArg::text("m")}), "");
    EXPECT_EQ(word(SLOT_SCAN_WORD, {CallArg::text("a~b"), CallArg::num(2)}), "b") << "through SCAN, own defaults";
    // Occurrences are counted without overlap: three would need the matches at 0, 2 and 4 to
    // overlap.
    EXPECT_EQ(num(SLOT_COUNT, {CallArg::text("abababab"), CallArg::text("abab")}).number, 2);

    ASSERT_TRUE(open(Encoding::Utf8));
    EXPECT_EQ(word(SLOT_SCAN, {CallArg::text("日本~語"), CallArg::num(2)}), "語") << "to the multi-byte word scan";
    // With "m" the empty word between the commas is the second, so "語" is the third.
    EXPECT_EQ(word(SLOT_SCAN, {CallArg::text("日本,,語"), CallArg::num(3), CallArg::text(","), CallArg::text("m")}), "語");
    EXPECT_EQ(word(SLOT_SCAN_WORD, {CallArg::text("a\u3000b"), CallArg::num(-1), CallArg::text("\u3000")}), "b");
    EXPECT_EQ(num(SLOT_COUNT, {CallArg::text("ÄbäBäb"), CallArg::text("äb"), CallArg::text("i")}).number, 3);
    hx::CallOptions routine;
    routine.callForm = 2;
    const hx::CallResult r = hx::callSlot(host_, slot(SLOT_SCAN), qpr::ResultKind::Character,
                                          {CallArg::text("日本 語"), CallArg::num(2), CallArg::out(), CallArg::out()},
                                          routine);
    // In "日本 語" the word "語" starts at character 4 (the blank is character 3) and is one character
    // long.
    EXPECT_EQ(r.outputs, (std::vector<double>{4, 1})) << "character positions";
}

}  // namespace
