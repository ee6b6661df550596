// Substrings, concatenation, splice and overlay through the loaded library and each session's
// vector: slots 19, 21, 22, 23, 26, 28, 29, 30, 41 and 42 in single-byte, UTF-8 and double-byte
// sessions, numbers formatted by the host, and CAT's per-site count of truncations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"
#include "tests/integration/loaded_module_fixture.h"

namespace {

using hx::CallArg;
using hx::Encoding;

constexpr int SLOT_CONCATENATE = 19;
constexpr int SLOT_KSUBSTR = 21;
constexpr int SLOT_KSUBSTRB = 22;
constexpr int SLOT_MB_SUBSTRING = 23;
constexpr int SLOT_BLANK_INVALID = 26;
constexpr int SLOT_SPLICE = 28;
constexpr int SLOT_CURSOR_SPLICE = 29;
constexpr int SLOT_OVERLAY = 30;
constexpr int SLOT_SUBSTRING_STRICT = 41;
constexpr int SLOT_SUBSTRING = 42;

class SubstringIntegrationTest : public qprtest::LoadedModuleTest {
protected:
    // Text arguments followed by numbers.
    std::string call(Encoding e, int n, const std::vector<std::string>& utf8, const std::vector<double>& numbers,
                     const hx::CallOptions& o = {}) {
        // All texts are converted to the session encoding and placed before the numbers; calls
        // that need a text after a number build their argument list themselves and go through
        // chrArgs.
        std::vector<CallArg> args = texts(e, utf8);
        for (double d : numbers) args.push_back(CallArg::num(d));
        return chrArgs(e, n, args, o);
    }
};

TEST_F(SubstringIntegrationTest, SingleByteSession) {
    ASSERT_TRUE(open(Encoding::Latin1));
    const Encoding e = Encoding::Latin1;
    // Start -1 with length 3 covers positions -1 to 1, and only position 1 lies inside the text.
    EXPECT_EQ(call(e, SLOT_SUBSTRING, {"abcdef"}, {-1, 3}), "a");
    EXPECT_EQ(call(e, SLOT_SUBSTRING_STRICT, {"abcdef"}, {3, 2}), "cd");
    EXPECT_EQ(call(e, SLOT_KSUBSTR, {"abcdef"}, {2, 3}), "bcd");
    EXPECT_EQ(call(e, SLOT_KSUBSTRB, {"abcdef"}, {5}), "ef");
    // This is the same start-and-length arithmetic with start 0: positions 0 to 2, of which only 1
    // and 2 exist.
    EXPECT_EQ(call(e, SLOT_MB_SUBSTRING, {"abcdef"}, {0, 3}), "ab");
    EXPECT_EQ(call(e, SLOT_CONCATENATE, {"ab ", " cd"}, {}), "ab  cd");
    // The host formats 1e12 in full, as 1 followed by twelve zeros, with no exponent.
    EXPECT_EQ(chrArgs(e, SLOT_CONCATENATE, {CallArg::text("x"), CallArg::num(3.5), CallArg::num(1e12)}),
              "x3.51000000000000");
    // A number in the text position is first formatted as "12345", then cut from position 2 for 3
    // characters.
    EXPECT_EQ(chrArgs(e, SLOT_SUBSTRING, {CallArg::num(12345), CallArg::num(2), CallArg::num(3)}), "234");
    EXPECT_EQ(call(e, SLOT_BLANK_INVALID, {"abc"}, {}), "abc");
    // Positions 2 to 4 ("bcd") are replaced by "XY", so the result is shorter.
    EXPECT_EQ(chrArgs(e, SLOT_SPLICE, {CallArg::text("abcdef"), CallArg::num(2), CallArg::num(3), CallArg::text("XY")}),
              "aXYef");
    // Without a fourth argument, the three replaced characters become three blanks.
    EXPECT_EQ(chrArgs(e, SLOT_CURSOR_SPLICE, {CallArg::text("abcdef"), CallArg::num(2), CallArg::num(3)}), "a   ef");
    // The overlaid "X" is padded with blanks to the three characters it replaces.
    EXPECT_EQ(chrArgs(e, SLOT_OVERLAY, {CallArg::text("abcdef"), CallArg::num(2), CallArg::num(3), CallArg::text("X")}),
              "aX  ef");
}

TEST_F(SubstringIntegrationTest, Utf8Session) {
    ASSERT_TRUE(open(Encoding::Utf8));
    const Encoding e = Encoding::Utf8;
    EXPECT_EQ(call(e, SLOT_KSUBSTR, {"aéb"}, {2, 1}), "é");
    // This variant counts bytes: bytes 2 and 3 are the two bytes of é.
    EXPECT_EQ(call(e, SLOT_KSUBSTRB, {"aéb"}, {2, 2}), "é");
    EXPECT_EQ(call(e, SLOT_SUBSTRING, {"aéb"}, {2, 1}), "é") << "substring hands multi-byte text over";
    EXPECT_EQ(call(e, SLOT_SUBSTRING_STRICT, {"aéb"}, {2, 1}), "é");
    EXPECT_EQ(call(e, SLOT_MB_SUBSTRING, {"日本語"}, {2}), "本語");
    // The halves of € in separate arguments do not join; the stray bytes are dropped.
    EXPECT_EQ(chrArgs(e, SLOT_CONCATENATE, {CallArg::text("a\xE2\x82"), CallArg::text("\xAC" "b")}), "ab");
    // The byte FF is not valid UTF-8 and becomes a blank.
    EXPECT_EQ(chrArgs(e, SLOT_BLANK_INVALID, {CallArg::text("A\xFF" "B")}), "A B");
    EXPECT_EQ(chrArgs(e, SLOT_SPLICE, {CallArg::text("aéb"), CallArg::num(2), CallArg::num(1), CallArg::text("€")}),
              "a€b");
    // "é€" is 5 bytes; only é's 2 bytes fit in the fixed area, and no part of € is written.
    hx::CallOptions small;
    small.fixed = true;
    small.maxLength = 2;
    EXPECT_EQ(call(e, SLOT_KSUBSTR, {"é€"}, {1}, small), "é") << "never part of a character";
}

TEST_F(SubstringIntegrationTest, DoubleByteSessions) {
    for (Encoding e : {Encoding::ShiftJis, Encoding::EucJp, Encoding::ShiftCode}) {
        if (!open(e)) continue;
        EXPECT_EQ(call(e, SLOT_KSUBSTR, {"日本語"}, {2, 1}), "本") << hx::encodingName(e);
        EXPECT_EQ(call(e, SLOT_MB_SUBSTRING, {"日本語"}, {0, 3}), "日本") << hx::encodingName(e);
        EXPECT_EQ(call(e, SLOT_CONCATENATE, {"日本", "語"}, {}), "日本語") << hx::encodingName(e);
        // The same argument list serves all three slots; "x" is passed as raw bytes without
        // conversion.
        std::vector<CallArg> splice = texts(e, {"日本語"});
        splice.push_back(CallArg::num(2));
        splice.push_back(CallArg::num(1));
        splice.push_back(CallArg::text("x"));
        EXPECT_EQ(chrArgs(e, SLOT_SPLICE, splice), "日x語") << hx::encodingName(e);
        EXPECT_EQ(chrArgs(e, SLOT_CURSOR_SPLICE, splice), "日x語") << hx::encodingName(e);
        EXPECT_EQ(chrArgs(e, SLOT_OVERLAY, splice), "日x語") << hx::encodingName(e);
    }
}

TEST_F(SubstringIntegrationTest, CatCountsTruncationsPerSite) {
    ASSERT_TRUE(open(Encoding::Latin1));
    // One CallSite is reused for every call, so the truncation count belongs to this site alone.
    hx::CallSite site(host_, slot(SLOT_CONCATENATE), qpr::ResultKind::Character);
    hx::CallOptions o;
    o.siteKind = 104;
    o.fixed = true;
    o.maxLength = 4;
    size_t messages = 0;
    for (int i = 1; i <= 6; ++i) {
        // Each call must cut "abcdef" to the 4-byte fixed area with the same status.
        const hx::CallResult r = site.call({CallArg::text("abc"), CallArg::text("def")}, o);
        EXPECT_EQ(r.status, 0x0001D804u);
        EXPECT_EQ(r.bytes, "abcd");
    }
    for (const hx::Message& m : host_.messages()) messages += m.kind == hx::Message::Kind::Numbered;
    // Only numbered messages are counted.
    EXPECT_EQ(messages, 6u) << "five truncation messages and the notice that no more will come";
    // The site word counts all six truncations, including those after the messages stopped.
    EXPECT_EQ(site.siteWord(), 6u);
}

}  // namespace
