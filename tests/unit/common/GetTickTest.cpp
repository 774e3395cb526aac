/*
 * Tests TGetTick, which wraps a tick source, either an injected function or the system clock, and
 * returns strictly increasing values. It follows the source when the source is ahead of the last
 * value returned, and otherwise returns the last value plus one. GetTick32 gives the low 32 bits,
 * and concurrent callers each get distinct values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "common/GetTick.h"

namespace zov {
namespace {

TEST(TGetTick, FollowsTheTickAndStepsByOneWhenItStandsStillOrGoesBack) {
    // 100 repeated gives 101 and 102. 240 after 250 gives 251, 251 after that gives 252, and 260
    // is ahead, so it is followed.
    const std::int64_t ticks[] = {100, 100, 100, 250, 240, 251, 260};
    const std::int64_t expected[] = {100, 101, 102, 250, 251, 252, 260};
    std::size_t i = 0;
    // The lambda reads i by reference, so each call sees the current loop index.
    TGetTick tick([&] { return ticks[i]; });
    for (i = 0; i < std::size(ticks); ++i) {
        EXPECT_EQ(tick.GetTick(), expected[i]) << i;
    }
}

TEST(TGetTick, LowBitsForMediaRecords) {
    // 0x1'0000'0005 has 5 in its low 32 bits.
    TGetTick tick([] { return std::int64_t{0x1'0000'0005}; });
    EXPECT_EQ(tick.GetTick32(), 5);
}

TEST(TGetTick, ConcurrentCallersNeverShareOrRepeatAValue) {
    // With a fixed source, 4×5000 calls must give exactly 42 through 42 + 20000 − 1 = 20041. Each
    // thread's values must rise, and no value may appear twice across threads.
    TGetTick tick([] { return std::int64_t{42}; });  // a clock that never moves
    constexpr int kThreads = 4;
    constexpr int kCalls = 5000;
    std::vector<std::vector<std::int64_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int c = 0; c < kCalls; ++c) {
                seen[t].push_back(tick.GetTick());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::vector<std::int64_t> all;
    for (const auto& values : seen) {
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
        EXPECT_EQ(std::adjacent_find(values.begin(), values.end()), values.end());
        all.insert(all.end(), values.begin(), values.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.front(), 42);
    EXPECT_EQ(all.back(), 42 + kThreads * kCalls - 1);
}

TEST(TGetTick, SystemTickIsStrictlyIncreasing) {
    TGetTick tick;
    std::int64_t last = tick.GetTick();
    for (int i = 0; i < 1000; ++i) {
        const std::int64_t now = tick.GetTick();
        EXPECT_GT(now, last);
        last = now;
    }
}

}  // namespace
}  // namespace zov
