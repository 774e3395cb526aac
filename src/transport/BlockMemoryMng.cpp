/*
 * Hands out fixed-size blocks from calloc'd chunks of slots, each slot led by a header holding a
 * count and a separate flag. GetBlock pops the free stack, growing it by a chunk when it is empty,
 * or mallocs an oversize block outside the pool. FreeBlock counts down, then either pushes the
 * slot back or frees the separate block. The lock covers the free stack, the chunk list and pool
 * slot headers.
 */
#include "transport/BlockMemoryMng.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace zov {

namespace {
// Slots are rounded to 8 bytes (not 4) so that the caller's area is 8-aligned
// on 64-bit systems, where pool blocks hold pointers.
std::size_t RoundUp8(std::size_t n) {
    // For example, 13 becomes 16 and 16 stays 16. With the 8-byte header, a block size of 100
    // gives 112-byte slots.
    return (n + 7) & ~static_cast<std::size_t>(7);
}
}  // namespace

TBlockMemoryMng::TBlockMemoryMng(std::size_t blockSize)
    : blockSize_(blockSize), slotSize_(RoundUp8(blockSize) + sizeof(Header)) {}

TBlockMemoryMng::~TBlockMemoryMng() {
    for (std::uint8_t* chunk : chunks_) {
        std::free(chunk);
    }
}

void TBlockMemoryMng::GrowLocked() {
    // calloc zeroes every header, so a slot that was never handed out reads count 0 and FreeBlock
    // leaves it alone.
    auto* chunk = static_cast<std::uint8_t*>(std::calloc(kSlotsPerChunk, slotSize_));
    if (chunk == nullptr) {
        throw std::bad_alloc();
    }
    chunks_.push_back(chunk);
    freeSlots_.reserve(freeSlots_.size() + kSlotsPerChunk);
    // Pushed so that the chunk's first slot is handed out first.
    for (int i = kSlotsPerChunk - 1; i >= 0; --i) {
        freeSlots_.push_back(chunk + static_cast<std::size_t>(i) * slotSize_);
    }
    totalSlots_ += kSlotsPerChunk;
}

void* TBlockMemoryMng::GetBlock(std::size_t size) {
    if (size > blockSize_) {
        // This is allocated outside the lock. Only this path sets separate to 1, and the
        // destructor does not see these blocks.
        auto* raw = static_cast<std::uint8_t*>(std::malloc(size + sizeof(Header)));
        if (raw == nullptr) {
            throw std::bad_alloc();
        }
        Header header{1, 1, {0, 0, 0}};
        std::memcpy(raw, &header, sizeof header);
        return raw + sizeof(Header);
    }
    std::lock_guard guard(lock_);
    if (freeSlots_.empty()) {
        GrowLocked();
    }
    std::uint8_t* slot = freeSlots_.back();
    freeSlots_.pop_back();
    auto* header = reinterpret_cast<Header*>(slot);
    header->count = 1;
    header->separate = 0;
    return slot + sizeof(Header);
}

void TBlockMemoryMng::FreeBlock(void* block) {
    if (block == nullptr) {
        return;
    }
    std::uint8_t* slot = static_cast<std::uint8_t*>(block) - sizeof(Header);
    auto* header = reinterpret_cast<Header*>(slot);
    bool releaseSeparate = false;
    {
        std::lock_guard guard(lock_);
        // A count already at 0 means the slot is on the free stack; pushing it a second time would
        // hand it out twice.
        if (header->count <= 0) {
            return;
        }
        if (--header->count > 0) {
            return;
        }
        if (header->separate != 0) {
            releaseSeparate = true;
        } else {
            freeSlots_.push_back(slot);
        }
    }
    // The separate block is freed after the lock is released, so that the other thread does not
    // wait on the system call.
    if (releaseSeparate) {
        std::free(slot);
    }
}

int TBlockMemoryMng::TotalSlots() const {
    std::lock_guard guard(lock_);
    return totalSlots_;
}

int TBlockMemoryMng::FreeSlots() const {
    std::lock_guard guard(lock_);
    return static_cast<int>(freeSlots_.size());
}

}  // namespace zov
