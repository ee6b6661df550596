// Sets of characters: the byte-set searches and the hash set and map of character keys, with
// their storage inside the frame and in the pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hxhost/arg_block.h"
#include "module/exports.h"
#include "strfn/kernels/char_sets.h"
#include "strfn/calls/list_sets.h"
#include "tests/unit/linked_module_fixture.h"
#include "tests/unit/byte_values.h"

namespace {

namespace mb = qpr::mb;
using qprtest::hex;

// ---- byte sets -----------------------------------------------------------------

// A small argument block over plain character values.
struct Block {
    explicit Block(const std::vector<std::string>& values) {
        for (const std::string& v : values) args.addText(v);
        block = args.block();
    }
    hx::ArgBlockBuilder args;
    qpr::ArgBlock* block;
};

TEST(ByteSets, FirstByteInAndNotInTheUnionOfTheSets) {
    Block b({"hello world", "xw", "o"});
    EXPECT_EQ(mb::firstByteInSet(b.block), 5);
    EXPECT_EQ(mb::firstByteNotInSet(b.block), 1);
    Block only({"aab", "a"});
    EXPECT_EQ(mb::firstByteNotInSet(only.block), 3);
    Block none({"aaa", "a"});
    EXPECT_EQ(mb::firstByteNotInSet(none.block), 0);
    Block empty({"", "a"});
    EXPECT_EQ(mb::firstByteInSet(empty.block), 0);
}

// ---- hash tables ------------------------------------------------------------------------------

TEST(CharSet, NulIsAMemberThatCanBeFound) {
    uint32_t storage[7];
    mb::CharSet set;
    set.attach(storage, 7);
    EXPECT_FALSE(set.contains(0));
    EXPECT_TRUE(set.insert(0));
    EXPECT_TRUE(set.contains(0));
    EXPECT_FALSE(set.contains(7));
}

TEST(CharSet, HomeSlotStaysInsideTheTableAndSpreadsConsecutiveCodes) {
    const uint32_t keys[] = {0u, 1u, 250u, 251u, 420u, 421u, 0xE282ACu, 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (uint32_t size : {1u, 2u, 3u, 7u, 251u, 421u, 1000u, 65537u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        mb::HomeSlot home;
        home.setSize(size);
        for (uint32_t key : keys) EXPECT_LT(home.of(key), size) << key << " in " << size;
        for (uint32_t k = 0; k < 2000; ++k) ASSERT_LT(home.of(k * 2654435761u), size) << size;
    }
    // 10,000 consecutive ideographs in a half-full table: a home slot by code modulo the size put
    // them in one run of slots; mixed, no home slot holds more than a few of them.
    const uint32_t slots = static_cast<uint32_t>(mb::slotsForKeys(10000));
    mb::HomeSlot home;
    home.setSize(slots);
    std::vector<int> perSlot(slots, 0);
    int most = 0;
    for (uint32_t code = 0x4E00; code < 0x4E00 + 10000; ++code) most = std::max(most, ++perSlot[home.of(code)]);
    EXPECT_LE(most, 8);
}

// The longest probe run when `keys` consecutive codes from `first` fill a half-full set.
int64_t longestProbe(uint32_t first, int64_t keys) {
    std::vector<uint32_t> storage(static_cast<size_t>(mb::slotsForKeys(keys)));
    mb::CharSet set;
    set.attach(storage.data(), static_cast<uint32_t>(storage.size()));
    for (int64_t k = 0; k < keys; ++k) EXPECT_TRUE(set.insert(first + static_cast<uint32_t>(k)));
    int64_t longest = 0, run = 0;
    for (uint32_t slot : storage) {
        run = slot != 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

TEST(CharSet, ConsecutiveCodesFormNoLongCluster) {
    for (uint32_t first : {0x4E00u, 0x5000u, 0x3041u, 0xE4B880u}) EXPECT_LT(longestProbe(first, 10000), 64) << first;
}

TEST(CharSet, ProbesWrapAndAFullTableRefuses) {
    uint32_t storage[3];
    mb::CharSet set;
    set.attach(storage, 3);
    // Keys that share one home slot, so each probes past the ones before it and wraps.
    std::vector<uint32_t> same;
    for (uint32_t k = 1; same.size() < 4; ++k) {
        if (set.home.of(k) == 2) same.push_back(k);
    }
    EXPECT_TRUE(set.insert(same[0]));  // home slot 2
    EXPECT_TRUE(set.insert(same[1]));  // home 2, wraps to 0
    EXPECT_TRUE(set.insert(same[2]));  // home 2, then 0, then 1
    EXPECT_TRUE(set.insert(same[1]));  // already present
    EXPECT_FALSE(set.insert(same[3]));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(set.contains(same[i])) << same[i];
    EXPECT_FALSE(set.contains(same[3]));
    EXPECT_EQ(storage[2], same[0]);
    EXPECT_EQ(storage[0], same[1]);
    EXPECT_EQ(storage[1], same[2]);
    EXPECT_EQ(mb::charKey(hex("E282AC").data(), 3), 0xE282ACu);
    EXPECT_EQ(mb::charKey(hex("8140").data(), 2), 0x8140u);
}

TEST(CharMap, LookupGivesTheFirstValueOfAKey) {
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

class CharSetBufferTest : public qprtest::LinkedModuleTest {
protected:
    CharSetBufferTest() : LinkedModuleTest(hx::Encoding::Utf8, qprtest::CHECK_GENERAL_POOL) {}
};

TEST_F(CharSetBufferTest, InlineUpToItsSizeThenPooledAndReturned) {
    {
        mb::CharSetBuffer<16> small;
        ASSERT_TRUE(small.reserve(mb::slotsForKeys(7)));
        EXPECT_FALSE(small.pooled());
        EXPECT_EQ(small.set().size, 15u);  // only the slots asked for
        mb::CharSetBuffer<16> tiny;
        ASSERT_TRUE(tiny.reserve(mb::slotsForKeys(1)));
        EXPECT_EQ(tiny.set().size, 8u);  // never below the smallest table
        mb::CharSetBuffer<16> large;
        ASSERT_TRUE(large.reserve(mb::slotsForKeys(8)));
        EXPECT_TRUE(large.pooled());
        EXPECT_EQ(large.set().size, 17u);
        for (uint32_t k = 0; k < 8; ++k) EXPECT_TRUE(large.set().insert(0x3000 + k));
        for (uint32_t k = 0; k < 8; ++k) EXPECT_TRUE(large.set().contains(0x3000 + k));
        EXPECT_FALSE(large.set().contains(0x3008));
        EXPECT_EQ(host_.generalPool().liveBlocks(), 1u);
    }
    EXPECT_EQ(host_.generalPool().liveBlocks(), 0u);
    host_.generalPool().failAt(1);
    mb::CharSetBuffer<16> refused;
    EXPECT_FALSE(refused.reserve(100));
}

TEST(CharSet, HoldsEveryKeyAtHalfLoad) {
    // Keys that share home slots: probing must find each, and the slots never run out.
    const int64_t keys = 300;
    std::vector<uint32_t> storage(static_cast<size_t>(mb::slotsForKeys(keys)));
    mb::CharSet set;
    set.attach(storage.data(), static_cast<uint32_t>(storage.size()));
    for (int64_t k = 0; k < keys; ++k) ASSERT_TRUE(set.insert(static_cast<uint32_t>(k * storage.size() + 1)));
    for (int64_t k = 0; k < keys; ++k) EXPECT_TRUE(set.contains(static_cast<uint32_t>(k * storage.size() + 1)));
    EXPECT_FALSE(set.contains(2));
}

}  // namespace
