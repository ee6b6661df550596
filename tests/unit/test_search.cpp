// Position finding: the byte-search kernels in every processor build, the single-byte functions
// (find_string, find_any_char, find_first_not_in), the multi-byte ones (mb_find_string,
// cursor_find_string, mb_find_any_char, the four forms of mb_find_first_not_in) across the
// session encodings, and every hand-over from a single-byte slot to its multi-byte counterpart in
// both kinds of vector.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"
#include "strfn/kernels/byte_search.h"
#include "strfn/kernels/utf8.h"
#include "strfn/calls/slot_functions.h"
#include "tests/unit/cpu_builds.h"
#include "tests/unit/linked_module_fixture.h"
#include "tests/unit/byte_values.h"

namespace {

using hx::CallArg;
using hx::Encoding;
using qprtest::hex;
// The search functions as the host calls them.
namespace fn {
// Each constant instantiates numberSlot for one qpr::fn function, giving the pointer that call()
// and position() pass to hx::callSlot with ResultKind::Number.
constexpr qpr::SlotFunction find_string = qpr::numberSlot<qpr::fn::find_string>;
constexpr qpr::SlotFunction find_any_char = qpr::numberSlot<qpr::fn::find_any_char>;
constexpr qpr::SlotFunction find_first_not_in = qpr::numberSlot<qpr::fn::find_first_not_in>;
constexpr qpr::SlotFunction mb_find_string = qpr::numberSlot<qpr::fn::mb_find_string>;
constexpr qpr::SlotFunction cursor_find_string = qpr::numberSlot<qpr::fn::cursor_find_string>;
constexpr qpr::SlotFunction mb_find_any_char = qpr::numberSlot<qpr::fn::mb_find_any_char>;
constexpr qpr::SlotFunction mb_find_first_not_in = qpr::numberSlot<qpr::fn::mb_find_first_not_in>;
constexpr qpr::SlotFunction mb_find_first_not_in_2 = qpr::numberSlot<qpr::fn::mb_find_first_not_in_2>;
constexpr qpr::SlotFunction mb_find_first_not_in_utf8 = qpr::numberSlot<qpr::fn::mb_find_first_not_in_utf8>;
constexpr qpr::SlotFunction mb_find_first_not_in_utf8_2 = qpr::numberSlot<qpr::fn::mb_find_first_not_in_utf8_2>;
}  // namespace fn

// ---- kernels ----------------------------------------------------------------------------------

// Exact-size copies, so a read past either string trips the address sanitizer.
int64_t findIn(qpr::FindBytesFn find, const std::string& hay, const std::string& needle) {
    // The bytes go into heap buffers of their own, apart from the std::string storage, and only
    // the first size bytes of each buffer are written.
    std::unique_ptr<uint8_t[]> hb(new uint8_t[hay.size() + 1]), nb(new uint8_t[needle.size() + 1]);
    std::memcpy(hb.get(), hay.data(), hay.size());
    std::memcpy(nb.get(), needle.data(), needle.size());
    // An empty haystack or needle reaches the kernel as nullptr with length 0, so every build must
    // accept a null pointer when its length is zero.
    return find(hay.empty() ? nullptr : hb.get(), static_cast<int64_t>(hay.size()),
                needle.empty() ? nullptr : nb.get(), static_cast<int64_t>(needle.size()));
}

// This is the reference answer: a zero-based offset of the first match, or -1. An empty needle
// gives -1 here, where string_view::find would give 0. For "abcabc" and "ca" it returns 2.
int64_t expectedFind(const std::string& hay, const std::string& needle) {
    if (needle.empty()) return -1;
    const size_t at = std::string_view(hay).find(needle);
    return at == std::string_view::npos ? -1 : static_cast<int64_t>(at);
}

// Runs the fixed table plus generated boundary cases through every build, comparing each result
// with expectedFind.
TEST(FindBytes, EveryBuildFindsTheFirstOccurrence) {
    struct Case {
        std::string hay, needle;
    };
    // Covers the edges: a needle longer than the haystack, an empty needle, an empty haystack (all
    // -1), the overlapping "aaaa"/"aa" (0), and a whole-string match.
    std::vector<Case> cases = {{"abcabc", "ca"}, {"abc", "abcd"}, {"abc", ""},  {"a b", " "}, {"ab ", "b "},
                               {"", "a"},        {"aaaa", "aa"},   {"abc", "c"}, {"abc", "abc"}};
    // Near every vector boundary: a needle at the end of 15..70 bytes, and a near miss.
    for (size_t n = 15; n <= 70; ++n) {
        // For n = 15 the haystack is ten 'x' then "qrstu". "qrstu" is at 10 and "qrstv" misses
        // only on its last byte. "u" is at 14, the final byte, and "xq" is at 9, across the join.
        std::string hay(n, 'x');
        hay.replace(n - 5, 5, "qrstu");
        cases.push_back({hay, "qrstu"});
        cases.push_back({hay, "qrstv"});
        cases.push_back({hay, "u"});
        cases.push_back({hay, "xq"});
    }
    // The streamed "hay / needle" text identifies the failing case. The same case list is reused
    // for each build.
    qprtest::forEachBuild(qpr::findBytes.builds, [&](qpr::FindBytesFn find) {
        for (const Case& c : cases) EXPECT_EQ(findIn(find, c.hay, c.needle), expectedFind(c.hay, c.needle)) << c.hay << " / " << c.needle;
    });
}

// The seed is fixed, so runs repeat. The rng lives outside the lambda, so each build gets a
// different run of 300 texts. With only three letters, partial matches and overlaps are common.
TEST(FindBytes, BuildsAgreeOnRandomText) {
    std::mt19937 rng(11);
    qprtest::forEachBuild(qpr::findBytes.builds, [&](qpr::FindBytesFn find) {
        for (int round = 0; round < 300; ++round) {
            std::string hay(rng() % 200, 'a');
            for (char& c : hay) c = static_cast<char>('a' + rng() % 3);
            std::string needle(1 + rng() % 6, 'a');
            for (char& c : needle) c = static_cast<char>('a' + rng() % 3);
            // ASSERT returns from the lambda only, so one mismatch ends that build's rounds but
            // the remaining builds still run.
            ASSERT_EQ(findIn(find, hay, needle), expectedFind(hay, needle)) << hay << " / " << needle;
        }
    });
}

// Returns the index of the first byte whose membership in set equals in. With in true that is the
// first member, with in false the first non-member. It returns -1 if there is none, including for
// empty data.
int64_t expectedFirstByte(const std::string& data, const qpr::ByteSet& set, bool in) {
    for (size_t i = 0; i < data.size(); ++i) {
        if ((set.member[static_cast<uint8_t>(data[i])] != 0) == in) return static_cast<int64_t>(i);
    }
    return -1;
}

// Each byte value joins the set with probability 1 in 16, and even rounds search for members while
// odd rounds search for non-members.
TEST(FirstByteOf, EveryBuildAgreesWithAPlainLoopForEveryByteValue) {
    std::mt19937 rng(5);
    qprtest::forEachBuild(qpr::firstByteOf.builds, [&](qpr::FirstByteOfFn first) {
        for (int round = 0; round < 400; ++round) {
            qpr::ByteSet set;
            for (uint8_t& m : set.member) m = rng() % 16 == 0;
            std::string data(rng() % 300, 'a');
            for (char& c : data) c = static_cast<char>(rng() % 256);
            // Mostly bytes of one kind, so the answer often lies deep in the data.
            const bool in = round % 2 == 0;
            // About 7 of 8 bytes are moved to the first byte value at or after a random start,
            // wrapping past 255, whose membership differs from in. Hits therefore come mostly from
            // the remaining 1 in 8, and a miss of the whole buffer is possible.
            for (char& c : data) {
                if (rng() % 8 != 0) {
                    int b = static_cast<int>(rng() % 256);
                    while ((set.member[b] != 0) == in) b = (b + 1) % 256;
                    c = static_cast<char>(b);
                }
            }
            // The data is copied into an exact buffer, as in findIn, so the kernel reads from
            // memory sized by the length.
            std::unique_ptr<uint8_t[]> copy(new uint8_t[data.size() + 1]);
            std::memcpy(copy.get(), data.data(), data.size());
            ASSERT_EQ(first(copy.get(), static_cast<int64_t>(data.size()), set, in), expectedFirstByte(data, set, in))
                << "round " << round;
        }
    });
}

// The expected step count comes from walking utf8SeqLength from the first byte. The build must
// start with place at 0, advance it to the same sequence boundary, and return how many sequences
// it passed.
TEST(Utf8StepTo, EveryBuildStepsAsTheFirstByteSays) {
    std::mt19937 rng(8);
    // Whole sequences, and every kind of byte that breaks them.
    const char* pieces[] = {"a",  "word ", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xC3", "\xE2\x82",
                            "\x85", "\xF8\x80\x80\x80\x80", "\xFC", "\xE2\x41", "\xC0\xAF"};
    // There are twelve pieces. Only the first five are whole, well-formed text, and the rest break
    // sequences in different ways.
    const int pieceCount = sizeof pieces / sizeof pieces[0];
    qprtest::forEachBuild(qpr::mb::utf8StepTo.builds, [&](qpr::mb::Utf8StepToFn step) {
        for (int round = 0; round < 500; ++round) {
            std::string text;
            const size_t want = rng() % 200;
            while (text.size() < want) text += pieces[rng() % (round % 4 == 0 ? pieceCount : 5)];
            std::unique_ptr<uint8_t[]> copy(new uint8_t[text.size() + 1]);
            std::memcpy(copy.get(), text.data(), text.size());
            // The target is any offset from 0 to the text size, so it may fall inside a multi-byte
            // sequence. Empty text gives 0, where no step is taken.
            const int64_t to = text.empty() ? 0 : static_cast<int64_t>(rng() % (text.size() + 1));
            int64_t expectedPlace = 0, expectedSteps = 0;
            // When to lies inside a sequence the reference takes the whole sequence, so the place
            // can end beyond to. It reads only indices below to, which are within the copied
            // bytes.
            while (expectedPlace < to) {
                expectedPlace += qpr::mb::utf8SeqLength(copy[static_cast<size_t>(expectedPlace)]);
                ++expectedSteps;
            }
            int64_t place = 0;
            // place is in and out: the build must leave it on the boundary it stopped at, not only
            // return the count.
            ASSERT_EQ(step(copy.get(), &place, to), expectedSteps) << "round " << round;
            ASSERT_EQ(place, expectedPlace) << "round " << round;
        }
    });
}

// ---- calling the functions --------------------------------------------------------------------

CallArg s(const std::string& t) { return CallArg::text(t); }
// Hex strings become raw text arguments, used as they are in any encoding. s wraps text and num
// wraps a number.
CallArg x(const char* h) { return qprtest::hexArg(h); }
CallArg num(double d) { return CallArg::num(d); }

// Gives the search tests a linked module with a host and helpers that call one slot function and
// read back its number.
class SearchTest : public qprtest::LinkedModuleTest {
protected:
    SearchTest() : LinkedModuleTest(std::nullopt) {}

