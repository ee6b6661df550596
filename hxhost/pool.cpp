// Memory pools with live-block accounting.
//
// Allocation flags, as this host reads them (the module passes 0x2006, 0x3006, 0x2004 and, for
// result growth, 0x40000000):
//   0x0002  zero-fill the block;
//   0x0004  an ordinary block (the same bit the module passes to free);
//   0x1000  set for the library state's block and for some work areas (HX_ALLOC_WORK_AREA);
//   0x2000  taken from the pool's own storage;
//   0x40000000  growth of a result buffer.
// Only 0x0002 changes what the host does. A block without it is filled with 0xA5 so that code
// relying on memory it never wrote shows up in tests instead of passing by luck.
#include <cstdlib>
#include <cstring>

#include "hxhost/hxhost.h"

namespace hx {

namespace {

constexpr uint32_t FLAG_ZERO_FILL = 0x0002;
constexpr uint8_t FRESH_BYTE = 0xA5;
// Larger requests are refused outright rather than handed to malloc: a module asking for this much
// has computed a wrong size, and the sanitizer's allocator would abort instead of returning null.
constexpr uint64_t LARGEST_BLOCK = uint64_t(1) << 32;

void* poolAllocate(qpr::host::MemoryPool* pool, uint64_t size, uint32_t flags) {
    return Pool::fromHost(pool)->allocate(size, flags);
}
void poolFree(qpr::host::MemoryPool* pool, void* block, uint64_t, uint32_t) {
    Pool::fromHost(pool)->release(block);
}
void* poolReallocate(qpr::host::MemoryPool* pool, void* block, uint64_t size, uint32_t flags) {
    return Pool::fromHost(pool)->reallocate(block, size, flags);
}

}  // namespace

Pool::Pool(std::string name) : name_(std::move(name)) {
    for (auto& w : object_.words) w = nullptr;
    object_.words[qpr::host::HX_POOL_ALLOCATE] = reinterpret_cast<void*>(&poolAllocate);
    object_.words[qpr::host::HX_POOL_FREE] = reinterpret_cast<void*>(&poolFree);
    object_.words[qpr::host::HX_POOL_REALLOCATE] = reinterpret_cast<void*>(&poolReallocate);
    object_.owner = this;
}

Pool::~Pool() { freeAll(); }

// Every operation holds the pool's lock: the general and vector pools serve every session's calls,
// whatever thread they run on.
bool Pool::shouldFail() {
    ++allocations_;
    return failAt_ != 0 && allocations_ == failAt_;
}

void Pool::failAt(uint64_t k) {
    std::lock_guard<std::mutex> lock(mutex_);
    failAt_ = k == 0 ? 0 : allocations_ + k;
}

uint64_t Pool::allocationCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return allocations_;
}

uint64_t Pool::badFrees() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return badFrees_;
}

void* Pool::allocate(uint64_t size, uint32_t flags) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shouldFail() || size > LARGEST_BLOCK) return nullptr;
    size_t bytes = size == 0 ? 1 : static_cast<size_t>(size);
    void* block = std::malloc(bytes);
    if (!block) return nullptr;
    std::memset(block, (flags & FLAG_ZERO_FILL) ? 0 : FRESH_BYTE, bytes);
    live_[block] = size;
    return block;
}

void Pool::release(void* block) {
    if (!block) return;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = live_.find(block);
    if (it == live_.end()) {
        ++badFrees_;
        return;
    }
    live_.erase(it);
    std::free(block);
}

void* Pool::reallocate(void* block, uint64_t size, uint32_t flags) {
    if (!block) return allocate(size, flags);
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = live_.find(block);
    if (it == live_.end()) {
        ++badFrees_;  // growing a block this pool never gave out is as wrong as freeing it
        return nullptr;
    }
    if (shouldFail() || size > LARGEST_BLOCK) return nullptr;  // the old block stays live
    uint64_t old = it->second;
    size_t bytes = size == 0 ? 1 : static_cast<size_t>(size);
    void* grown = std::realloc(block, bytes);
    if (!grown) return nullptr;
    live_.erase(block);
    if (size > old) {
        std::memset(static_cast<uint8_t*>(grown) + old, (flags & FLAG_ZERO_FILL) ? 0 : FRESH_BYTE,
                    static_cast<size_t>(size - old));
    }
    live_[grown] = size;
    return grown;
}

size_t Pool::liveBlocks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_.size();
}

uint64_t Pool::liveBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    uint64_t total = 0;
    for (const auto& b : live_) total += b.second;
    return total;
}

void Pool::freeAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& b : live_) std::free(const_cast<void*>(b.first));
    live_.clear();
}

bool Pool::owns(const void* block) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return live_.count(block) != 0;
}

uint64_t Pool::blockSize(const void* block) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = live_.find(block);
    return it == live_.end() ? 0 : it->second;
}

}  // namespace hx
