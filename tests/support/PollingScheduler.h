#pragma once
// A real-time scheduler for tests and tools that run without a Qt event loop:
// NowMs reads the steady clock and may be called from any thread; timers fire
// on the thread that calls RunFor / RunUntil (the test's "main thread"), which
// is also the only thread that may create, start or stop them.

#include <chrono>
#include <functional>
#include <memory>

#include "common/Clock.h"

namespace zov::testing {

class PollingScheduler final : public IScheduler {
public:
    PollingScheduler();
    ~PollingScheduler() override;

    std::int64_t NowMs() const override;
    std::unique_ptr<ITimer> CreateTimer(std::function<void()> onTimeout) override;
    // A woken waker runs at the next check.
    std::unique_ptr<IWaker> CreateWaker(std::function<void()> onWake) override;

    // Runs due timers for about `ms` milliseconds, sleeping `stepMs` between
    // checks.
    void RunFor(int ms, int stepMs = 2);
    // Runs due timers until `done` holds or `timeoutMs` passed; returns done().
    bool RunUntil(const std::function<bool()>& done, int timeoutMs, int stepMs = 2);
    // Fires every timer that is due now, in order of due time.
    void FireDue();

private:
    std::chrono::steady_clock::time_point origin_;
    DueTimerQueue timers_;
};

}  // namespace zov::testing
