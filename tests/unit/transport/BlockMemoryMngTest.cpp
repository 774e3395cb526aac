/*
 * Checks TBlockMemoryMng, a pool of fixed-size slots, each 8 bytes larger than the block size. The
 * pool grows by one hundred slots when it runs dry. Freed blocks are handed out again last-freed
 * first, a second free and a null free change nothing, and requests above the block size are
 * served outside the pool and released to the system.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "transport/BlockMemoryMng.h"

namespace zov {
namespace {

TEST(BlockMemoryMng, GrowsHundredSlotsAtATimeAndReusesLastFreedFirst) {
    TBlockMemoryMng pool(2048);
    EXPECT_EQ(pool.TotalSlots(), 0);
    EXPECT_EQ(pool.SlotSize(), 2048u + 8u);

    std::set<void*> distinct;
    std::vector<void*> blocks;
    // The 101st request forces a second growth, giving 200 slots with 99 of them free.
    for (int i = 0; i < 101; ++i) {
        blocks.push_back(pool.GetBlock(2048));
        distinct.insert(blocks.back());
        std::memset(blocks.back(), 0xAB, 2048);  // the whole block is usable
    }
    EXPECT_EQ(distinct.size(), 101u);
    EXPECT_EQ(pool.TotalSlots(), 200);
    EXPECT_EQ(pool.FreeSlots(), 99);

    pool.FreeBlock(blocks[10]);
    pool.FreeBlock(blocks[20]);
    // Freed 10 then 20, handed back 20 then 10.
    EXPECT_EQ(pool.GetBlock(10), blocks[20]);
    EXPECT_EQ(pool.GetBlock(10), blocks[10]);
    EXPECT_EQ(pool.TotalSlots(), 200);
}

TEST(BlockMemoryMng, FreeingAFreeBlockChangesNothing) {
    TBlockMemoryMng pool(64);
    void* a = pool.GetBlock(64);
    void* b = pool.GetBlock(64);
    pool.FreeBlock(a);
    // The free count after one free, compared with the count after the repeated and null frees.
    const int freeAfterOne = pool.FreeSlots();
    pool.FreeBlock(a);  // already free: count is 0
    pool.FreeBlock(nullptr);
    EXPECT_EQ(pool.FreeSlots(), freeAfterOne);
    // a is handed out once only, not twice.
    EXPECT_EQ(pool.GetBlock(64), a);
    EXPECT_NE(pool.GetBlock(64), a);
    pool.FreeBlock(b);
}

TEST(BlockMemoryMng, OversizeBlocksAreSeparateAndGoBackToTheSystem) {
    TBlockMemoryMng pool(10);
    void* big = pool.GetBlock(5000);
    ASSERT_NE(big, nullptr);
    std::memset(big, 1, 5000);
    EXPECT_EQ(pool.TotalSlots(), 0);  // the pool did not grow for it
    pool.FreeBlock(big);              // released to the system (ASan checks the pairing)
    EXPECT_EQ(pool.FreeSlots(), 0);
}

TEST(BlockMemoryMng, BlocksAreAlignedForPointers) {
    // Sizes that are not multiples of 8, such as 1 and 10, still give 8-byte-aligned addresses in
    // each of five allocations.
    for (std::size_t size : {1u, 10u, 24u, 832u}) {
        TBlockMemoryMng pool(size);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pool.GetBlock(size)) % 8, 0u) << size;
        }
    }
}

}  // namespace
}  // namespace zov
