#pragma once
// A real-time scheduler that owns its loop: timers and posted tasks run on
// the one thread inside Run(), which sleeps until the next timer is due or a
// task arrives. Built on std primitives only, so ThreadSanitizer sees every
// hand-over (Qt's queued calls happen inside the uninstrumented Qt library and
// read to it as races).
//
// Threads: Post, Quit and NowMs from any thread. CreateTimer and everything a
// timer does (Start, Stop, destruction) only on the loop thread, or before
// Run starts; timers must be gone before the scheduler is destroyed.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "common/Clock.h"

namespace zov {

class LoopScheduler final : public IScheduler {
public:
    LoopScheduler();
    ~LoopScheduler() override;
    LoopScheduler(const LoopScheduler&) = delete;
    LoopScheduler& operator=(const LoopScheduler&) = delete;

    // Steady clock, milliseconds since construction.
    std::int64_t NowMs() const override;
    std::unique_ptr<ITimer> CreateTimer(std::function<void()> onTimeout) override;
    // A Wake (any thread) wakes the loop like a posted task.
    std::unique_ptr<IWaker> CreateWaker(std::function<void()> onWake) override;

    // Queues a task for the loop thread; tasks run in the order posted,
    // before the timers that are due at the same time.
    void Post(std::function<void()> task);
    // Runs tasks and due timers until Quit (tasks posted before Quit run).
    void Run();
    void Quit();

private:
    const std::chrono::steady_clock::time_point origin_;
    DueTimerQueue timers_;  // loop thread only

    std::mutex lock_;  // guards tasks_ and quit_
    std::condition_variable wake_;
    std::vector<std::function<void()>> tasks_;
    bool quit_ = false;
};

}  // namespace zov
