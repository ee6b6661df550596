// The result buffer: growth in steps up to maxLength, the room a function may write, copies cut
// at the room, the one-blank result and the whole-character cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "hxhost/hxhost.h"
#include "abi/callframe.h"
#include "strfn/calls/result.h"
#include "module/exports.h"
#include "tests/unit/linked_module_fixture.h"

namespace {

using qpr::ResultBuffer;

// ---- reserveResult ----------------------------------------------------------------------------

struct GrowthCase {
    // Upper limit of the buffer; the capacity is held to it.
    int64_t maxLength;
    int64_t capacity;  // grown to this first (0: fresh buffer)
    int64_t need;
    // Capacity expected after reserving need.
    int64_t expected;
};

class ReserveResultTest : public ::testing::TestWithParam<GrowthCase> {};

// Builds a pool-backed buffer from the fields maxLength, length, data, host and capacity, in that
// order. It is grown to the case's capacity first, if any, and then must reach expected after
// reserving need.
TEST_P(ReserveResultTest, GrowsInStepsBoundedByMaxLength) {
    const GrowthCase& c = GetParam();
    hx::Pool pool("result");
    ResultBuffer r{c.maxLength, 0, nullptr, pool.asHost(), 0};
    if (c.capacity > 0) {
        ASSERT_EQ(qpr::reserveResult(&r, c.capacity), qpr::STATUS_OK);
    }
    ASSERT_EQ(r.capacity, c.capacity);
    // The count is taken after the first reserve, so only the reserve under test is measured.
    const uint64_t before = pool.allocationCount();

    EXPECT_EQ(qpr::reserveResult(&r, c.need), qpr::STATUS_OK);
    EXPECT_EQ(r.capacity, c.expected);
    // An unchanged capacity must not allocate. A changed one must hold a pool block of exactly the
    // expected size.
    if (c.expected == c.capacity) {
        EXPECT_EQ(pool.allocationCount(), before) << "no reallocation when the room is there";
    } else {
        ASSERT_NE(r.data, nullptr);
        EXPECT_TRUE(pool.owns(r.data));
        EXPECT_EQ(pool.blockSize(r.data), static_cast<uint64_t>(c.expected));
    }
}

// Growth goes in steps of 1024 bytes, capped at maxLength. A need of 1025 gives 2048 and 2049
// gives 3072. With a 3000 limit, 2100 gives 3000, and 40000 is held to 32767. A need of 0 or
// below, or a limit of 0, allocates nothing.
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

// A need of 10 gets a 1024-byte step, and the test fills all of it. A need of 5000 then rounds up
// to 5120, five steps, and the first 1024 bytes must be carried over.
TEST(ReserveResult, KeepsTheBytesAlreadyWritten) {
    hx::Pool pool("result");
    ResultBuffer r{32767, 0, nullptr, pool.asHost(), 0};
    ASSERT_EQ(qpr::reserveResult(&r, 10), qpr::STATUS_OK);
    for (int i = 0; i < 1024; ++i) r.data[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(qpr::reserveResult(&r, 5000), qpr::STATUS_OK);
    EXPECT_EQ(r.capacity, 5120);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(r.data[i], static_cast<uint8_t>(i));
}

// A buffer with its own data and no host is a fixed area. Any need, even a negative one, gives
// capacity maxLength and leaves data in place.
TEST(ReserveResult, FixedAreaTakesMaxLengthWhateverTheNeed) {
    uint8_t area[16] = {};
    for (int64_t need : {int64_t{0}, int64_t{1}, int64_t{16}, int64_t{5000}, int64_t{-1}}) {
        ResultBuffer r{16, 0, area, nullptr, 0};
        EXPECT_EQ(qpr::reserveResult(&r, need), qpr::STATUS_OK);
        EXPECT_EQ(r.capacity, 16);
        EXPECT_EQ(r.data, area);
    }
}

// Failing the next allocation must leave the status as NO_ROOM and keep the 1024-byte block, its
// contents and its capacity.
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

// A refused first allocation leaves the buffer with no data and no capacity.
TEST(ReserveResult, FreshBufferRefusedStaysEmpty) {
    hx::Pool pool("result");
    ResultBuffer r{32767, 0, nullptr, pool.asHost(), 0};
    pool.failAt(1);
    EXPECT_EQ(qpr::reserveResult(&r, 1), qpr::STATUS_RESULT_NO_ROOM);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.capacity, 0);
}

// The need is rounded up to a step of 1024, and for a need this close to INT64_MAX that rounding
// would pass the type's limit.
TEST(ReserveResult, HugeLimitsDoNotOverflowTheRounding) {
    // The pool refuses such a size; what matters is that rounding near INT64_MAX is well defined.
    hx::Pool pool("result");
    const int64_t huge = std::numeric_limits<int64_t>::max();
    ResultBuffer r{huge, 0, nullptr, pool.asHost(), 0};
    EXPECT_EQ(qpr::reserveResult(&r, huge - 1), qpr::STATUS_RESULT_NO_ROOM);
    EXPECT_EQ(r.capacity, 0);
}

// ---- the room and the ways of filling a result ----------------------------------------------

TEST(ResultRoom, IsTheCapacityHeldToMaxLengthAndNeverNegative) {
    struct Case {
        int64_t maxLength;
        int64_t capacity;
        int64_t room;
    } cases[] = {
        {100, 40, 40}, {40, 100, 40}, {0, 10, 0}, {10, -5, 0}, {-1, 10, 0},
        // Past 2 GiB the room stays a 64-bit count.
        {int64_t{4} << 30, int64_t{3} << 30, int64_t{3} << 30},
    };
    // The room is the smaller of maxLength and capacity, never below 0, and counted in 64 bits. So
    // {40, 100} gives 40 and {10, -5} gives 0.
    for (const Case& c : cases) {
        ResultBuffer r{c.maxLength, 0, nullptr, nullptr, c.capacity};
        EXPECT_EQ(qpr::resultRoom(&r), c.room) << c.maxLength << " " << c.capacity;
    }
}

// A fixed result area with guard bytes on both sides, so a write outside the room shows.
struct FixedArea {
    // The room sits at offset 8 of room plus 16 bytes of 0xEE, leaving 8 guard bytes on each side.
    // A length of -7 marks a result not yet written.
    explicit FixedArea(int64_t room) : bytes(static_cast<size_t>(room) + 16, 0xEE) {
        r = ResultBuffer{room, -7, bytes.data() + 8, nullptr, 0};
    }
    // A negative length reads as an empty result.
    std::string text() const { return std::string(r.data, r.data + (r.length > 0 ? r.length : 0)); }
    std::string area() const { return std::string(r.data, r.data + r.maxLength); }
    // Checks the 8 guard bytes at each end of the storage.
    bool guardsIntact() const {
        for (size_t i = 0; i < 8; ++i) {
            if (bytes[i] != 0xEE || bytes[bytes.size() - 1 - i] != 0xEE) return false;
        }
        return true;
    }
    std::vector<uint8_t> bytes;
    ResultBuffer r;
};

// A fixed area takes the first min(room, 6) bytes, so room 9 still holds 6. A pool-backed buffer
// grows to take all six. A null source of length 0 sets the length to 0.
TEST(CopyToResult, CopiesWhatFitsTheRoom) {
    const std::string text = "abcdef";
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    for (int64_t room : {0, 1, 5, 6, 9}) {
        FixedArea a(room);
        ASSERT_EQ(qpr::copyToResult(&a.r, p, 6), qpr::STATUS_OK);
        EXPECT_EQ(a.text(), text.substr(0, static_cast<size_t>(std::min<int64_t>(room, 6))));
        EXPECT_TRUE(a.guardsIntact()) << room;
    }
    hx::Pool pool("result");
    ResultBuffer grown{32767, 0, nullptr, pool.asHost(), 0};
    ASSERT_EQ(qpr::copyToResult(&grown, p, 6), qpr::STATUS_OK);
    EXPECT_EQ(std::string(grown.data, grown.data + grown.length), text);
    ResultBuffer empty{32767, -7, nullptr, pool.asHost(), 0};
    ASSERT_EQ(qpr::copyToResult(&empty, nullptr, 0), qpr::STATUS_OK);
    EXPECT_EQ(empty.length, 0);
    pool.failAt(1);
    ResultBuffer refused{32767, -7, nullptr, pool.asHost(), 0};
    EXPECT_EQ(qpr::copyToResult(&refused, p, 6), qpr::STATUS_RESULT_NO_ROOM);
    EXPECT_EQ(refused.length, -7) << "a refused reserve leaves the result as it was";
}

// One blank is written when the room is at least 1, and nothing otherwise. With maxLength 0, the
// pool-backed buffer gets no allocation at all.
TEST(OneBlankResult, WritesTheBlankOnlyWhereThereIsRoom) {
    for (int64_t room : {0, 1, 3}) {
        FixedArea a(room);
        ASSERT_EQ(qpr::oneBlankResult(&a.r), qpr::STATUS_OK);
        EXPECT_EQ(a.text(), room > 0 ? " " : "");
        EXPECT_TRUE(a.guardsIntact());
    }
    hx::Pool pool("result");
    ResultBuffer none{0, -7, nullptr, pool.asHost(), 0};
    ASSERT_EQ(qpr::oneBlankResult(&none), qpr::STATUS_OK);
    EXPECT_EQ(none.length, 0);
    EXPECT_EQ(none.data, nullptr) << "no room, nothing allocated, nothing written";
}

// The whole-character cut asks the session's character services where characters end.
struct CutCase {
    hx::Encoding encoding;
    std::string text;
    int64_t room;
    // Bytes after the last whole character are blanks up to the room.
    std::string blankRest;  // the result with CutEnd::BlankRest
    // The result ends at the last whole character.
    std::string shorten;    // with CutEnd::Shorten
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << hx::encodingName(c.encoding) << " room " << c.room; }

class WholeCharacterCutTest : public qprtest::LinkedModuleTest, public ::testing::WithParamInterface<CutCase> {
protected:
    // No session is opened here, since each test opens the encoding it needs.
    WholeCharacterCutTest() : LinkedModuleTest(std::nullopt) {}
};

// The reserve sets the fixed area's capacity to its room before the cut. In the first UTF-8 case
// the room is 4: a and é take 3 bytes and € needs 3 more. BlankRest then gives "aé " and Shorten
// gives "aé".
TEST_P(WholeCharacterCutTest, NeverEndsInsideACharacter) {
    const CutCase& c = GetParam();
    host_.openSession(c.encoding);
    const auto* p = reinterpret_cast<const uint8_t*>(c.text.data());
    const int64_t n = static_cast<int64_t>(c.text.size());
    FixedArea blank(c.room);
    ASSERT_EQ(qpr::reserveResult(&blank.r, n), qpr::STATUS_OK);
    qpr::copyCutAtWholeCharacter(&blank.r, p, n, qpr::CutEnd::BlankRest);
    EXPECT_EQ(blank.text(), c.blankRest);
    EXPECT_TRUE(blank.guardsIntact());
    FixedArea cut(c.room);
    ASSERT_EQ(qpr::reserveResult(&cut.r, n), qpr::STATUS_OK);
    qpr::copyCutAtWholeCharacter(&cut.r, p, n, qpr::CutEnd::Shorten);
    EXPECT_EQ(cut.text(), c.shorten);
    EXPECT_TRUE(cut.guardsIntact());
}

// In shift-code text the closing 0x0F must fit in the room. Room 4 keeps 0E A4A2 and ends the run
// with 0F. Room 3 cannot hold 0E, one character and 0F, so BlankRest gives three blanks and
// Shorten gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Encodings, WholeCharacterCutTest,
    ::testing::Values(CutCase{hx::Encoding::Utf8, "a\xC3\xA9\xE2\x82\xAC", 4, "a\xC3\xA9 ", "a\xC3\xA9"},
                      CutCase{hx::Encoding::Utf8, "a\xC3\xA9\xE2\x82\xAC", 2, "a ", "a"},
                      CutCase{hx::Encoding::Utf8, "a\xC3\xA9\xE2\x82\xAC", 6, "a\xC3\xA9\xE2\x82\xAC", "a\xC3\xA9\xE2\x82\xAC"},
                      CutCase{hx::Encoding::Utf8, "\xE2\x82\xAC", 0, "", ""},
                      CutCase{hx::Encoding::ShiftJis, "a\x82\xA0" "b", 2, "a ", "a"},
                      CutCase{hx::Encoding::ShiftJis, "a\x82\xA0" "b", 3, "a\x82\xA0", "a\x82\xA0"},
                      CutCase{hx::Encoding::Latin1, "abc", 2, "ab", "ab"},
                      // A cut inside a shift-out run closes the run within the room.
                      CutCase{hx::Encoding::ShiftCode, "\x0E\xA4\xA2\xA4\xA4\x0F", 4, "\x0E\xA4\xA2\x0F",
                              "\x0E\xA4\xA2\x0F"},
                      CutCase{hx::Encoding::ShiftCode, "\x0E\xA4\xA2\xA4\xA4\x0F", 5, "\x0E\xA4\xA2\x0F ",
                              "\x0E\xA4\xA2\x0F"},
                      CutCase{hx::Encoding::ShiftCode, "\x0E\xA4\xA2\xA4\xA4\x0F", 3, "   ", ""},
                      CutCase{hx::Encoding::ShiftCode, "a\x0E\xA4\xA2\x0F" "b", 5, "a\x0E\xA4\xA2\x0F",
                              "a\x0E\xA4\xA2\x0F"},
                      CutCase{hx::Encoding::ShiftCode, "a\x0E\xA4\xA2\x0F" "b", 2, "a ", "a"}));

