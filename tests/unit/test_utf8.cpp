// UTF-8 at its boundaries: the tables, the character count in every processor build, whole-
// character prefixes and padded copies, reversal in place, and the white space that counts as
// blank.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "strfn/kernels/utf8.h"
#include "strfn/kernels/utf8_strict.h"
#include "tests/unit/cpu_builds.h"
#include "tests/unit/byte_values.h"

namespace {

namespace mb = qpr::mb;
using qprtest::Bytes;
using qprtest::hex;

// ---- UTF-8 tables and counts ------------------------------------------------------------------

TEST(Utf8Tables, SequenceLengthFollowsTheFirstByteOnly) {
    struct Case {
        int first;
        int length;
    } cases[] = {{0x00, 1}, {0x7F, 1}, {0x80, 1}, {0xBF, 1}, {0xC0, 2}, {0xDF, 2}, {0xE0, 3},
                 {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 5}, {0xFB, 5}, {0xFC, 6}, {0xFF, 6}};
    for (const Case& c : cases) EXPECT_EQ(mb::utf8SeqLength(static_cast<uint8_t>(c.first)), c.length) << c.first;
    EXPECT_EQ(mb::UTF8_VALID_FIRST[0xC1], 0);
    EXPECT_EQ(mb::UTF8_VALID_FIRST[0xC2], 1);
    EXPECT_EQ(mb::UTF8_VALID_FIRST[0xF4], 1);
    EXPECT_EQ(mb::UTF8_VALID_FIRST[0xF5], 0);
}

TEST(Utf8Tables, SequenceIsWholeLooksOnlyAtTheGivenBytes) {
    const Bytes euro = hex("E282AC");
    EXPECT_TRUE(mb::utf8SequenceIsWhole(euro.data(), 3));
    const Bytes broken = hex("E28241");
    EXPECT_FALSE(mb::utf8SequenceIsWhole(broken.data(), 3));
    EXPECT_TRUE(mb::utf8SequenceIsWhole(broken.data(), 1));
    EXPECT_TRUE(mb::utf8SequenceIsWhole(broken.data(), 0));
}

TEST(Utf8Count, CountsEverythingButContinuationBytes) {
    struct Case {
        const char* bytes;
        int64_t count;
    } cases[] = {{"", 0}, {"E282AC41", 2}, {"8080", 0}, {"41", 1}, {"E282", 1}, {"F09F9880E282AC", 2}};
    for (const Case& c : cases) {
        const Bytes b = hex(c.bytes);
        EXPECT_EQ(mb::utf8CharCount(b.data(), static_cast<int64_t>(b.size())), c.count) << c.bytes;
        EXPECT_EQ(mb::utf8CharCountBaseline(b.data(), static_cast<int64_t>(b.size())), c.count) << c.bytes;
    }
}

TEST(Utf8Count, EveryBuildAgreesWithAByteLoopAtEveryBoundary) {
    const int ran = qprtest::forEachBuild(mb::utf8CharCount.builds, [](mb::Utf8CharCountFn count) {
    std::mt19937 rng(7);
    const uint8_t alphabet[] = {'a', ' ', 0x80, 0xBF, 0xC3, 0xE2, 0xF0, 0xFF, 0x41, 0x9F};
    for (int64_t size : {0, 1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 255 * 32 - 1, 255 * 32, 255 * 32 + 1, 255 * 32 * 2 + 17}) {
        for (int round = 0; round < 4; ++round) {
            Bytes b(static_cast<size_t>(size));
            for (uint8_t& x : b) x = round == 3 ? static_cast<uint8_t>(rng()) : alphabet[rng() % sizeof alphabet];
            int64_t plain = 0;
            for (uint8_t x : b) plain += (x & 0xC0) != 0x80;
            EXPECT_EQ(count(b.data(), size), plain) << size;
        }
    }
    });
    EXPECT_GE(ran, 1);
}

TEST(Utf8Count, EveryBuildCountsTheFirstBytesOfLongerSequences) {
    const int ran = qprtest::forEachBuild(mb::utf8LeadBytes.builds, [](mb::Utf8LeadBytesFn leads) {
        std::mt19937 rng(3);
        for (int64_t size : {0, 1, 7, 8, 31, 32, 33, 64, 255 * 32 + 5, 255 * 32 * 2 + 40}) {
            Bytes b(static_cast<size_t>(size));
            for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
            int64_t plain = 0;
            for (uint8_t x : b) plain += x >= 0xC0;
            EXPECT_EQ(leads(b.data(), size), plain) << size;
        }
    });
    EXPECT_GE(ran, 1);
}

// ---- whole prefixes and padded copies ---------------------------------------------------------

TEST(Utf8WholePrefix, DropsOnlyACharacterCutOffAtTheEnd) {
    struct Case {
        const char* bytes;
        int64_t n;
        int64_t expected;
    } cases[] = {
        {"41E282", 3, 1},        // a cut-off three-byte character is left out
        {"FF", 1, 0},            // a lone six-byte first byte is incomplete
        {"41FF", 2, 1},          // ... and never takes the whole 'A' with it
        {"C3A980", 3, 3},        // a stray continuation byte after a whole character stays
        {"8080", 2, 2},          // stray continuation bytes are characters of their own
        {"41E282AC", 3, 1},      // n inside a complete sequence
        {"41E282AC", 4, 4},
        {"41", 0, 0},
        {"C080", 2, 2},          // the stepping rule decides, not validity
    };
    for (const Case& c : cases) {
        const Bytes b = hex(c.bytes);
        EXPECT_EQ(mb::utf8WholePrefix(b.data(), c.n), c.expected) << c.bytes << " n=" << c.n;
    }
}

TEST(Utf8WholePrefix, NeverReadsPastN) {
    // A value ending in a first byte: the helper must decide from the bytes it has.
    for (const char* bytes : {"E2", "41F0", "F09F98"}) {
        const Bytes b = hex(bytes);
        const int64_t n = static_cast<int64_t>(b.size());
        EXPECT_LT(mb::utf8WholePrefix(b.data(), n), n) << bytes;
    }
}

TEST(CopyPadded, Utf8CopyKeepsWholeCharactersAndPadsWithBlanks) {
    const Bytes src = hex("61C3A9");  // a é
    Bytes dst(2, 0);
    EXPECT_EQ(mb::copyUtf8Padded(src.data(), 3, dst.data(), 2), 1);
    EXPECT_EQ(dst, hex("6120"));
    Bytes wide(5, 0);
    EXPECT_EQ(mb::copyUtf8Padded(src.data(), 3, wide.data(), 5), 3);
    EXPECT_EQ(wide, hex("61C3A92020"));
    EXPECT_EQ(mb::copyUtf8Padded(nullptr, 3, dst.data(), 2), 0);
    EXPECT_EQ(dst, hex("2020"));
}

// ---- reversal ---------------------------------------------------------------------------------

TEST(Utf8Reverse, ReversesCharactersNotBytes) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"61C3A9", "C3A961"},
        {"616263", "636261"},
        {"E282AC41", "41E282AC"},
        {"F09F988061", "61F09F9880"},
        {"41", "41"},
        {"80C3", "C380"},  // a broken sequence keeps its bytes
    };
    for (const Case& c : cases) {
        Bytes b = hex(c.in);
        mb::utf8ReverseInPlace(b.data(), static_cast<int64_t>(b.size()));
        EXPECT_EQ(b, hex(c.out)) << c.in;
    }
}

