// Every function the slot table can put into a vector slot. Each has the slot-function shape of
// callframe.h: (ArgBlock*, result) -> status, where result is a ResultBuffer* for a character
// result and a double* for a numeric one.
//
// Names follow the host's conventions: the functions' own names in upper case, other slot
// functions lower case, multi-byte ones prefixed mb_, those that work through the host's
// character cursors cursor_.
//
// Every name the slot table will hold is declared here already, so writing a function needs no
// edit of this header; only functions that are written have a definition, and the slot table
// (module/slot_table.cpp) names only those, putting not_built in the other slots.
#pragma once

#include "abi/callframe.h"

namespace qpr {
namespace fn {

#define QPR_SLOT_FUNCTION(name) uint32_t name(ArgBlock* args, void* result)

// The stand-in of every slot whose function is not written yet: STATUS_INVALID_ARGUMENT, nothing
// read, nothing written, so a vector is always complete and callable.
QPR_SLOT_FUNCTION(not_built);

// comparison
QPR_SLOT_FUNCTION(COMPARE);
QPR_SLOT_FUNCTION(KCOMPARE);
// compression
QPR_SLOT_FUNCTION(COMPRESS);
QPR_SLOT_FUNCTION(KCOMPRESS);  // the front end of slot 7
// counting and word scan
QPR_SLOT_FUNCTION(COUNT);
QPR_SLOT_FUNCTION(SCAN);
QPR_SLOT_FUNCTION(mb_scan_word);
// position finding
QPR_SLOT_FUNCTION(find_string);
QPR_SLOT_FUNCTION(find_any_char);
QPR_SLOT_FUNCTION(find_first_not_in);
QPR_SLOT_FUNCTION(mb_find_string);
QPR_SLOT_FUNCTION(cursor_find_string);
QPR_SLOT_FUNCTION(mb_find_any_char);
QPR_SLOT_FUNCTION(mb_find_first_not_in);
QPR_SLOT_FUNCTION(mb_find_first_not_in_2);
QPR_SLOT_FUNCTION(mb_find_first_not_in_utf8);
QPR_SLOT_FUNCTION(mb_find_first_not_in_utf8_2);
// substrings
QPR_SLOT_FUNCTION(substring);
QPR_SLOT_FUNCTION(substring_strict);
QPR_SLOT_FUNCTION(KSUBSTR);
QPR_SLOT_FUNCTION(KSUBSTRB);
QPR_SLOT_FUNCTION(ksubstr_single_byte);
QPR_SLOT_FUNCTION(mb_substring);
// concatenation
QPR_SLOT_FUNCTION(CAT);
QPR_SLOT_FUNCTION(KSTRCAT);
// translation and case
QPR_SLOT_FUNCTION(translate);
QPR_SLOT_FUNCTION(mb_translate);
QPR_SLOT_FUNCTION(lower_case);
QPR_SLOT_FUNCTION(upper_case);
// trimming, alignment, reversal, lengths
QPR_SLOT_FUNCTION(left_align);
QPR_SLOT_FUNCTION(right_align);
QPR_SLOT_FUNCTION(strip);
QPR_SLOT_FUNCTION(trim_trailing);
QPR_SLOT_FUNCTION(reverse);
QPR_SLOT_FUNCTION(length);
QPR_SLOT_FUNCTION(nonblank_length);
QPR_SLOT_FUNCTION(mb_left_align);
QPR_SLOT_FUNCTION(mb_right_align);
QPR_SLOT_FUNCTION(mb_strip);
QPR_SLOT_FUNCTION(mb_trim_trailing);
QPR_SLOT_FUNCTION(mb_length);
QPR_SLOT_FUNCTION(count_wide_chars);
// multi-byte reversal, substring and replacement
QPR_SLOT_FUNCTION(mb_reverse);
QPR_SLOT_FUNCTION(blank_invalid_chars);
QPR_SLOT_FUNCTION(mb_splice);
QPR_SLOT_FUNCTION(cursor_splice);
QPR_SLOT_FUNCTION(mb_overlay);

#undef QPR_SLOT_FUNCTION

}  // namespace fn
}  // namespace qpr
