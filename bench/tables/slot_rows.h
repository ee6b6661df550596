// The arguments every slot is timed with, and its peer: one row per slot of the vector (and a few
// second rows for a form that takes another path, such as COMPRESS with a list). The tables of
// bench/tables/qpr_bench_tables.cpp read only this table for what to call.
//
// Arguments are written as tokens, one per argument:
//   S   the source text, in the session's encoding (blanks ahead and behind, the excerpt T at
//       its end)
//   S2  the source with one byte near its end changed (the compares run through all of it)
//   T   an excerpt of k characters, the source's last word: a common letter, then characters
//       found nowhere else in the source (k = 1: one of those), so a search reads the whole text
//   L   a list of k characters none of which is in the source
//   I   a list of k characters; the source is drawn from its first ones only (no blanks, no
//       excerpt), so a search for a character outside it reads the whole text
//   Z   k copies of the letter Z (what translation writes)
//   R   a replacement of k characters
//   P   the middle character's position (1-based);  PB the middle byte's
//   K   the number k
//   a number, or m:letters (a text argument of those letters: modifiers)
// k is the list length: 1, 100 or 10,000 in the complexity family, 3 at 16 bytes and 100 at 1 MiB.
#pragma once

namespace qprbench {

enum class Peer {
    Memcmp,          // memcmp of the two values
    RemoveBlanks,    // branch-free blank removal
    RemoveMarked,    // branch-free removal of the bytes a 256-entry table marks (multi-byte kinds:
                     // the characters of a character set)
    RemoveBlanksMb,  // blank-aware removal (UTF-8: also U+00A0 and U+3000)
    FindCount,       // occurrences by a std::string_view::find loop
    StringViewFind,  // std::string_view::find
    Memmem,          // glibc memmem
    Strcspn,         // strcspn over the list's bytes (multi-byte kinds: a walk over a character set)
    Strspn,          // strspn over the list's bytes (multi-byte kinds: the same walk)
    CharCount,       // characters: AVX2 count in UTF-8, a lead-byte walk elsewhere
    TrimmedLength,   // length without the trailing blanks, from the end
    TrimCopy,        // that, and the copy of what is left
    StripCopy,       // leading and trailing blanks found, the rest copied
    LeftAlign,       // leading blanks found, the rest copied, blanks after it
    RightAlign,      // trailing blanks found, blanks ahead, the rest copied
    ReverseCopy,     // std::reverse_copy
    LastWord,        // std::string_view::find_last_not_of / find_last_of, the word copied
    Concat,          // the two values copied one after the other
    SubstrChars,     // the part found by characters (AVX2 walk in UTF-8) and copied
    SubstrBytes,     // the part copied from its byte position
    TableLoop,       // every byte through a 256-entry table
    ValidateCopy,    // UTF-8 validation (a lead-byte walk elsewhere) and a copy
    Upper,           // ICU ucasemap_utf8ToUpper; u_strToUpper outside UTF-8; a table loop in Latin-1
    Lower,           // the same for lower case
    Splice,          // the part found by characters, the three pieces copied
};

struct SlotRow {
    int slot;
    const char* form;  // what sets this row apart from another row of the slot ("" for most)
    const char* args;  // tokens, blank separated
    Peer peer;
};

constexpr SlotRow SLOT_ROWS[] = {
    {1, "", "S S2", Peer::Memcmp},
    {2, "", "S", Peer::RemoveBlanks},
    {2, "list", "S L", Peer::RemoveMarked},
    {3, "", "S T", Peer::FindCount},
    {3, "ignoring case", "S T m:i", Peer::FindCount},
    {4, "", "S T", Peer::StringViewFind},
    {5, "", "S L", Peer::Strcspn},
    {6, "", "S S2", Peer::Memcmp},
    {7, "", "S", Peer::RemoveBlanksMb},
    {7, "list", "S L", Peer::RemoveMarked},
    {7, "keep list", "S I m:k", Peer::RemoveMarked},
    {8, "", "S", Peer::CharCount},
    {9, "", "S T", Peer::Memmem},
    {10, "", "S T", Peer::Memmem},
    {11, "", "S L", Peer::Strcspn},
    {12, "", "S L", Peer::Strcspn},
    {13, "", "S", Peer::LeftAlign},
    {14, "", "S", Peer::CharCount},
    {15, "", "S", Peer::Lower},
    {16, "", "S", Peer::ReverseCopy},
    {17, "", "S", Peer::RightAlign},
    {18, "", "S -1", Peer::LastWord},
    {19, "", "S T", Peer::Concat},
    {20, "", "S", Peer::StripCopy},
    {21, "", "S P K", Peer::SubstrChars},
    {22, "", "S PB K", Peer::SubstrBytes},
    {23, "", "S P K", Peer::SubstrChars},
    {24, "", "S Z I", Peer::TableLoop},
    {25, "", "S", Peer::TrimCopy},
    {26, "", "S", Peer::ValidateCopy},
    {27, "", "S", Peer::Upper},
    {28, "", "S P K R", Peer::Splice},
    {29, "", "S P K R", Peer::Splice},
    {30, "", "S P K R", Peer::Splice},
    {31, "", "S I", Peer::Strspn},
    {32, "", "S I", Peer::Strspn},
    {33, "", "S", Peer::LeftAlign},
    {34, "", "S", Peer::CharCount},  // multi-byte values go to mb_length
    {35, "", "S", Peer::TrimmedLength},
    {36, "", "S", Peer::Lower},
    {37, "", "S", Peer::ReverseCopy},
    {38, "", "S", Peer::RightAlign},
    {39, "", "S -1", Peer::LastWord},
    {40, "", "S", Peer::StripCopy},
    {41, "", "S P K", Peer::SubstrChars},
    {42, "", "S P K", Peer::SubstrChars},
    {43, "", "S Z I", Peer::TableLoop},
    {44, "", "S", Peer::TrimCopy},
    {45, "", "S", Peer::Upper},
    {46, "", "S I", Peer::Strspn},
};

constexpr int SLOT_ROW_COUNT = sizeof SLOT_ROWS / sizeof SLOT_ROWS[0];

}  // namespace qprbench
