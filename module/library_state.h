// Making the per-session library state: the block's layout and how it is found are
// abi/session_state.h; making it needs the RNG object, which only this layer sees.
#pragma once

#include "abi/session_state.h"

namespace qpr {

// Builds the session's library state and registers it as item 37 (registered before it is
// complete, and left registered whatever goes wrong afterwards).
uint32_t createLibraryState(void* session);

}  // namespace qpr
