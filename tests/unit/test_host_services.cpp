// The reference host's character services against the plain readings they stand for: a backward
// walk of the Unicode string service against a forward one (every encoding, both unit forms,
// shift-code runs, cut and undecodable bytes, views that start inside a run), counted compares,
// the searches against a naive search, a kept search list whose bytes change, and case mapping
// by runs against one character at a time.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "hxhost/casing.h"
#include "hxhost/chars.h"
#include "hxhost/encoding.h"
#include "hxhost/hxhost.h"
#include "abi/host_chars.h"
#include "abi/host_unicode.h"
#include "strfn/calls/cursors.h"
#include "tests/unit/byte_values.h"
#include "tests/unit/linked_module_fixture.h"

namespace {

namespace hh = qpr::host;
using hx::Encoding;
using Bytes = std::vector<uint8_t>;

class HostServicesTest : public qprtest::LinkedModuleTest {
protected:
    HostServicesTest()
        : LinkedModuleTest(std::nullopt, qprtest::CHECK_USED_VIOLATIONS | qprtest::CHECK_UNICODE_STRINGS) {}
    bool open(Encoding e) {
        if (!hx::haveIcu() && e != Encoding::Utf8 && e != Encoding::Latin1) return false;
        host_.openSession(e);
        return true;
    }
    const void* table(int units) {
        host_.setUnicodeUnits(units);
        return hx::unicodeServiceTable(host_);
    }
    Bytes session(Encoding e, const std::string& utf8) {
        const std::string s = hx::toSession(e, utf8, nullptr);
        return Bytes(s.begin(), s.end());
    }
};

// What an iterator delivers for one character.
struct Seen {
    int64_t start;
    uint32_t units;
    uint32_t code;
    int64_t index;
    bool operator==(const Seen& o) const {
        return start == o.start && units == o.units && code == o.code && index == o.index;
    }
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{" << s.start << "+" << s.units << " " << std::hex << s.code << std::dec << " #" << s.index << "}";
}

std::vector<Seen> forwards(const void* t, const hh::UniString& s) {
    std::vector<Seen> out;
    hh::UniIter it;
    hh::uniIterBegin(t, &s, &it, false);
    while (hh::uniIterNext(t, &it)) out.push_back({it.charStart, it.charUnits, it.code, it.index - 1});
    return out;
}

// The backward walk from the end, in reading order. After every step back a step forward from
// the iterator's new place must deliver the same character again: the place and the shift state
// the step left are those a forward walk has there.
std::vector<Seen> backwards(const void* t, const hh::UniString& s) {
    std::vector<Seen> out;
    hh::UniIter it;
    hh::uniIterBegin(t, &s, &it, true);
    while (hh::uniIterPrev(t, &it)) {
        out.insert(out.begin(), Seen{it.charStart, it.charUnits, it.code, it.index});
        hh::UniIter again = it;
        EXPECT_TRUE(hh::uniIterNext(t, &again));
        EXPECT_EQ((Seen{again.charStart, again.charUnits, again.code, again.index - 1}), out.front())
            << "forward again from the place a step back left";
    }
    EXPECT_EQ(it.index, 0);
    return out;
}

struct WalkCase {
    Encoding encoding;
    const char* bytes;
};

const WalkCase WALKS[] = {
    {Encoding::Utf8, "61 C3A9 E282AC F09F9880 62"},
    {Encoding::Utf8, "E282 41"},              // a cut-off sequence: two undecodable bytes
    {Encoding::Utf8, "80 80 C3 C3A9"},         // stray continuations, a lead without its byte
    {Encoding::Utf8, "F09F98 ED A080 FF 61"},  // cut at the end of four, a surrogate, FF
    {Encoding::Utf8, "E282AC80 C3"},
    {Encoding::Latin1, "41 E9 FF 00"},
    {Encoding::ShiftJis, "82A0 41 82A2"},
    {Encoding::ShiftJis, "889F 889F 889F 889F"},  // every byte could begin a pair
    {Encoding::ShiftJis, "93FA 41 93FA 967B"},    // a trail byte in the lead range before ASCII
    {Encoding::ShiftJis, "81 20 B1 DF 41 88"},    // a lead with no pair, half-width kana, a cut lead
    {Encoding::ShiftJis, "E040 E040 E0 8140"},
    {Encoding::EucJp, "A4A2 A4A4 41 A4A6"},
    {Encoding::EucJp, "8EB1 A4A2 8E 41 A4"},     // a single shift with and without its kana
    {Encoding::EucJp, "A4 A4A2 FEFE A9A1 A4A2"},  // odd runs, pairs the table may not hold
    {Encoding::EucJp, "C6FC CBDC B8EC C6FC CBDC B8EC"},
    {Encoding::ShiftCode, "41 0E A4A2 A4A4 0F 42"},
    {Encoding::ShiftCode, "0E 0F 41 0E 0F"},                // empty runs
    {Encoding::ShiftCode, "0E A4A2 0F 0E A4A4 0F"},         // runs back to back
    {Encoding::ShiftCode, "0E A4 A4A2 0F 0E 4040 0F"},      // an odd run; the double-byte blank
    {Encoding::ShiftCode, "0E A4A2 A4A4"},                  // a run that is never closed
    {Encoding::ShiftCode, "0E 0E A4A2 0F 0F 41"},           // repeated shift bytes
    {Encoding::ShiftCode, "0E 41 42 A4A2 0F 43"},           // bytes that form no pair inside a run
    {Encoding::ShiftCode, "41 0E"},
    {Encoding::ShiftCode, "0E A4A2 A4"},                    // a cut pair at the end of a run
};

TEST_F(HostServicesTest, BackwardWalksAgreeWithForwardWalks) {
    for (int units : {8, 16}) {
        for (const WalkCase& c : WALKS) {
            if (!open(c.encoding)) continue;
            const void* t = table(units);
            const Bytes b = qprtest::hex(c.bytes);
            hh::UniString s;
            ASSERT_EQ(hh::uniMakeString(t, b.data(), static_cast<int64_t>(b.size()), &s), 0u);
            const std::vector<Seen> ahead = forwards(t, s);
            EXPECT_EQ(backwards(t, s), ahead) << hx::encodingName(c.encoding) << " " << c.bytes << " units " << units;
            EXPECT_EQ(hh::uniStringCount(t, &s), static_cast<int64_t>(ahead.size()));
            hh::uniReleaseString(t, &s);
        }
    }
}

// Long mixed text, where the backward step works from the bytes before the place and from what it
// read earlier: the same characters as the forward walk, in every encoding.
TEST_F(HostServicesTest, BackwardWalksOfLongTextAgree) {
    std::mt19937 rng(11);
    const char* pieces[] = {"word ", "日本", "語", "\u3000", "ｱ", "x", "あいう", "ab "};
    std::string utf8;
    for (int i = 0; i < 3000; ++i) utf8 += pieces[rng() % 8];
    for (Encoding e : {Encoding::Utf8, Encoding::ShiftJis, Encoding::EucJp, Encoding::ShiftCode}) {
        if (!open(e)) continue;
        const void* t = table(8);
        Bytes b = session(e, utf8);
        // Some bytes that form no character, so that pairs do not all line up.
        for (size_t k = 17; k < b.size(); k += 401) b[k] = e == Encoding::ShiftCode ? 0x41 : 0xA4;
        hh::UniString s;
        ASSERT_EQ(hh::uniMakeString(t, b.data(), static_cast<int64_t>(b.size()), &s), 0u);
        EXPECT_EQ(backwards(t, s), forwards(t, s)) << hx::encodingName(e);
        hh::uniReleaseString(t, &s);
    }
}

// A view the module makes at a place inside a shift-out run reads as double-byte from its start;
// backwards it stops at the view's start, and a copy from a place just after a shift-out takes
// whole pairs.
TEST_F(HostServicesTest, ShiftCodeViewsAndCopiesKeepTheRunState) {
    if (!open(Encoding::ShiftCode)) GTEST_SKIP();
    const void* t = table(8);
    const Bytes b = qprtest::hex("41 0E A4A2 A4A4 A4A6 0F 42");
    hh::UniString s;
    ASSERT_EQ(hh::uniMakeString(t, b.data(), static_cast<int64_t>(b.size()), &s), 0u);
    hh::UniIter it;
    hh::uniIterBegin(t, &s, &it, false);
    ASSERT_TRUE(hh::uniIterNext(t, &it));
    ASSERT_TRUE(hh::uniIterNext(t, &it));
    EXPECT_EQ(it.code, 0x3042u);
    EXPECT_NE(it.state, 0u);
    hh::UniString view;
    std::memset(&view, 0, sizeof view);
    view.unitBytes = 1;
    view.data = b.data() + it.place;
    view.units = static_cast<int64_t>(b.size()) - it.place;
    view.flags = hh::UNI_VIEW_SHIFTED;
    const std::vector<Seen> ahead = forwards(t, view);
    ASSERT_EQ(ahead.size(), 3u);
    EXPECT_EQ(ahead[0].code, 0x3044u);
    EXPECT_EQ(backwards(t, view), ahead);

    uint8_t out[8] = {};
    EXPECT_EQ(hh::uniCopy(t, &s, 2, 3, out, 8), 2) << "one whole pair of the three units after the shift-out";
    EXPECT_EQ(Bytes(out, out + 2), qprtest::hex("A4A2"));
    hh::uniReleaseString(t, &s);
}

struct CompareCase {
    Encoding encoding;
    const char* a;
    const char* b;
    int64_t count;
    uint32_t options;
    int64_t expected;
};

TEST_F(HostServicesTest, ServiceCompareStopsAtItsCount) {
    const uint32_t PAD = hh::UNI_COMPARE_PAD, FOLD = hh::UNI_COMPARE_IGNORE_CASE;
    const CompareCase cases[] = {
        {Encoding::Utf8, "日本語", "日本人", -1, 0, 3},
        {Encoding::Utf8, "日本語", "日本人", 2, 0, 0},
        {Encoding::Utf8, "日本語", "日本人", 0, 0, 0},
        {Encoding::Utf8, "ab", "abc", -1, 0, -3},
        {Encoding::Utf8, "ab", "abc", 2, 0, 0},
        {Encoding::Utf8, "ab", "ab  ", -1, PAD, 0},
        {Encoding::Utf8, "ab", "ab !", -1, PAD, -4},  // the blank sorts before "!"
        {Encoding::Utf8, "éA", "Éa", -1, FOLD, 0},
        {Encoding::Utf8, "éA", "Éa", -1, 0, 1},
        {Encoding::ShiftJis, "ａｂ日", "ＡＢ日x", 3, FOLD, 0},
        {Encoding::ShiftJis, "ａｂ日", "ＡＢ日x", 4, FOLD, -4},
        {Encoding::ShiftCode, "a日本", "a日本x", 3, 0, 0},
        {Encoding::ShiftCode, "a日本", "a日x", -1, 0, 3},
    };
    for (int units : {8, 16}) {
        for (const CompareCase& c : cases) {
            if (!open(c.encoding)) continue;
            const void* t = table(units);
            const Bytes a = session(c.encoding, c.a), b = session(c.encoding, c.b);
            hh::UniString sa, sb;
            hh::uniMakeString(t, a.data(), static_cast<int64_t>(a.size()), &sa);
            hh::uniMakeString(t, b.data(), static_cast<int64_t>(b.size()), &sb);
            EXPECT_EQ(hh::uniCompare(t, &sa, &sb, c.count, c.options), c.expected)
                << hx::encodingName(c.encoding) << " " << c.a << " / " << c.b << " count " << c.count << " units " << units;
            hh::uniReleaseString(t, &sa);
            hh::uniReleaseString(t, &sb);
        }
    }
}

// The codes of a string as the decoder reads it from the start, in the given shift state.
std::vector<uint32_t> decodedCodes(Encoding e, const Bytes& b, bool shifted) {
    std::vector<uint32_t> codes;
    hx::CharDecoder decoder(e);
    decoder.setShifted(shifted);
    for (size_t i = 0; i < b.size();) {
        const hx::CharStep c = decoder.next(b.data(), b.size(), i);
        if (!c.shift) codes.push_back(c.code);
        i += c.length;
    }
    return codes;
}

// The comparison read plainly: character by character, a missing one a blank when padded.
int64_t plainCompare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int64_t count, uint32_t options) {
    const bool pad = (options & hh::UNI_COMPARE_PAD) != 0, fold = (options & hh::UNI_COMPARE_IGNORE_CASE) != 0;
    for (int64_t i = 0; count < 0 || i < count; ++i) {
        const bool haveA = i < static_cast<int64_t>(a.size()), haveB = i < static_cast<int64_t>(b.size());
        if (!haveA && !haveB) break;
        if (!pad && (!haveA || !haveB)) return !haveA ? -(i + 1) : i + 1;
        uint32_t x = haveA ? a[static_cast<size_t>(i)] : 0x20, y = haveB ? b[static_cast<size_t>(i)] : 0x20;
        if (fold) x = hx::upperCode(x), y = hx::upperCode(y);
        if (x != y) return x < y ? -(i + 1) : i + 1;
    }
    return 0;
}

// The service compares only from a little before the first unit where the strings differ: every
// prefix length puts that place at each byte of the tails below, where a character that straddles
// it, a difference inside a sequence, a shift byte or a fold decides. The answers are those of the
// plain reading, in both unit forms, for every count and option.
TEST_F(HostServicesTest, CompareAfterACommonPrefixEqualsThePlainReading) {
    struct Tails {
        Encoding encoding;
        const char* prefixPiece;  // repeated to make the common prefix
        const char* a;
        const char* b;
    };
    const Tails cases[] = {
        {Encoding::Latin1, "61 E9", "41 E9 62", "61 C9 63"},
        {Encoding::Utf8, "61 C3A9", "E282AC 61", "E282AD 61"},        // differs in a last byte
        {Encoding::Utf8, "61 C3A9", "F09F9880", "F09F98 41"},          // a cut sequence on one side
        {Encoding::Utf8, "E6 97A5", "C3A9 41", "C3 A941"},              // a lone lead in the prefix
        {Encoding::Utf8, "62", "C3A9", "C389"},                         // é / É fold alike
        {Encoding::Utf8, "62", "ED9FBF", "EDA080"},                     // a surrogate's bytes
        {Encoding::ShiftJis, "82A0 41", "82A0 82A2", "82A0 82A4"},
        {Encoding::ShiftJis, "41 889F", "88 9F41", "88 41"},            // a lead whose pair changes
        {Encoding::ShiftJis, "8281", "8281", "8260"},                   // full-width a / A
        {Encoding::EucJp, "A4A2 41", "8EB1 A4A2", "8E41 A4A2"},
        {Encoding::ShiftCode, "41 0E A4A2 0F", "0E A4A2 0F 41", "0E A4A4 0F 41"},
        {Encoding::ShiftCode, "0E A4A2 0F", "41 0E A4A2", "41 0F A4A2"},  // a shift byte differs
    };
    const uint32_t PAD = hh::UNI_COMPARE_PAD, FOLD = hh::UNI_COMPARE_IGNORE_CASE;
    for (int units : {8, 16}) {
        for (const Tails& c : cases) {
            if (!open(c.encoding)) continue;
            const void* t = table(units);
            const Bytes piece = qprtest::hex(c.prefixPiece), tailA = qprtest::hex(c.a), tailB = qprtest::hex(c.b);
            for (size_t repeats = 0; repeats < 6; ++repeats) {
                Bytes a, b;
                for (size_t r = 0; r < repeats; ++r) a.insert(a.end(), piece.begin(), piece.end());
                b = a;
                a.insert(a.end(), tailA.begin(), tailA.end());
                b.insert(b.end(), tailB.begin(), tailB.end());
                const std::vector<uint32_t> codesA = decodedCodes(c.encoding, a, false), codesB = decodedCodes(c.encoding, b, false);
                hh::UniString sa, sb;
                hh::uniMakeString(t, a.data(), static_cast<int64_t>(a.size()), &sa);
                hh::uniMakeString(t, b.data(), static_cast<int64_t>(b.size()), &sb);
                for (int64_t count = -1; count <= static_cast<int64_t>(codesA.size()) + 1; ++count) {
                    for (uint32_t options : {0u, PAD, FOLD, PAD | FOLD}) {
                        EXPECT_EQ(hh::uniCompare(t, &sa, &sb, count, options), plainCompare(codesA, codesB, count, options))
                            << hx::encodingName(c.encoding) << " " << c.a << " / " << c.b << " prefix x" << repeats
                            << " count " << count << " options " << options << " units " << units;
                    }
                }
                hh::uniReleaseString(t, &sa);
                hh::uniReleaseString(t, &sb);
            }
        }
    }
}

// Equal bytes read differently when one view starts inside a shift-out run and the other does not.
TEST_F(HostServicesTest, CompareOfEqualBytesInDifferentShiftStates) {
    if (!open(Encoding::ShiftCode)) GTEST_SKIP();
    const void* t = table(8);
    const Bytes bytes = qprtest::hex("A4A2 A4A4 A4A6 A4A8 A4AA A4A2 A4A4");
    hh::UniString shifted, plain;
    hh::uniMakeString(t, bytes.data(), static_cast<int64_t>(bytes.size()), &shifted);
    hh::uniMakeString(t, bytes.data(), static_cast<int64_t>(bytes.size()), &plain);
    shifted.flags |= hh::UNI_VIEW_SHIFTED;
    const int64_t expected = plainCompare(decodedCodes(Encoding::ShiftCode, bytes, true),
                                          decodedCodes(Encoding::ShiftCode, bytes, false), -1, hh::UNI_COMPARE_PAD);
    EXPECT_NE(expected, 0);
    EXPECT_EQ(hh::uniCompare(t, &shifted, &plain, -1, hh::UNI_COMPARE_PAD), expected);
    hh::uniReleaseString(t, &shifted);
    hh::uniReleaseString(t, &plain);
}

TEST_F(HostServicesTest, CursorCompareStopsAtItsCount) {
    struct Case {
        Encoding encoding;
        const char* a;
        const char* b;
        int64_t count;
        int64_t expected;
    };
    const Case cases[] = {
        {Encoding::Utf8, "日本語", "日本人", -1, 3},  {Encoding::Utf8, "日本語", "日本人", 2, 0},
        {Encoding::Utf8, "ab", "ab  ", 0, 0},        {Encoding::Utf8, "ab", "ab!", 0, -3},
        {Encoding::EucJp, "あいう", "あいえ", 3, -3}, {Encoding::EucJp, "あいう", "あいえ", 2, 0},
        {Encoding::ShiftCode, "a日本", "a日本", 9, 0},
    };
    for (const Case& c : cases) {
        if (!open(c.encoding)) continue;
        Bytes a = session(c.encoding, c.a), b = session(c.encoding, c.b);
        hh::CharCursor ca, cb;
        qpr::mb::openCursorOver(&ca, a.data(), static_cast<uint32_t>(a.size()), static_cast<uint32_t>(a.size()), 0);
        qpr::mb::openCursorOver(&cb, b.data(), static_cast<uint32_t>(b.size()), static_cast<uint32_t>(b.size()), 0);
        EXPECT_EQ(hh::cursorCompare(&ca, &cb, c.count), c.expected) << hx::encodingName(c.encoding) << " " << c.a << " / " << c.b;
    }
}

// ---- searches ---------------------------------------------------------------------------------

// The first index of `want` in `hay` (both code lists), a start before `limit` when that is
// positive: the plain reading of the find services.
int64_t naiveFind(const std::vector<uint32_t>& hay, const std::vector<uint32_t>& want, int64_t limit) {
    if (want.empty()) return 0;
    for (size_t i = 0; i + want.size() <= hay.size(); ++i) {
        if (limit > 0 && static_cast<int64_t>(i) >= limit) break;
        if (std::equal(want.begin(), want.end(), hay.begin() + static_cast<std::ptrdiff_t>(i))) return static_cast<int64_t>(i);
    }
    return -1;
}

// Texts over a small alphabet of one- and two-byte characters, so that partial matches overlap.
std::string smallAlphabetText(std::mt19937& rng, size_t characters) {
    const char* letters[] = {"a", "b", "日", "本"};
    std::string s;
    for (size_t i = 0; i < characters; ++i) s += letters[rng() % 4];
    return s;
}

std::vector<uint32_t> codesOf(const std::string& utf8) {
    std::vector<uint32_t> codes;
    const uint8_t* d = reinterpret_cast<const uint8_t*>(utf8.data());
    for (size_t i = 0; i < utf8.size();) {
        uint32_t code;
        size_t used;
        hx::decodeUtf8(d, utf8.size(), i, &code, &used);
        codes.push_back(code);
        i += used;
    }
    return codes;
}

TEST_F(HostServicesTest, FindsAgreeWithANaiveSearch) {
    std::mt19937 rng(5);
    for (Encoding e : {Encoding::Utf8, Encoding::ShiftJis, Encoding::ShiftCode}) {
        if (!open(e)) continue;
        const void* t = table(8);
        for (int round = 0; round < 300; ++round) {
            const std::string hayText = smallAlphabetText(rng, 1 + rng() % 40);
            const std::string wantText = smallAlphabetText(rng, 1 + rng() % 5);
            const int64_t limit = static_cast<int64_t>(rng() % 8) - 1;
            const std::vector<uint32_t> hay = codesOf(hayText), want = codesOf(wantText);
            Bytes h = session(e, hayText), w = session(e, wantText);
            hh::CharCursor ch, cw;
            qpr::mb::openCursorOver(&ch, h.data(), static_cast<uint32_t>(h.size()), static_cast<uint32_t>(h.size()), 0);
            qpr::mb::openCursorOver(&cw, w.data(), static_cast<uint32_t>(w.size()), static_cast<uint32_t>(w.size()), 0);
            EXPECT_EQ(hh::cursorFind(&ch, limit, &cw), naiveFind(hay, want, limit)) << hayText << " / " << wantText << " limit " << limit;
            hh::UniString sh, sw;
            hh::uniMakeString(t, h.data(), static_cast<int64_t>(h.size()), &sh);
            hh::uniMakeString(t, w.data(), static_cast<int64_t>(w.size()), &sw);
            EXPECT_EQ(hh::uniFind(t, &sh, &sw), naiveFind(hay, want, -1)) << hayText << " / " << wantText;
            hh::uniReleaseString(t, &sh);
            hh::uniReleaseString(t, &sw);
        }
    }
}

// A list searched again and again is kept by its bytes: the answers follow the list when its bytes
// change in place, when the cursor starts elsewhere, and when the session changes.
TEST_F(HostServicesTest, AKeptSearchListFollowsItsBytes) {
    if (!open(Encoding::ShiftJis)) GTEST_SKIP();
    Bytes list = session(Encoding::ShiftJis, "日本語xyz");
    auto find = [&](const char* one, uint32_t start) {
        Bytes c = session(host_.currentSession()->encoding, one);
        hh::CharCursor cl, cc;
        qpr::mb::openCursorOver(&cl, list.data(), static_cast<uint32_t>(list.size()), static_cast<uint32_t>(list.size()), start);
        qpr::mb::openCursorOver(&cc, c.data(), static_cast<uint32_t>(c.size()), static_cast<uint32_t>(c.size()), 0);
        return hh::cursorFind(&cl, -1, &cc);
    };
    for (int i = 0; i < 3; ++i) EXPECT_EQ(find("語", 0), 2);
    EXPECT_EQ(find("y", 0), 4);
    EXPECT_EQ(find("q", 0), -1);
    EXPECT_EQ(find("語", 1), 1) << "from the second character";
    list[7] = 'q';  // "日本語xqz", same place and length
    EXPECT_EQ(find("q", 0), 4);
    EXPECT_EQ(find("y", 0), -1);
    if (open(Encoding::EucJp)) {
        list = session(Encoding::EucJp, "日本語xyz");
        EXPECT_EQ(find("語", 0), 2);
    }
}

TEST_F(HostServicesTest, AKeptServiceListFollowsItsBytes) {
    for (int units : {8, 16}) {
        if (!open(Encoding::ShiftJis)) GTEST_SKIP();
        const void* t = table(units);
        Bytes list = session(Encoding::ShiftJis, "日本語xyz");
        hh::UniString s;
        hh::uniMakeString(t, list.data(), static_cast<int64_t>(list.size()), &s);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(hh::uniSearch(t, &s, 0x8A9E), 2);
        EXPECT_EQ(hh::uniSearch(t, &s, 'y'), 4);
        EXPECT_EQ(hh::uniSearch(t, &s, 'q'), -1);
        if (units == 8) {
            list[7] = 'q';  // the service string is a view of these bytes
            EXPECT_EQ(hh::uniSearch(t, &s, 'q'), 4);
            EXPECT_EQ(hh::uniSearch(t, &s, 'y'), -1);
        }
        hh::uniReleaseString(t, &s);
        if (open(Encoding::EucJp)) {
            const void* te = table(units);
            Bytes other = session(Encoding::EucJp, "語xyz");
            hh::UniString se;
            hh::uniMakeString(te, other.data(), static_cast<int64_t>(other.size()), &se);
            EXPECT_EQ(hh::uniSearch(te, &se, 0x8A9E), 0);
            EXPECT_EQ(hh::uniSearch(te, &se, 0x8A9E), 0);
            hh::uniReleaseString(te, &se);
        }
    }
}

// ---- case mapping -----------------------------------------------------------------------------

// One character at a time through the decoder, the case mapping and the encoder: the plain reading
// of the in-place conversion of a multi-byte session.
void convertOneByOne(Encoding e, uint8_t* data, size_t n, hx::CaseDirection direction) {
    hx::CharDecoder decoder(e);
    for (size_t i = 0; i < n;) {
        const bool wide = decoder.shifted();
        const hx::CharStep step = decoder.next(data, n, i);
        if (!step.shift && step.code < hx::UNDECODABLE_BASE) {
            const uint32_t mapped = direction == hx::CaseDirection::Upper ? hx::upperCode(step.code) : hx::lowerCode(step.code);
            bool shifted = wide;
            std::string bytes;
            if (mapped != step.code && hx::encodeChar(e, mapped, &shifted, &bytes) && bytes.size() == step.length) {
                std::memcpy(data + i, bytes.data(), step.length);
            }
        }
        i += step.length;
    }
}

TEST_F(HostServicesTest, CaseMappingByRunsEqualsOneCharacterAtATime) {
    const char* texts[] = {
        "Hello, World",
        "straße ÄÖÜ äöü ÿ Ÿ İı",  // partners of other lengths stay as they are
        "abcΑΒΓαβγ Ωω ЖЖжж xyz",
        "ａｂｃＡＢＣ日本語 mixed Ｍｉｘ",
        "ǅǆǄ ꞵꞴ 𐐀𐐨 K",  // title case, a late Latin letter, supplementary letters, the Kelvin sign
    };
    for (Encoding e : {Encoding::Utf8, Encoding::ShiftJis, Encoding::EucJp, Encoding::ShiftCode}) {
        if (!open(e)) continue;
        for (const char* text : texts) {
            for (hx::CaseDirection d : {hx::CaseDirection::Upper, hx::CaseDirection::Lower}) {
                Bytes b = session(e, text);
                if (e == Encoding::Utf8) b.insert(b.begin() + 3, {0xC3, 0x41, 0xE2, 0x82});  // bytes that form no character
                Bytes expected = b;
                convertOneByOne(e, expected.data(), expected.size(), d);
                Bytes got = b;
                hx::convertCaseInPlace(e, nullptr, got.data(), static_cast<int64_t>(got.size()), d);
                EXPECT_EQ(got, expected) << hx::encodingName(e) << " " << text;
                EXPECT_EQ(got.size(), b.size());
            }
        }
    }
}

}  // namespace
