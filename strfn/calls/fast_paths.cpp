/*
 * Defines the fast-path switch the header reads; it starts on.
 */
#include "strfn/calls/fast_paths.h"

namespace qpr {
namespace detail {
std::atomic<bool> fastPathsSwitch{true};
}
}  // namespace qpr
