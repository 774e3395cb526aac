#pragma once
// A pool of fixed-size blocks shared by a receive thread and the main thread.
//
// Every slot starts with an 8-byte header (int32 reference count, one byte
// that is 1 for a separately allocated oversize block, 3 spare bytes); callers
// see the address just after it. The pool grows 100 slots at a time, reuses
// the last freed slot first and returns its chunks to the system only when it
// is destroyed. GetBlock and FreeBlock are serialised by the pool lock.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zov {

class TBlockMemoryMng {
public:
    static constexpr int kSlotsPerChunk = 100;

    explicit TBlockMemoryMng(std::size_t blockSize);
    ~TBlockMemoryMng();
    TBlockMemoryMng(const TBlockMemoryMng&) = delete;
    TBlockMemoryMng& operator=(const TBlockMemoryMng&) = delete;

    // A block of at least `size` bytes with its count set to 1. Sizes above the
    // block size get a separate allocation that FreeBlock hands back to the
    // system. Never returns null (throws std::bad_alloc like new).
    void* GetBlock(std::size_t size);
    // Decrements the block's count and releases it at 0. A pool slot that is
    // already free (count 0) is left alone. Null is ignored.
    void FreeBlock(void* block);

    std::size_t BlockSize() const { return blockSize_; }
    std::size_t SlotSize() const { return slotSize_; }
    // Slots allocated so far (a multiple of 100) and slots currently free.
    int TotalSlots() const;
    int FreeSlots() const;

private:
    struct Header {
        std::int32_t count;
        std::uint8_t separate;
        std::uint8_t spare[3];
    };
    static_assert(sizeof(Header) == 8);

    void GrowLocked();

    const std::size_t blockSize_;
    const std::size_t slotSize_;
    mutable std::mutex lock_;               // guards chunks_, freeSlots_, totalSlots_
    std::vector<std::uint8_t*> chunks_;     // chunks of kSlotsPerChunk slots
    std::vector<std::uint8_t*> freeSlots_;  // the free stack; back() is reused first
    int totalSlots_ = 0;
};

}  // namespace zov