    // Every call must either write its number or fail. A call that reports STATUS_OK without
    // writing a number fails the check.
    hx::CallResult call(qpr::SlotFunction f, const std::vector<CallArg>& args, const hx::CallOptions& o = {}) {
        hx::CallResult r = hx::callSlot(host_, f, qpr::ResultKind::Number, args, o);
        EXPECT_TRUE(r.numberWritten || r.status != qpr::STATUS_OK);
        return r;
    }
    // The status must be STATUS_OK. The number is returned even when it is not, so the case's own
    // comparison still reports.
    double position(qpr::SlotFunction f, const std::vector<CallArg>& args) {
        const hx::CallResult r = call(f, args);
        EXPECT_EQ(r.status, qpr::STATUS_OK);
        return r.number;
    }
};

// ---- single-byte functions --------------------------------------------------------------------

struct PositionCase {
    // Short description streamed with a failure.
    const char* what;
    qpr::SlotFunction function;
    std::vector<CallArg> args;
    // Expected result: 1-based, with 0 meaning not found.
    double position;
};

// In a Latin1 session each byte is one character, so these positions are byte positions.
TEST_F(SearchTest, SingleByteFunctions) {
    openEncoding(Encoding::Latin1);
    // For "abcabc" and "ca" the match begins at byte index 2, reported as 3. A missing excerpt, an
    // empty excerpt or a longer excerpt gives 0, while find_first_not_in with no list gives 1, the
    // first byte.
    const PositionCase cases[] = {
        {"excerpt found", fn::find_string, {s("abcabc"), s("ca")}, 3},
        {"excerpt longer than the value", fn::find_string, {s("abc"), s("abcd")}, 0},
        {"empty excerpt", fn::find_string, {s("abc"), s("")}, 0},
        {"a blank is a byte like any other", fn::find_string, {s("a b"), s(" ")}, 2},
        {"trailing blank of the excerpt", fn::find_string, {s("ab "), s("b ")}, 2},
        {"one-byte excerpt", fn::find_string, {s("xyz"), s("z")}, 3},
        {"no excerpt argument", fn::find_string, {s("abc")}, 0},
        {"further arguments are ignored", fn::find_string, {s("abc"), s("c"), s("a")}, 3},
        {"in any list", fn::find_any_char, {s("hello"), s("xyz"), s("l")}, 3},
        {"empty list", fn::find_any_char, {s("hello"), s("")}, 0},
        {"empty source", fn::find_any_char, {s(""), s("a")}, 0},
        {"no list at all", fn::find_any_char, {s("abc")}, 0},
        {"NUL in a list", fn::find_any_char, {x("610062"), x("00")}, 2},
        {"not in the list", fn::find_first_not_in, {s("aab"), s("a")}, 3},
        {"all in the list", fn::find_first_not_in, {s("aaa"), s("a")}, 0},
        {"blanks in the list", fn::find_first_not_in, {s("  x"), s(" ")}, 3},
        {"no list: the first byte", fn::find_first_not_in, {s("abc")}, 1},
        {"union of the lists", fn::find_first_not_in, {s("abcd"), s("a"), s("cb")}, 4},
        {"NUL is a byte", fn::find_first_not_in, {x("000061"), x("00")}, 3},
    };
    // Each case is checked separately, so one wrong position does not hide the others.
    for (const PositionCase& c : cases) EXPECT_EQ(position(c.function, c.args), c.position) << c.what;
}

// ---- multi-byte functions across encodings ----------------------------------------------------

struct EncodingCase {
    const char* what;
    Encoding encoding;
    qpr::SlotFunction function;
    // The encoding the case runs in; the args are converted to it with sessionText before the
    // call.
    std::vector<std::string> args;  // UTF-8, converted to the session encoding
    // Expected 1-based character position, with 0 for none.
    double position;
};

// One instance per ENCODING_CASES entry, each opening its own session.
class MultiByteSearchTest : public SearchTest, public ::testing::WithParamInterface<EncodingCase> {};

// Opens the case's encoding first, since sessionText converts each UTF-8 argument to the session
// that is open.
TEST_P(MultiByteSearchTest, CountsCharacters) {
    const EncodingCase& c = GetParam();
    openEncoding(c.encoding);
    std::vector<CallArg> args;
    for (const std::string& a : c.args) args.push_back(sessionText(a));
    EXPECT_EQ(position(c.function, args), c.position);
}

// Builds the name from the encoding name and the description, with every non-alphanumeric
// character turned into '_'. The index is appended because descriptions such as "a wide excerpt"
// and "host search" repeat.
std::string caseName(const ::testing::TestParamInfo<EncodingCase>& info) {
    std::string name = std::string(hx::encodingName(info.param.encoding)) + "_" + info.param.what;
    for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name + "_" + std::to_string(info.index);
}

// Positions count characters, not bytes. In UTF-8, "aéb" has b at byte index 3 but at character 3
// because é takes two bytes. In ShiftCode, "aアイb" puts b at character 4.
const EncodingCase ENCODING_CASES[] = {
    // mb_find_string: character positions and the trailing-blank rule.
    {"after a two-byte character", Encoding::Utf8, fn::mb_find_string, {"aéb", "b"}, 3},
    {"a multi-byte excerpt", Encoding::Utf8, fn::mb_find_string, {"x日本語", "本語"}, 3},
    {"trailing blank matches", Encoding::Utf8, fn::mb_find_string, {"ab ", "b "}, 2},
    {"trailing blanks dropped", Encoding::Utf8, fn::mb_find_string, {"ab   ", "b  x"}, 0},
    {"all blank", Encoding::Utf8, fn::mb_find_string, {"   ", "a"}, 0},
    {"excerpt longer", Encoding::Utf8, fn::mb_find_string, {"ab", "abc"}, 0},
    {"not found", Encoding::Utf8, fn::mb_find_string, {"日本", "本日"}, 0},
    {"after a two-byte character", Encoding::ShiftJis, fn::mb_find_string, {"アイb", "b"}, 3},
    {"a wide excerpt", Encoding::ShiftJis, fn::mb_find_string, {"aアイ", "イ"}, 3},
    {"half-width katakana", Encoding::EucJp, fn::mb_find_string, {"ｱｲb", "b"}, 3},
    {"a wide excerpt", Encoding::EucJp, fn::mb_find_string, {"aアイ", "イ"}, 3},
    {"characters, not bytes", Encoding::ShiftCode, fn::mb_find_string, {"aアイb", "b"}, 4},
    {"a wide excerpt", Encoding::ShiftCode, fn::mb_find_string, {"aアイb", "イ"}, 3},
    {"a shifted excerpt in a longer run", Encoding::ShiftCode, fn::mb_find_string, {"アイウ", "イ"}, 2},
    // cursor_find_string: the host's search.
    {"host search", Encoding::Utf8, fn::cursor_find_string, {"aéb", "b"}, 3},
    {"host search", Encoding::ShiftJis, fn::cursor_find_string, {"アイウ", "ウ"}, 3},
    {"host search, absent", Encoding::EucJp, fn::cursor_find_string, {"アイウ", "エ"}, 0},
    {"host search", Encoding::ShiftCode, fn::cursor_find_string, {"aアイ", "イ"}, 3},
    {"empty excerpt", Encoding::Utf8, fn::cursor_find_string, {"abc", ""}, 0},
    // mb_find_any_char
    {"a three-byte member", Encoding::Utf8, fn::mb_find_any_char, {"a€", "€"}, 2},
    {"single bytes", Encoding::Utf8, fn::mb_find_any_char, {"éxa", "za"}, 3},
    {"second set", Encoding::Utf8, fn::mb_find_any_char, {"日本語", "x", "語"}, 3},
    {"ASCII source", Encoding::Utf8, fn::mb_find_any_char, {"hello", "xyz", "l"}, 3},
    {"wide members", Encoding::ShiftJis, fn::mb_find_any_char, {"aアイ", "イ"}, 3},
    {"no byte of a character matches alone", Encoding::ShiftJis, fn::mb_find_any_char, {"アA", "A"}, 2},
    {"single-shift character", Encoding::EucJp, fn::mb_find_any_char, {"aｱイ", "イｱ"}, 2},
    {"shifted members", Encoding::ShiftCode, fn::mb_find_any_char, {"aアイ", "イ"}, 3},
    {"shift bytes are no characters", Encoding::ShiftCode, fn::mb_find_any_char, {"アb", "b"}, 2},
    // mb_find_first_not_in, every form
    {"cursor form", Encoding::ShiftJis, fn::mb_find_first_not_in, {"アイウ", "ア", "イ"}, 3},
    {"cursor form 2", Encoding::ShiftJis, fn::mb_find_first_not_in_2, {"アイウ", "ア", "イ"}, 3},
    {"cursor form", Encoding::EucJp, fn::mb_find_first_not_in, {"ｱｱx", "ｱ"}, 3},
    {"cursor form 2", Encoding::ShiftCode, fn::mb_find_first_not_in_2, {"アアx", "ア"}, 3},
    {"none left", Encoding::ShiftCode, fn::mb_find_first_not_in, {"アア", "ア"}, 0},
    {"no set: the first character", Encoding::ShiftJis, fn::mb_find_first_not_in, {"アイ"}, 1},
    {"span", Encoding::Utf8, fn::mb_find_first_not_in_utf8, {"ééx", "é"}, 3},
    {"byte span", Encoding::Utf8, fn::mb_find_first_not_in_utf8_2, {"ééx", "é"}, 3},
    {"joined sets", Encoding::Utf8, fn::mb_find_first_not_in_utf8, {"é日x", "é", "日"}, 3},
    {"ASCII source", Encoding::Utf8, fn::mb_find_first_not_in_utf8_2, {"aab", "a"}, 3},
    {"no set", Encoding::Utf8, fn::mb_find_first_not_in_utf8, {"éa"}, 1},
    {"cursor form in UTF-8", Encoding::Utf8, fn::mb_find_first_not_in, {"ééx", "é"}, 3},
};

// Uses caseName so each case appears in the test list under its encoding and description.
INSTANTIATE_TEST_SUITE_P(Cases, MultiByteSearchTest, ::testing::ValuesIn(ENCODING_CASES), caseName);

// Cases that need raw bytes: broken UTF-8, NUL, reads at the very end of a value.
TEST_F(SearchTest, Utf8BytesThatAreNoWholeCharacter) {
    // These arguments are raw hex and bypass conversion, so sequences that are not whole UTF-8
    // characters reach the functions.
    openEncoding(Encoding::Utf8);
    // A lone lead byte E2 in the set matches nothing (0). After é, a stray continuation byte 85 is
    // the second character (2). The same A9 inside é is not a character at all (0).
    const PositionCase cases[] = {
        {"a lone first byte as the set finds nothing", fn::mb_find_any_char, {x("61E282AC"), x("E2")}, 0},
        {"a first byte cut off at the end of the set", fn::mb_find_any_char, {x("E282AC"), x("41E282")}, 0},
        {"a lead byte at the end of the source", fn::mb_find_any_char, {x("41E2"), x("E2")}, 0},
        {"the bytes after a broken first byte count alone", fn::mb_find_any_char, {x("E24142"), x("42")}, 3},
        {"a broken set sequence adds its later bytes", fn::mb_find_any_char, {x("C3A942"), x("E242")}, 2},
        {"a stray continuation byte is a character", fn::mb_find_any_char, {x("C3A985"), x("85")}, 2},
        {"a continuation byte inside a character is not", fn::mb_find_any_char, {x("C3A9"), x("A9")}, 0},
        {"NUL in the set", fn::mb_find_any_char, {x("C3A90061"), x("00")}, 2},
        {"NUL in the source, cursor form", fn::mb_find_first_not_in, {x("C3A90061"), x("C3A9")}, 2},
        {"NUL in the set, cursor form", fn::mb_find_first_not_in_2, {x("00C3A961"), x("00C3A9")}, 3},
        {"NUL in the set, span", fn::mb_find_first_not_in_utf8, {x("00C3A961"), x("00C3A9")}, 3},
        {"a cut-off end of one set does not join the next", fn::mb_find_first_not_in_utf8,
         {x("C3A9E282AC"), x("C3A9E282"), x("AC")}, 2},
        {"the same in the byte form", fn::mb_find_first_not_in_utf8_2, {x("C3A9E282AC"), x("C3A9E282"), x("AC")}, 2},
        {"the last set keeps its cut-off end", fn::mb_find_first_not_in_utf8, {x("61E282"), x("61"), x("E282")}, 0},
        {"excerpt found only inside a character", fn::mb_find_string, {x("C3A9A9"), x("A9")}, 2},
    };
    for (const PositionCase& c : cases) EXPECT_EQ(position(c.function, c.args), c.position) << c.what;
}

// In Shift JIS, 83 41 is one two-byte character. The excerpt 41 83 straddles two characters and is
// not found. In 83 41 41 the second 41 is character 2.
TEST_F(SearchTest, DoubleByteMatchesStartOnCharacters) {
    openEncoding(Encoding::ShiftJis);
    EXPECT_EQ(position(fn::mb_find_string, {x("83418342"), x("4183")}), 0);
    EXPECT_EQ(position(fn::mb_find_string, {x("834141"), x("41")}), 2);
    EXPECT_EQ(position(fn::mb_find_any_char, {x("834141"), x("41")}), 2);
    EXPECT_EQ(position(fn::mb_find_any_char, {x("4183"), x("83")}), 0) << "a lead byte at the end is no character";
    EXPECT_EQ(position(fn::mb_find_any_char, {x("4183"), x("4183")}), 1) << "a lead byte cut off ends a set as a byte";
}

// argStatus holds one mark per argument, with 1 on each argument the function refused.
TEST_F(SearchTest, NumericSetsAreRejected) {
    openEncoding(Encoding::Utf8);
    struct Case {
        qpr::SlotFunction function;
        std::vector<CallArg> args;
        std::vector<uint8_t> rejected;
    };
    // A number argument with its flags forced to 5.
    CallArg numericFlag5 = num(1);
    numericFlag5.flagsOverride = 5;
    // A text argument whose flags are forced to 0.
    CallArg noFlags = s("a");
    noFlags.flagsOverride = 0;
    // In the second case both set arguments after "a" are marked, so the function reports every
    // refused set, not only the first.
    const Case cases[] = {
        {fn::mb_find_any_char, {s("é"), num(1)}, {0, 1}},
        {fn::mb_find_any_char, {s("é"), s("a"), numericFlag5, num(2)}, {0, 0, 1, 1}},
        {fn::mb_find_first_not_in, {s("é"), num(1)}, {0, 1}},
        {fn::mb_find_first_not_in_2, {s("é"), s("x"), num(1)}, {0, 0, 1}},
        {fn::mb_find_first_not_in_utf8, {s("é"), num(1)}, {0, 1}},
        {fn::mb_find_first_not_in_utf8_2, {s("é"), noFlags}, {0, 1}},
    };
    for (const Case& c : cases) {
        const hx::CallResult r = call(c.function, c.args);
        EXPECT_EQ(r.status, qpr::STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(r.argStatus, c.rejected);
    }
    // Only the UTF-8 forms refuse a set argument that is not character; the others read it as absent.
    EXPECT_EQ(position(fn::mb_find_any_char, {s("é"), noFlags, s("é")}), 1);
}

// The set holds 300 two-byte characters from U+0400. The source is "abc" followed by the last of
// them, so the hit is character 4.
TEST_F(SearchTest, AnyCharSetsPastTheInlineTableComeFromThePool) {
    openEncoding(Encoding::Utf8);
    // 300 different two-byte characters: more keys than the table inside the function holds.
    std::string set, source = "abc";
    for (int k = 0; k < 300; ++k) hx::appendUtf8(static_cast<uint32_t>(0x400 + k), &set);
    hx::appendUtf8(0x400 + 299, &source);
    // Exactly one pool allocation is expected for the large set. With failAt(1) that allocation is
    // refused, and the call must end with STATUS_NO_MEMORY.
    const uint64_t before = host_.generalPool().allocationCount();
    EXPECT_EQ(position(fn::mb_find_any_char, {s(source), s(set)}), 4);
    EXPECT_EQ(host_.generalPool().allocationCount(), before + 1);
    host_.generalPool().failAt(1);
    const hx::CallResult r = call(fn::mb_find_any_char, {s(source), s(set)});
    EXPECT_EQ(r.status, qpr::STATUS_NO_MEMORY);
    // failAt(0) is set back before further calls, so later checks run with normal allocation.
    host_.generalPool().failAt(0);
    // A set whose bytes fit the inline table asks the pool for nothing.
    const uint64_t inlineBefore = host_.generalPool().allocationCount();
    // The set is 249 'x' plus é, 251 bytes. The source "aé" has é at character 2, and the
    // allocation count must not move.
    EXPECT_EQ(position(fn::mb_find_any_char, {s("aé"), s(std::string(249, 'x') + "é")}), 2);
    EXPECT_EQ(host_.generalPool().allocationCount(), inlineBefore);
}

// The two sets together are 152 + 150 bytes. In "aéb", a and é are in the joined set and b is not,
// so the answer is 3.
TEST_F(SearchTest, JoinedSetsPastTheInlineAreaComeFromThePool) {
    openEncoding(Encoding::Utf8);
    const std::string half(150, 'a');
    EXPECT_EQ(position(fn::mb_find_first_not_in_utf8, {s("aéb"), s(half + "é"), s(half)}), 3);
    // The byte form is made to fail its pool allocation and must report STATUS_NO_MEMORY.
    host_.generalPool().failAt(1);
    const hx::CallResult r = call(fn::mb_find_first_not_in_utf8_2, {s("aéb"), s(half + "é"), s(half)});
    EXPECT_EQ(r.status, qpr::STATUS_NO_MEMORY);
    host_.generalPool().failAt(0);
}

// After 300 'a' and ア, b is character 302. Failing the first or the second pool allocation each
// yields STATUS_NO_MEMORY, so the ShiftCode search takes at least two pool buffers.
TEST_F(SearchTest, ShiftCodeSearchDecodesAndReturnsItsBuffers) {
    openEncoding(Encoding::ShiftCode);
    const std::string longText(300, 'a');
    EXPECT_EQ(position(fn::mb_find_string, {sessionText(longText + "アb"), sessionText("b")}), 302);
    for (uint64_t k = 1; k <= 2; ++k) {
        host_.generalPool().failAt(k);
        const hx::CallResult r = call(fn::mb_find_string, {sessionText(longText + "アb"), sessionText(longText)});
        host_.generalPool().failAt(0);
        EXPECT_EQ(r.status, qpr::STATUS_NO_MEMORY) << k;
    }
}

// The cursor and span forms of mb_find_first_not_in, and the single-byte search where the text
// is ASCII, give the same positions.
TEST_F(SearchTest, AllFormsOfFirstNotInAgree) {
    openEncoding(Encoding::Utf8);
    std::mt19937 rng(3);
    const char* pieces[] = {"a", "b", "é", "日", "€", " ", "\xF0\x9F\x98\x80"};
    for (int round = 0; round < 200; ++round) {
        std::string source, set1, set2;
        for (int i = 0; i < 6; ++i) source += pieces[rng() % 7];
        for (int i = 0; i < 3; ++i) set1 += pieces[rng() % 7];
        for (int i = 0; i < 2; ++i) set2 += pieces[rng() % 7];
        const std::vector<CallArg> args = {s(source), s(set1), s(set2)};
        const double expected = position(fn::mb_find_first_not_in, args);
        EXPECT_EQ(position(fn::mb_find_first_not_in_2, args), expected) << source;
        EXPECT_EQ(position(fn::mb_find_first_not_in_utf8, args), expected) << source;
        EXPECT_EQ(position(fn::mb_find_first_not_in_utf8_2, args), expected) << source;
    }
}

// ---- hand-overs -------------------------------------------------------------------------------

// Every single-byte slot function hands text flagged as multi-byte to its counterpart in a
// multi-byte session, in the vector built for that session and in a single-byte vector that meets
// a multi-byte session; text without the flag stays with the single-byte function.
struct HandOver {
    // Index into the function vector that module_.buildVector returns.
    int slot;
    std::vector<std::string> args;  // what is looked for is the last character of the first
    // Character position the flagged call must give in the session's encoding.
    double characterPosition;       // the multi-byte counterpart's answer
};

// Runs every hand-over case once per multi-byte encoding.
class HandOverTest : public SearchTest, public ::testing::WithParamInterface<Encoding> {};

// A vector is built while Latin1 is open and another while the parameter encoding is open. Both
// are then called with the multi-byte session open, since that encoding is opened last.
TEST_P(HandOverTest, SingleByteSlotsHandMultiByteTextOver) {
    const Encoding e = GetParam();
    openEncoding(Encoding::Latin1);
    void** singleVector = module_.buildVector();
    openEncoding(e);
    void** multiVector = module_.buildVector();
    const HandOver cases[] = {
        {4, {"aアb", "b"}, 3},  {5, {"aアb", "xb"}, 3},  {46, {"アアb", "ア"}, 3}, {9, {"aアb", "b"}, 3},
        {10, {"aアb", "b"}, 3}, {11, {"aアb", "xb"}, 3}, {12, {"aアb", "xb"}, 3}, {31, {"アアb", "ア"}, 3},
        {32, {"アアb", "ア"}, 3},
    };
    for (const HandOver& c : cases) {
        std::vector<CallArg> args;
        for (const std::string& a : c.args) args.push_back(sessionText(a));
        // Every slot of the Latin1 vector, and slots 4, 5 and 46 of the multi-byte one, count as
        // single-byte functions. Those must also keep unflagged text.
        for (void** vector : {singleVector, multiVector}) {
            const auto slot = reinterpret_cast<qpr::SlotFunction>(vector[c.slot]);
            const bool singleByteFunction = vector == singleVector || c.slot == 4 || c.slot == 5 || c.slot == 46;
            EXPECT_EQ(position(slot, args), c.characterPosition) << "slot " << c.slot;
            if (!singleByteFunction) continue;
            hx::CallOptions plain;
            plain.multiByteFlag = false;
            // Unflagged text is searched byte by byte, so the answer is the position of the first
            // argument's last byte. "aアb" is 5 bytes in UTF-8, so 5, against character position 3.
            const double lastByte = static_cast<double>(hx::toSession(e, c.args[0], nullptr).size());
            // call is used here rather than position, so this check compares only the number. call
            // itself still requires a number to be written when the status is OK.
            EXPECT_EQ(call(slot, args, plain).number, lastByte) << "slot " << c.slot << " keeps unflagged text";
        }
    }
}

// Encoding names are turned into test names by replacing '-' with '_', because gtest parameter
// names allow only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Encodings, HandOverTest,
                         ::testing::Values(Encoding::Utf8, Encoding::ShiftJis, Encoding::EucJp, Encoding::ShiftCode),
                         [](const ::testing::TestParamInfo<Encoding>& info) {
                             std::string n = hx::encodingName(info.param);
                             for (char& ch : n) {
                                 if (ch == '-') ch = '_';
                             }
                             return n;
                         });

// In Latin1 every byte is a character, so A9, the last byte of 61 C3 A9, is found as character 3.
TEST_F(SearchTest, MultiByteAnyCharInASingleByteSessionIsTheByteSearch) {
    openEncoding(Encoding::Latin1);
    EXPECT_EQ(position(fn::mb_find_any_char, {x("61C3A9"), x("A9")}), 3);
}

}  // namespace
