// The multi-byte model's helpers at their boundaries: UTF-8 tables and counts (both processor
// builds), whole-character prefixes, padded copies, reversal, the blank-padded byte comparison,
// byte-set searches, blanks, stepping, work buffers and the character hash tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hxhost/hxhost.h"
#include "module/exports.h"
#include "strfn/mb/mbmodel.h"
#include "tests/unit/linked_module_fixture.h"

namespace {

namespace mb = qpr::mb;
using Bytes = std::vector<uint8_t>;

// Every value lives in a heap block of exactly its size, so a read past it is caught.
struct Value {
    // declaredLength is -1, and an empty value gets a null data pointer. Callers must rely on the
    // length, not on the pointer.
    explicit Value(const Bytes& b) : bytes(b) {
        v.declaredLength = -1;
        v.length = static_cast<int64_t>(bytes.size());
        v.data = bytes.empty() ? nullptr : bytes.data();
    }
    Bytes bytes;
    // v.data points into bytes, so a Value must not be copied or moved after construction; Block
    // keeps each one behind a unique_ptr for that reason.
    qpr::CharValue v;
};

// Reads two hex digits at a time and skips spaces. The loop ends once fewer than two characters
// remain, so a trailing odd digit is dropped.
Bytes hex(const char* text) {
    Bytes out;
    for (const char* p = text; p[0] && p[1];) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

class MbModelTest : public qprtest::LinkedModuleTest {
protected:
    MbModelTest() : LinkedModuleTest(hx::Encoding::Utf8, qprtest::CHECK_GENERAL_POOL) {}
};

// ---- UTF-8 tables and counts ------------------------------------------------------------------

TEST(Utf8Tables, SequenceLengthFollowsTheFirstByteOnly) {
    // The length comes from the first byte only. Continuation bytes 80-BF count as 1, C0-DF as 2,
    // E0-EF as 3, F0-F7 as 4, F8-FB as 5 and FC-FF as 6, whether or not the byte is valid.
    struct Case {
        int first;
        int length;
    } cases[] = {{0x00, 1}, {0x7F, 1}, {0x80, 1}, {0xBF, 1}, {0xC0, 2}, {0xDF, 2}, {0xE0, 3},
                 {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 5}, {0xFB, 5}, {0xFC, 6}, {0xFF, 6}};
    for (const Case& c : cases) EXPECT_EQ(mb::utf8SeqLength(static_cast<uint8_t>(c.first)), c.length) << c.first;
    // Validity is a separate table: C1 and F5 are marked invalid as first bytes, C2 and F4 valid.
    EXPECT_EQ(mb::UTF8_VALID_FIRST[0xC1], 0);
    EXPECT_EQ(mb::UTF8_VALID_FIRST[0xC2], 1);
    EXPECT_EQ(mb::UTF8_VALID_FIRST[0xF4], 1);
    EXPECT_EQ(mb::UTF8_VALID_FIRST[0xF5], 0);
}

TEST(Utf8Tables, SequenceIsWholeLooksOnlyAtTheGivenBytes) {
    // Only the n bytes passed are checked. E2 82 41 is not whole over 3 bytes, because 41 is not a
    // continuation byte, but it is whole over 1 or 0 bytes.
    const Bytes euro = hex("E282AC");
    EXPECT_TRUE(mb::utf8SequenceIsWhole(euro.data(), 3));
    const Bytes broken = hex("E28241");
    EXPECT_FALSE(mb::utf8SequenceIsWhole(broken.data(), 3));
    EXPECT_TRUE(mb::utf8SequenceIsWhole(broken.data(), 1));
    EXPECT_TRUE(mb::utf8SequenceIsWhole(broken.data(), 0));
}

// The count is the number of bytes outside 10xxxxxx, so a cut-off E282 still counts 1 and a run of
// continuation bytes counts 0.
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

TEST(Utf8Count, BothBuildsAgreeOnRandomTextAtEveryBoundary) {
    // The fixed seed makes every run draw the same bytes.
    if (!mb::avx2Available()) GTEST_SKIP() << "processor without AVX2";
    std::mt19937 rng(7);
    const uint8_t alphabet[] = {'a', ' ', 0x80, 0xBF, 0xC3, 0xE2, 0xF0, 0xFF, 0x41, 0x9F};
    // Sizes straddle multiples of 8, 32, 64 and 255*32 so that each edge between whole blocks and
    // a tail is crossed.
    for (int64_t size : {0, 1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 255 * 32 - 1, 255 * 32, 255 * 32 + 1, 255 * 32 * 2 + 17}) {
        for (int round = 0; round < 4; ++round) {
            Bytes b(static_cast<size_t>(size));
            // Rounds 0-2 draw from a small alphabet rich in first and continuation bytes; round 3
            // uses arbitrary bytes.
            for (uint8_t& x : b) x = round == 3 ? static_cast<uint8_t>(rng()) : alphabet[rng() % sizeof alphabet];
            const int64_t base = mb::utf8CharCountBaseline(b.data(), size);
            EXPECT_EQ(mb::utf8CharCountAvx2(b.data(), size), base) << size;
            // An independent per-byte count, so both builds are checked against more than each
            // other.
            int64_t plain = 0;
            for (uint8_t x : b) plain += (x & 0xC0) != 0x80;
            EXPECT_EQ(base, plain) << size;
        }
    }
}

// ---- whole prefixes and padded copies ---------------------------------------------------------

TEST(Utf8WholePrefix, DropsOnlyACharacterCutOffAtTheEnd) {
    // The result is the byte length of the prefix made of whole steps. Each step's length comes
    // from its first byte, as in utf8SeqLength. Only a final step cut off by n is dropped.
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

// Each value ends inside a sequence, so the result must be strictly less than n.
TEST(Utf8WholePrefix, NeverReadsPastN) {
    // A value ending in a first byte: the helper must decide from the bytes it has.
    for (const char* bytes : {"E2", "41F0", "F09F98"}) {
        const Bytes b = hex(bytes);
        const int64_t n = static_cast<int64_t>(b.size());
        EXPECT_LT(mb::utf8WholePrefix(b.data(), n), n) << bytes;
    }
}

// A 2-byte destination takes 'a' but not the two-byte character after it. It returns 1 copied byte
// and pads the rest with 0x20. A null source copies nothing and pads the whole destination.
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

// The source starts one byte into the destination, so the copy must tolerate overlap. Copying
// "bcd" gives "bcd" followed by three blanks.
TEST(CopyPadded, ByteCopyIsOverlapSafe) {
    Bytes b = text("abcdef");
    mb::copyPadded(b.data() + 1, 3, b.data(), 6);
    EXPECT_EQ(b, text("bcd   "));
    Bytes e = text("xyz");
    mb::copyPadded(nullptr, 0, e.data(), 3);
    EXPECT_EQ(e, text("   "));
}

// ---- reversal ---------------------------------------------------------------------------------

TEST(Utf8Reverse, ReversesCharactersNotBytes) {
    // Characters are found by the same first-byte stepping before their order is reversed. In 80
    // C3, both are one-byte steps (C3 is cut off), so they simply swap.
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
        // Sorted copies compare equal exactly when the reversal kept the same bytes in some order.
        Bytes b = hex(in);
        Bytes sorted = b;
        mb::utf8ReverseInPlace(b.data(), static_cast<int64_t>(b.size()));
        std::sort(b.begin(), b.end());
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(b, sorted) << in;
    }
}

// ---- comparison and byte sets -----------------------------------------------------------------

TEST(ByteCompareBlankPadded, PadsTheShorterValueWithBlanks) {
    // The result is 0 when the values are equal after blank padding. Otherwise it is the 1-based
    // position of the first difference, positive when the first value's byte is greater. 6162 vs
    // 616201 gives +3 because the pad byte 20 exceeds 01. 6162 vs 616221 gives -3, and E2 vs 41
    // gives +1 because bytes compare unsigned.
    struct Case {
        const char* a;
        const char* b;
        double expected;
    } cases[] = {
        {"6162", "61622020", 0},  {"6162", "616201", 3},   {"616263", "616264", -3},
        {"616201", "6162", -3},   {"61622020", "6162", 0}, {"6162", "616221", -3},
        {"", "", 0},              {"", "20", 0},           {"E2", "41", 1},
    };
    for (const Case& c : cases) {
        Value a(hex(c.a)), b(hex(c.b));
        EXPECT_EQ(mb::byteCompareBlankPadded(&a.v, &b.v), c.expected) << c.a << " vs " << c.b;
    }
}

// A small argument block over values.
struct Block {
    // Storage is sized by argBlockBytes for n arguments and zeroed; each argument is flagged
    // character and points at its held Value.
    explicit Block(std::vector<Bytes> values) {
        for (auto& b : values) held.emplace_back(new Value(b));
        storage.assign(qpr::argBlockBytes(static_cast<int>(held.size())), 0);
        block = reinterpret_cast<qpr::ArgBlock*>(storage.data());
        block->argc = static_cast<int32_t>(held.size());
        for (size_t i = 0; i < held.size(); ++i) {
            block->arg(static_cast<int>(i)).flags = qpr::ARG_CHARACTER;
            block->arg(static_cast<int>(i)).value = &held[i]->v;
        }
    }
    std::vector<std::unique_ptr<Value>> held;
    std::vector<uint8_t> storage;
    qpr::ArgBlock* block;
};

// The first argument is searched, and the rest are united into one byte set. Positions are 1-based
// and 0 means none. In "hello world" with sets "xw" and "o", the first member is 'o' at 5 and the
// first non-member is 'h' at 1.
TEST(ByteSets, FirstByteInAndNotInTheUnionOfTheSets) {
    Block b({text("hello world"), text("xw"), text("o")});
    EXPECT_EQ(mb::firstByteInSet(b.block), 5);
    EXPECT_EQ(mb::firstByteNotInSet(b.block), 1);
    Block only({text("aab"), text("a")});
    EXPECT_EQ(mb::firstByteNotInSet(only.block), 3);
    Block none({text("aaa"), text("a")});
    EXPECT_EQ(mb::firstByteNotInSet(none.block), 0);
    Block empty({text(""), text("a")});
    EXPECT_EQ(mb::firstByteInSet(empty.block), 0);
}

// ---- blanks and stepping ----------------------------------------------------------------------

TEST(Blanks, Utf8WhiteSpaceByItsExactBytes) {
    // The result is the byte length of the white-space character at the offset, or 0. A lone 85 is
    // not blank though C2 85 is. E2 80 8B is not blank, and neither is E3 80 when it is cut short
    // or followed by 41.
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
    // This check works on code points rather than bytes.
    EXPECT_TRUE(mb::isUtf8BlankCode(0x3000));
    EXPECT_FALSE(mb::isUtf8BlankCode(0x200B));
}

TEST_F(MbModelTest, StepperKeepsEveryCharacterInsideTheValue) {
    const mb::SessionEncoding enc = mb::sessionEncoding();
    ASSERT_TRUE(enc.utf8());
    const Bytes b = hex("41E282AC42E2");  // the last first byte is cut off
    mb::CharStepper s(enc, b.data(), static_cast<int64_t>(b.size()));
    int64_t start, bytes;
    bool truncated;
    std::vector<std::pair<int64_t, int64_t>> seen;
    while (s.next(&start, &bytes, &truncated)) seen.emplace_back(start, bytes);
    // charLengthAt at the last offset agrees with the stepper's clipped final step.
    EXPECT_EQ(seen, (std::vector<std::pair<int64_t, int64_t>>{{0, 1}, {1, 3}, {4, 1}, {5, 1}}));
    EXPECT_TRUE(truncated);
    EXPECT_EQ(mb::charLengthAt(enc, b.data(), 6, 5), 1);
}

TEST(Stepper, ShiftBytesAreSteppedOverInShiftCode) {
    // The record is built by hand here, with the same fields nlsRecord would set.
    qpr::NlsRecord nls;
    std::memset(&nls, 0, sizeof nls);
    nls.multiByte = 1;
    nls.encodingId = 40;
    nls.shiftEncoding = 1;
    const mb::SessionEncoding enc = mb::encodingOf(&nls);
    ASSERT_EQ(enc.kind, mb::EncodingKind::ShiftCode);
    const Bytes b = hex("410EA4A24040 0F42");
    mb::CharStepper s(enc, b.data(), static_cast<int64_t>(b.size()));
    int64_t start, bytes;
    bool truncated;
    std::vector<int64_t> lengths;
    while (s.next(&start, &bytes, &truncated)) lengths.push_back(bytes);
    // As with the encoding tests, the shift bytes yield no step.
    EXPECT_EQ(lengths, (std::vector<int64_t>{1, 2, 2, 1}));
}

// ---- work buffers -----------------------------------------------------------------------------

TEST_F(MbModelTest, WorkBufferIsInlineUpToItsSizeAndPooledBeyond) {
    {
        mb::CodeBuffer small;
        ASSERT_TRUE(small.reserve(200));
        EXPECT_FALSE(small.pooled());
        mb::CodeBuffer large;
        ASSERT_TRUE(large.reserve(201));
        EXPECT_TRUE(large.pooled());
        EXPECT_EQ(host_.generalPool().liveBlocks(), 1u);
    }
    EXPECT_EQ(host_.generalPool().liveBlocks(), 0u);
    host_.generalPool().failAt(1);
    mb::CodeBuffer refused;
    EXPECT_FALSE(refused.reserve(1000));
    // A refused reserve must not hand back the inline storage.
    EXPECT_EQ(refused.data(), nullptr);
}

// ---- hash tables ------------------------------------------------------------------------------

TEST(CharSet, NulIsAMemberThatCanBeFound) {
    // The set works in caller-owned storage of 7 slots. Key 0 is an ordinary member: absent before
    // insert, found after. Key 7 shares its home slot with 0 (7 mod 7) yet is not found, so
    // lookups compare keys, not just slots.
    uint32_t storage[7];
    mb::CharSet set;
    set.attach(storage, 7);
    EXPECT_FALSE(set.contains(0));
    EXPECT_TRUE(set.insert(0));
    EXPECT_TRUE(set.contains(0));
    EXPECT_FALSE(set.contains(7));
}

TEST(CharSet, ProbesWrapAndAFullTableRefuses) {
    // The home slot is the key modulo the table size. Keys 2, 5 and 8 all start at slot 2 and
    // probe onward, wrapping to 0 and then 1. Re-inserting 5 succeeds without taking a slot, and
    // 11 is refused because no slot is free.
    uint32_t storage[3];
    mb::CharSet set;
    set.attach(storage, 3);
    EXPECT_TRUE(set.insert(2));  // home slot 2
    EXPECT_TRUE(set.insert(5));  // home 2, wraps to 0
    EXPECT_TRUE(set.insert(8));  // home 2, then 0, then 1
    EXPECT_TRUE(set.insert(5));  // already present
    EXPECT_FALSE(set.insert(11));
    for (uint32_t k : {2u, 5u, 8u}) EXPECT_TRUE(set.contains(k)) << k;
    EXPECT_FALSE(set.contains(11));
    // charKey packs the bytes big-endian: E2 82 AC becomes 0xE282AC.
    EXPECT_EQ(mb::charKey(hex("E282AC").data(), 3), 0xE282ACu);
    EXPECT_EQ(mb::charKey(hex("8140").data(), 2), 0x8140u);
}

TEST(CharMap, LookupGivesTheFirstValueOfAKey) {
    // A repeated key is inserted again, but lookup returns the value stored first. Key 0 works
    // like any other, and a missing key gives nullptr.
    mb::CharMapEntry storage[5];
    mb::CharMap map;
    map.attach(storage, 5);
    int a = 1, b = 2, nul = 3;
    EXPECT_TRUE(map.insert(0xC3A9, &a));
    EXPECT_TRUE(map.insert(0xC3A9, &b));
    EXPECT_TRUE(map.insert(0, &nul));
    EXPECT_EQ(map.lookup(0xC3A9), &a);
    EXPECT_EQ(map.lookup(0), &nul);
    EXPECT_EQ(map.lookup(0x41), nullptr);
}

}  // namespace
