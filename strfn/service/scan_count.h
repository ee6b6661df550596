// SCAN and COUNT over the Unicode string service: the paths they take in a multi-byte session
// when argument 1 really holds multi-byte text. Words and occurrences are counted in the service's
// characters; every question about a character (its class, its case, whether it is listed) is the
// service's.
#pragma once

#include <cstdint>

#include "abi/callframe.h"

namespace qpr {
namespace mb {

// SCAN through the service (function form and routine form, as args->callForm says). `table` is
// the service needsUnicodeService gave.
uint32_t scanThroughService(ArgBlock* args, ResultBuffer* result, const void* table);

// COUNT through the service: the number of non-overlapping occurrences of argument 2 in argument
// 1, written to *result. A null table is STATUS_INVALID_ARGUMENT.
uint32_t countThroughService(ArgBlock* args, double* result, const void* table);

}  // namespace mb
}  // namespace qpr
