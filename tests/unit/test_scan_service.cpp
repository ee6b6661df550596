// SCAN and COUNT through the Unicode string service, in its 8-bit and 16-bit forms: the
// delimiter tests in their order, words counted in characters from both ends, the routine form's
// character positions, results in the service's units, and COUNT over the service's characters.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "hxhost/chars.h"
#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"
#include "strfn/calls/slot_functions.h"
#include "tests/unit/linked_module_fixture.h"

namespace {

using hx::CallArg;
using hx::Encoding;

// Short builders for a text argument and a numeric argument, so the argument lists in the tables
// and tests stay on one line.
CallArg s(const std::string& t) { return CallArg::text(t); }
CallArg n(double d) { return CallArg::num(d); }

// UTF-8 text as the 16-bit service writes it (UTF-16, little-endian as the host stores it).
std::string utf16(const std::string& utf8) {
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        uint32_t code = 0;
        size_t used = 1;
        // The decoder reads one character at byte index i, giving its code point and how many
        // bytes it used. used starts at 1, so the loop still moves on by one byte if the decoder
        // leaves it unchanged.
        hx::decodeUtf8(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(), i, &code, &used);
        i += used;
        auto unit = [&out](uint32_t u) {
            // Each 16-bit unit is written low byte first. For example, 日 (U+65E5) becomes the
            // bytes E5 65.
            out.push_back(static_cast<char>(u & 0xFF));
            out.push_back(static_cast<char>(u >> 8));
        };
        // Code points above the 16-bit range become a surrogate pair. For example, U+1F600 gives
        // 0xF600 after the subtraction, so 0xD800+0x3D = D83D and 0xDC00+0x200 = DE00.
        if (code >= 0x10000) {
            unit(0xD800 + ((code - 0x10000) >> 10));
            unit(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            unit(code);
        }
    }
    return out;
}

// Each test runs once per unit width (8 or 16, from the suite parameter) in a UTF-8 session. The
// base fixture checks the pool, violations and Unicode strings.
class ServiceTest : public qprtest::LinkedModuleTest, public ::testing::WithParamInterface<int> {
protected:
    ServiceTest() : LinkedModuleTest(Encoding::Utf8, qprtest::CHECK_POOL_AND_VIOLATIONS | qprtest::CHECK_UNICODE_STRINGS) {}
    void SetUp() override {
        LinkedModuleTest::SetUp();
        // The width is set after the base SetUp, and it holds for every call the test makes.
        host_.setUnicodeUnits(units());
    }
    int units() const { return GetParam(); }
    // Expected words are written in UTF-8 and turned into the bytes the service returns for the
    // current width.
    std::string inUnits(const std::string& utf8) const { return units() == 16 ? utf16(utf8) : utf8; }
    hx::CallResult scan(const std::vector<CallArg>& args, const hx::CallOptions& o = {}) {
        return hx::callSlot(host_, qpr::characterSlot<qpr::fn::SCAN>, qpr::ResultKind::Character, args, o);
    }
    hx::CallResult count(const std::vector<CallArg>& args) {
        return hx::callSlot(host_, qpr::numberSlot<qpr::fn::COUNT>, qpr::ResultKind::Number, args);
    }
};

// ---- SCAN ---------------------------------------------------------------------------------------

struct ServiceScanCase {
    const char* what;
    const char* string;
    // A negative count counts words from the right end.
    double count;
    const char* delimiters;
    const char* modifiers;
    const char* word;  // the function form's result, as UTF-8
    double position;   // the routine form's outputs, in characters
    double length;
};

class ServiceScanTest : public ServiceTest {
protected:
    // Each case runs twice. The function form (four arguments) returns the word in service units.
    // The routine form (callForm 2, with two output slots) returns the word's character position
    // and length.
    void check(const ServiceScanCase& c) {
        const hx::CallResult f = scan({s(c.string), n(c.count), s(c.delimiters), s(c.modifiers)});
        EXPECT_EQ(f.status, 0u) << c.what;
        EXPECT_EQ(f.bytes, inUnits(c.word)) << c.what;
        hx::CallOptions o;
        o.callForm = 2;
        const hx::CallResult r =
            scan({s(c.string), n(c.count), CallArg::out(), CallArg::out(), s(c.delimiters), s(c.modifiers)}, o);
        EXPECT_EQ(r.status, 0u) << c.what;
        EXPECT_EQ(r.outputs, (std::vector<double>{c.position, c.length})) << c.what;
    }
};

// Positions count characters, not bytes. For "second word", 日=1, 本=2, blank=3, 語=4, so the word is
// at 4 with length 1. The not-found rows show the default function result " " next to "" when M or
// R is given.
const ServiceScanCase SCAN_CASES[] = {
    {"second word", "日本 語 x", 2, " ", "", "語", 4, 1},
    {"last word", "日本,,語", -1, ",", "", "語", 5, 1},
    {"B", "日本,,語", 2, ",", "b", "日本", 1, 2},
    {"M: the empty word", "日本,,語", 2, ",", "m", "", 4, 0},
    {"M from the right", "日本,,語", -2, ",", "m", "", 4, 0},
    {"M from the right: the first word", "日本,,語", -3, ",", "M", "日本", 1, 2},
    {"not found", "日本 語", 3, " ", "", " ", 0, 0},
    {"not found with M", "日本 語", 3, " ", "m", "", 0, 0},
    {"not found with R", "日本 語", 3, " ", "r", "", 0, 0},
    {"I: the other case is a delimiter too", "Ä日ä本", 1, "ä", "i", "日", 2, 1},
    {"U", "日A本b語", 2, "", "u", "本b語", 3, 3},
    {"L", "日A本b語", 2, "", "l", "語", 5, 1},
    {"A", "é1ü2", 2, "", "a", "2", 4, 1},
    {"C", "日\x01語", 2, "", "c", "語", 3, 1},
    {"D", "日1本", 2, "", "d", "本", 3, 1},
    {"F", "日a_b語", 2, "", "f", "語", 5, 1},
    {"G: graphic characters", "日 語", 1, "", "g", " ", 2, 1},
    {"H", "日\t語", 2, "", "h", "語", 3, 1},
    {"N", "日a1語", 2, "", "n", "語", 4, 1},
    {"P", "日,本", 2, "", "p", "本", 3, 1},
    {"P's extra symbols", "日~本", 2, "", "p", "本", 3, 1},
    {"S", "日\u3000本", 2, "", "s", "本", 3, 1},
    {"X", "日f語", 2, "", "x", "語", 3, 1},
    {"K inverts", "日本x語", 1, "x", "k", "x", 3, 1},
    {"Q", "x '日 本' y", 2, " ", "q", "'日 本'", 3, 5},
    {"QR unquotes", "x '日''本' y", 2, " ", "qr", "日'本", 3, 6},
    {"QR: a lone quote encloses nothing", "日 '", 2, " ", "qr", "'", 3, 1},
    {"R trims blanks", " 日本 ,x", 1, ",", "r", "日本", 2, 2},
    {"T trims the source", "日本,  ", -1, ",", "t", "日本", 1, 2},
    {"T trims the list", "日 本", 2, ",  ", "t", " ", 0, 0},
    {"an empty list delimits nothing", "日 本", 1, "", "", "日 本", 1, 3},
    {"undecodable bytes are characters", "日\xFF本", 2, "\xFF", "", "本", 3, 1},
};

TEST_P(ServiceScanTest, Table) {
    for (const ServiceScanCase& c : SCAN_CASES) check(c);
}

TEST_P(ServiceScanTest, RoutineFormWithoutAListUsesTheDefaultList) {
    hx::CallOptions o;
    o.callForm = 2;
    // "日本 語|x" with count 3 gives position 6 (日1 本2 blank3 語4 |5 x6). So | delimits in the default
    // list.
    EXPECT_EQ(scan({s("日本 語|x"), n(3), CallArg::out(), CallArg::out()}, o).outputs, (std::vector<double>{6, 1}));
    EXPECT_EQ(scan({s("日本~語"), n(2), CallArg::out(), CallArg::out()}, o).outputs, (std::vector<double>{0, 0}))
        << "~ is no default delimiter of SCAN";
}

TEST_P(ServiceScanTest, InvalidCountsAreRejected) {
    // A fraction, zero and the missing value are each rejected, in both forms.
    for (double bad : {2.5, 0.0, qpr::missingValue()}) {
        const hx::CallResult f = scan({s("日 本"), n(bad), s(" "), s("")});
        EXPECT_EQ(f.status, qpr::STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(f.argStatus[1], 0) << "the service path marks no argument";
        hx::CallOptions o;
        o.callForm = 2;
        // The routine form gets a null second output. Its first output comes back as the missing
        // value, compared bit for bit.
        const hx::CallResult r = scan({s("日 本"), n(bad), CallArg::out(), CallArg::nullOut()}, o);
        EXPECT_EQ(r.status, qpr::STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(qpr::doubleBits(r.outputs[0]), qpr::MISSING_VALUE_BITS);
    }
    // A huge but whole count is not an error. It just finds no word, so the not-found blank comes
    // back.
    EXPECT_EQ(scan({s("日 本"), n(1e300), s(" "), s("")}).bytes, inUnits(" ")) << "a whole count beyond every text";
}

// A word longer than the result: the service copies the whole characters that fit.
TEST_P(ServiceScanTest, LongWordsKeepWholeCharacters) {
    // With maxLength 5, the 8-bit form holds only 日 (3 bytes; 日本 needs 6). The 16-bit form holds
    // 日本 (4 bytes; 日本語 needs 6). With maxLength 1 no character fits. A lone not-found blank also
    // needs 2 bytes in 16-bit units.
    for (bool fixed : {false, true}) {
        hx::CallOptions o;
        o.fixed = fixed;
        o.maxLength = 5;
        const hx::CallResult r = scan({s("x 日本語"), n(2), s(" "), s("")}, o);
        EXPECT_EQ(r.bytes, units() == 16 ? utf16("日本") : "日") << fixed;
        o.maxLength = 1;
        EXPECT_EQ(scan({s("x 日本語"), n(2), s(" "), s("")}, o).bytes, "");
        EXPECT_EQ(scan({s("x 日本語"), n(5), s(" "), s("")}, o).bytes, units() == 16 ? "" : " ")
            << "one blank needs a whole unit";
    }
}

TEST_P(ServiceScanTest, ModifiersAreParsedByTheService) {
    // The modifier string "zé" has two letters and gives two messages. The first message names
    // SCAN.
    scan({s("日 本"), n(1), s(" "), s("zé")});
    ASSERT_EQ(host_.messages().size(), 2u);
    EXPECT_EQ(host_.messages()[0].inserts[0], "SCAN");
}

TEST_P(ServiceScanTest, ShiftCodeWordsStandOnTheirOwn) {
    if (!hx::haveIcu()) GTEST_SKIP() << "encoding needs ICU";
    host_.openSession(Encoding::ShiftCode);
    // The text is converted to the shift-code session encoding first. The 16-bit result comes back
    // as UTF-16, and the 8-bit one in the session encoding.
    const hx::CallResult r = scan({s(hx::toSession(Encoding::ShiftCode, "日本 語", nullptr)), n(2), s(" "), s("")});
    EXPECT_EQ(r.bytes, units() == 16 ? utf16("語") : hx::toSession(Encoding::ShiftCode, "語", nullptr));
}

// A list of more than 255 characters keeps its codes in the general pool; the block goes back on
// every way out, and a refused one is STATUS_NO_MEMORY.
TEST_P(ServiceScanTest, LongListsAndEveryAllocationFailing) {
    std::string list;
    // The list holds 300 characters, U+4E00 to U+4F2B. So U+4E10 in the text is a delimiter, while
    // U+5000 is not and stays inside the second word.
    for (uint32_t c = 0x4E00; c < 0x4E00 + 300; ++c) hx::appendUtf8(c, &list);
    const std::string text = "ab\u4E10cd\u5000ef";
    // The k-th allocation of the general pool is made to fail, with k growing until the call
    // succeeds. The first allocation must have failed, and fewer than five tries are allowed.
    for (uint64_t k = 1;; ++k) {
        host_.generalPool().failAt(k);
        const hx::CallResult r = scan({s(text), n(2), s(list), s("")});
        // The failure point is set back to 0 straight after the call, before any check that could
        // leave the loop.
        host_.generalPool().failAt(0);
        if (r.status == 0) {
            EXPECT_EQ(r.bytes, inUnits("cd\u5000ef"));
            EXPECT_GT(k, 1u);
            break;
        }
        EXPECT_EQ(r.status, qpr::STATUS_NO_MEMORY) << k;
        ASSERT_LT(k, 5u);
    }
}

// Every test in the suite runs with 8-bit and with 16-bit units.
INSTANTIATE_TEST_SUITE_P(Units, ServiceScanTest, ::testing::Values(8, 16));

// ---- COUNT --------------------------------------------------------------------------------------

struct ServiceCountCase {
    const char* what;
    // The argument list varies in length, so a case may leave out the modifiers or pass them as
    // null.
    std::vector<CallArg> args;
    double expected;
};

class ServiceCountTest : public ServiceTest {};

TEST_P(ServiceCountTest, CountsCharactersOfTheService) {
    // Matches do not overlap. "日日" fits once in "日日日" from either end. With I, "äb" matches Äb, äB
    // and äb for 3. Without I, only the last pair matches. Without T, the two blanks of "本  " are
    // not in "日本 ".
    const ServiceCountCase cases[] = {
        {"forwards", {s("日本日本日"), s("日本")}, 2},
        {"backwards", {s("日本日本日"), s("日本"), s("b")}, 2},
        {"non-overlapping", {s("日日日"), s("日日")}, 1},
        {"non-overlapping backwards", {s("日日日"), s("日日"), s("B")}, 1},
        {"a longer match from the end", {s("日x日x日"), s("日x日"), s("b")}, 1},
        {"I", {s("ÄbäBäb"), s("äb"), s("i")}, 3},
        {"without I", {s("ÄbäBäb"), s("äb")}, 1},
        {"T", {s("日本  "), s("本  "), s("t")}, 1},
        {"without T", {s("日本 "), s("本  ")}, 0},
        {"empty substring", {s("日本"), s("")}, 0},
        {"T leaves an empty substring", {s("日本"), s("  "), s("t")}, 0},
        {"substring longer than the string", {s("日"), s("日本")}, 0},
        {"null modifiers", {s("日本"), s("本"), CallArg::null()}, 1},
        {"undecodable bytes", {s("日\xFF日\xFF"), s("\xFF")}, 2},
    };
    for (const ServiceCountCase& c : cases) {
        const hx::CallResult r = count(c.args);
        EXPECT_EQ(r.status, 0u) << c.what;
        EXPECT_EQ(r.number, c.expected) << c.what;
    }
}

TEST_P(ServiceCountTest, OnlyMultiByteTextTakesTheService) {
    // B is a service-path letter; on bytes it is no COUNT modifier.
    EXPECT_EQ(count({s("äbab"), s("ab"), s("b")}).number, 1);
    EXPECT_TRUE(host_.messages().empty());
    // Plain ASCII takes the byte path, where b is no COUNT modifier, so one message is logged even
    // though both matches are counted.
    EXPECT_EQ(count({s("abab"), s("ab"), s("b")}).number, 2);
    EXPECT_EQ(host_.messages().size(), 1u);
    // With the service turned off, the multi-byte text falls back to the byte path and logs the
    // same one message.
    hx::setUnicodeServiceAvailable(host_, false);
    // Messages are cleared so the size check counts only the next call.
    host_.clearMessages();
    EXPECT_EQ(count({s("äbab"), s("ab"), s("b")}).number, 1);
    EXPECT_EQ(host_.messages().size(), 1u) << "no service: the bytes";
    // The service is turned back on before the test ends.
    hx::setUnicodeServiceAvailable(host_, true);
}

TEST_P(ServiceCountTest, ShiftCodeMatchesInsideAShiftRun) {
    if (!hx::haveIcu()) GTEST_SKIP() << "encoding needs ICU";
    host_.openSession(Encoding::ShiftCode);
    auto sc = [](const char* t) { return s(hx::toSession(Encoding::ShiftCode, t, nullptr)); };
    // Matches are found across the word boundary inside one run of wide characters: "本日" occurs
    // twice in "日本日本日". Searching backwards gives the same count.
    EXPECT_EQ(count({sc("日本日本日"), sc("本日")}).number, 2);
    EXPECT_EQ(count({sc("日本日本日"), sc("本日"), s("b")}).number, 2);
    // A narrow character between two runs still lets both "日本" runs match.
    EXPECT_EQ(count({sc("a日本b日本"), sc("日本")}).number, 2);
    // A substring of shift bytes alone holds no character, in either direction.
    for (const char* modifiers : {"", "b"}) {
        const hx::CallResult r = count({sc("日本"), s("\x0E\x0F"), s(modifiers)});
        EXPECT_EQ(r.status, 0u) << modifiers;
        EXPECT_EQ(r.number, 0) << modifiers;
    }
}

INSTANTIATE_TEST_SUITE_P(Units, ServiceCountTest, ::testing::Values(8, 16));

}  // namespace
