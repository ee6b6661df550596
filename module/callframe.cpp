// The helpers every character function shares: result-buffer growth, trailing-blank trimming,
// the non-ASCII test and the session checks behind the multi-byte hand-off.
#include "module/callframe.h"

#include <cstddef>

#include "module/host.h"
#include "module/nls.h"

namespace qpr {
namespace {

constexpr int64_t RESULT_GROWTH_STEP = 1024;
constexpr uint64_t BLANK_WORD = 0x2020202020202020ull;
constexpr uint64_t HIGH_BIT_WORD = 0x8080808080808080ull;
constexpr int64_t WORDWISE_NON_ASCII_FROM = 1025;  // shorter values are cheaper byte by byte
constexpr uint8_t BLANK = 0x20;

uint64_t loadWord(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// `want` rounded up to the growth step, kept within maxLength (and clear of int64 overflow).
int64_t grownCapacity(int64_t want, int64_t maxLength) {
    const int64_t remainder = want % RESULT_GROWTH_STEP;
    if (remainder == 0) return want;
    const int64_t padding = RESULT_GROWTH_STEP - remainder;
    if (want > maxLength - padding) return maxLength;
    return want + padding;
}

}  // namespace

uint32_t reserveResult(ResultBuffer* result, int64_t needed) {
    if (result->pool == nullptr) {
        // A fixed area: all of it is available, whatever the caller needs.
        result->capacity = result->maxLength;
        return STATUS_OK;
    }
    const int64_t want = needed < result->maxLength ? needed : result->maxLength;
    if (want <= result->capacity) return STATUS_OK;

    const int64_t capacity = grownCapacity(want, result->maxLength);
    void* grown = host::reallocate(static_cast<host::MemoryPool*>(result->pool), result->data,
                                   static_cast<uint64_t>(capacity), host::HX_REALLOC_RESULT);
    // A refused reallocation leaves the old block with the host: keep pointing at it, and keep
    // the capacity it really has, so the caller's buffer stays consistent.
    if (grown == nullptr) return STATUS_RESULT_NO_ROOM;
    result->data = static_cast<uint8_t*>(grown);
    result->capacity = capacity;
    return STATUS_OK;
}

int64_t trimmedLength(const uint8_t* data, int64_t length) {
    if (data == nullptr || length <= 0) return 0;
    int64_t n = length;
    if (n >= 8) {
        while (n >= 8 && loadWord(data + n - 8) == BLANK_WORD) n -= 8;
    }
    while (n > 0 && data[n - 1] == BLANK) --n;
    return n;
}

bool hasNonAscii(const uint8_t* data, int64_t length) {
    if (data == nullptr || length <= 0) return false;
    int64_t i = 0;
    if (length >= WORDWISE_NON_ASCII_FROM) {
        const int64_t words = length - length % 8;
        for (; i < words; i += 8) {
            if (loadWord(data + i) & HIGH_BIT_WORD) return true;
        }
    }
    for (; i < length; ++i) {
        if (data[i] & 0x80) return true;
    }
    return false;
}

bool sessionIsMultiByte() {
    const void* nls = host::nlsRecord();
    return nls != nullptr && host::fieldAt<uint8_t>(nls, offsetof(NlsRecord, multiByte)) != 0;
}

bool sessionIsUtf8() {
    const void* nls = host::nlsRecord();
    return nls != nullptr && host::fieldAt<uint32_t>(nls, offsetof(NlsRecord, encodingId)) == NLS_ENCODING_UTF8;
}

bool shouldHandOff(const ArgBlock* args) {
    if (args->argc < 1 || (args->arg(0).flags & ARG_MULTIBYTE) == 0) return false;
    return sessionIsMultiByte();
}

}  // namespace qpr
