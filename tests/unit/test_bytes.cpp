// The byte-string helpers against byte loops: trailing and leading blanks, the non-ASCII test,
// blank-padded copies and the blank-padded comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "strfn/kernels/bytes.h"
#include "tests/unit/byte_values.h"

namespace {

// ---- trimmedLength and hasNonAscii against byte loops -----------------------------------------

int64_t trimmedOracle(const uint8_t* p, int64_t n) {
    while (n > 0 && p[n - 1] == ' ') --n;
    // The oracle steps back one byte at a time over 0x20 only, so an all-blank value gives 0 and
    // any other byte ends the trim.
    return n;
}
// Any byte at or above 0x80 counts as non-ASCII; this plain loop gives the answer the helper under
// test must match at every position.
bool nonAsciiOracle(const uint8_t* p, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        if (p[i] >= 0x80) return true;
    return false;
}

// Every length from 0 to 40 covers all short values and every tail size for word widths up to 8.
// Lengths 1016 to 1034 sit just below, at and above 1024, and 2001 is one long odd length.
std::vector<int64_t> interestingLengths() {
    std::vector<int64_t> lengths;
    for (int64_t n = 0; n <= 40; ++n) lengths.push_back(n);
    for (int64_t n = 1016; n <= 1034; ++n) lengths.push_back(n);
    lengths.push_back(2001);
    return lengths;
}

// The 8 spare bytes let the value start at offsets 0, 3 and 6, so it does not always begin on a
// word boundary. Above 64 bytes the head grows by 7 at a time to keep the run short.
TEST(TrimmedLength, MatchesByteLoopAtEveryLengthAndAlignment) {
    std::vector<uint8_t> storage(2100 + 8);
    for (int64_t n : interestingLengths()) {
        for (size_t offset = 0; offset < 8; offset += 3) {
            uint8_t* p = storage.data() + offset;
            // Every split of the value into a non-blank head and a blank tail, with a blank inside
            // the head too, so word skipping must stop at the right byte.
            for (int64_t head = 0; head <= n; head += (n > 64 ? 7 : 1)) {
                for (int64_t i = 0; i < n; ++i) p[i] = i < head ? 'a' : ' ';
                // For head 5 this gives "aa aa" followed by blanks, and the trimmed length must
                // still be 5, not 2.
                if (head > 2) p[head / 2] = ' ';
                ASSERT_EQ(qpr::trimmedLength(p, n), trimmedOracle(p, n)) << "n=" << n << " head=" << head;
            }
        }
    }
}

TEST(TrimmedLength, NamedCases) {
    const std::string blanks20(20, ' ');
    const std::string ab30 = "ab" + std::string(30, ' ');
    EXPECT_EQ(qpr::trimmedLength(reinterpret_cast<const uint8_t*>(blanks20.data()), 20), 0);
    EXPECT_EQ(qpr::trimmedLength(reinterpret_cast<const uint8_t*>(ab30.data()), 32), 2);
    // A null pointer, a zero length and a negative length all give 0.
    EXPECT_EQ(qpr::trimmedLength(nullptr, 10), 0);
    EXPECT_EQ(qpr::trimmedLength(reinterpret_cast<const uint8_t*>("abc"), 0), 0);
    EXPECT_EQ(qpr::trimmedLength(reinterpret_cast<const uint8_t*>("abc"), -3), 0);
    // Only 0x20 is a blank: tabs and NULs stay.
    EXPECT_EQ(qpr::trimmedLength(reinterpret_cast<const uint8_t*>("ab\t        "), 11), 3);
    // The literal holds an embedded NUL, and the length 11 is passed explicitly, so the NUL is
    // counted as an ordinary byte and kept.
    EXPECT_EQ(qpr::trimmedLength(reinterpret_cast<const uint8_t*>("ab\0        "), 11), 3);
}

// Offsets 0 and 5 shift the start. Each high byte, 0x80 and 0xFF, is set alone and then restored
// to 'z', so exactly one non-ASCII byte is present at each check.
TEST(HasNonAscii, MatchesByteLoopWithTheHighByteAnywhere) {
    std::vector<uint8_t> storage(2100 + 8);
    for (int64_t n : interestingLengths()) {
        for (size_t offset = 0; offset < 8; offset += 5) {
            uint8_t* p = storage.data() + offset;
            std::fill(p, p + n, 'z');
            ASSERT_FALSE(qpr::hasNonAscii(p, n)) << "n=" << n;
            for (int64_t at = 0; at < n; at += (n > 64 ? 5 : 1)) {
                for (uint8_t high : {uint8_t{0x80}, uint8_t{0xFF}}) {
                    p[at] = high;
                    ASSERT_EQ(qpr::hasNonAscii(p, n), nonAsciiOracle(p, n)) << "n=" << n << " at=" << at;
                    p[at] = 'z';
                }
            }
            if (n > 0) {  // the very last byte, which the word loop may leave to the byte loop
                p[n - 1] = 0x80;
                ASSERT_TRUE(qpr::hasNonAscii(p, n)) << "n=" << n;
                ASSERT_FALSE(qpr::hasNonAscii(p, n - 1)) << "n=" << n;
                p[n - 1] = 'z';
            }
        }
    }
}

// The single 0x80 sits at index 2000, after 2000 'a's. A length of 2000 stops just before it, and
// a null pointer or a zero length gives false.
TEST(HasNonAscii, NamedCases) {
    std::vector<uint8_t> v(2000, 'a');
    v.push_back(0x80);
    EXPECT_TRUE(qpr::hasNonAscii(v.data(), static_cast<int64_t>(v.size())));
    EXPECT_FALSE(qpr::hasNonAscii(v.data(), 2000));
    EXPECT_FALSE(qpr::hasNonAscii(nullptr, 5));
    EXPECT_FALSE(qpr::hasNonAscii(v.data() + 2000, 0));
}

// The buffer is all blanks except one 'x' at index last, so the expected length is last + 1. For
// offset 3, length 10 and last 5, the 'x' is at buffer[8] and 6 is expected; last -1 means no 'x'
// and 0.
TEST(TrimmedLength, MatchesTheByteTrimAtEveryAlignment) {
    std::vector<uint8_t> buffer(96, ' ');
    for (size_t offset = 0; offset < 8; ++offset) {
        for (int64_t length = 0; length + static_cast<int64_t>(offset) <= 80; ++length) {
            for (int64_t last = -1; last < length; last += 3) {
                std::fill(buffer.begin(), buffer.end(), ' ');
                if (last >= 0) buffer[offset + static_cast<size_t>(last)] = 'x';
                const int64_t expected = last + 1;
                EXPECT_EQ(qpr::trimmedLength(buffer.data() + offset, length), expected)
                    << offset << " " << length << " " << last;
            }
        }
    }
}


// Only 0x20 counts as a blank, so a leading tab gives 0 even though a blank follows it, and a null
// pointer gives 0.
TEST(LeadingBlanks, CountsOnlyTheBlankByte) {
    struct Case {
        const char* text;
        int64_t blanks;
    } cases[] = {{"", 0}, {"a", 0}, {"  a ", 2}, {"   ", 3}, {"\t a", 0}};
    for (const Case& c : cases) {
        const std::string t = c.text;
        EXPECT_EQ(qpr::leadingBlanks(reinterpret_cast<const uint8_t*>(t.data()), static_cast<int64_t>(t.size())),
                  c.blanks)
            << "'" << t << "'";
    }
    EXPECT_EQ(qpr::leadingBlanks(nullptr, 4), 0);
}

// The result is the 1-based position of the first differing byte, negative when a's byte is lower,
// and the shorter value is compared as if padded with 0x20. "6162" against "616201" differs at
// position 3, where the pad 0x20 is above 0x01, so the result is 3. Bytes compare unsigned, so
// 0xE2 against 0x41 gives 1.
TEST(BlankPaddedCompare, PadsTheShorterValueWithBlanks) {
    struct Case {
        const char* a;
        const char* b;
        int64_t expected;
    } cases[] = {
        {"6162", "61622020", 0},  {"6162", "616201", 3},   {"616263", "616264", -3},
        {"616201", "6162", -3},   {"61622020", "6162", 0}, {"6162", "616221", -3},
        {"", "", 0},              {"", "20", 0},           {"E2", "41", 1},
    };
    for (const Case& c : cases) {
        const qprtest::Bytes a = qprtest::hex(c.a), b = qprtest::hex(c.b);
        EXPECT_EQ(qpr::blankPaddedCompare(a.data(), static_cast<int64_t>(a.size()), b.data(),
                                          static_cast<int64_t>(b.size())),
                  c.expected)
            << c.a << " vs " << c.b;
    }
}

// The table maps 'a' to 'z' onto upper case and leaves every other byte as it is. With a null
// table the raw bytes are compared, so 'A' (0x41) against 'a' (0x61) gives -1 at position 1.
TEST(BlankPaddedCompare, FoldsTheCommonPartOnlyThroughTheGivenTable) {
    uint8_t upper[256];
    for (int i = 0; i < 256; ++i) upper[i] = static_cast<uint8_t>(i >= 'a' && i <= 'z' ? i - 32 : i);
    auto cmp = [&](const std::string& a, const std::string& b, const uint8_t* table) {
        return qpr::blankPaddedCompare(reinterpret_cast<const uint8_t*>(a.data()), static_cast<int64_t>(a.size()),
                                       reinterpret_cast<const uint8_t*>(b.data()), static_cast<int64_t>(b.size()),
                                       table);
    };
    EXPECT_EQ(cmp("ABC", "abd", upper), -3);
    EXPECT_EQ(cmp("ABC", "abc", nullptr), -1);
    EXPECT_EQ(cmp("ABC", "abc", upper), 0);
    EXPECT_EQ(cmp("AB", "abc", upper), -3) << "the tail is compared as it is: 'c' is above a blank";
}

// Three bytes from p+1 are copied onto p, with the source lying after the destination, and the
// rest of the 6-byte destination is filled with blanks. A null source of length 0 fills the whole
// destination with blanks.
TEST(CopyPadded, ByteCopyIsOverlapSafe) {
    std::string b = "abcdef";
    auto* p = reinterpret_cast<uint8_t*>(&b[0]);
    qpr::copyPadded(p + 1, 3, p, 6);
    EXPECT_EQ(b, "bcd   ");
    std::string e = "xyz";
    qpr::copyPadded(nullptr, 0, reinterpret_cast<uint8_t*>(&e[0]), 3);
    EXPECT_EQ(e, "   ");
}


}  // namespace
