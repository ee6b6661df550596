// The one stand-in, in each result kind, for the slots whose function is not written yet.
#include "strfn/calls/slot_functions.h"

namespace qpr {
namespace fn {

uint32_t not_built(ArgBlock*, ResultBuffer*) { return STATUS_INVALID_ARGUMENT; }
uint32_t not_built(ArgBlock*, double*) { return STATUS_INVALID_ARGUMENT; }

}  // namespace fn
}  // namespace qpr
