// Short results of translate, mb_translate and the case functions: whatever the room, a result
// ends on a whole character, and in a shift-code session a shift run it cuts is closed within the
// room. The case functions are called through every slot that holds them (15, 27, 36, 45), in the
// vector of the session's kind.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "module/slot_table.h"
#include "strfn/calls/slot_functions.h"
#include "tests/unit/char_call_cases.h"

namespace {

using namespace qprtest;

const qpr::SlotFunction TRANSLATE = qpr::characterSlot<qpr::fn::translate>;
const qpr::SlotFunction MB_TRANSLATE = qpr::characterSlot<qpr::fn::mb_translate>;

class TranslateCutTest : public CallCaseTest {};

TEST_P(TranslateCutTest, EndsOnAWholeCharacterWithItsShiftRunClosed) { check(GetParam()); }

// 61 0E C6FC CBDC 0F is "a日本" in shift-code; the pair x for a.
INSTANTIATE_TEST_SUITE_P(
    Translations, TranslateCutTest,
    ::testing::Values(
        CallCase{"room for the shift-in", SC, MB_TRANSLATE, {x("610ec6fccbdc0f"), x("78"), x("61")}, OK, "780ec6fc0f", 0,
                 {}, 5},
        CallCase{"the same handed over", SC, TRANSLATE, {x("610ec6fccbdc0f"), x("78"), x("61")}, OK, "780ec6fc0f", 0, {},
                 5},
        CallCase{"the last character gives way", SC, MB_TRANSLATE, {x("610ec6fccbdc0f"), x("78"), x("61")}, OK,
                 "780ec6fc0f", 0, {}, 6},
        CallCase{"the run's only character gives way", SC, MB_TRANSLATE, {x("610ec6fccbdc0f"), x("78"), x("61")}, OK,
                 "78", 0, {}, 4},
        CallCase{"a shift-out alone goes", SC, MB_TRANSLATE, {x("610ec6fccbdc0f"), x("78"), x("61")}, OK, "78", 0, {}, 2},
        CallCase{"a fixed result ends there too", SC, MB_TRANSLATE, {x("610ec6fccbdc0f"), x("78"), x("61")}, OK,
                 "780ec6fc0f", 0, {}, 5, true},
        CallCase{"the whole text fits", SC, MB_TRANSLATE, {x("610ec6fccbdc0f"), x("78"), x("61")}, OK,
                 "780ec6fccbdc0f", 0, {}, 7},
        CallCase{"no half pair", SJ, MB_TRANSLATE, {x("6182a062"), x("78"), x("61")}, OK, "78", 0, {}, 2},
        CallCase{"no half pair", EJ, MB_TRANSLATE, {x("61a4a262"), x("78"), x("61")}, OK, "78", 0, {}, 2},
        CallCase{"no half character", U8, MB_TRANSLATE, {x("61c3a962"), x("78"), x("61")}, OK, "78", 0, {}, 2},
        CallCase{"bytes as they are", L1, TRANSLATE, {x("61c3a962"), x("78"), x("61")}, OK, "78c3", 0, {}, 2}));

// upper_case and lower_case, each case through both of its slots.
struct CaseCut {
    const char* what;
    hx::Encoding encoding;
    const char* source;  // hex
    const char* upper;   // hex
    const char* lower;   // hex
    int64_t room;
};
void PrintTo(const CaseCut& c, std::ostream* os) { *os << c.what << " (" << hx::encodingName(c.encoding) << ")"; }

const CaseCut CASE_CUTS[] = {
    {"no half of é", U8, "61c3a962", "41", "61", 2},
    {"é whole", U8, "61c3a962", "41c389", "61c3a9", 3},
    {"no part of a three-byte character", U8, "61e697a5", "41", "61", 3},
    {"no half pair", SJ, "6182a062", "41", "61", 2},
    {"a full-width letter whole", SJ, "61826082", "418260", "618281", 3},
    {"no half pair", EJ, "61a4a262", "41", "61", 2},
    {"room for the shift-in", SC, "610ec6fccbdc0f", "410ec6fc0f", "610ec6fc0f", 5},
    {"the last character gives way", SC, "610ec6fccbdc0f", "410ec6fc0f", "610ec6fc0f", 6},
    {"the run's only character gives way", SC, "610ec6fccbdc0f", "41", "61", 4},
    {"bytes as they are", L1, "61c3a962", "41c3", "61e3", 2},
};

class CaseCutTest : public CharCallTest, public ::testing::WithParamInterface<CaseCut> {};

TEST_P(CaseCutTest, EndsOnAWholeCharacterWithItsShiftRunClosed) {
    const CaseCut& c = GetParam();
    if (needsIcu(c.encoding)) GTEST_SKIP() << "encoding needs ICU";
    const bool multiByte = c.encoding != L1;
    for (int slot : {15, 27, 36, 45}) {
        const qpr::SlotImpl& impl = qpr::slotImpl(slot, multiByte, c.encoding == U8);
        const bool upper = std::string(impl.name) == "upper_case";
        for (bool fixed : {false, true}) {
            CallCase call{c.what, c.encoding, impl.function, {x(c.source)}, OK, upper ? c.upper : c.lower, 0, {}, c.room,
                          fixed};
            SCOPED_TRACE(std::string("slot ") + std::to_string(slot) + (fixed ? " fixed" : " growable"));
            check(call);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CaseFunctions, CaseCutTest, ::testing::ValuesIn(CASE_CUTS));

}  // namespace
