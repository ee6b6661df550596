// The call-frame helpers: result-buffer growth, trailing-blank trimming, the non-ASCII test and
// the session checks behind the multi-byte hand-off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "hxhost/hxhost.h"
#include "module/callframe.h"
#include "module/exports.h"
#include "tests/unit/linked_module_fixture.h"

namespace {

using qpr::ResultBuffer;

// ---- reserveResult ----------------------------------------------------------------------------

struct GrowthCase {
    // The largest capacity the buffer may ever reach.
    int64_t maxLength;
    int64_t capacity;  // grown to this first (0: fresh buffer)
    // The byte count passed to the second reserveResult call.
    int64_t need;
    // The capacity expected after that call.
    int64_t expected;
};

class ReserveResultTest : public ::testing::TestWithParam<GrowthCase> {};

// The table shows the need rounded up to a multiple of 1024 and capped at maxLength: 1025 gives
// 2048, 2049 gives 3072, and 40000 under 32767 gives 32767. A need that already fits, or one of 0
// or below, leaves the capacity as it is. A maxLength of 0 gives 0.
TEST_P(ReserveResultTest, GrowsInStepsBoundedByMaxLength) {
    const GrowthCase& c = GetParam();
    hx::Pool pool("result");
    ResultBuffer r{c.maxLength, 0, nullptr, pool.asHost(), 0};
    if (c.capacity > 0) {
        ASSERT_EQ(qpr::reserveResult(&r, c.capacity), qpr::STATUS_OK);
    }
    ASSERT_EQ(r.capacity, c.capacity);
    // The count is taken after the setup growth, so only the call under test is measured.
    const uint64_t before = pool.allocationCount();

    EXPECT_EQ(qpr::reserveResult(&r, c.need), qpr::STATUS_OK);
    EXPECT_EQ(r.capacity, c.expected);
    // When the capacity is unchanged, no allocation must happen. Otherwise the new block must come
    // from the result pool and be exactly the expected size.
    if (c.expected == c.capacity) {
        EXPECT_EQ(pool.allocationCount(), before) << "no reallocation when the room is there";
    } else {
        ASSERT_NE(r.data, nullptr);
        EXPECT_TRUE(pool.owns(r.data));
        EXPECT_EQ(pool.blockSize(r.data), static_cast<uint64_t>(c.expected));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReserveResultTest,
    ::testing::Values(GrowthCase{32767, 0, 1, 1024}, GrowthCase{500, 0, 1, 500},
                      GrowthCase{32767, 0, 1024, 1024}, GrowthCase{32767, 0, 1025, 2048},
                      GrowthCase{32767, 0, 2048, 2048}, GrowthCase{32767, 0, 2049, 3072},
                      GrowthCase{32767, 1024, 1024, 1024}, GrowthCase{32767, 1024, 10, 1024},
                      GrowthCase{32767, 1024, 1025, 2048}, GrowthCase{32767, 0, 40000, 32767},
                      GrowthCase{32767, 0, 32767, 32767}, GrowthCase{3000, 2048, 2100, 3000},
                      GrowthCase{32767, 0, 0, 0}, GrowthCase{32767, 0, -5, 0},
                      GrowthCase{0, 0, 10, 0}));

// Reserving 10 already gives 1024 bytes, so writing 1024 bytes stays inside the block. Growing to
// 5000 rounds up to 5120, and the bytes written before must be carried over.
TEST(ReserveResult, KeepsTheBytesAlreadyWritten) {
    hx::Pool pool("result");
    ResultBuffer r{32767, 0, nullptr, pool.asHost(), 0};
    ASSERT_EQ(qpr::reserveResult(&r, 10), qpr::STATUS_OK);
    for (int i = 0; i < 1024; ++i) r.data[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(qpr::reserveResult(&r, 5000), qpr::STATUS_OK);
    EXPECT_EQ(r.capacity, 5120);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(r.data[i], static_cast<uint8_t>(i));
}

// A buffer given its own area and no pool gets maxLength as its capacity and keeps the same data
// pointer for every need, including 0, -1 and 5000.
TEST(ReserveResult, FixedAreaTakesMaxLengthWhateverTheNeed) {
    uint8_t area[16] = {};
    for (int64_t need : {int64_t{0}, int64_t{1}, int64_t{16}, int64_t{5000}, int64_t{-1}}) {
        ResultBuffer r{16, 0, area, nullptr, 0};
        EXPECT_EQ(qpr::reserveResult(&r, need), qpr::STATUS_OK);
        EXPECT_EQ(r.capacity, 16);
        EXPECT_EQ(r.data, area);
    }
}

// failAt(1) makes the next pool allocation fail. The growth is refused with STATUS_RESULT_NO_ROOM,
// and the 1024-byte block, its contents and its ownership by the pool all stay as they were.
TEST(ReserveResult, RefusedGrowthKeepsTheOldBlock) {
    hx::Pool pool("result");
    ResultBuffer r{32767, 0, nullptr, pool.asHost(), 0};
    ASSERT_EQ(qpr::reserveResult(&r, 100), qpr::STATUS_OK);
    uint8_t* old = r.data;
    old[0] = 'q';
    pool.failAt(1);
    EXPECT_EQ(qpr::reserveResult(&r, 3000), qpr::STATUS_RESULT_NO_ROOM);
    EXPECT_EQ(r.data, old);
    EXPECT_EQ(r.capacity, 1024);
    EXPECT_EQ(r.data[0], 'q');
    EXPECT_TRUE(pool.owns(old));
}

// A refusal on the first growth leaves the buffer without a block and with capacity 0.
TEST(ReserveResult, FreshBufferRefusedStaysEmpty) {
    hx::Pool pool("result");
    ResultBuffer r{32767, 0, nullptr, pool.asHost(), 0};
    pool.failAt(1);
    EXPECT_EQ(qpr::reserveResult(&r, 1), qpr::STATUS_RESULT_NO_ROOM);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.capacity, 0);
}

TEST(ReserveResult, HugeLimitsDoNotOverflowTheRounding) {
    // The pool refuses such a size; what matters is that rounding near INT64_MAX is well defined.
    hx::Pool pool("result");
    const int64_t huge = std::numeric_limits<int64_t>::max();
    ResultBuffer r{huge, 0, nullptr, pool.asHost(), 0};
    // Rounding huge - 1 up to the next multiple of 1024 would pass INT64_MAX, so the call must
    // refuse cleanly and leave capacity 0.
    EXPECT_EQ(qpr::reserveResult(&r, huge - 1), qpr::STATUS_RESULT_NO_ROOM);
    EXPECT_EQ(r.capacity, 0);
}

// ---- trimmedLength and hasNonAscii against byte loops -----------------------------------------

int64_t trimmedOracle(const uint8_t* p, int64_t n) {
    while (n > 0 && p[n - 1] == ' ') --n;
    // This copy of the byte-loop oracle trims 0x20 only.
    return n;
}
bool nonAsciiOracle(const uint8_t* p, int64_t n) {
    for (int64_t i = 0; i < n; ++i)
        if (p[i] >= 0x80) return true;
    return false;
}

// The same lengths as the byte tests: all of 0 to 40, the lengths around 1024, and 2001.
std::vector<int64_t> interestingLengths() {
    std::vector<int64_t> lengths;
    for (int64_t n = 0; n <= 40; ++n) lengths.push_back(n);
    for (int64_t n = 1016; n <= 1034; ++n) lengths.push_back(n);
    lengths.push_back(2001);
    return lengths;
}

// The offsets 0, 3 and 6 move the start off word boundaries, and a blank inside the head checks
// that the trim stops at the last non-blank byte.
TEST(TrimmedLength, MatchesByteLoopAtEveryLengthAndAlignment) {
    std::vector<uint8_t> storage(2100 + 8);
    for (int64_t n : interestingLengths()) {
        for (size_t offset = 0; offset < 8; offset += 3) {
            uint8_t* p = storage.data() + offset;
            // Every split of the value into a non-blank head and a blank tail, with a blank inside
            // the head too, so word skipping must stop at the right byte.
            for (int64_t head = 0; head <= n; head += (n > 64 ? 7 : 1)) {
                for (int64_t i = 0; i < n; ++i) p[i] = i < head ? 'a' : ' ';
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
    EXPECT_EQ(qpr::trimmedLength(nullptr, 10), 0);
    EXPECT_EQ(qpr::trimmedLength(reinterpret_cast<const uint8_t*>("abc"), 0), 0);
    EXPECT_EQ(qpr::trimmedLength(reinterpret_cast<const uint8_t*>("abc"), -3), 0);
    // Only 0x20 is a blank: tabs and NULs stay.
    EXPECT_EQ(qpr::trimmedLength(reinterpret_cast<const uint8_t*>("ab\t        "), 11), 3);
    EXPECT_EQ(qpr::trimmedLength(reinterpret_cast<const uint8_t*>("ab\0        "), 11), 3);
}

// The high bytes 0x80 and 0xFF are each placed alone at sampled positions; above 64 bytes every
// fifth position is used.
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

// The 0x80 at index 2000 is found only when the length covers it.
TEST(HasNonAscii, NamedCases) {
    std::vector<uint8_t> v(2000, 'a');
    v.push_back(0x80);
    EXPECT_TRUE(qpr::hasNonAscii(v.data(), static_cast<int64_t>(v.size())));
    EXPECT_FALSE(qpr::hasNonAscii(v.data(), 2000));
    EXPECT_FALSE(qpr::hasNonAscii(nullptr, 5));
    EXPECT_FALSE(qpr::hasNonAscii(v.data() + 2000, 0));
}

// ---- session checks and the hand-off rule -----------------------------------------------------

struct SessionKindCase {
    // The encoding the session is opened with.
    hx::Encoding encoding;
    // The answer expected from sessionIsMultiByte.
    bool multiByte;
    // The answer expected from sessionIsUtf8.
    bool utf8;
};

class SessionKindTest : public qprtest::LinkedModuleTest, public ::testing::WithParamInterface<SessionKindCase> {
protected:
    SessionKindTest() : LinkedModuleTest(std::nullopt, qprtest::CHECK_NOTHING) {}
};

TEST_P(SessionKindTest, ReadsTheNlsRecordAndAppliesTheHandOffRule) {
    const SessionKindCase& c = GetParam();
    host_.openSession(c.encoding);
    EXPECT_EQ(qpr::sessionIsMultiByte(), c.multiByte);
    EXPECT_EQ(qpr::sessionIsUtf8(), c.utf8);

    // The zeroed, 8-aligned bytes are sized by argBlockBytes(1) and read as an ArgBlock, so
    // exactly one argument fits.
    alignas(8) uint8_t raw[qpr::argBlockBytes(1)] = {};
    qpr::ArgBlock* args = reinterpret_cast<qpr::ArgBlock*>(raw);
    args->argc = 1;
    args->arg(0).flags = qpr::ARG_CHARACTER;
    EXPECT_FALSE(qpr::shouldHandOff(args)) << "plain text never hands off";
    args->arg(0).flags = qpr::ARG_CHARACTER | qpr::ARG_MULTIBYTE;
    // Hand-off needs the first argument to carry both ARG_CHARACTER and ARG_MULTIBYTE and the
    // session to be multi-byte; with only one of these there is no hand-off.
    EXPECT_EQ(qpr::shouldHandOff(args), c.multiByte);
    args->argc = 0;
    EXPECT_FALSE(qpr::shouldHandOff(args)) << "no first argument, nothing to hand off";
}

// Only None and Latin1 count as single-byte, and Utf8 is the only encoding reported as UTF-8.
INSTANTIATE_TEST_SUITE_P(Encodings, SessionKindTest,
                         ::testing::Values(SessionKindCase{hx::Encoding::None, false, false},
                                           SessionKindCase{hx::Encoding::Latin1, false, false},
                                           SessionKindCase{hx::Encoding::Utf8, true, true},
                                           SessionKindCase{hx::Encoding::ShiftJis, true, false},
                                           SessionKindCase{hx::Encoding::EucJp, true, false},
                                           SessionKindCase{hx::Encoding::ShiftCode, true, false}));

// A single 'x' in a field of blanks gives the expected length last + 1 at every offset from 0 to
// 7.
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

}  // namespace
