// The byte set of a call's list arguments: the searches of find_any_char and find_first_not_in
// (and of their multi-byte forms on text without multi-byte characters).
#pragma once

#include "abi/callframe.h"

namespace qpr {
namespace mb {

// 1-based position in value 1 of the first byte in / not in the union of the bytes of values
// 2..argc (through the byte-search kernel of strfn/kernels/byte_search.h); 0 when there is none or
// value 1 is empty.
double firstByteInSet(const ArgBlock* args);
double firstByteNotInSet(const ArgBlock* args);

}  // namespace mb
}  // namespace qpr
