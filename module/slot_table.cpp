// Which function fills each slot of the function vector. One row per slot: the multi-byte form,
// its UTF-8 variant (only slots 31 and 32 differ), the single-byte form and the kind of result.
// Where a row names the same function in both columns, that function checks the session itself
// and hands multi-byte text to its counterpart.
//
// Each function is written typed by its result (strfn/calls/slot_functions.h); a row holds the
// host's untyped view of it, slotOf<kind, function>, which compiles only when the function writes
// the row's kind of result.
//
// The rows are the only record of what is built. A function not written yet stands in its row as
// NOT_BUILT(its name): the slot then holds the shared `not_built` of the row's kind, which answers
// STATUS_INVALID_ARGUMENT. Building it is writing it and taking the NOT_BUILT( ) from around its
// name.
#include "module/slot_table.h"

#include "strfn/calls/slot_functions.h"

namespace qpr {
namespace {

constexpr ResultKind Character = ResultKind::Character;
constexpr ResultKind Number = ResultKind::Number;

#define QPR_IMPL(name, function, kind) SlotImpl{name, slotOf<kind, &fn::function>}
#define QPR_SAME(name, function, kind) QPR_IMPL(name, function, kind), QPR_IMPL(name, function, kind)

// A function's own implementation in every session kind (the hand-off, if any, is its own).
#define QPR_ONE(slot, name, function, kind) \
    SlotEntry{slot, QPR_SAME(name, function, kind), QPR_IMPL(name, function, kind), kind}
// Different implementations in multi-byte and single-byte sessions.
#define QPR_TWO(slot, mbName, mbFunction, sbName, sbFunction, kind) \
    SlotEntry{slot, QPR_SAME(mbName, mbFunction, kind), QPR_IMPL(sbName, sbFunction, kind), kind}
// A function still to be written: its slot gets the shared stand-in.
#define NOT_BUILT(function) not_built

constexpr SlotEntry SLOT_TABLE[VECTOR_SLOTS] = {
    QPR_ONE(1, "COMPARE", COMPARE, Number),
    QPR_ONE(2, "COMPRESS", COMPRESS, Character),
    QPR_ONE(3, "COUNT", COUNT, Number),
    QPR_ONE(4, "find_string", find_string, Number),
    QPR_ONE(5, "find_any_char", find_any_char, Number),
    QPR_ONE(6, "KCOMPARE", KCOMPARE, Number),
    QPR_ONE(7, "KCOMPRESS", KCOMPRESS, Character),
    QPR_ONE(8, "count_wide_chars", count_wide_chars, Number),
    QPR_TWO(9, "mb_find_string", mb_find_string, "find_string", find_string, Number),
    QPR_TWO(10, "cursor_find_string", cursor_find_string, "find_string", find_string, Number),
    QPR_TWO(11, "mb_find_any_char", mb_find_any_char, "find_any_char", find_any_char, Number),
    QPR_TWO(12, "mb_find_any_char", mb_find_any_char, "find_any_char", find_any_char, Number),
    QPR_ONE(13, "mb_left_align", mb_left_align, Character),
    QPR_ONE(14, "mb_length", mb_length, Number),
    QPR_ONE(15, "lower_case", lower_case, Character),
    QPR_TWO(16, "mb_reverse", mb_reverse, "reverse", reverse, Character),
    QPR_TWO(17, "mb_right_align", mb_right_align, "right_align", right_align, Character),
    QPR_ONE(18, "mb_scan_word", mb_scan_word, Character),
    QPR_TWO(19, "KSTRCAT", KSTRCAT, "CAT", CAT, Character),
    QPR_ONE(20, "mb_strip", mb_strip, Character),
    QPR_TWO(21, "KSUBSTR", KSUBSTR, "KSUBSTR", ksubstr_single_byte, Character),
    QPR_TWO(22, "KSUBSTRB", KSUBSTRB, "KSUBSTR", ksubstr_single_byte, Character),
    QPR_ONE(23, "mb_substring", mb_substring, Character),
    QPR_TWO(24, "mb_translate", mb_translate, "translate", translate, Character),
    QPR_ONE(25, "mb_trim_trailing", mb_trim_trailing, Character),
    QPR_ONE(26, "blank_invalid_chars", blank_invalid_chars, Character),
    QPR_ONE(27, "upper_case", upper_case, Character),
    QPR_ONE(28, "mb_splice", mb_splice, Character),
    QPR_ONE(29, "cursor_splice", cursor_splice, Character),
    QPR_ONE(30, "mb_overlay", mb_overlay, Character),
    SlotEntry{31, QPR_IMPL("mb_find_first_not_in", mb_find_first_not_in, Number),
              QPR_IMPL("mb_find_first_not_in", mb_find_first_not_in_utf8, Number),
              QPR_IMPL("find_first_not_in", find_first_not_in, Number), Number},
    SlotEntry{32, QPR_IMPL("mb_find_first_not_in", mb_find_first_not_in_2, Number),
              QPR_IMPL("mb_find_first_not_in", mb_find_first_not_in_utf8_2, Number),
              QPR_IMPL("find_first_not_in", find_first_not_in, Number), Number},
    QPR_ONE(33, "left_align", left_align, Character),
    QPR_ONE(34, "length", length, Number),
    QPR_ONE(35, "nonblank_length", nonblank_length, Number),
    QPR_ONE(36, "lower_case", lower_case, Character),
    QPR_ONE(37, "reverse", reverse, Character),
    QPR_ONE(38, "right_align", right_align, Character),
    QPR_ONE(39, "SCAN", SCAN, Character),
    QPR_ONE(40, "strip", strip, Character),
    QPR_ONE(41, "substring_strict", substring_strict, Character),
    QPR_ONE(42, "substring", substring, Character),
    QPR_ONE(43, "translate", translate, Character),
    QPR_ONE(44, "trim_trailing", trim_trailing, Character),
    QPR_ONE(45, "upper_case", upper_case, Character),
    QPR_ONE(46, "find_first_not_in", find_first_not_in, Number),
};

#undef NOT_BUILT
#undef QPR_TWO
#undef QPR_ONE
#undef QPR_SAME
#undef QPR_IMPL

constexpr bool rowsInSlotOrder() {
    for (int i = 0; i < VECTOR_SLOTS; ++i) {
        if (SLOT_TABLE[i].slot != i + 1) return false;
    }
    return true;
}
static_assert(rowsInSlotOrder(), "the slot table lists slots 1..46 in order");

// What an out-of-range slot number gets: a name and no function.
constexpr SlotImpl NO_SLOT{"", nullptr};

}  // namespace

const SlotEntry* slotTable() { return SLOT_TABLE; }

bool isStandIn(SlotFunction function) {
    return function == slotOf<Character, &fn::not_built> || function == slotOf<Number, &fn::not_built>;
}

bool isBuilt(const SlotImpl& impl) { return impl.function != nullptr && !isStandIn(impl.function); }

bool slotIsBuilt(const SlotEntry& entry) {
    return isBuilt(entry.multiByte) || isBuilt(entry.multiByteUtf8) || isBuilt(entry.singleByte);
}

const SlotImpl& slotImpl(int slot, bool multiByte, bool utf8) {
    if (slot < 1 || slot > VECTOR_SLOTS) return NO_SLOT;
    const SlotEntry& entry = SLOT_TABLE[slot - 1];
    if (!multiByte) return entry.singleByte;
    return utf8 ? entry.multiByteUtf8 : entry.multiByte;
}

}  // namespace qpr
