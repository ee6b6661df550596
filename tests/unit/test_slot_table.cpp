// The slot table as data: the names the host knows each slot's function by, in each kind of
// session, and the choice slotImpl makes.
#include <gtest/gtest.h>

#include <string>

#include "module/slot_table.h"
#include "strfn/calls/slot_functions.h"
#include "tests/unit/linked_module_fixture.h"

namespace {

// One row of expectations. For a slot number, it gives the name slotImpl must report in a
// multi-byte session, a multi-byte UTF-8 session and a single-byte session.
struct NameCase {
    int slot;
    const char* multiByte;
    const char* utf8;
    const char* singleByte;
};

// The rows show names that only differ by session kind. Slots 9, 10, 12, 19, 22, 31 and 32 take a
// different name in single-byte sessions. Slots 9 and 10 share the single-byte name find_string
// although their multi-byte names differ.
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
        // Passing utf8 true with multiByte false must still give the single-byte column, so the
        // UTF-8 flag only counts together with multi-byte.
        EXPECT_STREQ(qpr::slotImpl(c.slot, false, true).name, c.singleByte) << "UTF-8 alone is not multi-byte";
    }
}

// Row i must carry slot i + 1. Every table[slot - 1] lookup in the later tests relies on this
// order.
TEST(SlotTable, EveryRowIsCompleteAndInOrder) {
    const qpr::SlotEntry* table = qpr::slotTable();
    for (int i = 0; i < qpr::VECTOR_SLOTS; ++i) {
        const qpr::SlotEntry& e = table[i];
        EXPECT_EQ(e.slot, i + 1);
        // Each of the three implementations in a row needs a function and a non-empty name, so no
        // session kind can leave a vector slot empty.
        for (const qpr::SlotImpl* impl : {&e.multiByte, &e.multiByteUtf8, &e.singleByte}) {
            EXPECT_NE(impl->function, nullptr) << e.slot;
            EXPECT_GT(std::string(impl->name).size(), 0u) << e.slot;
        }
        // Slots 31 and 32 are the only rows allowed to hold a different function for UTF-8 than
        // for other multi-byte sessions. Every other row must use one function for both.
        if (e.slot != 31 && e.slot != 32) {
            EXPECT_EQ(e.multiByte.function, e.multiByteUtf8.function) << e.slot;
        }
    }
}

// The shared stand-in of each result kind, as a row that names NOT_BUILT holds it.
constexpr qpr::SlotFunction CHARACTER_STAND_IN = qpr::characterSlot<qpr::fn::not_built>;
// The not_built function in the numeric result form, as opposed to the character form above it.
constexpr qpr::SlotFunction NUMBER_STAND_IN = qpr::numberSlot<qpr::fn::not_built>;

// Any result kind other than Character maps to the numeric not_built function.
qpr::SlotFunction standInFor(qpr::ResultKind kind) {
    return kind == qpr::ResultKind::Character ? CHARACTER_STAND_IN : NUMBER_STAND_IN;
}

// The listed slots must be built. For every slot, isBuilt must agree with whether the single-byte
// function differs from the not_built function of that row's result kind.
TEST(SlotTable, BuiltIsWhatTheRowsSay) {
    const qpr::SlotEntry* table = qpr::slotTable();
    for (int slot : {1, 2, 3, 6, 7, 18, 21, 39, 42}) EXPECT_TRUE(qpr::slotIsBuilt(table[slot - 1])) << slot;
    for (int slot = 1; slot <= qpr::VECTOR_SLOTS; ++slot) {
        const qpr::SlotImpl& impl = qpr::slotImpl(slot, false, false);
        EXPECT_EQ(qpr::isBuilt(impl), impl.function != standInFor(table[slot - 1].result)) << slot;
    }
    // Slot 0 is out of range. Its function is nullptr, as OutOfRangeSlotsHaveNoFunction checks,
    // and isBuilt must still answer false.
    EXPECT_FALSE(qpr::isBuilt(qpr::slotImpl(0, false, false))) << "no slot, nothing built";
    // The name is irrelevant here: isBuilt goes by the function alone, so a made-up entry holding
    // either not_built function counts as unbuilt.
    EXPECT_FALSE(qpr::isBuilt(qpr::SlotImpl{"x", CHARACTER_STAND_IN}));
    EXPECT_FALSE(qpr::isBuilt(qpr::SlotImpl{"x", NUMBER_STAND_IN}));
}

