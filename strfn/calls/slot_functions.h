// Every function the slot table can put into a vector slot, typed by the result it writes: a
// character function takes the ResultBuffer, a numeric one the double. The host calls them all
// through the untyped SlotFunction of abi/callframe.h; the slot table makes that view of each
// (characterSlot, numberSlot), and a hand-off from one function to another is a plain call.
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

#define QPR_CHARACTER_SLOT(name) uint32_t name(ArgBlock* args, ResultBuffer* out)
#define QPR_NUMBER_SLOT(name) uint32_t name(ArgBlock* args, double* out)

// The stand-in of every slot whose function is not written yet, in either kind:
// STATUS_INVALID_ARGUMENT, nothing read, nothing written, so a vector is always complete and
// callable.
QPR_CHARACTER_SLOT(not_built);
QPR_NUMBER_SLOT(not_built);

// comparison
QPR_NUMBER_SLOT(COMPARE);
QPR_NUMBER_SLOT(KCOMPARE);
// compression
QPR_CHARACTER_SLOT(COMPRESS);
QPR_CHARACTER_SLOT(KCOMPRESS);  // the front end of slot 7
// counting and word scan
QPR_NUMBER_SLOT(COUNT);
QPR_CHARACTER_SLOT(SCAN);
QPR_CHARACTER_SLOT(mb_scan_word);
// position finding
QPR_NUMBER_SLOT(find_string);
QPR_NUMBER_SLOT(find_any_char);
QPR_NUMBER_SLOT(find_first_not_in);
QPR_NUMBER_SLOT(mb_find_string);
QPR_NUMBER_SLOT(cursor_find_string);
QPR_NUMBER_SLOT(mb_find_any_char);
QPR_NUMBER_SLOT(mb_find_first_not_in);
QPR_NUMBER_SLOT(mb_find_first_not_in_2);
QPR_NUMBER_SLOT(mb_find_first_not_in_utf8);
QPR_NUMBER_SLOT(mb_find_first_not_in_utf8_2);
// substrings
QPR_CHARACTER_SLOT(substring);
QPR_CHARACTER_SLOT(substring_strict);
QPR_CHARACTER_SLOT(KSUBSTR);
QPR_CHARACTER_SLOT(KSUBSTRB);
QPR_CHARACTER_SLOT(ksubstr_single_byte);
QPR_CHARACTER_SLOT(mb_substring);
// concatenation
QPR_CHARACTER_SLOT(CAT);
QPR_CHARACTER_SLOT(KSTRCAT);
// translation and case
QPR_CHARACTER_SLOT(translate);
QPR_CHARACTER_SLOT(mb_translate);
QPR_CHARACTER_SLOT(lower_case);
QPR_CHARACTER_SLOT(upper_case);
// trimming, alignment, reversal, lengths
QPR_CHARACTER_SLOT(left_align);
QPR_CHARACTER_SLOT(right_align);
QPR_CHARACTER_SLOT(strip);
QPR_CHARACTER_SLOT(trim_trailing);
QPR_CHARACTER_SLOT(reverse);
QPR_NUMBER_SLOT(length);
QPR_NUMBER_SLOT(nonblank_length);
QPR_CHARACTER_SLOT(mb_left_align);
QPR_CHARACTER_SLOT(mb_right_align);
QPR_CHARACTER_SLOT(mb_strip);
QPR_CHARACTER_SLOT(mb_trim_trailing);
QPR_NUMBER_SLOT(mb_length);
QPR_NUMBER_SLOT(count_wide_chars);
// multi-byte reversal, substring and replacement
QPR_CHARACTER_SLOT(mb_reverse);
QPR_CHARACTER_SLOT(blank_invalid_chars);
QPR_CHARACTER_SLOT(mb_splice);
QPR_CHARACTER_SLOT(cursor_splice);
QPR_CHARACTER_SLOT(mb_overlay);

#undef QPR_NUMBER_SLOT
#undef QPR_CHARACTER_SLOT

}  // namespace fn
}  // namespace qpr
