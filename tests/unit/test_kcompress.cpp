// KCOMPRESS: the front end's byte, decode and service paths and the modifier routine, in UTF-8
// and double-byte sessions, in both unit forms of the Unicode string service, within the
// result's room, and with every work-area allocation failed in turn.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "hxhost/chars.h"
#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"
#include "module/exports.h"
#include "strfn/calls/fast_paths.h"
#include "strfn/calls/slot_functions.h"
#include "tests/unit/linked_module_fixture.h"

namespace {

using hx::CallArg;
using hx::Encoding;

struct KcompressCase {
    const char* what;
    Encoding encoding;
    std::vector<const char*> args;  // UTF-8 text; null: a null value
    const char* expected;           // UTF-8
};
void PrintTo(const KcompressCase& c, std::ostream* os) { *os << c.what << " (" << hx::encodingName(c.encoding) << ")"; }

class KcompressTest : public qprtest::LinkedModuleTest {
protected:
    KcompressTest()
        : LinkedModuleTest(std::nullopt, qprtest::CHECK_POOL_AND_VIOLATIONS | qprtest::CHECK_UNICODE_STRINGS) {}
    bool usable(Encoding e) const { return hx::haveIcu() || e == Encoding::Utf8 || e == Encoding::Latin1; }
    hx::CallResult call(Encoding e, const std::vector<const char*>& texts, const hx::CallOptions& o = {}) {
        host_.openSession(e);
        std::vector<CallArg> args;
        for (const char* t : texts) args.push_back(t ? CallArg::text(hx::toSession(e, t, nullptr)) : CallArg::null());
        return hx::callSlot(host_, qpr::characterSlot<qpr::fn::KCOMPRESS>, qpr::ResultKind::Character, args, o);
    }
};

class KcompressCaseTest : public KcompressTest, public ::testing::WithParamInterface<std::tuple<KcompressCase, int>> {};

TEST_P(KcompressCaseTest, RemovesWholeCharacters) {
    const KcompressCase& c = std::get<0>(GetParam());
    if (!usable(c.encoding)) GTEST_SKIP() << "encoding needs ICU";
    host_.setUnicodeUnits(std::get<1>(GetParam()));
    const hx::CallResult r = call(c.encoding, c.args);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.bytes, hx::toSession(c.encoding, c.expected, nullptr));
    EXPECT_FALSE(r.wroteOutsideResult);
}