TEST(Utf8Reverse, LongSequencesLoseNoByte) {
    // Five- and six-byte sequences are not UTF-8; only their bytes' survival is promised.
    for (const char* in : {"F8808080804142", "41FC8080808080", "FC80"}) {
        Bytes b = hex(in);
        Bytes sorted = b;
        mb::utf8ReverseInPlace(b.data(), static_cast<int64_t>(b.size()));
        std::sort(b.begin(), b.end());
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(b, sorted) << in;
    }
}

// The reversal as first written down: all bytes reversed, then a byte-by-byte walk from the end
// that puts each sequence's bytes back. Both reversals must agree with it on any bytes at all.
void referenceReverse(Bytes& d) {
    const int64_t n = static_cast<int64_t>(d.size());
    if (n < 2) return;
    std::reverse(d.begin(), d.end());
    for (int64_t q = n - 1; q >= 0;) {
        const uint8_t b = d[q];
        if (b <= 0x7F || (b & 0x40) == 0) {
            --q;
            continue;
        }
        const int64_t sequence = mb::utf8SeqLength(b);
        int64_t k = 1;
        while (k < sequence && q - k >= 0 && mb::isUtf8Continuation(d[q - k])) ++k;
        std::swap(d[q - (k - 1)], d[q]);
        if (k == 4) std::swap(d[q - 2], d[q - 1]);
        q -= k;
    }
}

