// Method selection: a method name, as a user or the environment spells it, becomes a filled
// method record.
#pragma once

#include <cstdint>

#include "rng/method.h"

namespace qpr {
namespace rng {

constexpr uint32_t RNG_STATUS_UNKNOWN_METHOD = 0x8c7fe80b;
constexpr uint32_t RNG_STATUS_NO_RDRAND = 0x8c7fe80c;

// Bit 0 of options: `name` is 16-bit text (char16_t units); otherwise it is in the session's
// encoding and goes through the host's transcoder. length < 0: the name runs to its NUL.
uint32_t selectMethod(const void* name, int32_t length, RngMethod* record, uint64_t options);

// One accepted name and the init function it selects.
struct MethodName {
    const char* name;
    InitFn init;
};
// The table of accepted names (upper case), grouped by first letter in comparison order.
const MethodName* methodNames(int32_t* count);

}  // namespace rng
}  // namespace qpr
