// The blanks at the ends of a value in every encoding (strfn/kernels/blank_runs.h) and the small
// shared pieces they stand on: the double-byte boundary test, the open shift-out run, the UTF-8
// blank that ends a value, byte reversal and the ASCII prefix. Values live in heap blocks of
// exactly their size, so a read before or past a value trips the sanitizers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hxhost/hxhost.h"
#include "strfn/kernels/bytes.h"
#include "strfn/kernels/blank_runs.h"
#include "strfn/kernels/encoding.h"
#include "strfn/kernels/utf8.h"
#include "tests/unit/linked_module_fixture.h"
#include "tests/unit/byte_values.h"

namespace {

namespace mb = qpr::mb;
using hx::Encoding;
using qprtest::Bytes;
using qprtest::hex;

// A value in a heap block of exactly its length.
struct Exact {
    explicit Exact(const Bytes& b) : value(b) {}
    const uint8_t* data() const { return value.v.data; }
    qprtest::Value value;
    // n is set from value only because it is declared after value; declared first, it would read a
    // length not yet set.
    int64_t n = value.v.length;
};

// Passing std::nullopt keeps SetUp from opening a session, so each case opens the one of its own
// encoding through use(), while TearDown still runs the pool and used-byte checks.
class BlankRunsTest : public qprtest::LinkedModuleTest {
protected:
    BlankRunsTest() : LinkedModuleTest(std::nullopt) {}
    // The session is opened first and mb::sessionEncoding() asked only after, so the record
    // returned is taken while e's session is open; the pointer openSession returns is not kept.
    mb::SessionEncoding use(Encoding e) {
        host_.openSession(e);
        return mb::sessionEncoding();
    }
};

// One expected trim: textLength is the byte count kept before the trailing blanks, closeMoved
// whether the case expects the shift-in to move.
struct TrailingCase {
    Encoding encoding;
    const char* value;
    int64_t textLength;
    bool closeMoved;
};

// For UTF-8 "41 C2A0 09 20" the no-break space, tab and space all trail, leaving textLength 1,
// while Latin1 "41 A0" keeps both bytes.
TEST_F(BlankRunsTest, TrailingBlanksOfEveryEncoding) {
    const TrailingCase cases[] = {
        {Encoding::Latin1, "41 20 20", 1, false},
        {Encoding::Latin1, "41 A0", 2, false},  // a single-byte session knows only 0x20
        {Encoding::Utf8, "41 C2A0 09 20", 1, false},
        {Encoding::Utf8, "C2A0", 0, false},
        {Encoding::Utf8, "A0", 1, false},          // the last byte of C2 A0 alone
        {Encoding::Utf8, "80 80", 2, false},       // the last bytes of E3 80 80 alone
        {Encoding::Utf8, "E28080 E2808A E2808B", 9, false},  // U+200B is no white space
        {Encoding::Utf8, "41 E28080 E2808A", 1, false},
        {Encoding::ShiftJis, "8140", 0, false},
        {Encoding::ShiftJis, "40", 1, false},
        {Encoding::ShiftJis, "81 8140", 3, false},  // 81 81 is the character, 40 follows
        {Encoding::EucJp, "A1A1 A1A1", 0, false},
        {Encoding::EucJp, "A1 A1A1", 3, false},
        {Encoding::ShiftCode, "0F", 1, false},
        {Encoding::ShiftCode, "40 0F", 2, false},
        {Encoding::ShiftCode, "4040 0F", 3, false},
        {Encoding::ShiftCode, "0E 0F", 0, false},
        {Encoding::ShiftCode, "0E 4040 0F", 0, false},
        {Encoding::ShiftCode, "0E A4A2 4040 0F", 4, true},
        {Encoding::ShiftCode, "0E A4A2 4040 4040 0F 20 0E0F", 4, true},
        {Encoding::ShiftCode, "0F 4040 0F", 4, false},  // the second shift-in closes nothing
        {Encoding::ShiftCode, "0E 4040 0F 0E 4040 0F", 0, false},
    };
    // Each case opens a fresh session, so cases of different encodings may follow one another in
    // any order.
    for (const TrailingCase& c : cases) {
        const mb::SessionEncoding enc = use(c.encoding);
        const Exact v(hex(c.value));
        const mb::TrailingBlanks t = mb::trimTrailingBlanks(enc, v.data(), v.n);
        EXPECT_EQ(t.textLength, c.textLength) << hx::encodingName(c.encoding) << " " << c.value;
        EXPECT_EQ(t.closeMoved, c.closeMoved) << hx::encodingName(c.encoding) << " " << c.value;
    }
}

// textStart is the offset where the kept text begins; reopenShift is whether the case expects a
// shift-out to be opened again before it.
struct LeadingCase {
    Encoding encoding;
    const char* value;
    int64_t textStart;
    bool reopenShift;
};

// In ShiftCode "0E 4040" the shift-out and its one double-byte blank are all blank, so textStart 3
// is the whole value, while "0E 40" holds only half a blank and keeps everything from 0.
TEST_F(BlankRunsTest, LeadingBlanksOfEveryEncoding) {
    const LeadingCase cases[] = {
        {Encoding::Latin1, "20 09 41", 1, false},
        {Encoding::Utf8, "09 E38080 C2A0 41", 6, false},
        {Encoding::Utf8, "E380", 0, false},  // a cut-off ideographic space is no blank
        {Encoding::Utf8, "85 41", 0, false},
        {Encoding::ShiftJis, "8140 8140 20", 5, false},
        {Encoding::ShiftJis, "81", 0, false},
        {Encoding::EucJp, "A1A1 A4A2", 2, false},
        {Encoding::ShiftCode, "0E0F 0E 4040 0F 20 41", 7, false},
        {Encoding::ShiftCode, "0E 4040 4040 A4A2 0F", 4, true},
        {Encoding::ShiftCode, "0E A4A2 0F", 0, false},
        {Encoding::ShiftCode, "0E", 1, false},      // an empty run left open
        {Encoding::ShiftCode, "0E 40", 0, false},   // half a blank is none
        {Encoding::ShiftCode, "0E 4040", 3, false},
        {Encoding::ShiftCode, "0F 41", 0, false},
    };
    for (const LeadingCase& c : cases) {
        const mb::SessionEncoding enc = use(c.encoding);
        const Exact v(hex(c.value));
        const mb::LeadingBlanks l = mb::skipLeadingBlanks(enc, v.data(), v.n);
        EXPECT_EQ(l.textStart, c.textStart) << hx::encodingName(c.encoding) << " " << c.value;
        EXPECT_EQ(l.reopenShift, c.reopenShift) << hx::encodingName(c.encoding) << " " << c.value;
    }
}

// Over positions 0 to 5 of 41 81 81 81 40, the ends after 41, after the first pair and after the
// last pair are boundaries, while 2 and 4 fall inside a pair: true, true, false, true, false,
// true.
TEST_F(BlankRunsTest, DoubleByteBoundaryCountsTheLeadBytesBefore) {
    const mb::SessionEncoding enc = use(Encoding::ShiftJis);
    const Exact v(hex("41 8181 81 40"));  // 41 | 81 81 | 81 40
    std::vector<bool> boundaries;
    for (int64_t pos = 0; pos <= v.n; ++pos) boundaries.push_back(mb::doubleByteBoundaryAt(enc, v.data(), pos));
    EXPECT_EQ(boundaries, (std::vector<bool>{true, true, false, true, false, true}));
}

// openShiftOutAt(data, n) gives the offset of the shift-out still open at n, or -1 when none is;
// only the first n bytes count, so in "0E 4040 0F 41" with n 3 the shift-in is not seen and the
// run at 0 stays open.
TEST(OpenShiftOut, FindsTheRunStillOpen) {
    struct Case {
        const char* value;
        int64_t n;
        int64_t open;
    };
    const Case cases[] = {
        {"41 0E A4A2", 4, 1}, {"41 0E A4A2 0F", 5, -1}, {"0E0F 0E", 3, 2}, {"0E A40E", 3, 0},  // 0E inside a pair
        {"", 0, -1},          {"0E 4040 0F 41", 3, 0},
    };
    for (const Case& c : cases) {
        const Exact v(hex(c.value));
        EXPECT_EQ(mb::openShiftOutAt(v.data(), c.n), c.open) << c.value;
    }
}

// Reading back from each end: before 10 the one-byte 0D, before 9 the three bytes of U+200A,
// before 6 the two of U+00A0, before 4 the ideographic space; before 3 lie only E3 80, which is no
// blank, so 0.
TEST(Utf8BlankBefore, MatchesTheLastBytesOnly) {
    const Exact v(hex("41 E3 80 80 C2 A0 E2 80 8A 0D"));
    EXPECT_EQ(mb::utf8BlankLengthBefore(v.data(), 10), 1);
    EXPECT_EQ(mb::utf8BlankLengthBefore(v.data(), 9), 3);
    EXPECT_EQ(mb::utf8BlankLengthBefore(v.data(), 6), 2);
    EXPECT_EQ(mb::utf8BlankLengthBefore(v.data(), 4), 3);
    EXPECT_EQ(mb::utf8BlankLengthBefore(v.data(), 3), 0);
    EXPECT_EQ(mb::utf8BlankLengthBefore(v.data(), 1), 0);
    EXPECT_EQ(mb::utf8BlankLengthBefore(v.data(), 0), 0);
    const Exact two(hex("80 80"));
    EXPECT_EQ(mb::utf8BlankLengthBefore(two.data(), 2), 0) << "never reads before the value";
}

TEST(ByteReversal, CopyAndInPlaceAtEverySize) {
    std::mt19937 rng(17);
    // Every length from 0 to 70 is reversed, the empty value included.
    for (int64_t n = 0; n <= 70; ++n) {
        Bytes src(static_cast<size_t>(n));
        for (uint8_t& b : src) b = static_cast<uint8_t>(rng());
        Bytes reversed(src.rbegin(), src.rend());
        Bytes inPlace = src;
        qpr::reverseInPlace(inPlace.data(), n);
        EXPECT_EQ(inPlace, reversed) << n;
        // reverseCopy writes m bytes, which must equal the first m of the full reversal, that is
        // the source's last m bytes backwards; for n 9 and m 3 these are src[8], src[7], src[6].
        for (int64_t m : {int64_t(0), n / 3, n}) {
            // The one extra 0xEE byte past m must stay untouched, showing nothing is written
            // beyond m.
            Bytes out(static_cast<size_t>(m) + 1, 0xEE);
            qpr::reverseCopy(src.data(), n, out.data(), m);
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + m, reversed.begin())) << n << " " << m;
            EXPECT_EQ(out[static_cast<size_t>(m)], 0xEE);
        }
    }
}

// asciiPrefixLength counts the bytes before the first one of 0x80 or above, so a single 0x80
// placed at high must give exactly high.
TEST(AsciiPrefix, ShortAndWordWise) {
    for (int64_t n : {0, 1, 9, 1024, 1025, 1040, 3000}) {
        for (int64_t high : {int64_t(0), n / 2, n - 1}) {
            // With n 0 there is no byte to mark, n - 1 being -1, so only the all-ASCII check below
            // runs, expecting 0.
            if (n == 0) continue;
            Bytes b(static_cast<size_t>(n), 'a');
            b[static_cast<size_t>(high)] = 0x80;
            EXPECT_EQ(qpr::asciiPrefixLength(b.data(), n), high) << n;
        }
        Bytes ascii(static_cast<size_t>(n), 'a');
        EXPECT_EQ(qpr::asciiPrefixLength(ascii.data(), n), n);
    }
}

}  // namespace