// The cut of bytes a function already assembled in the result: a character they hold only in
// part is not whole.
TEST_F(WholeCharacterCutTest, OfWhatTheResultHolds) {
    // Here the cut works on bytes already in the result. The last A4 is half a character, so it
    // gives way to the 0F that closes the run.
    host_.openSession(hx::Encoding::ShiftCode);
    FixedArea area(4);
    ASSERT_EQ(qpr::reserveResult(&area.r, 10), qpr::STATUS_OK);
    std::memcpy(area.r.data, "\x0E\xA4\xA2\xA4", 4);
    qpr::cutResultAtWholeCharacter(&area.r, qpr::CutEnd::BlankRest);
    EXPECT_EQ(area.text(), "\x0E\xA4\xA2\x0F");
    EXPECT_TRUE(area.guardsIntact());
    // Opening a new session switches the encoding that the next cut reads.
    host_.openSession(hx::Encoding::Utf8);
    FixedArea utf8(2);
    ASSERT_EQ(qpr::reserveResult(&utf8.r, 10), qpr::STATUS_OK);
    std::memcpy(utf8.r.data, "a\xC3", 2);
    qpr::cutResultAtWholeCharacter(&utf8.r, qpr::CutEnd::Shorten);
    EXPECT_EQ(utf8.text(), "a");
    FixedArea none(0);
    // A zero room cuts to length 0.
    qpr::cutResultAtWholeCharacter(&none.r, qpr::CutEnd::Shorten);
    EXPECT_EQ(none.r.length, 0);
}


}  // namespace