const KcompressCase CASES[] = {
    // one and two arguments
    {"ideographic space", Encoding::Utf8, {"a\u3000b c"}, "abc"},
    {"no-break space but not next line", Encoding::Utf8, {"a\u0085b\u00a0c"}, "a\u0085bc"},
    {"ascii tabs go too", Encoding::Utf8, {"a\tb c"}, "abc"},
    {"listed characters", Encoding::Utf8, {"日本語日", "日"}, "本語"},
    {"ascii source, multi-byte list", Encoding::Utf8, {"a-b", "-日"}, "ab"},
    {"empty list", Encoding::Utf8, {"日本 語", ""}, "日本 語"},
    {"null list", Encoding::Utf8, {"日本 語", nullptr}, "日本 語"},
    {"null source", Encoding::Utf8, {nullptr}, ""},
    {"wide blank", Encoding::ShiftJis, {"日本 語\u3000x"}, "日本語x"},
    {"wide blank", Encoding::EucJp, {"日本 語\u3000x"}, "日本語x"},
    {"wide blank", Encoding::ShiftCode, {"日本 語\u3000x"}, "日本語x"},
    {"listed characters", Encoding::ShiftJis, {"日本語日", "日"}, "本語"},
    {"listed characters", Encoding::ShiftCode, {"日本a語日", "日a"}, "本語"},
    // modifiers
    {"spaces", Encoding::Utf8, {"a b c", "", "s"}, "abc"},
    {"keep digits", Encoding::Utf8, {"A1B2", "", "kd"}, "12"},
    {"invalid letter alone", Encoding::Utf8, {"a b", "", "q"}, "a b"},
    {"trim", Encoding::Utf8, {"ab  ", "", "t"}, "ab"},
    {"list through the service", Encoding::Utf8, {"日本語", "本", ""}, "日語"},
    {"alphabetic", Encoding::Utf8, {"日本a1語", "", "a"}, "1"},
    {"ignore case", Encoding::Utf8, {"Ab日", "b", "i"}, "A日"},
    {"upper", Encoding::Utf8, {"aBÄ日", "", "u"}, "a日"},
    {"lower", Encoding::Utf8, {"aBä日", "", "l"}, "B日"},
    {"punctuation", Encoding::Utf8, {"a,b\u3002c~", "", "p"}, "abc"},
    {"keep digits among wide", Encoding::Utf8, {"日1本2", "", "kd"}, "12"},
    {"space class", Encoding::Utf8, {"x\u3000y z", "", "s"}, "xyz"},
    {"name characters", Encoding::Utf8, {"a_1-日", "", "n"}, "-日"},
    {"tab", Encoding::Utf8, {"a\tb", "", "h"}, "ab"},
    {"digits", Encoding::ShiftJis, {"日本a1語", "", "d"}, "日本a語"},
    {"digits", Encoding::EucJp, {"日本a1語", "", "d"}, "日本a語"},
    {"keep letters", Encoding::ShiftCode, {"日本 a1語", "", "ka"}, "日本a語"},
    {"listed, trimmed", Encoding::ShiftCode, {"日本語  ", "本 ", "t"}, "日語"},
    {"single-byte session", Encoding::Latin1, {"a1b", "", "d"}, "ab"},
    // the list's characters as the service delivers them, in both unit forms
    {"keep listed, beyond 16 bits", Encoding::Utf8, {"a😀b😀c", "😀", "k"}, "😀😀"},
    {"listed, beyond 16 bits", Encoding::Utf8, {"a😀b日", "日😀", "d"}, "ab"},
    {"ignore case, other case listed", Encoding::Utf8, {"ÄäÖ日", "ä", "ik"}, "Ää"},
    {"ignore case, upper listed", Encoding::Utf8, {"Ab日b", "B", "i"}, "A日"},
    {"repeated list characters", Encoding::Utf8, {"日本語", "本本本本", "d"}, "日語"},
    {"keep listed", Encoding::ShiftJis, {"日本語日", "日", "k"}, "日日"},
    {"keep listed", Encoding::EucJp, {"日本a語日", "a日", "k"}, "日a日"},
    // one-byte characters above ASCII on the byte path: the list's own characters, in either form
    {"half-width katakana listed", Encoding::ShiftJis, {"a\uff61b", "\uff61", ""}, "ab"},
    {"half-width katakana kept", Encoding::ShiftJis, {"a\uff61b\uff7a", "\uff7a", ""}, "a\uff61b"},
};
INSTANTIATE_TEST_SUITE_P(Cases, KcompressCaseTest, ::testing::Combine(::testing::ValuesIn(CASES), ::testing::Values(8, 16)));

TEST_F(KcompressTest, InvalidLetterWarnsWithTheFunctionName) {
    const hx::CallResult r = call(Encoding::Utf8, {"日 b", "", "qz"});
    EXPECT_EQ(r.bytes, "日 b");
    ASSERT_EQ(host_.messages().size(), 2u);
    EXPECT_EQ(host_.messages()[0].inserts[0], "KCOMPRESS");
    EXPECT_EQ(host_.messages()[1].inserts[1], "Z");
}

TEST_F(KcompressTest, NeverWritesPartOfACharacterOrPastTheRoom) {
    struct Case {
        Encoding e;
        std::vector<const char*> args;
        int64_t maxLength;
        const char* expected;
    } cases[] = {
        {Encoding::Utf8, {"日本 語"}, 4, "日"},
        {Encoding::Utf8, {"日本 語", "", "d"}, 5, "日"},
        {Encoding::ShiftCode, {"日本語", "", "d"}, 4, "日"},
        {Encoding::ShiftCode, {"日本語", "", "d"}, 5, "日"},
        {Encoding::ShiftCode, {"日本語"}, 6, "日本"},
        {Encoding::ShiftJis, {"日本語", "x"}, 3, "日"},
        // an empty or null list removes nothing, and the copy still ends on a whole character
        {Encoding::Utf8, {"a日", ""}, 2, "a"},
        {Encoding::Utf8, {"a日", nullptr}, 3, "a"},
        {Encoding::ShiftJis, {"a日", ""}, 2, "a"},
        {Encoding::EucJp, {"a日", nullptr}, 2, "a"},
        {Encoding::ShiftCode, {"a日", ""}, 3, "a"},
        {Encoding::ShiftCode, {"a日本", ""}, 5, "a日"},
        // no room at all: a growable result then has no data area to copy into
        {Encoding::Utf8, {"日本 語", ""}, 0, ""},
        {Encoding::ShiftJis, {"日本語", nullptr}, 0, ""},
    };
    for (const Case& c : cases) {
        if (!usable(c.e)) continue;
        for (bool fixed : {true, false}) {
            hx::CallOptions o;
            o.fixed = fixed;
            o.maxLength = c.maxLength;
            const hx::CallResult r = call(c.e, c.args, o);
            EXPECT_EQ(r.status, 0u);
            EXPECT_EQ(r.bytes, hx::toSession(c.e, c.expected, nullptr)) << c.args[0] << " max " << c.maxLength;
            EXPECT_FALSE(r.wroteOutsideResult);
        }
    }
}

