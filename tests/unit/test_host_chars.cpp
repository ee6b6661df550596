// The reference host's character services (group 4) and Unicode string service, called the way
// the module calls them: decode and encode in every encoding, the byte-range options, cursors,
// counts and runs, and the service's iteration, output and class answers in both unit forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hxhost/chars.h"
#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"
#include "module/exports.h"
#include "abi/host_chars.h"
#include "abi/host_unicode.h"
#include "strfn/calls/cursors.h"
#include "tests/unit/linked_module_fixture.h"
#include "tests/unit/byte_values.h"

namespace {

namespace hh = qpr::host;
using hx::Encoding;
using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

class HostCharsTest : public qprtest::LinkedModuleTest {
protected:
    // No session is opened at construction; each test opens the encoding it needs through open.
    HostCharsTest()
        : LinkedModuleTest(std::nullopt, qprtest::CHECK_USED_VIOLATIONS | qprtest::CHECK_UNICODE_STRINGS) {}
    // Without ICU only UTF-8 and Latin1 sessions can be opened; callers skip or move on when this
    // answers false, and the UTF-8 calls ignore the answer since they always succeed.
    bool open(Encoding e) {
        if (!hx::haveIcu() && e != Encoding::Utf8 && e != Encoding::Latin1) return false;
        host_.openSession(e);
        return true;
    }
    // Converts a UTF-8 literal into the bytes the session encoding gives it, so expectations can
    // be written as readable text.
    Bytes session(Encoding e, const std::string& utf8) { return bytesOf(hx::toSession(e, utf8, nullptr)); }
    std::vector<uint32_t> decode(const Bytes& b) {
        // One slot more than there are bytes, since no byte yields more than one code; the vector
        // is then cut to the count decode returns.
        std::vector<uint32_t> codes(b.size() + 1);
        const int64_t n = hh::decode(b.data(), static_cast<int64_t>(b.size()), codes.data(), static_cast<int64_t>(codes.size()));
        codes.resize(static_cast<size_t>(n));
        return codes;
    }
    Bytes encode(const std::vector<uint32_t>& codes, int64_t capacity) {
        // Eight bytes past the capacity are filled with 0xEE as sentinels; if any of them changes,
        // encode wrote beyond the capacity it was given.
        Bytes out(static_cast<size_t>(capacity) + 8, 0xEE);
        const int64_t n = hh::encode(codes.data(), static_cast<int64_t>(codes.size()), out.data(), capacity);
        for (size_t k = static_cast<size_t>(capacity); k < out.size(); ++k) EXPECT_EQ(out[k], 0xEE) << "written past the capacity";
        out.resize(static_cast<size_t>(n));
        return out;
    }
};

TEST_F(HostCharsTest, DecodeAndEncodeKeepEveryByteInEveryEncoding) {
    const char* text = "a日本 語\u3000x";
    // Each encoding must decode the same seven code points, the ideographic space among them, and
    // encode them back to the identical bytes.
    for (Encoding e : {Encoding::Utf8, Encoding::ShiftJis, Encoding::EucJp, Encoding::ShiftCode}) {
        if (!open(e)) continue;
        const Bytes b = session(e, text);
        const std::vector<uint32_t> codes = decode(b);
        EXPECT_EQ(codes, (std::vector<uint32_t>{'a', 0x65E5, 0x672C, ' ', 0x8A9E, 0x3000, 'x'})) << hx::encodingName(e);
        EXPECT_EQ(encode(codes, static_cast<int64_t>(b.size())), b) << hx::encodingName(e);
    }
}

TEST_F(HostCharsTest, UndecodableBytesBecomeHighCodesAndComeBack) {
    open(Encoding::Utf8);
    // 0xFF is never valid UTF-8 and E2 82 is a three-byte lead cut off after two bytes; each byte
    // becomes its own code at or above CHAR_UNDECODABLE_BASE, so four codes come out and encode
    // gives the original four bytes back.
    const Bytes b = {'a', 0xFF, 0xE2, 0x82};
    const std::vector<uint32_t> codes = decode(b);
    ASSERT_EQ(codes.size(), 4u);
    EXPECT_EQ(codes[1], hh::CHAR_UNDECODABLE_BASE + 0xFF);
    EXPECT_GE(codes[2], hh::CHAR_UNDECODABLE_BASE);
    EXPECT_EQ(encode(codes, 4), b);
}

TEST_F(HostCharsTest, EncodeStopsBeforeACharacterThatDoesNotFit) {
    if (!open(Encoding::ShiftCode)) GTEST_SKIP();
    // In the shift code the first two characters share one shift-out and shift-in: 日 alone needs 4
    // bytes, 日本 needs 6 and 日本a needs 7, so capacities 3, 5 and 7 give nothing, 日 and all three.
    const std::vector<uint32_t> codes = {0x65E5, 0x672C, 'a'};
    EXPECT_EQ(encode(codes, 3), Bytes{}) << "shift-out, two bytes and the closing shift-in need 4";
    EXPECT_EQ(encode(codes, 5), session(Encoding::ShiftCode, "日"));
    EXPECT_EQ(encode(codes, 7), session(Encoding::ShiftCode, "日本a"));
    open(Encoding::Utf8);
    // The euro sign takes three bytes in UTF-8, so a capacity of 2 fits nothing and a capacity of
    // 3 fits only the a before it.
    EXPECT_EQ(encode({0x20AC, 'a'}, 2), Bytes{});
    EXPECT_EQ(encode({'a', 0x20AC}, 3), Bytes{'a'});
}

TEST_F(HostCharsTest, DecodeRangeOptions) {
    open(Encoding::Utf8);
    // Byte layout: a and b at 0 and 1, € at 2 to 4, a blank at 5, U+3000 at 6 to 8 and a blank at
    // 9, ten bytes in all.
    const Bytes b = bytesOf("ab€ \u3000 ");
    std::vector<uint32_t> codes(16);
    const int64_t n = static_cast<int64_t>(b.size());
    EXPECT_EQ(hh::decodeRange(b.data(), 2, 3, codes.data(), 16, 0), 1);
    EXPECT_EQ(codes[0], 0x20ACu);
    // Reversed, the range reads backward from byte 5 over six bytes, that is bytes 0 to 5, and
    // gives the four codes in reverse order.
    const int64_t r = hh::decodeRange(b.data(), 5, 6, codes.data(), 16, hh::HX_DECODE_REVERSED);
    ASSERT_EQ(r, 4);
    EXPECT_EQ((std::vector<uint32_t>(codes.begin(), codes.begin() + 4)), (std::vector<uint32_t>{' ', 0x20AC, 'b', 'a'}));
    EXPECT_EQ(hh::decodeRange(b.data(), 0, n, codes.data(), 16, hh::HX_DECODE_NO_TRAILING), 3)
        << "UTF-8 leaves out its trailing white space, the ideographic space too";
    const Bytes tabs = bytesOf("a\t\u00A0\u2005x\u2028\r\n ");
    // The tab, U+00A0 and U+2005 stand before x and so stay; U+2028, CR, LF and the blank after x
    // are trailing and dropped, leaving five codes with x last.
    EXPECT_EQ(hh::decodeRange(tabs.data(), 0, static_cast<int64_t>(tabs.size()), codes.data(), 16,
                              hh::HX_DECODE_NO_TRAILING),
              5);
    EXPECT_EQ(codes[4], static_cast<uint32_t>('x'));
    const Bytes stray = {'a', 0x85};
    EXPECT_EQ(hh::decodeRange(stray.data(), 0, 2, codes.data(), 16, hh::HX_DECODE_NO_TRAILING), 2)
        << "a stray 0x85 is no white space";
    if (open(Encoding::ShiftJis)) {
        const Bytes s = session(Encoding::ShiftJis, "日 \u3000 ");
        // In Shift-JIS too the blank and the ideographic space after 日 count as trailing, so only
        // 日 is left.
        EXPECT_EQ(hh::decodeRange(s.data(), 0, static_cast<int64_t>(s.size()), codes.data(), 16, hh::HX_DECODE_NO_TRAILING), 1);
    }
}

TEST_F(HostCharsTest, CursorWalksFindsAndCompares) {
    if (!open(Encoding::ShiftJis)) GTEST_SKIP();
    Bytes text = session(Encoding::ShiftJis, "日本語x");
    Bytes needle = session(Encoding::ShiftJis, "語");
    hh::CharCursor c, n;
    // The last argument is the character the cursor starts at: from character 1, cursorNext
    // returns 本 and leaves the cursor at character 2.
    qpr::mb::openCursorOver(&c, text.data(), static_cast<uint32_t>(text.size()), static_cast<uint32_t>(text.size()), 1);
    EXPECT_EQ(hh::cursorNext(&c), 0x672C);
    EXPECT_EQ(hh::cursorIndex(&c), 2);
    qpr::mb::openCursorOver(&n, needle.data(), 2, 2, 0);
    // cursorFind answers an offset counted from the cursor's place, so after the step above 語 is
    // found at 0, and at 2 once the cursor is set back to the start.
    EXPECT_EQ(hh::cursorFind(&c, -1, &n), 0) << "found at the cursor's place";
    hh::cursorSet(&c, 0);
    EXPECT_EQ(hh::cursorFind(&c, -1, &n), 2);
    EXPECT_EQ(hh::cursorFind(&c, 2, &n), -1) << "a limit of two starting characters";
    // The text has four characters, so setting the cursor at 9 answers non-zero and the next step
    // finds nothing.
    EXPECT_EQ(hh::cursorSet(&c, 9), 1u);
    EXPECT_EQ(hh::cursorNext(&c), -1);

    Bytes other = session(Encoding::ShiftJis, "日本人");
    hh::CharCursor a, b;
    qpr::mb::openCursorOver(&a, text.data(), static_cast<uint32_t>(text.size()), static_cast<uint32_t>(text.size()), 0);
    qpr::mb::openCursorOver(&b, other.data(), static_cast<uint32_t>(other.size()), static_cast<uint32_t>(other.size()), 0);
    // The first two characters agree and the third differs; with a limit of two characters the
    // compare sees only the equal part and answers 0.
    EXPECT_EQ(hh::cursorCompare(&a, &b, -1), -3);
    EXPECT_EQ(hh::cursorCompare(&a, &b, 2), 0);
    Bytes padded = session(Encoding::ShiftJis, "日本語x  ");
    qpr::mb::openCursorOver(&b, padded.data(), static_cast<uint32_t>(padded.size()), static_cast<uint32_t>(padded.size()), 0);
    // With 0 as the limit, trailing blanks on one side alone leave the two texts equal.
    EXPECT_EQ(hh::cursorCompare(&a, &b, 0), 0);
}

TEST_F(HostCharsTest, CursorWritesKeepShiftRunsWhole) {
    if (!open(Encoding::ShiftCode)) GTEST_SKIP();
    Bytes src = session(Encoding::ShiftCode, "日本a語");
    Bytes area(16, 0xEE);
    hh::CharCursor from, to;
    qpr::mb::openCursorOver(&from, src.data(), static_cast<uint32_t>(src.size()), static_cast<uint32_t>(src.size()), 1);
    // The target cursor starts empty with a limit of six bytes inside the sixteen-byte area, whose
    // 0xEE fill shows any byte written beyond it.
    qpr::mb::openCursorOver(&to, area.data(), 0, 6, 0);
    // From character 1, 本 and a are copied: shift-out, two bytes, shift-in and a, five bytes in
    // all.
    EXPECT_EQ(hh::cursorCopy(&from, 2, &to), 5);
    EXPECT_EQ(Bytes(area.begin(), area.begin() + to.length), session(Encoding::ShiftCode, "本a"));
    // Appending a double-byte character reopens the run only when the limit allows it.
    Bytes piece = session(Encoding::ShiftCode, "語");
    hh::CharCursor p;
    qpr::mb::openCursorOver(&p, piece.data(), static_cast<uint32_t>(piece.size()), static_cast<uint32_t>(piece.size()), 0);
    // Appending 語 after the single-byte a needs a new shift-out and shift-in, four bytes, and 5 +
    // 4 exceeds the limit of 6, so the call fails and the length stays 5; with the limit at 9 it
    // fits exactly.
    EXPECT_GT(hh::cursorAppend(&to, &p), 0);
    EXPECT_EQ(to.length, 5u);
    to.limit = 9;
    EXPECT_EQ(hh::cursorAppend(&to, &p), 0);
    EXPECT_EQ(Bytes(area.begin(), area.begin() + to.length), session(Encoding::ShiftCode, "本a語"));
    EXPECT_EQ(area[9], 0xEE);

    hh::CharCursor whole;
    qpr::mb::openCursorOver(&whole, src.data(), static_cast<uint32_t>(src.size()), static_cast<uint32_t>(src.size()), 0);
    // Within 4 bytes only the shift-out and 日 fit, since 本 would make 5; within 2 the shift-out
    // has no whole character after it and the answer is 0.
    EXPECT_EQ(hh::wholeLength(&whole, 4), 3) << "shift-out and one character";
    EXPECT_EQ(hh::wholeLength(&whole, 2), 0);
}

TEST_F(HostCharsTest, ReplaceAndPut) {
    open(Encoding::Utf8);
    Bytes area(12, 0);
    const std::string start = "a€c";
    std::copy(start.begin(), start.end(), area.begin());
    Bytes with = bytesOf("xy");
    hh::CharCursor c, r;
    // The area holds a€c in five bytes with room for twelve; the cursor starts at character 1, the
    // euro sign.
    qpr::mb::openCursorOver(&c, area.data(), static_cast<uint32_t>(start.size()), 12, 1);
    qpr::mb::openCursorOver(&r, with.data(), 2, 2, 0);
    // Replacing one character, €, with xy gives "axyc" in four bytes, and a zero answer means
    // success.
    EXPECT_EQ(hh::cursorReplace(&c, 1, &r), 0);
    EXPECT_EQ(std::string(area.begin(), area.begin() + c.length), "axyc");
    c.limit = 4;
    hh::cursorSet(&c, 0);
    // Inserting xy at the start would need six bytes against a limit of 4, so the call answers
    // non-zero and leaves the length at 4.
    EXPECT_GT(hh::cursorReplace(&c, 0, &r), 0) << "no room: unchanged";
    EXPECT_EQ(c.length, 4u);

    qpr::mb::OneCharCursor one;
    one.open();
    EXPECT_EQ(hh::cursorPut(0x20AC, &one.cursor), 3);
    EXPECT_EQ(Bytes(one.buffer, one.buffer + 3), bytesOf("€"));
}

TEST_F(HostCharsTest, CountsRunsBlanksAndInformation) {
    open(Encoding::Utf8);
    const Bytes u = bytesOf("a€\xE2\x82");
    // The cut-off E2 82 at the end counts as one character, so the count is a, € and the broken
    // pair: 3.
    EXPECT_EQ(hh::charCount(u.data(), static_cast<int64_t>(u.size())), 3);
    hh::CharInfo info;
    EXPECT_EQ(hh::charInfo(hh::HX_CHAR_INFO_SESSION, &info), 0u);
    // A UTF-8 session reports encoding id 20 and the ASCII blank.
    EXPECT_EQ(info.encodingId, 20u);
    EXPECT_EQ(hh::blankCode(), 0x20u);
    if (open(Encoding::ShiftCode)) {
        const Bytes s = session(Encoding::ShiftCode, "ab日本c");
        const int64_t n = static_cast<int64_t>(s.size());
        // A double-byte run takes its shift-out with it, the following single-byte run the
        // shift-in: half a run's bytes is still its number of characters.
        EXPECT_EQ(hh::runLength(&info, s.data(), n, hh::HX_RUN_SINGLE), 2);
        EXPECT_EQ(hh::runLength(&info, s.data() + 2, n - 2, hh::HX_RUN_DOUBLE), 5);
        EXPECT_EQ(hh::runLength(&info, s.data() + 7, n - 7, hh::HX_RUN_SINGLE), -2);
        EXPECT_EQ(hh::charCount(s.data(), n), 5);
        EXPECT_EQ(hh::blankCode(), 0x3000u);
        EXPECT_EQ(hh::charInfo(hh::HX_CHAR_INFO_SESSION, &info), 0u);
        EXPECT_EQ(info.shiftEncoding, 1);
        // Asking with code 3 answers 1, where the session request answered 0.
        EXPECT_EQ(hh::charInfo(3, &info), 1u);
    }
}

// Whole-character lengths and runs delimit characters as the module steps them, whatever their
// bytes decode to, and never look past the bound they are given.
TEST_F(HostCharsTest, WholeLengthFollowsTheSteppingRule) {
    struct Case {
        Encoding encoding;
        const char* bytes;
        int64_t maxBytes;
        int64_t expected;
    };
    // Worked cases: C3 claims two bytes whatever follows, so a bound of 2 keeps only a and a bound
    // of 3 takes the pair; FF claims six bytes, so even a bound of 6 keeps only a; a shift-out
    // with no character after it within the bound counts for nothing, while an empty shift run 0E
    // 0F is whole.
    const Case cases[] = {
        {Encoding::Utf8, "61 C3A9 62", 2, 1},
        {Encoding::Utf8, "61 C3A9 62", 3, 3},
        {Encoding::Utf8, "61 C341", 2, 1},           // C3 claims two bytes, whatever follows
        {Encoding::Utf8, "61 C341", 3, 3},
        {Encoding::Utf8, "61 F09F9880", 4, 1},
        {Encoding::Utf8, "80 80 61", 2, 2},          // stray continuation bytes are characters
        {Encoding::Utf8, "61 FF", 2, 1},             // FF claims six bytes
        {Encoding::Utf8, "61 FF", 6, 1},
        {Encoding::ShiftJis, "41 8120 42", 2, 1},    // 81 is a lead byte even before 20
        {Encoding::ShiftJis, "41 8120 42", 3, 3},
        {Encoding::EucJp, "41 8EB1 42", 2, 1},
        {Encoding::ShiftCode, "41 0E A4A2 A4A4 0F 42", 4, 4},
        {Encoding::ShiftCode, "41 0E A4A2 A4A4 0F 42", 5, 4},
        {Encoding::ShiftCode, "41 0E A4A2 0F 42", 5, 5},  // the shift-in goes with its run
        {Encoding::ShiftCode, "41 0E A4A2 0F 42", 2, 1},  // a shift-out alone is no character
        {Encoding::ShiftCode, "0E0F 41", 2, 2},
    };
    for (const Case& c : cases) {
        if (!open(c.encoding)) continue;
        // Parses the blank-separated hex text of the case into bytes.
        Bytes text = qprtest::hex(c.bytes);
        hh::CharCursor cursor;
        qpr::mb::openCursorOver(&cursor, text.data(), static_cast<uint32_t>(text.size()),
                                static_cast<uint32_t>(text.size()), 0);
        EXPECT_EQ(hh::wholeLength(&cursor, c.maxBytes), c.expected) << hx::encodingName(c.encoding) << " " << c.bytes
                                                                     << " within " << c.maxBytes;
        // The bytes past the bound are never read: a cursor that ends there answers the same.
        Bytes cut(text.begin(), text.begin() + std::min<int64_t>(c.maxBytes, static_cast<int64_t>(text.size())));
        // A cursor over just the bytes within the bound must give the same length, which shows the
        // bytes beyond the bound are never read.
        qpr::mb::openCursorOver(&cursor, cut.data(), static_cast<uint32_t>(cut.size()), static_cast<uint32_t>(cut.size()), 0);
        EXPECT_EQ(hh::wholeLength(&cursor, c.maxBytes), c.expected) << hx::encodingName(c.encoding) << " " << c.bytes;
    }
}

TEST_F(HostCharsTest, RunsFollowTheSteppingRuleInEveryEncoding) {
    // Zero-initialised and passed to every runLength call below.
    hh::CharInfo info{};
    struct Case {
        Encoding encoding;
        const char* bytes;
        int32_t kind;
        int64_t expected;
    };
    // A positive answer is the byte length of a run that another kind of character stopped; a
    // negative one means the run reached the end of the given bytes, a cut-off last character
    // included, its magnitude the bytes taken, as C3A9 F09F98 gives -5.
    const Case cases[] = {
        {Encoding::Utf8, "61 62 C3A9 E282AC 63", hh::HX_RUN_SINGLE, 2},
        {Encoding::Utf8, "C3A9 E282AC 63", hh::HX_RUN_DOUBLE, 5},  // characters of more than one byte
        {Encoding::Utf8, "C3A9 F09F98", hh::HX_RUN_DOUBLE, -5},     // a cut-off character ends the run
        {Encoding::Utf8, "61 80 62", hh::HX_RUN_SINGLE, -3},
        {Encoding::Utf8, "E38080 FC8080808080 63", hh::HX_RUN_DOUBLE, 9},  // 5- and 6-byte leads by their first byte
        {Encoding::Utf8, "C3A9 F880", hh::HX_RUN_DOUBLE, -4},
        {Encoding::ShiftJis, "41 8120 42", hh::HX_RUN_SINGLE, 1},
        {Encoding::ShiftJis, "8120 889F 42", hh::HX_RUN_DOUBLE, 4},  // 81 20 is a pair by the lead byte
        {Encoding::ShiftJis, "889F 88", hh::HX_RUN_DOUBLE, -3},
        {Encoding::EucJp, "8EB1 A4A2 41", hh::HX_RUN_DOUBLE, 4},
        {Encoding::Latin1, "41 E9 42", hh::HX_RUN_SINGLE, -3},
        {Encoding::Latin1, "41 E9 42", hh::HX_RUN_DOUBLE, 0},
    };
    for (const Case& c : cases) {
        if (!open(c.encoding)) continue;
        const Bytes text = qprtest::hex(c.bytes);
        EXPECT_EQ(hh::runLength(&info, text.data(), static_cast<int64_t>(text.size()), c.kind), c.expected)
            << hx::encodingName(c.encoding) << " " << c.bytes;
    }
}

// The parameter is the service's unit form, 8 or 16; table sets it on the host before fetching the
// service table.
class UnicodeServiceTest : public HostCharsTest, public ::testing::WithParamInterface<int> {
protected:
    const void* table() {
        host_.setUnicodeUnits(GetParam());
        return hx::unicodeServiceTable(host_);
    }
};

TEST_P(UnicodeServiceTest, IteratesForwardAndBackwardAndWritesSessionBytes) {
    for (Encoding e : {Encoding::Utf8, Encoding::ShiftCode}) {
        if (!open(e)) continue;
        const void* t = table();
        const Bytes b = session(e, "a日\u3000b");
        hh::UniString s;
        // A zero answer means the string was made; it is released at the end of each pass.
        ASSERT_EQ(hh::uniMakeString(t, b.data(), static_cast<int64_t>(b.size()), &s), 0u);
        std::vector<uint32_t> codes;
        hh::UniIter it;
        // Iteration starts at the front for uniIterNext; passing true starts at the end for
        // uniIterPrev.
        hh::uniIterBegin(t, &s, &it, false);
        while (hh::uniIterNext(t, &it)) codes.push_back(it.code);
        EXPECT_EQ(codes, (std::vector<uint32_t>{'a', 0x65E5, 0x3000, 'b'}));
        std::vector<uint32_t> back;
        hh::uniIterBegin(t, &s, &it, true);
        while (hh::uniIterPrev(t, &it)) back.push_back(it.code);
        EXPECT_EQ(back, (std::vector<uint32_t>{'b', 0x3000, 0x65E5, 'a'}));
        EXPECT_EQ(hh::uniStringCount(t, &s), 4);

        // The output area is exactly the size of the original bytes, so writing the four codes
        // fills it and a fifth code answers -1; uniOutFinish gives the byte count written, which
        // must match the original.
        Bytes out(b.size(), 0);
        hh::UniOut o;
        hh::uniOutBegin(t, &o, out.data(), static_cast<int64_t>(out.size()));
        for (uint32_t c : codes) EXPECT_GT(hh::uniOutPut(t, &o, c), 0);
        EXPECT_EQ(hh::uniOutPut(t, &o, 'z'), -1) << "full";
        out.resize(static_cast<size_t>(hh::uniOutFinish(t, &o)));
        EXPECT_EQ(out, b);
        hh::uniReleaseString(t, &s);
    }
}

TEST_P(UnicodeServiceTest, ClassesCaseAndSearch) {
    open(Encoding::Utf8);
    const void* t = table();
    EXPECT_TRUE(hh::uniClassTest(t, 'x', hh::UNI_CLASS_ALPHABETIC));
    EXPECT_TRUE(hh::uniClassTest(t, '7', hh::UNI_CLASS_DIGIT));
    EXPECT_TRUE(hh::uniClassTest(t, ' ', hh::UNI_CLASS_SPACE));
    EXPECT_TRUE(hh::uniClassTest(t, 'f', hh::UNI_CLASS_XDIGIT));
    EXPECT_TRUE(hh::uniClassTest(t, ',', hh::UNI_CLASS_PUNCTUATION));
    EXPECT_TRUE(hh::uniClassTest(t, 1, hh::UNI_CLASS_CONTROL));
    // A blank is printable but not graphic, and an undecodable byte's code belongs to no class.
    EXPECT_FALSE(hh::uniClassTest(t, ' ', hh::UNI_CLASS_GRAPHIC));
    EXPECT_TRUE(hh::uniClassTest(t, ' ', hh::UNI_CLASS_PRINTABLE));
    EXPECT_FALSE(hh::uniClassTest(t, hh::CHAR_UNDECODABLE_BASE + 0x41, hh::UNI_CLASS_ALPHABETIC));
    EXPECT_EQ(hh::uniCaseTest(t, 'A', hh::UNI_CASE_CLASSIFY), hh::UNI_CASE_UPPER);
    EXPECT_EQ(hh::uniCaseTest(t, 'a', hh::UNI_CASE_LOWER), 1);
    EXPECT_EQ(hh::uniToUpper(t, 'q'), static_cast<uint32_t>('Q'));
    // Classes and case mappings outside ASCII are checked only when ICU is present.
    if (hx::haveIcu()) {
        EXPECT_TRUE(hh::uniClassTest(t, 0x65E5, hh::UNI_CLASS_ALPHABETIC));
        EXPECT_TRUE(hh::uniClassTest(t, 0x3000, hh::UNI_CLASS_SPACE));
        EXPECT_EQ(hh::uniToLower(t, 0xC4), 0xE4u);
    }
    // The codes are x, the undecodable FF at index 1, y, and 日 at index 3; uniSearch answers that
    // index, or -1 when the code is absent.
    const Bytes b = bytesOf("x\xFFy日");
    hh::UniString s;
    ASSERT_EQ(hh::uniMakeString(t, b.data(), static_cast<int64_t>(b.size()), &s), 0u);
    EXPECT_EQ(hh::uniSearch(t, &s, hh::CHAR_UNDECODABLE_BASE + 0xFF), 1) << "undecodable bytes survive the form";
    EXPECT_EQ(hh::uniSearch(t, &s, 0x65E5), 3);
    EXPECT_EQ(hh::uniSearch(t, &s, 'q'), -1);
    hh::uniReleaseString(t, &s);
    const Bytes trailing = bytesOf("ab  ");
    // Trimming "ab  " leaves two bytes.
    EXPECT_EQ(hh::uniTrimBytes(t, trailing.data(), 4), 2);
    int64_t n = 0;
    // uniCount answers 0 for success and stores the count of four codes, the undecodable byte
    // counting as one.
    EXPECT_EQ(hh::uniCount(t, b.data(), static_cast<int64_t>(b.size()), &n), 0u);
    EXPECT_EQ(n, 4);
}

// Every service test runs twice, once in each unit form.
INSTANTIATE_TEST_SUITE_P(Units, UnicodeServiceTest, ::testing::Values(8, 16));

}  // namespace
