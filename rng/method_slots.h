// The seeding, key and stream groups of a method row (rng/record.h) built on the shared rules of
// seeding.h: a method names its "apply" function for the argument at its own width, and these
// helpers give the row the slots that convert, fold, test for 0 and answer the shared codes.
#pragma once

#include <cstdint>

#include "rng/method.h"
#include "rng/seeding.h"
#include "rng/record.h"

namespace qpr {
namespace rng {

// Slots 4 to 6 of a method that seeds from one Word.
template <typename Word, void (*Apply)(void*, Word)>
constexpr SeedOps seedsThrough() {
    return {&SeedSlots<Word, Apply>::seed32, &SeedSlots<Word, Apply>::seed64, &SeedSlots<Word, Apply>::seedDouble};
}

// Slots 7 to 9 of a method whose key is one Word.
template <typename Word, void (*Apply)(void*, Word), ZeroWord zero = ZeroWord::Skip>
constexpr KeyOps keysThrough() {
    return {&WordSlots<Word, Apply, zero>::key32, &WordSlots<Word, Apply, zero>::key64,
            &WordSlots<Word, Apply, zero>::keyDouble};
}

// Slots 10 and 11 of a method with its own streams, numbered by one Word.
template <typename Word, void (*Apply)(void*, Word)>
constexpr StreamOps streamsThrough() {
    return {&WordSlots<Word, Apply>::stream32, &WordSlots<Word, Apply>::stream64};
}

}  // namespace rng
}  // namespace qpr
