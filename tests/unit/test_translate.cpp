// Translation and case: the pair rules of translate and mb_translate side by side, the UTF-8
// character map (its limit, NUL, the keys of five- and six-byte sequences), the pending-run
// result and its room, the decoded path of the other multi-byte encodings, the kernels in every
// processor build, and upper_case / lower_case with the host's casing services in every encoding.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"
#include "strfn/kernels/utf8_translate.h"
#include "strfn/calls/slot_functions.h"
#include "strfn/kernels/translate_core.h"
#include "tests/unit/cpu_builds.h"
#include "tests/unit/linked_module_fixture.h"
#include "tests/unit/byte_values.h"

namespace {

using hx::CallArg;
using hx::Encoding;
using qprtest::Bytes;
using qprtest::hex;
// The translation and case functions as the host calls them.
namespace fn {
constexpr qpr::SlotFunction translate = qpr::characterSlot<qpr::fn::translate>;
constexpr qpr::SlotFunction mb_translate = qpr::characterSlot<qpr::fn::mb_translate>;
constexpr qpr::SlotFunction upper_case = qpr::characterSlot<qpr::fn::upper_case>;
constexpr qpr::SlotFunction lower_case = qpr::characterSlot<qpr::fn::lower_case>;
}  // namespace fn
namespace mb = qpr::mb;

CallArg s(const std::string& t) { return CallArg::text(t); }
// Hex arguments let NUL and bytes that are invalid in the session's encoding be written plainly,
// as in 6100C3A9; bytes() gives the same hex as a raw string for comparing results.
CallArg x(const char* h) { return qprtest::hexArg(h); }
std::string bytes(const char* h) { return qprtest::hexText(h); }

// Each test opens its encoding with openEncoding before its first call and may reopen another one
// midway, as the pair-rule loop does.
class TranslateTest : public qprtest::LinkedModuleTest {
protected:
    TranslateTest() : LinkedModuleTest(std::nullopt) {}

