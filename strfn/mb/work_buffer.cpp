// Decoding a value into a work buffer of character codes.
#include "strfn/mb/work_buffer.h"

#include "module/callframe.h"
#include "module/host_chars.h"

namespace qpr {
namespace mb {

uint32_t decodeValue(const uint8_t* data, int64_t length, CodeBuffer* codes, int64_t* count) {
    *count = 0;
    if (!codes->reserve(length > 0 ? length : 1)) return STATUS_NO_MEMORY;
    if (data != nullptr && length > 0) *count = host::decode(data, length, codes->data(), codes->capacity());
    if (*count < 0) *count = 0;
    return STATUS_OK;
}

}  // namespace mb
}  // namespace qpr
