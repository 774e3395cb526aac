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

// A queue driven late (a polling loop that slept, a busy machine) catches up
// with at most one extra run of a periodic timer, then keeps its period.
TEST(DueTimerQueue, LatePeriodicTimerCatchesUpWithoutABurst) {
    struct SetClock final : zov::IClock {
        std::int64_t now = 0;
        std::int64_t NowMs() const override { return now; }
    };
    struct Case {
        std::int64_t lateBy;  // how long after the first due time the queue is driven
        int runsThen;         // runs when the queue is driven then
        std::int64_t nextDue;
    };
    const Case cases[] = {
        {0, 1, 200},      // on time: one run, the next one period on
        {50, 1, 200},     // late within the period: the period holds
        {100, 2, 300},    // a whole period late: one extra run
        {2500, 2, 2700},  // many periods late: still one extra run, not 25
    };
    for (const Case& c : cases) {
        SetClock clock;
        zov::DueTimerQueue queue(clock);
        int runs = 0;
        auto timer = queue.CreateTimer([&runs] { ++runs; });
        timer->Start(100);
        clock.now = 100 + c.lateBy;
        while (queue.FireNext(clock.now)) {
        }
        EXPECT_EQ(runs, c.runsThen) << c.lateBy;
        EXPECT_EQ(queue.NextDue(1'000'000), c.nextDue) << c.lateBy;
    }
}

// A waker's Wakes fold into one run at the next drive, at the current time,
// before any timer; one destroyed while woken never runs.
TEST(ManualScheduler, WakesFoldIntoOneRunBeforeTheTimers) {
    ManualScheduler s(0);
    std::vector<std::pair<char, std::int64_t>> runs;
    auto timer = s.CreateTimer([&] { runs.emplace_back('t', s.NowMs()); });
    auto waker = s.CreateWaker([&] { runs.emplace_back('w', s.NowMs()); });
    auto dropped = s.CreateWaker([&] { ADD_FAILURE() << "a destroyed waker ran"; });
    timer->StartOnce(0);
    EXPECT_EQ(s.ActiveTimerCount(), 1);
    waker->Wake();
    waker->Wake();
    dropped->Wake();
    EXPECT_EQ(s.ActiveTimerCount(), 3) << "a woken waker counts as active";
    dropped.reset();
    s.Advance(50);
    waker->Wake();  // woken again: runs at the next drive
    s.Advance(0);
    const std::vector<std::pair<char, std::int64_t>> expected = {{'w', 0}, {'t', 0}, {'w', 50}};
    EXPECT_EQ(runs, expected);
    EXPECT_EQ(s.ActiveTimerCount(), 0);
}
