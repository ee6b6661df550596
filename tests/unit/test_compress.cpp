// COMPRESS: every modifier, the short-value list test, the result's capacity, the per-call-site
// cache, the trailing-blank trim, both processor builds of the core, and allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "hxhost/hxhost.h"
#include "module/exports.h"
#include "strfn/kernels/compress_core.h"
#include "strfn/calls/slot_functions.h"
#include "tests/unit/cpu_builds.h"
#include "tests/unit/linked_module_fixture.h"

namespace {

using hx::CallArg;
namespace cz = qpr::compress;

// One row: a label, the arguments (source, then optional list and modifiers) and the exact result
// bytes.
struct CompressCase {
    const char* what;
    std::vector<CallArg> args;
    std::string expected;
};
void PrintTo(const CompressCase& c, std::ostream* os) { *os << c.what; }

CallArg s(const std::string& t) { return CallArg::text(t); }

// Fixture that calls COMPRESS through its character slot. The session pool's live-block count
// shows whether a character table was kept or given back.
class CompressTest : public qprtest::LinkedModuleTest {
protected:
    hx::CallResult compress(const std::vector<CallArg>& args, const hx::CallOptions& o = {}) {
        return hx::callSlot(host_, qpr::characterSlot<qpr::fn::COMPRESS>, qpr::ResultKind::Character, args, o);
    }
    hx::Pool& sessionPool() { return *session_->pool; }
};

class CompressCaseTest : public CompressTest, public ::testing::WithParamInterface<CompressCase> {};

// Each row must succeed, match byte for byte and write nothing past the result. It must also leave
// the session pool with as many live blocks as before.
TEST_P(CompressCaseTest, RemovesWhatTheArgumentsSay) {
    const CompressCase& c = GetParam();
    const size_t before = sessionPool().liveBlocks();
    const hx::CallResult r = compress(c.args);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.bytes, c.expected);
    EXPECT_FALSE(r.wroteOutsideResult);
    EXPECT_EQ(sessionPool().liveBlocks(), before) << "a table not cached goes back to the session pool";
}

// With no list, blanks go. An empty, null or numeric list removes nothing, so "a b" stays whole.
// With t, "a b  " and the list "x " give "a b", keeping the inner blank while the trailing ones
// go. Without t the listed blank removes all three and gives "ab".
const CompressCase CASES[] = {
    {"blanks", {s(" a b  c ")}, "abc"},
    {"no blanks", {s("abc")}, "abc"},
    {"empty source", {s("")}, ""},
    {"null source", {CallArg::null()}, ""},
    {"long trailing blanks", {s("a b c" + std::string(40, ' '))}, "abc"},
    {"one listed byte", {s("a-b-c"), s("-")}, "abc"},
    {"blank as the list", {s(" a b " + std::string(30, ' ')), s(" ")}, "ab"},
    {"empty list", {s("abc"), s("")}, "abc"},
    {"null list", {s("a b"), CallArg::null()}, "a b"},
    {"short list", {s("a-b+c"), s("+-")}, "abc"},
    {"long source, short list", {s(std::string(40, 'x') + "-+y"), s("+-")}, std::string(40, 'x') + "y"},
    {"list of 300", {s("abc!"), s(std::string(300, '!'))}, "abc"},
    {"letters", {s("Ab1 ,x"), s(""), s("a")}, "1 ,"},
    {"keep letters", {s("Ab1 ,x"), s(""), s("ak")}, "Abx"},
    {"ignore case list", {s("ABbC"), s("b"), s("i")}, "AC"},
    {"digits", {s("a1b2 3"), s(""), s("d")}, "ab "},
    {"name characters", {s("a_1-B c"), s(""), s("n")}, "- "},
    {"letters and underscore", {s("a_1-B c"), s(""), s("f")}, "1- "},
    {"tab", {s("a\tb c"), s(""), s("h")}, "ab c"},
    {"space class", {s("a\tb c\n"), s(""), s("s")}, "abc"},
    {"upper", {s("aBcD"), s(""), s("u")}, "ac"},
    {"lower", {s("aBcD"), s(""), s("l")}, "BD"},
    {"punctuation", {s("a,b.c!"), s(""), s("p")}, "abc"},
    {"control", {s("a\x01" "b\x7f"), s(""), s("c")}, "ab"},
    {"hexadecimal", {s("0xfg1Z"), s(""), s("x")}, "xgZ"},
    {"keep with list", {s("abcabc"), s("ab"), s("K")}, "abab"},
    {"trim source", {s("ab  "), s("x "), s("t")}, "ab"},
    {"trim keeps inner blanks", {s("a b  "), s("x "), s("t")}, "a b"},
    {"without trim the blank is listed", {s("a b  "), s("x "), s("")}, "ab"},
    {"modifier blanks ignored", {s("a1"), s(""), s(" d ")}, "a"},
    {"numeric list reads as none", {s("a b"), CallArg::num(1)}, "a b"},
    {"numeric modifiers read as none", {s("a1b"), s("1"), CallArg::num(2)}, "ab"},
    {"cache letter alone", {s("a b"), s(""), s("o")}, "a b"},
};
INSTANTIATE_TEST_SUITE_P(Modifiers, CompressCaseTest, ::testing::ValuesIn(CASES));

