// The encoding model: kinds from the NLS record, stepping in every kind, the double-byte blank,
// work buffers and the whole-character length the host answers through a cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "hxhost/hxhost.h"
#include "module/exports.h"
#include "strfn/calls/cursors.h"
#include "strfn/kernels/encoding.h"
#include "strfn/kernels/work_buffer.h"
#include "tests/unit/linked_module_fixture.h"
#include "tests/unit/byte_values.h"

namespace {

namespace mb = qpr::mb;
using qprtest::Bytes;
using qprtest::hex;

// A cleared NLS record with the fields the encoding model reads.
qpr::NlsRecord nlsRecord(uint8_t multiByte, uint32_t encodingId, uint32_t shiftEncoding = 0) {
    // Zeroing first leaves every field the model may read but the caller does not set at 0 or
    // null. That includes auxTable, byteClass and the blank pair.
    qpr::NlsRecord nls;
    std::memset(&nls, 0, sizeof nls);
    nls.multiByte = multiByte;
    nls.encodingId = encodingId;
    nls.shiftEncoding = shiftEncoding;
    return nls;
}

class EncodingTest : public qprtest::LinkedModuleTest {
protected:
    EncodingTest() : LinkedModuleTest(hx::Encoding::Utf8, qprtest::CHECK_GENERAL_POOL) {}
};

// ---- stepping ---------------------------------------------------------------------------------

TEST_F(EncodingTest, StepperKeepsEveryCharacterInsideTheValue) {
    // The final E2 starts a three-byte sequence but only one byte remains. The stepper clips that
    // step to 1 and sets truncated instead of reading past the value, and charLengthAt at offset 5
    // of 6 agrees.
    const mb::SessionEncoding enc = mb::sessionEncoding();
    ASSERT_TRUE(enc.utf8());
    const Bytes b = hex("41E282AC42E2");  // the last first byte is cut off
    mb::CharStepper s(enc, b.data(), static_cast<int64_t>(b.size()));
    int64_t start, bytes;
    bool truncated;
    std::vector<std::pair<int64_t, int64_t>> seen;
    while (s.next(&start, &bytes, &truncated)) seen.emplace_back(start, bytes);
    EXPECT_EQ(seen, (std::vector<std::pair<int64_t, int64_t>>{{0, 1}, {1, 3}, {4, 1}, {5, 1}}));
    EXPECT_TRUE(truncated);
    EXPECT_EQ(mb::charLengthAt(enc, b.data(), 6, 5), 1);
}

TEST(Stepper, ShiftBytesAreSteppedOverInShiftCode) {
    // Multi-byte flag 1, id 40 and shiftEncoding 1 select ShiftCode, as in the kinds table below.
    const qpr::NlsRecord nls = nlsRecord(1, 40, 1);
    const mb::SessionEncoding enc = mb::encodingOf(&nls);
    ASSERT_EQ(enc.kind, mb::EncodingKind::ShiftCode);
    // 41 0E A4A2 4040 0F 42 yields steps of 1, 2, 2 and 1: the shift bytes 0E and 0F produce no
    // step of their own.
    const Bytes b = hex("410EA4A24040 0F42");
    mb::CharStepper s(enc, b.data(), static_cast<int64_t>(b.size()));
    int64_t start, bytes;
    bool truncated;
    std::vector<int64_t> lengths;
    while (s.next(&start, &bytes, &truncated)) lengths.push_back(bytes);
    EXPECT_EQ(lengths, (std::vector<int64_t>{1, 2, 2, 1}));
}

// ---- work buffers -----------------------------------------------------------------------------

TEST_F(EncodingTest, WorkBufferIsInlineUpToItsSizeAndPooledBeyond) {
    {
        // Requests up to 200 bytes stay inside the object. At 201 the buffer takes a general-pool
        // block, which its destructor returns at the end of the scope, as the next count shows.
        mb::CodeBuffer small;
        ASSERT_TRUE(small.reserve(200));
        EXPECT_FALSE(small.pooled());
        mb::CodeBuffer large;
        ASSERT_TRUE(large.reserve(201));
        EXPECT_TRUE(large.pooled());
        EXPECT_EQ(host_.generalPool().liveBlocks(), 1u);
    }
    EXPECT_EQ(host_.generalPool().liveBlocks(), 0u);
    // With the pool refusing its next allocation, reserve reports false and leaves data null
    // instead of falling back to the inline space.
    host_.generalPool().failAt(1);
    mb::CodeBuffer refused;
    EXPECT_FALSE(refused.reserve(1000));
    EXPECT_EQ(refused.data(), nullptr);
}

// ---- kinds -------------------------------------------------------------------------------------

TEST(EncodingKinds, TheFlagDecidesThenTheIds) {
    // A multiByte of 0 gives SingleByte whatever the ids say. With the flag set, 20 gives Utf8, 30
    // TableDouble, and 40 with shiftEncoding 1 gives ShiftCode. Id 10 gives TableDouble here
    // because the aux single-shift flag is not set.
    struct Case {
        uint8_t multiByte;
        uint32_t encodingId;
        uint32_t shiftEncoding;
        mb::EncodingKind kind;
    } cases[] = {
        {0, 0, 0, mb::EncodingKind::SingleByte},  {0, 20, 0, mb::EncodingKind::SingleByte},
        {0, 30, 1, mb::EncodingKind::SingleByte}, {1, 20, 0, mb::EncodingKind::Utf8},
        {1, 30, 0, mb::EncodingKind::TableDouble}, {1, 40, 1, mb::EncodingKind::ShiftCode},
        {1, 10, 0, mb::EncodingKind::TableDouble},  // encoding 10 without its single-shift flag
    };
    for (const Case& c : cases) {
        const qpr::NlsRecord nls = nlsRecord(c.multiByte, c.encodingId, c.shiftEncoding);
        EXPECT_EQ(mb::encodingOf(&nls).kind, c.kind) << int(c.multiByte) << " " << c.encodingId;
    }
    // A null record is treated as single-byte, not rejected.
    EXPECT_EQ(mb::encodingOf(nullptr).kind, mb::EncodingKind::SingleByte);
}

TEST(EncodingKinds, SingleShiftByteStartsAPair) {
    // SingleShift needs the aux table's flag set as well as the encoding id; 0x8E is the shift
    // byte, and byteClass marks 0xA4 as a pair lead.
    qpr::NlsRecord nls = nlsRecord(1, qpr::NLS_ENCODING_SINGLE_SHIFT);
    uint8_t aux[40] = {};
    aux[qpr::NLS_AUX_SINGLE_SHIFT_FLAG] = 1;
    aux[qpr::NLS_AUX_SINGLE_SHIFT_BYTE] = 0x8E;
    nls.auxTable = aux;
    nls.byteClass[0xA4] = qpr::NLS_BYTE_STARTS_PAIR;
    const mb::SessionEncoding enc = mb::encodingOf(&nls);
    ASSERT_EQ(enc.kind, mb::EncodingKind::SingleShift);
    // Over 8E B1 A4 A2 41: offset 0 gives 2 (shift byte plus one), offset 2 gives 2 (the A4 pair)
    // and offset 4 gives 1. With the length cut to 3, the pair at 2 shrinks to 1.
    const Bytes b = hex("8EB1A4A241");
    EXPECT_EQ(mb::charLengthAt(enc, b.data(), 5, 0), 2);
    EXPECT_EQ(mb::charLengthAt(enc, b.data(), 5, 2), 2);
    EXPECT_EQ(mb::charLengthAt(enc, b.data(), 5, 4), 1);
    EXPECT_EQ(mb::charLengthAt(enc, b.data(), 3, 2), 1) << "a pair cut by the end stays inside the value";
}

TEST(EncodingKinds, DoubleByteBlankPair) {
    // The double-byte blank is the lead/trail pair 81 40; in 41 8140 20 8140 it is found at
    // offsets 1 and 4.
    qpr::NlsRecord nls = nlsRecord(1, 30);
    nls.dbcsBlankLead = 0x81;
    nls.dbcsBlankTrail = 0x40;
    const mb::SessionEncoding enc = mb::encodingOf(&nls);
    const Bytes b = hex("41814020 8140");
    EXPECT_FALSE(enc.doubleByteBlankAt(b.data(), 6, 0));
    EXPECT_TRUE(enc.doubleByteBlankAt(b.data(), 6, 1));
    EXPECT_TRUE(enc.doubleByteBlankAt(b.data(), 6, 4));
    EXPECT_FALSE(enc.doubleByteBlankAt(b.data(), 5, 4)) << "a lead byte at the end is no pair";
    // A zero lead byte means the session has no double-byte blank at all.
    nls.dbcsBlankLead = 0;
    EXPECT_FALSE(mb::encodingOf(&nls).doubleByteBlankAt(b.data(), 6, 1)) << "no double-byte blank";
}

// ---- whole characters by the host -------------------------------------------------------------

struct WholeCase {
    hx::Encoding encoding;
    const char* bytes;
    // The byte bound passed to wholeCharacterLength.
    int64_t maxBytes;
    // The expected length: the longest whole-character prefix that fits within maxBytes.
    int64_t whole;
};

class WholeLengthTest : public qprtest::LinkedModuleTest, public ::testing::WithParamInterface<WholeCase> {
protected:
    // No session is opened by the fixture; each case opens one in its own encoding, and the host
    // answers for that session.
    WholeLengthTest() : LinkedModuleTest(std::nullopt) {}
};

TEST_P(WholeLengthTest, StopsBeforeACharacterThatCrossesTheBound) {
    const WholeCase& c = GetParam();
    host_.openSession(c.encoding);
    const Bytes b = hex(c.bytes);
    EXPECT_EQ(mb::wholeCharacterLength(b.data(), static_cast<int64_t>(b.size()), c.maxBytes), c.whole);
}

// 61 C3A9 E282AC gives the following results by bound. Bound 2 gives 1, because the two-byte
// character would cross it. Bound 3 gives 3. Bound 5 still gives 3, because the three-byte one
// needs 6. Bound 99 gives the whole 6 bytes, and bound 0 gives 0. In Latin1 every byte is whole,
// so bound 2 gives 2.
INSTANTIATE_TEST_SUITE_P(Encodings, WholeLengthTest,
                         ::testing::Values(WholeCase{hx::Encoding::Utf8, "61C3A9E282AC", 2, 1},
                                           WholeCase{hx::Encoding::Utf8, "61C3A9E282AC", 3, 3},
                                           WholeCase{hx::Encoding::Utf8, "61C3A9E282AC", 5, 3},
                                           WholeCase{hx::Encoding::Utf8, "61C3A9E282AC", 99, 6},
                                           WholeCase{hx::Encoding::Utf8, "61", 0, 0},
                                           WholeCase{hx::Encoding::ShiftJis, "6182A062", 2, 1},
                                           WholeCase{hx::Encoding::EucJp, "A4A2A4A4", 3, 2},
                                           WholeCase{hx::Encoding::Latin1, "616263", 2, 2}));

}  // namespace
