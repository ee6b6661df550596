// Decoding a value into a work buffer of character codes.
#include "strfn/kernels/work_buffer.h"

#include "abi/callframe.h"
#include "abi/host_chars.h"

namespace qpr {
namespace mb {

uint32_t decodeValue(const uint8_t* data, int64_t length, CodeBuffer* codes, int64_t* count) {
    return decodeInto(data, length, codes, count);
}

}  // namespace mb
}  // namespace qpr
