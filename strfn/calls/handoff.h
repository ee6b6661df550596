// The hand-off rule: in a multi-byte session a single-byte slot function whose first argument
// carries the multi-byte flag passes the unchanged call to its multi-byte counterpart and returns
// what that returns. Some functions hand off only when the text really holds a byte of 128 or
// above; they ask shouldHandOffNonAscii instead.
#pragma once

#include <cstdint>

#include "abi/callframe.h"
#include "abi/nls.h"
#include "strfn/calls/args.h"
#include "strfn/kernels/bytes.h"

namespace qpr {

inline bool shouldHandOff(const ArgBlock* args) {
    if (args->argc < 1 || (args->arg(0).flags & ARG_MULTIBYTE) == 0) return false;
    return sessionIsMultiByte();
}

// shouldHandOff, and the first min(bytes, length) bytes of argument 1 hold a byte of 128 or above
// (bytes < 0: the whole value). Never reads past the value.
inline bool shouldHandOffNonAscii(const ArgBlock* args, int64_t bytes = -1) {
    if (!shouldHandOff(args)) return false;
    const Text text = textArg(args, 0);
    const int64_t n = bytes < 0 || bytes > text.length ? text.length : bytes;
    return hasNonAscii(text.data, n);
}

}  // namespace qpr
