// The function-vector builder the module descriptor hands to the host.
#pragma once

namespace qpr {

// Allocates and fills the current session's 46-slot vector; null when the vector pool is empty.
// The host calls it through the descriptor with arguments the module does not use.
void* buildFunctionVector(void* unused1, void* unused2, void* unused3, void* unused4);

}  // namespace qpr