    // Every call in the file goes through here, so each one also checks that nothing was written
    // outside the result, whatever its status.
    hx::CallResult call(qpr::SlotFunction f, const std::vector<CallArg>& args, const hx::CallOptions& o = {}) {
        hx::CallResult r = hx::callSlot(host_, f, qpr::ResultKind::Character, args, o);
        EXPECT_FALSE(r.wroteOutsideResult);
        return r;
    }
    // Used where the call must succeed: a non-OK status fails the test, and the raw result bytes
    // come back for comparing.
    std::string text(qpr::SlotFunction f, const std::vector<CallArg>& args, const hx::CallOptions& o = {}) {
        const hx::CallResult r = call(f, args, o);
        EXPECT_EQ(r.status, qpr::STATUS_OK);
        return r.bytes;
    }
    // The result read back as UTF-8.
    std::string utf8(qpr::SlotFunction f, const std::vector<CallArg>& args, const hx::CallOptions& o = {}) {
        // Converts from the session's encoding, so expectations for Shift_JIS, EUC-JP and the
        // others can be written in UTF-8.
        return hx::toUtf8(session_->encoding, text(f, args, o));
    }
};

// ---- the pair rules, both translations --------------------------------------------------------

struct PairCase {
    const char* what;
    std::vector<CallArg> args;
    std::string bytes;      // translate in a single-byte session
    std::string multiByte;  // the same call handed to mb_translate in a UTF-8 session
};

TEST_F(TranslateTest, PairRulesOfBothTranslations) {
    // longTo is 300 bytes with M at index 1. In the last case the null from stands for 0, 1, 2,
    // ..., and the trailing Z with its from missing maps byte 0 again. The bytes 00 01 therefore
    // become Z and M in a single-byte session.
    std::string longTo(300, 'L');
    longTo[1] = 'M';
    const PairCase cases[] = {
        {"one pair", {s("abc"), s("x"), s("b")}, "axc", "axc"},
        {"the first entry for a byte wins", {s("aab"), s("xy"), s("aa")}, "xxb", "xxb"},
        {"surplus from-bytes become blanks", {s("abc"), s("x"), s("abc")}, "x  ", "x  "},
        {"a byte named by an earlier pair stays", {s("abc"), s("XY"), s("ab"), s("Z"), s("a")}, "XYc", "XYc"},
        {"a to-list longer than its from-list", {s("abc"), s("xyz"), s("a")}, "xbc", "xbc"},
        {"a byte sent to the blank is decided", {s("a b"), s("x"), s("a "), s("y"), s(" ")}, "x b", "x b"},
        {"NUL as a from-byte", {x("006100"), s("Z"), x("00")}, "ZaZ", "ZaZ"},
        {"a missing from stands for 0, 1, 2, ...", {x("0001"), s("PQ")}, "PQ", bytes("0001")},
        {"a from with no value stands for 0, 1, ...", {x("0002"), s("P"), CallArg::null(), s("x"), s("a")},
         bytes("5002"), bytes("0002")},
        {"a missing from after pairs", {s("ab"), s("x"), s("a"), s("PQ")}, "xb", "xb"},
        {"a to with no value is skipped", {s("ab"), CallArg::null(), s("a")}, "ab", "ab"},
        {"an empty to-list blanks its from-bytes", {s("abc"), s(""), s("b")}, "a c", "abc"},
        {"an empty from-list", {s("abc"), s("x"), s("")}, "abc", "abc"},
        {"the missing-from entries start again at 0", {x("0001"), s(longTo), CallArg::null(), s("Z")}, "ZM", bytes("0001")},
    };
    // Each case runs four ways: translate in Latin-1, translate in UTF-8 (handed over),
    // mb_translate directly, and translate unflagged in UTF-8. The last must match the single-byte
    // column. The columns differ only where a from-list is missing or null, where mb_translate
    // leaves 0001 and 0002 as they are, and where a to-list is empty, which blanks the byte here
    // but leaves abc there.
    for (const PairCase& c : cases) {
        openEncoding(Encoding::Latin1);
        EXPECT_EQ(text(fn::translate, c.args), c.bytes) << c.what;
        openEncoding(Encoding::Utf8);
        EXPECT_EQ(text(fn::translate, c.args), c.multiByte) << c.what << " (handed over)";
        EXPECT_EQ(text(fn::mb_translate, c.args), c.multiByte) << c.what;
        hx::CallOptions plain;
        plain.multiByteFlag = false;
        EXPECT_EQ(text(fn::translate, c.args, plain), c.bytes) << c.what << " (not flagged: stays single-byte)";
    }
}

// Slots 24 and 43 hand flagged text to mb_translate in a multi-byte session, in the vector built
// for it and in a single-byte vector that meets it; unflagged text is translated byte by byte.
TEST_F(TranslateTest, TranslationSlotsHandMultiByteTextOver) {
    openEncoding(Encoding::Latin1);
    void** singleVector = module_.buildVector();
    openEncoding(Encoding::Utf8);
    void** multiVector = module_.buildVector();
    hx::CallOptions plain;
    plain.multiByteFlag = false;
    for (void** vector : {singleVector, multiVector}) {
        for (int slot : {24, 43}) {
            // Vector entries are raw pointers; slot 24 in the UTF-8 vector is mb_translate itself.
            const auto f = reinterpret_cast<qpr::SlotFunction>(vector[slot]);
            EXPECT_EQ(text(f, {s("aé"), s("e"), s("é")}), "ae") << slot;
            if (vector == multiVector && slot == 24) continue;  // mb_translate itself
            // Unflagged, the from-list é is the two bytes C3 A9 against a one-byte to-list. C3
            // becomes e and the surplus A9 a blank, giving "ae ".
            EXPECT_EQ(text(f, {s("aé"), s("e"), s("é")}, plain), "ae ") << slot << ": the bytes C3 and A9";
        }
    }
}

TEST_F(TranslateTest, AbsentSourceGivesOneBlankWhenThereIsRoom) {
    openEncoding(Encoding::Latin1);
    struct Case {
        int64_t maxLength;
        bool fixed;
        std::string result;
    };
    // A null source is rejected in every case, but the result still gets one blank whenever
    // maxLength leaves room for it, fixed or not. With room 0 it stays empty.
    for (const Case& c : {Case{10, false, " "}, Case{10, true, " "}, Case{0, false, ""}, Case{0, true, ""}}) {
        hx::CallOptions o;
        o.maxLength = c.maxLength;
        o.fixed = c.fixed;
        const hx::CallResult r = call(fn::translate, {CallArg::null(), s("x"), s("a")}, o);
        EXPECT_EQ(r.status, qpr::STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(r.argStatus[0], qpr::ARG_STATUS_REJECTED);
        EXPECT_EQ(r.bytes, c.result) << c.maxLength << (c.fixed ? " fixed" : " growable");
    }
    // No arguments at all are also rejected.
    const hx::CallResult none = call(fn::translate, {});
    EXPECT_EQ(none.status, qpr::STATUS_INVALID_ARGUMENT);
}

TEST_F(TranslateTest, ResultsAreCutAtTheRoom) {
    openEncoding(Encoding::Latin1);
    hx::CallOptions two;
    two.maxLength = 2;
    // The room cuts the source before translating: with room 2, only ab of abc is read, so the c
    // that maps to X never appears.
    EXPECT_EQ(text(fn::translate, {s("abc"), s("X"), s("c")}, two), "ab");
    two.fixed = true;
    // Fixed with room 2, cba maps its first two bytes to Xb.
    EXPECT_EQ(text(fn::translate, {s("cba"), s("X"), s("c")}, two), "Xb");
    openEncoding(Encoding::Utf8);
    EXPECT_EQ(text(fn::mb_translate, {s("abc"), s("X"), s("c")}, two), "ab");
}

// ---- mb_translate in a UTF-8 session ----------------------------------------------------------

TEST_F(TranslateTest, Utf8Characters) {
    openEncoding(Encoding::Utf8);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string result;
    };
    // Pairs map characters, not bytes. é (two bytes) can become e, 日 (three bytes) can replace a,
    // and a to-list of two-byte characters maps a and b one character each. A lone trailing
    // argument with no partner is ignored.
    const Case cases[] = {
        {"é becomes e", {"aé", "e", "é"}, "ae"},
        {"a from-list longer than its to-list", {"éü", "e", "éü"}, "e "},
        {"two pairs, the first wins", {"é", "e", "é", "E", "é"}, "e"},
        {"single and multi-byte pairs together", {"abé", "x", "a", "e", "é"}, "xbe"},
        {"a character grows", {"a-a", "日", "a"}, "日-日"},
        {"a character shrinks", {"日本", "n", "本"}, "日n"},
        {"an even argument count ignores the last", {"aé", "e", "é", "x"}, "ae"},
        {"a four-byte character", {"a😀", "☺", "😀"}, "a☺"},
        {"the to-list's characters, not bytes", {"ab", "éü", "ab"}, "éü"},
    };
    for (const Case& c : cases) {
        std::vector<CallArg> args;
        for (const std::string& a : c.args) args.push_back(s(a));
        EXPECT_EQ(text(fn::mb_translate, args), c.result) << c.what;
    }
}

TEST_F(TranslateTest, NumericPairMembersMarkTheToArgument) {
    openEncoding(Encoding::Utf8);
    CallArg five = CallArg::num(1);
    // A numeric argument with its flags forced to 5. In the third case it is the second pair's
    // from, and it still marks that pair's to, argument four.
    five.flagsOverride = 5;
    struct Case {
        std::vector<CallArg> args;
        std::vector<uint8_t> status;
    };
    // Whichever member of a pair is numeric, the mark falls on the pair's to argument: index 1 in
    // the first two cases, index 3 in the third.
    const Case cases[] = {
        {{s("abc"), s("x"), CallArg::num(3)}, {0, 1, 0}},
        {{s("abc"), CallArg::num(3), s("a")}, {0, 1, 0}},
        {{s("abc"), s("x"), s("a"), s("y"), five}, {0, 0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        const hx::CallResult r = call(fn::mb_translate, c.args);
        EXPECT_EQ(r.status, qpr::STATUS_INVALID_ARGUMENT);
        EXPECT_EQ(r.argStatus, c.status);
    }
    EXPECT_EQ(text(fn::mb_translate, {s("abc"), s("x"), s("a"), CallArg::num(1)}), "xbc") << "a last argument without partner is not checked";
    // Unlike translate, which rejects a null source and gives a blank, mb_translate returns OK
    // with an empty result.
    EXPECT_EQ(text(fn::mb_translate, {CallArg::null(), s("x"), s("a")}), "");
}

TEST_F(TranslateTest, Utf8ResultRoom) {
    openEncoding(Encoding::Utf8);
    hx::CallOptions o;
    o.maxLength = 5;
    // With room 5, each a becomes 日 (3 bytes). The first fits, the second would need 6, so the
    // result ends after one.
    EXPECT_EQ(text(fn::mb_translate, {s("aaa"), s("日"), s("a")}, o), "日") << "a replacement that does not fit ends it";
    o.maxLength = 7;
    // 日本 takes 6 of 7 bytes and 語 would need 9, so the run stops on a whole character and no part
    // of 語 is copied.
    EXPECT_EQ(text(fn::mb_translate, {s("日本語x"), s("y"), s("x")}, o), "日本") << "a run is cut after a whole character";
    EXPECT_EQ(text(fn::mb_translate, {s("日本語é"), s("e"), s("é")}, o), "日本") << "the same on the UTF-8 pass";
    // é takes 2 bytes and 日 3 more, making 5; 本 would reach 8, past the room of 7.
    EXPECT_EQ(text(fn::mb_translate, {s("x日本語"), s("é"), s("x")}, o), "é日");
    o.fixed = true;
    EXPECT_EQ(text(fn::mb_translate, {s("x日本語"), s("é"), s("x")}, o), "é日");
    o.maxLength = 0;
    EXPECT_EQ(text(fn::mb_translate, {s("x日本語"), s("é"), s("x")}, o), "");
}

TEST_F(TranslateTest, Utf8MapKeepsTheFirst256DifferentCharacters) {
    openEncoding(Encoding::Utf8);
    std::string from, to, source;
    // 300 different Cyrillic and later characters from U+0400 on, each paired with x.
    for (int k = 0; k < 300; ++k) {
        hx::appendUtf8(static_cast<uint32_t>(0x400 + k), &from);
        to += 'x';
    }
    // The source holds the 256th and the 257th different from-characters. Only the first of them
    // is in the map, so the result is x followed by the unchanged 257th.
    hx::appendUtf8(0x400 + 255, &source);
    hx::appendUtf8(0x400 + 256, &source);
    std::string expected = "x";
    hx::appendUtf8(0x400 + 256, &expected);
    EXPECT_EQ(text(fn::mb_translate, {s(source), s(to), s(from)}), expected);
    // Repeats take no room: 300 copies of é, then ü, are two characters.
    std::string repeats;
    for (int k = 0; k < 300; ++k) repeats += "é";
    // The é repeats count once, so ü is the second different character. It finds no to-character
    // and becomes a blank.
    EXPECT_EQ(text(fn::mb_translate, {s("éü"), s("e"), s(repeats + "ü")}), "e ");
}

TEST_F(TranslateTest, Utf8NulIsACharacterLikeAnyOther) {
    openEncoding(Encoding::Utf8);
    // NUL in the from-list is one character: a NUL é with to-list Ze gives aZe. The next two lines
    // put NUL in the to-list instead.
    EXPECT_EQ(text(fn::mb_translate, {x("6100C3A9"), s("Ze"), x("00C3A9")}), "aZe");
    EXPECT_EQ(text(fn::mb_translate, {x("6100C3A9"), x("00"), s("é")}), bytes("610000"));
    EXPECT_EQ(text(fn::mb_translate, {s("aé"), x("00C3BC"), s("aé")}), bytes("00C3BC"));
}

// Five- and six-byte sequences (never valid UTF-8) get keys that wrap around; they may share a
// key with each other, never with a valid character.
TEST_F(TranslateTest, LongSequencesNeverTouchAValidCharacter) {
    openEncoding(Encoding::Utf8);
    // The expected keys fit this rule: shift the 32-bit key left by eight, wrap its top byte to
    // the bottom, then OR in the next byte. For F8 80 80 80 80, four bytes give F8808080, rotating
    // gives 808080F8, and OR 80 leaves it. The three-byte E2 82 AC simply reads E282AC.
    EXPECT_EQ(mb::translationKey(hex("F8 80 80 80 80").data(), 5), 0x808080F8u);
    EXPECT_EQ(mb::translationKey(hex("FC 81 82 83 84 85").data(), 6), 0x8283FC85u);
    EXPECT_EQ(mb::translationKey(hex("E2 82 AC").data(), 3), 0xE282ACu);
    // F8 80 80 80 F8 is also five bytes. Its last step rotates F8808080 to 808080F8 and ORs in F8,
    // the same key as the from-list, so it becomes Z.
    EXPECT_EQ(text(fn::mb_translate, {x("F8808080F861"), s("Z"), x("F880808080")}), "Za")
        << "another five-byte sequence with the same key translates alike";
    std::mt19937 rng(7);
    std::string from, valid;
    for (int k = 0; k < 200; ++k) {
        const int n = 5 + static_cast<int>(rng() % 2);
        // Random first bytes F8..FB start five-byte sequences and FC..FF six-byte ones; the rest
        // of each sequence is random bytes.
        from += static_cast<char>(n == 5 ? 0xF8 + rng() % 4 : 0xFC + rng() % 4);
        for (int j = 1; j < n; ++j) from += static_cast<char>(rng() % 256);
    }
    // Code points from 0 to U+10FFFF in random steps, skipping surrogates, so valid holds only
    // valid UTF-8.
    for (uint32_t code = 0; code < 0x110000; code += 1 + rng() % 97) {
        if (code >= 0xD800 && code <= 0xDFFF) continue;
        hx::appendUtf8(code, &valid);
    }
    hx::CallOptions roomy;
    // Ample room, so a cut cannot hide a change.
    roomy.maxLength = 1 << 20;
    const std::string result = text(fn::mb_translate, {s(valid), s("#"), s(from)}, roomy);
    size_t differ = 0;
    while (differ < result.size() && differ < valid.size() && result[differ] == valid[differ]) ++differ;
    EXPECT_EQ(differ, valid.size()) << "valid text unchanged; the first difference is at byte " << differ;
    EXPECT_EQ(result.size(), valid.size());
}

// ---- the UTF-8 kernel in every build ----------------------------------------------------------

std::string translateWith(mb::Utf8TranslateFn f, const mb::Utf8TranslationMap& map, const std::string& src,
                          int64_t room) {
    std::unique_ptr<uint8_t[]> in(new uint8_t[src.size() + 1]);
    std::memcpy(in.get(), src.data(), src.size());
    // The result buffer is one byte longer than the room and filled with EE, so a write past the
    // room shows up as a changed last byte.
    std::vector<uint8_t> out(static_cast<size_t>(room) + 1, 0xEE);
    const int64_t n = f(map, in.get(), static_cast<int64_t>(src.size()), out.data(), room);
    EXPECT_LE(n, room);
    EXPECT_EQ(out[static_cast<size_t>(room)], 0xEE) << "nothing written past the room";
    return std::string(out.begin(), out.begin() + n);
}

TEST(Utf8TranslateKernel, EveryBuildWritesTheSameBytes) {
    std::mt19937 rng(21);
    // Pieces that make every kind of walk: ASCII, whole sequences, broken and cut-off ones,
    // stray continuation bytes and five- or six-byte first bytes.
    const char* pieces[] = {"a",  " ",   "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xC3", "\xE2\x82",
                            "\x85", "\xF8\x80\x80\x80\x80", "\xFC\x80", "\xE2\x41", "\x00", "b", "\xEF\xBF\xBD"};
    const int pieceCount = sizeof pieces / sizeof pieces[0];
    // Piece 11 is "\x00", which reads as an empty C string, so it is built as one NUL byte by
    // hand.
    auto piece = [&](int k) { return k == 11 ? std::string(1, '\0') : std::string(pieces[k]); };
    std::vector<std::string> held;  // the to- and from-characters the maps point into
    // The maps point into these strings. Reserving 64, more than the eight a round can add, keeps
    // push_back from moving them while a map still points at them.
    held.reserve(64);
    for (int round = 0; round < 400; ++round) {
        mb::Utf8TranslationMap map;
        map.clear();
        const int pairs = static_cast<int>(rng() % 5);
        held.clear();
        for (int p = 0; p < pairs; ++p) {
            held.push_back(piece(static_cast<int>(rng() % pieceCount)));
            held.push_back(piece(static_cast<int>(rng() % pieceCount)));
            const std::string& f = held[held.size() - 2];
            const std::string& r = held.back();
            map.add(reinterpret_cast<const uint8_t*>(f.data()), static_cast<int64_t>(f.size()),
                    reinterpret_cast<const uint8_t*>(r.data()), static_cast<int64_t>(r.size()));
        }
        std::string src;
        const size_t want = rng() % 130;
        while (src.size() < want) src += rng() % 3 == 0 ? piece(static_cast<int>(rng() % pieceCount)) : std::string("word ");
        // Half the rounds get four times the source size as room; the rest get a random room from
        // 0 to size + 1, so cuts land anywhere.
        const int64_t room = rng() % 2 ? static_cast<int64_t>(4 * src.size()) : static_cast<int64_t>(rng() % (src.size() + 2));
        // The first build's output is the reference every build must match byte for byte.
        const std::string expected = translateWith(mb::utf8Translate.builds.first[0].fn, map, src, room);
        qprtest::forEachBuild(mb::utf8Translate.builds, [&](mb::Utf8TranslateFn f) {
            ASSERT_EQ(translateWith(f, map, src, room), expected) << "round " << round;
        });
    }
}

// ---- the byte kernel in every build -----------------------------------------------------------

TEST(TranslateBytesKernel, EveryBuildMapsEveryByte) {
    std::mt19937 rng(4);
    qprtest::forEachBuild(qpr::translateBytes.builds, [&](qpr::TranslateBytesFn f) {
        for (int round = 0; round < 300; ++round) {
            qpr::ByteMap map;
            map.identity();
            const int changes = round % 14;  // around the vector path's limit of eight
            for (int k = 0; k < changes; ++k) map.to[rng() % 256] = static_cast<uint8_t>(rng() % 256);
            std::vector<uint8_t> src(rng() % 100);
            // Three bytes in four are a..d, so the few changed map entries are met often.
            for (uint8_t& b : src) b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 256 : 'a' + rng() % 4);
            // The EE sentinel after the last byte shows that the kernel writes exactly one byte
            // per source byte.
            std::vector<uint8_t> dst(src.size() + 1, 0xEE);
            f(map, src.data(), static_cast<int64_t>(src.size()), dst.data());
            for (size_t i = 0; i < src.size(); ++i) ASSERT_EQ(dst[i], map.to[src[i]]) << round << " at " << i;
            ASSERT_EQ(dst[src.size()], 0xEE);
        }
    });
}

// ---- mb_translate in the other multi-byte encodings -------------------------------------------

struct EncodedCase {
    const char* what;
    Encoding encoding;
    std::vector<std::string> args;
    std::string result;
};

TEST_F(TranslateTest, OtherMultiByteEncodings) {
    const EncodedCase cases[] = {
        {"a wide character", Encoding::ShiftJis, {"アイ", "カ", "イ"}, "アカ"},
        {"wide to narrow", Encoding::ShiftJis, {"アイ", "a", "イ"}, "アa"},
        {"blank codes pad the to-list", Encoding::ShiftJis, {"アイウ", "カ", "アイ"}, "カ ウ"},
        {"single bytes keep wide characters whole", Encoding::ShiftJis, {"アAB", "x", "A"}, "アxB"},
        {"the first mapping wins", Encoding::EucJp, {"ア", "カ", "ア", "キ", "ア"}, "カ"},
        {"half-width katakana", Encoding::EucJp, {"ｱa", "ア", "ｱ"}, "アa"},
        {"a wide character", Encoding::ShiftCode, {"aアb", "カ", "ア"}, "aカb"},
        {"wide to narrow", Encoding::ShiftCode, {"aアb", "x", "ア"}, "axb"},
        {"the wide blank", Encoding::ShiftCode, {"a\u3000b", "_", "\u3000"}, "a_b"},
        {"single bytes outside the shifts only", Encoding::ShiftCode, {"アA", "x", "A"}, "アx"},
    };
    for (const EncodedCase& c : cases) {
        openEncoding(c.encoding);
        std::vector<CallArg> args;
        // sessionText writes each UTF-8 string in the session's encoding, and utf8 reads the
        // result back, so every row is stated in UTF-8.
        for (const std::string& a : c.args) args.push_back(sessionText(a));
        EXPECT_EQ(utf8(fn::mb_translate, args), c.result) << c.what << " in " << hx::encodingName(c.encoding);
    }
}

TEST_F(TranslateTest, ShiftJisSecondBytesAreNotSingleBytes) {
    openEncoding(Encoding::ShiftJis);
    // ア is 83 41: its second byte is the code of A.
    EXPECT_EQ(text(fn::mb_translate, {x("834141"), s("x"), s("A")}), bytes("834178"));
    hx::CallOptions two;
    two.maxLength = 2;
    // a becomes x with one byte of room left, and ア needs two, so it is left out whole.
    EXPECT_EQ(text(fn::mb_translate, {x("618341"), s("x"), s("a")}, two), "x") << "no half character at the end";
    openEncoding(Encoding::ShiftCode);
    // The 40 40 between 0E and 0F is one wide character; only the 40 after 0F is a single byte,
    // and it becomes x.
    EXPECT_EQ(text(fn::mb_translate, {x("0E40400F40"), s("x"), s("@")}), bytes("0E40400F78"));
}

TEST_F(TranslateTest, DecodedTablesKeepTheFirst256DifferentCharacters) {
    openEncoding(Encoding::EucJp);
    // 300 different kanji (rows 0xB0 on), each to x; repeats of the first take no room.
    auto kanji = [](int i) { return std::string{static_cast<char>(0xB0 + i / 94), static_cast<char>(0xA1 + i % 94)}; };
    std::string from = kanji(0) + kanji(0), to = "xx";
    for (int i = 1; i < 300; ++i) {
        from += kanji(i);
        to += 'x';
    }
    // kanji(0) is listed twice but counts once, so kanji(255) is the 256th different character and
    // maps to x, while kanji(256) stays.
    EXPECT_EQ(text(fn::mb_translate, {CallArg::text(kanji(255) + kanji(256)), CallArg::text(to), CallArg::text(from)}),
              "x" + kanji(256));
}

TEST_F(TranslateTest, DecodedPathReturnsEveryBufferWhenThePoolRefuses) {
    openEncoding(Encoding::EucJp);
    std::string longSource;
    for (int k = 0; k < 150; ++k) longSource += "アイ";
    // An identity mapping over 300 characters, so a success returns the source itself.
    const std::vector<CallArg> args = {sessionText(longSource), sessionText(longSource), sessionText(longSource)};
    EXPECT_EQ(utf8(fn::mb_translate, args), longSource);
    for (uint64_t k = 1; k <= 3; ++k) {
        // The k-th request to the general pool fails, for k from 1 to 3. Resetting to 0 before
        // checking keeps the next success case clear of the failure.
        host_.generalPool().failAt(k);
        const hx::CallResult r = call(fn::mb_translate, args);
        host_.generalPool().failAt(0);
        EXPECT_EQ(r.status, qpr::STATUS_NO_MEMORY) << k;
    }
}

// ---- case ---------------------------------------------------------------------------------

struct CaseCase {
    Encoding encoding;
    std::string source, upper, lower;  // UTF-8
};

TEST_F(TranslateTest, CaseInEveryEncoding) {
    // Encoding::None changes only ASCII letters. The Japanese encodings change full-width Latin
    // letters but leave katakana, whether full or half width. In UTF-8, ß, ſ, ı and the Kelvin
    // sign stay as they are in both directions.
    const CaseCase cases[] = {
        {Encoding::None, "aBc1", "ABC1", "abc1"},
        {Encoding::Latin1, "aBc1é", "ABC1É", "abc1é"},
        {Encoding::Utf8, "aBé日Ü", "ABÉ日Ü", "abé日ü"},
        {Encoding::Utf8, "ßſı\u212A", "ßſı\u212A", "ßſı\u212A"},  // partners of another length stay
        {Encoding::ShiftJis, "aＢｃア", "AＢＣア", "aｂｃア"},
        {Encoding::EucJp, "aＢｃｱ", "AＢＣｱ", "aｂｃｱ"},
        {Encoding::ShiftCode, "aＢｃア", "AＢＣア", "aｂｃア"},
    };
    for (const CaseCase& c : cases) {
        openEncoding(c.encoding);
        EXPECT_EQ(utf8(fn::upper_case, {sessionText(c.source)}), c.upper) << hx::encodingName(c.encoding);
        EXPECT_EQ(utf8(fn::lower_case, {sessionText(c.source)}), c.lower) << hx::encodingName(c.encoding);
    }
}

TEST_F(TranslateTest, CaseKeepsUndecodableBytesAndTheRoom) {
    openEncoding(Encoding::Utf8);
    // Bytes that do not decode, FF and the lone C3, are copied unchanged while a becomes A.
    EXPECT_EQ(text(fn::upper_case, {x("FF61C3")}), bytes("FF41C3"));
    openEncoding(Encoding::Latin1);
    hx::CallOptions two;
    two.maxLength = 2;
    EXPECT_EQ(text(fn::upper_case, {s("abc")}, two), "AB");
    EXPECT_EQ(text(fn::lower_case, {s("ABC")}, two), "ab");
    EXPECT_EQ(text(fn::upper_case, {s("")}), "");
    // A null source gives an empty result with OK status, as an empty string does.
    EXPECT_EQ(text(fn::lower_case, {CallArg::null()}), "");
    two.maxLength = 0;
    EXPECT_EQ(text(fn::upper_case, {s("abc")}, two), "");
}

// Without an NLS record upper_case maps through the host's table; with one, through the host's
// service (which converts in the session's encoding).
TEST_F(TranslateTest, UpperCaseWithoutARecordUsesTheTable) {
    openEncoding(Encoding::None);
    uint8_t table[256];
    // A table that sends only a to Q. Getting Qbc instead of ABC shows the result came from the
    // host's table.
    for (int b = 0; b < 256; ++b) table[b] = static_cast<uint8_t>(b == 'a' ? 'Q' : b);
    host_.handle()[qpr::host::HX_ENTRY_UPPER_TABLE] = table;
    EXPECT_EQ(text(fn::upper_case, {s("abc")}), "Qbc");
}

}  // namespace
