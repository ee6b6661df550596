// The module's own fast paths. Where a function can answer from the bytes in place (its own
// character stepping, white-space and set tests) it does not ask the host's character services
// character by character; each such path stands for a host-service path that gives the same
// answer, and the host path stays in the module beside it.
//
// Tests and the fuzz harness switch the fast paths off to run the host paths on the same input
// and compare the two answers. Nothing in the module or the host changes the switch: it starts on,
// and only code linked against the module's objects can turn it.
#pragma once

#include <atomic>

namespace qpr {

namespace detail {
extern std::atomic<bool> fastPathsSwitch;
}

// Whether a function may take its fast path (true unless a test turned it off).
inline bool fastPathsEnabled() { return detail::fastPathsSwitch.load(std::memory_order_relaxed); }

// For tests and harnesses: true runs the fast paths, false the host paths they stand for.
inline void setFastPathsEnabled(bool on) { detail::fastPathsSwitch.store(on, std::memory_order_relaxed); }

}  // namespace qpr
