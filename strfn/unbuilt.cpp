// Slot functions not written yet. Each answers STATUS_INVALID_ARGUMENT so a vector is always
// complete and callable; a function's line goes when its own source arrives.
#include "strfn/slot_functions.h"

namespace qpr {
namespace fn {

#define QPR_UNBUILT(name) \
    uint32_t name(ArgBlock*, void*) { return STATUS_INVALID_ARGUMENT; }

QPR_UNBUILT(COUNT)
QPR_UNBUILT(SCAN)
QPR_UNBUILT(mb_scan_word)
QPR_UNBUILT(find_string)
QPR_UNBUILT(find_any_char)
QPR_UNBUILT(find_first_not_in)
QPR_UNBUILT(mb_find_string)
QPR_UNBUILT(cursor_find_string)
QPR_UNBUILT(mb_find_any_char)
QPR_UNBUILT(mb_find_first_not_in)
QPR_UNBUILT(mb_find_first_not_in_2)
QPR_UNBUILT(mb_find_first_not_in_utf8)
QPR_UNBUILT(mb_find_first_not_in_utf8_2)
QPR_UNBUILT(substring)
QPR_UNBUILT(substring_strict)
QPR_UNBUILT(KSUBSTR)
QPR_UNBUILT(KSUBSTRB)
QPR_UNBUILT(ksubstr_single_byte)
QPR_UNBUILT(mb_substring)
QPR_UNBUILT(CAT)
QPR_UNBUILT(KSTRCAT)
QPR_UNBUILT(translate)
QPR_UNBUILT(mb_translate)
QPR_UNBUILT(lower_case)
QPR_UNBUILT(upper_case)
QPR_UNBUILT(left_align)
QPR_UNBUILT(right_align)
QPR_UNBUILT(strip)
QPR_UNBUILT(trim_trailing)
QPR_UNBUILT(reverse)
QPR_UNBUILT(length)
QPR_UNBUILT(nonblank_length)
QPR_UNBUILT(mb_left_align)
QPR_UNBUILT(mb_right_align)
QPR_UNBUILT(mb_strip)
QPR_UNBUILT(mb_trim_trailing)
QPR_UNBUILT(mb_length)
QPR_UNBUILT(count_wide_chars)
QPR_UNBUILT(mb_reverse)
QPR_UNBUILT(blank_invalid_chars)
QPR_UNBUILT(mb_splice)
QPR_UNBUILT(cursor_splice)
QPR_UNBUILT(mb_overlay)

#undef QPR_UNBUILT

}  // namespace fn
}  // namespace qpr