TEST(Utf8Reverse, AgreesWithTheByteWalkOnAnyBytes) {
    std::mt19937 rng(23);
    // Bytes drawn mostly from first and continuation bytes, so broken and long sequences abound.
    const uint8_t alphabet[] = {0x41, 0x20, 0x80, 0x9F, 0xBF, 0xC3, 0xC0, 0xE2, 0xEF, 0xF0, 0xF4, 0xF8, 0xFC, 0xFF, 0x7F};
    for (int round = 0; round < 3000; ++round) {
        const size_t n = round < 300 ? static_cast<size_t>(round) : static_cast<size_t>(rng() % 400);
        Bytes b(n);
        for (uint8_t& x : b) x = alphabet[rng() % sizeof alphabet];
        Bytes expected = b;
        referenceReverse(expected);
        Bytes copied(n + 8, 0xEE);
        mb::utf8ReverseCopy(b.data(), static_cast<int64_t>(n), copied.data() + 4);
        EXPECT_EQ(Bytes(copied.begin() + 4, copied.begin() + 4 + static_cast<long>(n)), expected)
            << "copy, round " << round << ", " << n << " bytes";
        EXPECT_EQ(copied[3], 0xEE);
        EXPECT_EQ(copied[n + 4], 0xEE);
        mb::utf8ReverseInPlace(b.data(), static_cast<int64_t>(n));
        ASSERT_EQ(b, expected) << "in place, round " << round << ", " << n << " bytes";
    }
}

// ---- blanks ----------------------------------------------------------------------

TEST(Blanks, Utf8WhiteSpaceByItsExactBytes) {
    struct Case {
        const char* bytes;
        int expected;
    } cases[] = {
        {"20", 1},   {"09", 1},       {"0D", 1},       {"85", 0},      {"C285", 2},   {"C2A0", 2},
        {"E38080", 3}, {"E28080", 3}, {"E2808A", 3},   {"E2808B", 0},  {"E38041", 0}, {"E380", 0},
        {"E19A80", 3}, {"E2819F", 3}, {"41", 0},
    };
    for (const Case& c : cases) {
        const Bytes b = hex(c.bytes);
        EXPECT_EQ(mb::utf8BlankLengthAt(b.data(), static_cast<int64_t>(b.size()), 0), c.expected) << c.bytes;
    }
    EXPECT_TRUE(mb::isUtf8BlankCode(0x3000));
    EXPECT_FALSE(mb::isUtf8BlankCode(0x200B));
}

}  // namespace

// ---- well-formed text -------------------------------------------------------------------------

