#include <gtest/gtest.h>

#include "common/Clock.h"

using zov::ManualScheduler;

TEST(ManualScheduler, FiresPeriodicAndSingleShotTimersInDueOrderAtTheirOwnTime) {
    ManualScheduler s(0);
    std::vector<std::pair<char, std::int64_t>> fired;
    auto every300 = s.CreateTimer([&] { fired.emplace_back('p', s.NowMs()); });
    auto once500 = s.CreateTimer([&] { fired.emplace_back('o', s.NowMs()); });
    every300->Start(300);
    once500->StartOnce(500);
    s.Advance(1000);
    const std::vector<std::pair<char, std::int64_t>> expected = {
        {'p', 300}, {'o', 500}, {'p', 600}, {'p', 900}};
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(s.NowMs(), 1000);
    EXPECT_FALSE(once500->IsActive());
    EXPECT_EQ(s.ActiveTimerCount(), 1);
}

TEST(ManualScheduler, CallbackMayStopOrDestroyTimers) {
    ManualScheduler s(0);
    int count = 0;
    std::unique_ptr<zov::ITimer> other;
    auto self = s.CreateTimer([&] {
        ++count;
        other.reset();
    });
    other = s.CreateTimer([&] { ADD_FAILURE() << "destroyed timer fired"; });
    self->Start(10);
    other->Start(10);
    s.Advance(25);
    EXPECT_EQ(count, 2);
}