// z and b are both invalid, and each yields one message with the function name and the upper-cased
// letter. With an empty list and no valid modifier the source comes back unchanged.
TEST_F(CompressTest, InvalidModifierWarnsAndTheCallSucceeds) {
    const hx::CallResult r = compress({s("a z"), s(""), s("zb")});
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.bytes, "a z");
    ASSERT_EQ(host_.messages().size(), 2u);
    EXPECT_EQ(host_.messages()[0].inserts, (std::vector<std::string>{"COMPRESS", "Z"}));
    EXPECT_EQ(host_.messages()[1].inserts, (std::vector<std::string>{"COMPRESS", "B"}));
}

// Each set would give "abc" without a limit: the blank path, a one-byte list, a short list and a
// class modifier. With maxLength 2 each must stop at "ab" without writing past it, and a limit of
// 0 gives an empty result.
TEST_F(CompressTest, FixedResultGetsOnlyWhatFits) {
    hx::CallOptions o;
    o.fixed = true;
    o.maxLength = 2;
    for (const std::vector<CallArg>& args : {std::vector<CallArg>{s(" a b c ")}, {s("a-b-c"), s("-")},
                                             {s("a-b-c"), s("-+")}, {s("a1b2c3"), s(""), s("d")}}) {
        const hx::CallResult r = compress(args, o);
        EXPECT_EQ(r.status, 0u);
        EXPECT_EQ(r.bytes, "ab");
        EXPECT_FALSE(r.wroteOutsideResult);
    }
    o.maxLength = 0;
    EXPECT_EQ(compress({s("abc")}, o).bytes, "");
}

// A site of kind 72 with o stores its table in the site word, and one block stays live in the
// session pool. The second call's list "+" is never read, so the table built from "-" leaves "+"
// in "ab+". t still drops the trailing blanks.
TEST_F(CompressTest, SiteCacheIsBuiltOnceAndKeepsTheTrimModifier) {
    hx::CallSite site(host_, qpr::characterSlot<qpr::fn::COMPRESS>, qpr::ResultKind::Character);
    hx::CallOptions o;
    o.siteKind = 72;
    const size_t before = sessionPool().liveBlocks();
    const hx::CallResult first = site.call({s("a-b  "), s("-"), s("ot")}, o);
    EXPECT_EQ(first.bytes, "ab");
    const uint64_t table = site.siteWord();
    ASSERT_NE(table, 0u);
    EXPECT_EQ(sessionPool().liveBlocks(), before + 1);
    // Later calls from the site reuse the table (the list is not read again) and still trim.
    const hx::CallResult second = site.call({s("a-b+  "), s("+"), s("ot")}, o);
    EXPECT_EQ(second.bytes, "ab+");
    EXPECT_EQ(site.siteWord(), table);
    EXPECT_EQ(sessionPool().liveBlocks(), before + 1);
}

// Kind 0 with o keeps no table, and kind 136 without o keeps none either. Both calls give their
// tables back, so the live-block count is unchanged. With k only the listed "-" survives.
TEST_F(CompressTest, NoCacheWithoutOOrAPersistentSite) {
    hx::CallSite plain(host_, qpr::characterSlot<qpr::fn::COMPRESS>, qpr::ResultKind::Character);
    hx::CallOptions o;
    o.siteKind = 0;
    const size_t before = sessionPool().liveBlocks();
    EXPECT_EQ(plain.call({s("a-b"), s("-"), s("o")}, o).bytes, "ab");
    EXPECT_EQ(plain.siteWord(), 0u);
    hx::CallSite persistent(host_, qpr::characterSlot<qpr::fn::COMPRESS>, qpr::ResultKind::Character);
    o.siteKind = 136;
    EXPECT_EQ(persistent.call({s("a-b"), s("-"), s("k")}, o).bytes, "-");
    EXPECT_EQ(persistent.siteWord(), 0u);
    EXPECT_EQ(sessionPool().liveBlocks(), before);
}

// The first session-pool allocation fails, so the table for d cannot be built. The call then
// reports no room and returns empty bytes.
TEST_F(CompressTest, TableAllocationFailureIsNoRoom) {
    sessionPool().failAt(1);
    const hx::CallResult r = compress({s("abc"), s(""), s("d")});
    EXPECT_EQ(r.status, qpr::STATUS_RESULT_NO_ROOM);
    EXPECT_EQ(r.bytes, "");
}

