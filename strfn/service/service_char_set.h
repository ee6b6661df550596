// The character-set test of the Unicode-service paths: whether a character belongs to the set a
// character list and the class letters of a modifier string describe. KCOMPRESS removes (or keeps)
// the characters of this set; SCAN's service path splits words at them.
//
// The list is read once per call into a set of codes through the service's own iterator, so a
// code is in the set exactly when the service's search would find it in the list, and each later
// question costs a lookup, not a search of the list. Every class question is the service's.
#pragma once

#include <cstdint>

#include "abi/host_unicode.h"
#include "strfn/kernels/char_sets.h"
#include "strfn/calls/modifiers.h"

namespace qpr {
namespace mb {

// The codes of a list's characters. Lists of up to 255 characters keep their set in the frame.
class ListCodes {
public:
    // STATUS_NO_MEMORY when a long list's set cannot be allocated.
    uint32_t build(const void* table, const host::UniString* list);
    bool contains(uint32_t code) { return storage_.set().contains(code); }

private:
    static constexpr size_t INLINE_SLOTS = 512;
    CharSetBuffer<INLINE_SLOTS> storage_;
};

// The tests, in the order they are asked; a character is in the set when one of them says so:
//   1. it is in the list (with I, or its other case is);
//   2. U and it is upper case, L and it is lower case;
//   3. with `useDefaultList` (SCAN without a delimiter argument), it is a default word delimiter;
//   4. the class letters A, C, D, G, P (with "`+$=|<>^~"), S, W, X, each a service class test;
//   5. F letters and underscore, N those and the digits, H the tab.
// K is the caller's: it inverts the answer.
struct ServiceCharTest {
    const void* table;
    const ModifierFlags* flags;
    ListCodes* list;               // may be null: no list
    bool useDefaultList = false;

    bool contains(uint32_t code) const;
};

}  // namespace mb
}  // namespace qpr
