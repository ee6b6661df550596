// The slot table as data: the names the host knows each slot's function by, in each kind of
// session, and the choice slotImpl makes.
#include <gtest/gtest.h>

#include <string>

#include "module/slot_table.h"
#include "strfn/slot_functions.h"

namespace {

struct NameCase {
    int slot;
    const char* multiByte;
    const char* utf8;
    const char* singleByte;
};

TEST(SlotTable, NamesPerSessionKind) {
    const NameCase cases[] = {
        {1, "COMPARE", "COMPARE", "COMPARE"},
        {7, "KCOMPRESS", "KCOMPRESS", "KCOMPRESS"},
        {9, "mb_find_string", "mb_find_string", "find_string"},
        {10, "cursor_find_string", "cursor_find_string", "find_string"},
        {12, "mb_find_any_char", "mb_find_any_char", "find_any_char"},
        {19, "KSTRCAT", "KSTRCAT", "CAT"},
        {21, "KSUBSTR", "KSUBSTR", "KSUBSTR"},
        {22, "KSUBSTRB", "KSUBSTRB", "KSUBSTR"},
        {31, "mb_find_first_not_in", "mb_find_first_not_in", "find_first_not_in"},
        {32, "mb_find_first_not_in", "mb_find_first_not_in", "find_first_not_in"},
        {39, "SCAN", "SCAN", "SCAN"},
        {46, "find_first_not_in", "find_first_not_in", "find_first_not_in"},
    };
    for (const NameCase& c : cases) {
        EXPECT_STREQ(qpr::slotImpl(c.slot, true, false).name, c.multiByte) << c.slot;
        EXPECT_STREQ(qpr::slotImpl(c.slot, true, true).name, c.utf8) << c.slot;
        EXPECT_STREQ(qpr::slotImpl(c.slot, false, false).name, c.singleByte) << c.slot;
        EXPECT_STREQ(qpr::slotImpl(c.slot, false, true).name, c.singleByte) << "UTF-8 alone is not multi-byte";
    }
}

TEST(SlotTable, EveryRowIsCompleteAndInOrder) {
    const qpr::SlotEntry* table = qpr::slotTable();
    for (int i = 0; i < qpr::VECTOR_SLOTS; ++i) {
        const qpr::SlotEntry& e = table[i];
        EXPECT_EQ(e.slot, i + 1);
        for (const qpr::SlotImpl* impl : {&e.multiByte, &e.multiByteUtf8, &e.singleByte}) {
            EXPECT_NE(impl->function, nullptr) << e.slot;
            EXPECT_GT(std::string(impl->name).size(), 0u) << e.slot;
        }
        if (e.slot != 31 && e.slot != 32) {
            EXPECT_EQ(e.multiByte.function, e.multiByteUtf8.function) << e.slot;
        }
    }
    EXPECT_EQ(qpr::slotImpl(31, true, true).function, &qpr::fn::mb_find_first_not_in_utf8);
    EXPECT_EQ(qpr::slotImpl(32, true, true).function, &qpr::fn::mb_find_first_not_in_utf8_2);
    EXPECT_EQ(qpr::slotImpl(21, false, false).function, &qpr::fn::ksubstr_single_byte);
    EXPECT_TRUE(table[0].built);
}

TEST(SlotTable, OutOfRangeSlotsHaveNoFunction) {
    for (int slot : {0, -1, 47, 1000}) {
        EXPECT_EQ(qpr::slotImpl(slot, false, false).function, nullptr) << slot;
        EXPECT_EQ(qpr::slotImpl(slot, true, true).function, nullptr) << slot;
    }
}

}  // namespace
