// LoopScheduler: tasks posted from other threads and the loop's own timers
// all run on the loop thread, in order; Quit lets the tasks already posted
// run. In the ThreadSanitizer stage: every hand-over is a std primitive.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "common/LoopScheduler.h"

namespace zov {
namespace {

TEST(LoopScheduler, PostedTasksAndTimersRunOnTheLoopThreadInOrder) {
    LoopScheduler loop;
    std::thread runner([&] { loop.Run(); });
    const auto loopThread = runner.get_id();

    std::vector<int> order;  // loop thread only, read after join
    std::atomic<bool> offLoop{false};
    std::unique_ptr<ITimer> timer;
    int ticks = 0;
    std::int64_t firstTickMs = 0, startMs = 0;
    const auto check = [&] {
        if (std::this_thread::get_id() != loopThread)
            offLoop = true;
    };
    // Two posting threads; each one's tasks keep their order.
    std::thread a([&] {
        for (int i = 0; i < 100; ++i)
            loop.Post([&, i] {
                check();
                order.push_back(i);
            });
    });
    std::thread b([&] {
        for (int i = 0; i < 100; ++i)
            loop.Post([&, i] {
                check();
                order.push_back(1000 + i);
            });
    });
    a.join();
    b.join();
    loop.Post([&] {
        startMs = loop.NowMs();
        timer = loop.CreateTimer([&] {
            check();
            if (++ticks == 1)
                firstTickMs = loop.NowMs();
            if (ticks == 5) {
                timer->Stop();
                loop.Post([&] { timer.reset(); });
                loop.Quit();
            }
        });
        timer->Start(20);
    });
    runner.join();  // the timer ended the loop after its fifth tick

    EXPECT_FALSE(offLoop.load());
    EXPECT_EQ(ticks, 5);
    EXPECT_EQ(timer, nullptr) << "a task posted before Quit still ran";
    EXPECT_GE(firstTickMs - startMs, 20);
    ASSERT_EQ(order.size(), 200u);
    int lastA = -1, lastB = 999;
    for (int v : order) {
        int& last = v < 1000 ? lastA : lastB;
        EXPECT_EQ(v, last + 1);
        last = v;
    }
}

// A Wake from another thread wakes the sleeping loop; the callback runs on
// the loop thread, once for Wakes that came before it ran.
TEST(LoopScheduler, AWakeFromAnotherThreadRunsOnTheLoopThread) {
    LoopScheduler loop;
    std::atomic<int> runs{0};
    std::atomic<bool> offLoop{false};
    std::thread::id loopThread;
    std::unique_ptr<IWaker> waker = loop.CreateWaker([&] {
        if (std::this_thread::get_id() != loopThread) {
            offLoop = true;
        }
        if (++runs == 3) {
            loop.Quit();
        }
    });
    std::thread runner([&] {
        loopThread = std::this_thread::get_id();
        loop.Run();
    });
    std::thread waking([&] {
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the loop sleeps
            waker->Wake();
            for (int wait = 0; wait < 1000 && runs <= i; ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    });
    waking.join();
    runner.join();
    waker.reset();
    EXPECT_EQ(runs.load(), 3);
    EXPECT_FALSE(offLoop.load());
}

}  // namespace
}  // namespace zov