TEST(SlotTable, StandInsAnswerInvalidArgumentAndTouchNothing) {
    // The raw buffer is sized by argBlockBytes for one argument and aligned to 8 before being
    // viewed as an ArgBlock. It is zero-filled, so the argument's status starts at 0.
    alignas(8) uint8_t raw[qpr::argBlockBytes(1)] = {};
    auto* args = reinterpret_cast<qpr::ArgBlock*>(raw);
    args->argc = 1;
    qpr::ResultBuffer text{4, 3, nullptr, nullptr, 4};
    double number = 42;
    EXPECT_EQ(CHARACTER_STAND_IN(args, &text), qpr::STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(NUMBER_STAND_IN(args, &number), qpr::STATUS_INVALID_ARGUMENT);
    // Both calls fail with STATUS_INVALID_ARGUMENT, yet the result length stays 3, the number
    // stays 42 and the argument status stays 0. Nothing is written on that path.
    EXPECT_EQ(text.length, 3);
    EXPECT_EQ(number, 42);
    EXPECT_EQ(args->arg(0).status, 0);
    // In multi-byte sessions, every unbuilt slot must point at exactly the not_built function of
    // its result kind.
    for (int slot = 1; slot <= qpr::VECTOR_SLOTS; ++slot) {
        const qpr::SlotImpl& impl = qpr::slotImpl(slot, true, false);
        if (qpr::isBuilt(impl)) continue;
        EXPECT_EQ(impl.function, standInFor(qpr::slotTable()[slot - 1].result)) << slot;
    }
}

// The vector the builder makes for each kind of session holds, slot by slot, what the table
// names for that kind.
class VectorBuilderTest : public qprtest::LinkedModuleTest,
                          public ::testing::WithParamInterface<hx::Encoding> {
protected:
    VectorBuilderTest() : LinkedModuleTest(std::nullopt) {}
};

TEST_P(VectorBuilderTest, FollowsTheSlotTable) {
    // The session kind is derived the same way the expectations need it. Multi-byte comes from the
    // session's nls (a null nls counts as single-byte), and UTF-8 only counts inside a multi-byte
    // session.
    hx::Session* s = host_.openSession(GetParam());
    const bool multiByte = s->nls && s->nls->multiByte != 0;
    const bool utf8 = multiByte && GetParam() == hx::Encoding::Utf8;
    // The vector is indexed from 1 by slot number. v[0] is not compared here.
    void** v = module_.buildVector();
    ASSERT_NE(v, nullptr);
    for (int slot = 1; slot <= qpr::VECTOR_SLOTS; ++slot) {
        EXPECT_EQ(reinterpret_cast<qpr::SlotFunction>(v[slot]), qpr::slotImpl(slot, multiByte, utf8).function)
            << "slot " << slot;
    }
}

// Six encodings. The test works out for each one whether the session is multi-byte, rather than
// assuming it.
INSTANTIATE_TEST_SUITE_P(Encodings, VectorBuilderTest,
                         ::testing::Values(hx::Encoding::None, hx::Encoding::Latin1, hx::Encoding::Utf8,
                                           hx::Encoding::ShiftJis, hx::Encoding::EucJp, hx::Encoding::ShiftCode));

TEST(SlotTable, OutOfRangeSlotsHaveNoFunction) {
    // The names test reaches slot 46, while 47 is expected here to have no function. Negative and
    // very large numbers likewise get nullptr in both session kinds.
    for (int slot : {0, -1, 47, 1000}) {
        EXPECT_EQ(qpr::slotImpl(slot, false, false).function, nullptr) << slot;
        EXPECT_EQ(qpr::slotImpl(slot, true, true).function, nullptr) << slot;
    }
}

}  // namespace
