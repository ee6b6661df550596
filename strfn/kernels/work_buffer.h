// Work areas of the multi-byte functions: a buffer that lives in the caller's frame up to a fixed
// size and comes from the host's general pool beyond it, and the character-code array the host's
// decoder fills.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/callframe.h"
#include "abi/host.h"
#include "abi/host_chars.h"

namespace qpr {
namespace mb {

// A work area of T that lives inside the caller's frame up to N elements and comes from the
// host's general pool beyond that (zero-filled); the pool block goes back when the holder goes
// out of scope, so every way out of a function returns it.
template <typename T, size_t N>
class WorkBuffer {
public:
    WorkBuffer() = default;
    WorkBuffer(const WorkBuffer&) = delete;
    WorkBuffer& operator=(const WorkBuffer&) = delete;
    ~WorkBuffer() { reset(); }

    // Makes room for count elements; false (nothing held) when the pool refuses.
    bool reserve(int64_t count) {
        reset();
        if (count <= static_cast<int64_t>(N)) {
            data_ = inline_;
            capacity_ = static_cast<int64_t>(N);
            return true;
        }
        void* block = host::allocate(host::generalPool(), static_cast<uint64_t>(count) * sizeof(T),
                                     host::HX_ALLOC_ZEROED);
        if (block == nullptr) return false;
        data_ = static_cast<T*>(block);
        capacity_ = count;
        pooled_ = true;
        return true;
    }
    void reset() {
        if (pooled_) host::release(host::generalPool(), data_);
        pooled_ = false;
        data_ = nullptr;
        capacity_ = 0;
    }
    T* data() { return data_; }
    int64_t capacity() const { return capacity_; }
    bool pooled() const { return pooled_; }

private:
    T inline_[N];
    T* data_ = nullptr;
    int64_t capacity_ = 0;
    bool pooled_ = false;
};

// Character codes of a decoded value: 200 inside the frame, one per input byte beyond.
constexpr size_t INLINE_CODES = 200;
using CodeBuffer = WorkBuffer<uint32_t, INLINE_CODES>;

// Decodes a value into codes (room for one code per byte) with the host's decoder, into a code
// buffer of any inline size. STATUS_NO_MEMORY when the pool refuses.
template <size_t N>
uint32_t decodeInto(const uint8_t* data, int64_t length, WorkBuffer<uint32_t, N>* codes, int64_t* count) {
    *count = 0;
    if (!codes->reserve(length > 0 ? length : 1)) return STATUS_NO_MEMORY;
    if (data != nullptr && length > 0) *count = host::decode(data, length, codes->data(), codes->capacity());
    if (*count < 0) *count = 0;
    return STATUS_OK;
}

// decodeInto with the usual 200 inline codes.
uint32_t decodeValue(const uint8_t* data, int64_t length, CodeBuffer* codes, int64_t* count);

}  // namespace mb
}  // namespace qpr