namespace {

// The plain reading of well-formedness, one character at a time by its code: the shortest form,
// no surrogate, nothing above U+10FFFF.
int64_t wellFormedPrefixByCodes(const uint8_t* d, int64_t n) {
    int64_t i = 0;
    while (i < n) {
        const uint8_t b = d[i];
        int64_t len = 0;
        uint32_t code = 0, least = 0;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b >= 0xC0 && b < 0xE0) len = 2, code = b & 0x1F, least = 0x80;
        if (b >= 0xE0 && b < 0xF0) len = 3, code = b & 0x0F, least = 0x800;
        if (b >= 0xF0 && b < 0xF8) len = 4, code = b & 0x07, least = 0x10000;
        if (len == 0 || i + len > n) return i;
        for (int64_t k = 1; k < len; ++k) {
            if ((d[i + k] & 0xC0) != 0x80) return i;
            code = (code << 6) | (d[i + k] & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return i;
        i += len;
    }
    return n;
}

}  // namespace

TEST(Utf8WellFormed, TellsEachKindOfFault) {
    struct Case {
        const char* bytes;
        int64_t prefix;
    } cases[] = {
        {"", 0},           {"41", 1},         {"c3a9", 2},     {"e282ac", 3},   {"f09f9880", 4},   {"c3", 0},
        {"41e282", 1},     {"c0af", 0},       {"c1bf", 0},     {"e08080", 0},   {"e0a080", 3},     {"eda080", 0},
        {"ed9fbf", 3},     {"f08f8080", 0},   {"f0908080", 4}, {"f48fbfbf", 4}, {"f4908080", 0},   {"f5808080", 0},
        {"ff", 0},         {"80", 0},         {"41bf", 1},     {"c341", 0},     {"e2ac41", 0},     {"f8888080808061", 0},
    };
    for (const Case& c : cases) {
        const Bytes b = hex(c.bytes);
        const int64_t n = static_cast<int64_t>(b.size());
        EXPECT_EQ(mb::utf8WellFormedPrefix(b.data(), n), c.prefix) << c.bytes;
        EXPECT_EQ(mb::utf8IsWellFormed(b.data(), n), c.prefix == n) << c.bytes;
    }
}

// Every build against the plain reading, with the fault (if any) at every offset of the 32-byte
// blocks, sequences running over block edges, and random bytes.
TEST(Utf8WellFormed, EveryBuildAgreesWithThePlainReading) {
    const int ran = qprtest::forEachBuild(mb::utf8WellFormedPrefix.builds, [](mb::Utf8WellFormedPrefixFn prefix) {
        std::mt19937 rng(11);
        const char* pieces[] = {"a", " ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE3\x80\x80", "\xED\x9F\xBF",
                                "\xF4\x8F\xBF\xBF", "\xEF\xBF\xBF", "\xC2\x80"};
        const char* faults[] = {"\x80", "\xC3", "\xC0\xAF", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                "\xF5\x80\x80\x80", "\xFF", "\xE2\x82", "\xF0\x9F\x98", "\xC3\xC3"};
        for (int64_t size : {0, 1, 5, 31, 32, 33, 64, 95, 200, 1000}) {
            for (int round = 0; round < 40; ++round) {
                std::string text;
                while (static_cast<int64_t>(text.size()) < size) text += pieces[rng() % (sizeof pieces / sizeof *pieces)];
                if (round % 4 != 0 && !text.empty()) {
                    const size_t at = rng() % text.size();
                    text.insert(at, faults[rng() % (sizeof faults / sizeof *faults)]);
                }
                if (round % 10 == 9) {
                    for (char& c : text) c = static_cast<char>(rng());
                }
                const auto* d = reinterpret_cast<const uint8_t*>(text.data());
                const int64_t n = static_cast<int64_t>(text.size());
                ASSERT_EQ(prefix(d, n), wellFormedPrefixByCodes(d, n)) << "size " << n << " round " << round;
                // Cut anywhere, the answer is the plain reading's for the cut text.
                const int64_t cut = n > 0 ? static_cast<int64_t>(rng() % static_cast<uint64_t>(n)) : 0;
                ASSERT_EQ(prefix(d, cut), wellFormedPrefixByCodes(d, cut)) << "cut " << cut;
            }
        }
    });
    EXPECT_GE(ran, 1);
}