// COMPRESS is called directly with a hand-built one-argument block so its result pool can be made
// to fail at the first allocation. The length -7 is a marker that must survive, showing that
// nothing was stored as a result.
TEST_F(CompressTest, ResultGrowthFailureIsReturned) {
    hx::Pool resultPool("result");
    resultPool.failAt(1);
    std::vector<uint8_t> storage(qpr::argBlockBytes(1), 0);
    auto* block = reinterpret_cast<qpr::ArgBlock*>(storage.data());
    std::string text = "a b";
    qpr::CharValue v{-1, 3, reinterpret_cast<uint8_t*>(&text[0])};
    block->argc = 1;
    block->arg(0).flags = qpr::ARG_CHARACTER;
    block->arg(0).value = &v;
    qpr::ResultBuffer r{};
    r.maxLength = 100;
    r.length = -7;
    r.pool = resultPool.asHost();
    EXPECT_EQ(qpr::fn::COMPRESS(block, &r), qpr::STATUS_RESULT_NO_ROOM);
    EXPECT_EQ(r.length, -7) << "no result on failure";
}

// ---- the core and its helpers -----------------------------------------------------------------

TEST(CompressCore, KeepsTheTableBytesWithinTheRoom) {
    // core keeps each source byte whose table entry equals want, stops once room bytes are
    // written, and returns the count. The expected bytes follow the same rule in plain code.
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        const int64_t n = static_cast<int64_t>(rng() % 300);
        std::vector<uint8_t> src(static_cast<size_t>(n));
        // About one byte in eight is a blank. The rest are random.
        for (uint8_t& b : src) b = static_cast<uint8_t>(rng() % 8 == 0 ? ' ' : rng());
        uint8_t table[256];
        for (uint8_t& t : table) t = rng() % 3 == 0;
        const uint8_t want = static_cast<uint8_t>(rng() & 1);
        // The room runs from 0 to 319, so it may be smaller or larger than the 0 to 299 source
        // bytes.
        const int64_t room = static_cast<int64_t>(rng() % 320);
        // Exactly `room` bytes, so a store past the room is caught by the sanitizers.
        std::vector<uint8_t> out(static_cast<size_t>(room));
        std::vector<uint8_t> expected;
        for (uint8_t x : src) {
            if (table[x] == want && static_cast<int64_t>(expected.size()) < room) expected.push_back(x);
        }
        const int64_t written = cz::core(src.data(), n, table, want, out.data(), room);
        ASSERT_EQ(written, static_cast<int64_t>(expected.size())) << round;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin())) << round;
    }
}

// Every build must drop the bytes equal to a or b and write at most room bytes. On even rounds a
// and b are both blanks, so only one byte value goes.
TEST(CompressCore, EveryBuildRemovesTheSameByteValues) {
    qprtest::forEachBuild(cz::removeByteValues.builds, [](cz::RemoveByteValuesFn remove) {
        std::mt19937 rng(13);
        for (int round = 0; round < 400; ++round) {
            const int64_t n = static_cast<int64_t>(rng() % 200);
            std::vector<uint8_t> src(static_cast<size_t>(n));
            for (uint8_t& b : src) {
                b = static_cast<uint8_t>(rng() % 4 == 0 ? ' ' : (rng() % 5 == 0 ? '\t' : 'a' + rng() % 3));
            }
            // The rng is reseeded inside the lambda, so every build sees the same rounds.
            const uint8_t a = ' ', b = round % 2 ? '\t' : ' ';
            const int64_t room = static_cast<int64_t>(rng() % 220);
            std::vector<uint8_t> out(static_cast<size_t>(room));
            std::vector<uint8_t> expected;
            for (uint8_t c : src) {
                if (c != a && c != b && static_cast<int64_t>(expected.size()) < room) expected.push_back(c);
            }
            const int64_t written = remove(src.data(), n, a, b, out.data(), room);
            ASSERT_EQ(written, static_cast<int64_t>(expected.size())) << round;
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin())) << round;
        }
    });
}

// Short values test the list's bytes as bits, longer ones through the core's table: both sides
// of the switch, with lists of every length class, give the bytes a plain removal gives.
TEST_F(CompressTest, ShortListAndTableGiveTheSameResult) {
    // List and source lengths are chosen on both sides of the switch between the short bit test
    // and the table. remove_copy_if gives the reference result.
    std::mt19937 rng(5);
    for (int64_t listLength : {2, 3, 9, 16, 64, 159, 200, 300}) {
        for (int64_t n : {1, 15, 255, 256, 257, 600}) {
            std::string src(static_cast<size_t>(n), 'a'), list(static_cast<size_t>(listLength), 'a');
            for (char& c : src) c = static_cast<char>('a' + rng() % 26);
            for (char& c : list) c = static_cast<char>('a' + rng() % 26);
            std::string expected;
            std::remove_copy_if(src.begin(), src.end(), std::back_inserter(expected),
                                [&](char c) { return list.find(c) != std::string::npos; });
            EXPECT_EQ(compress({s(src), s(list)}).bytes, expected) << listLength << " " << n;
        }
    }
}

}  // namespace
