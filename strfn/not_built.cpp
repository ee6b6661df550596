// The one stand-in for the slots whose function is not written yet.
#include "strfn/calls/slot_functions.h"

namespace qpr {
namespace fn {

uint32_t not_built(ArgBlock*, void*) { return STATUS_INVALID_ARGUMENT; }

}  // namespace fn
}  // namespace qpr