TEST_F(KcompressTest, EveryWorkAreaAllocationMayFail) {
    std::string source, list;
    for (int i = 0; i < 150; ++i) source += "日 a";
    for (int i = 0; i < 300; ++i) list += (i % 2) ? "本" : "日";
    // The decoded way needs work areas for both forms; the way on the bytes in place only for a
    // list too long for the set's slots in the frame.
    for (bool fast : {false, true}) {
        qpr::setFastPathsEnabled(fast);
        for (const std::vector<const char*>& args : {std::vector<const char*>{source.c_str()},
                                                     std::vector<const char*>{source.c_str(), list.c_str()}}) {
            const bool allocates = !fast || args.size() == 2;
            for (uint64_t k = 1;; ++k) {
                host_.generalPool().failAt(k);
                const hx::CallResult r = call(Encoding::Utf8, args);
                host_.generalPool().failAt(0);
                EXPECT_EQ(host_.generalPool().liveBlocks(), 0u) << "allocation " << k;
                if (r.status == 0) {
                    EXPECT_EQ(k > 1, allocates) << (fast ? "fast path" : "host path");
                    break;
                }
                EXPECT_EQ(r.status, qpr::STATUS_NO_MEMORY) << "allocation " << k;
                ASSERT_LT(k, 10u);
            }
        }
    }
    qpr::setFastPathsEnabled(true);
}

class KcompressListTest : public KcompressTest, public ::testing::WithParamInterface<int> {};

// The list is read once per call: a long source with a long list asks the service to search a
// list no more often than the modifiers need (one search per modifier letter), never once per
// source character.
TEST_P(KcompressListTest, ListIsReadOncePerCallNotOncePerCharacter) {
    host_.setUnicodeUnits(GetParam());
    std::string source, list;
    for (int i = 0; i < 400; ++i) source += (i % 3) ? "日a" : "本 ";
    for (uint32_t c = 0x4E00; c < 0x4E00 + 300; ++c) hx::appendUtf8(c, &list);
    list += "本";
    const int64_t before = hx::unicodeListSearches(host_);
    const hx::CallResult r = call(Encoding::Utf8, {source.c_str(), list.c_str(), "k"});
    const int64_t searches = hx::unicodeListSearches(host_) - before;
    EXPECT_EQ(r.status, 0u);
    std::string kept;
    for (int i = 0; i < 400; ++i) {
        if (i % 3 == 0) kept += "本";
    }
    EXPECT_EQ(r.bytes, kept);
    EXPECT_LE(searches, 1) << "one search for the modifier letter k";
}

// Bytes no character is made of stand for themselves, in the list as in the source.
TEST_P(KcompressListTest, UndecodableBytesAndNulAreListedCharactersToo) {
    host_.setUnicodeUnits(GetParam());
    host_.openSession(Encoding::Utf8);
    const std::string source = std::string("a\xFF" "b\x00" "c\xFE" "1", 8);
    const std::string list = std::string("\x00\xFF", 2);
    const hx::CallResult r = hx::callSlot(host_, qpr::characterSlot<qpr::fn::KCOMPRESS>, qpr::ResultKind::Character,
                                          {CallArg::text(source), CallArg::text(list), CallArg::text("d")}, {});
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.bytes, std::string("abc\xFE"));
}

INSTANTIATE_TEST_SUITE_P(Units, KcompressListTest, ::testing::Values(8, 16));

TEST_F(KcompressTest, WithoutTheServiceOnlyTheListIsRemoved) {
    host_.openSession(Encoding::Utf8);
    hx::setUnicodeServiceAvailable(host_, false);
    const hx::CallResult r = call(Encoding::Utf8, {"a-b 日", "-", "d"});
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.bytes, "ab 日");
}

}  // namespace
