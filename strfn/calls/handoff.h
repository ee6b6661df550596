// The hand-off rule: in a multi-byte session a single-byte slot function whose first argument
// carries the multi-byte flag passes the unchanged call to its multi-byte counterpart and returns
// what that returns. Some functions hand off only when the text really holds multi-byte text
// (mb::holdsMultiByteText); they ask shouldHandOffMultiByteText instead.
#pragma once

#include <cstdint>

#include "abi/callframe.h"
#include "abi/nls.h"
#include "strfn/calls/args.h"
#include "strfn/kernels/encoding.h"

namespace qpr {

inline bool shouldHandOff(const ArgBlock* args) {
    if (args->argc < 1 || (args->arg(0).flags & ARG_MULTIBYTE) == 0) return false;
    return sessionIsMultiByte();
}

// shouldHandOff, and the first min(bytes, length) bytes of argument 1 hold multi-byte text by the
// session's rule (bytes < 0: the whole value). A prefix is enough for shift-code text too: a
// double-byte character always follows the shift-out byte that opened its run. Never reads past
// the value.
inline bool shouldHandOffMultiByteText(const ArgBlock* args, int64_t bytes = -1) {
    if (!shouldHandOff(args)) return false;
    const Text text = textArg(args, 0);
    const int64_t n = bytes < 0 || bytes > text.length ? text.length : bytes;
    return mb::holdsMultiByteText(mb::sessionEncoding(), text.data, n);
}

}  // namespace qpr
