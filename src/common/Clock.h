#pragma once
// Injected time. Core code reads the millisecond tick from an IClock and gets
// its periodic work called through ITimer objects created by an IScheduler;
// it never sleeps. The client and the server wire QtScheduler (QTimer on the
// thread that creates the timer), tests wire ManualScheduler and advance
// virtual time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zov {

class IClock {
public:
    virtual ~IClock() = default;
    // Monotonic milliseconds; the origin is arbitrary.
    virtual std::int64_t NowMs() const = 0;
};

class ITimer {
public:
    virtual ~ITimer() = default;
    // Fires every intervalMs until stopped; restarting resets the phase.
    virtual void Start(int intervalMs) = 0;
    // Fires once after delayMs.
    virtual void StartOnce(int delayMs) = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
};

// Wakes work that sleeps until something arrives (a receive queue that was
// empty, a resend table that was idle): any thread may call Wake, and the
// callback then runs once on the scheduler's thread. Wakes that come before
// the callback ran fold into one run.
class IWaker {
public:
    virtual ~IWaker() = default;
    virtual void Wake() = 0;
};

class IScheduler : public IClock {
public:
    // The callback runs on the scheduler's thread (the main thread).
    virtual std::unique_ptr<ITimer> CreateTimer(std::function<void()> onTimeout) = 0;
    // Create and destroy on the scheduler's thread; destroy it only when no
    // other thread can still call its Wake.
    virtual std::unique_ptr<IWaker> CreateWaker(std::function<void()> onWake) = 0;
};

// Real time: QElapsedTimer for the tick, QTimer (precise) for timers. Timers
// belong to the thread that creates them and need its event loop.
class QtScheduler final : public IScheduler {
public:
    QtScheduler();
    ~QtScheduler() override;
    std::int64_t NowMs() const override;
    std::unique_ptr<ITimer> CreateTimer(std::function<void()> onTimeout) override;
    // A queued call to the waker's own object: a woken waker destroyed before
    // the call ran is never called.
    std::unique_ptr<IWaker> CreateWaker(std::function<void()> onWake) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Timers that fire when their owner drives the queue: the common core of
// ManualScheduler (virtual time) and of schedulers that poll real time
// without an event loop. A timer is armed at clock.NowMs(); a periodic timer
// is next due one period after its due time, or at clock.NowMs() when that
// has passed too, so a late queue catches up with one extra run instead of a
// burst. A woken waker is due at once, before every timer. Single-threaded:
// create, arm and fire on one thread; only a waker's Wake may come from any
// thread (it then calls `notify`, which must be thread-safe, so that an owner
// asleep until the next due time looks again).
class DueTimerQueue {
public:
    explicit DueTimerQueue(const IClock& clock) : clock_(clock) {}
    DueTimerQueue(const DueTimerQueue&) = delete;
    DueTimerQueue& operator=(const DueTimerQueue&) = delete;

    std::unique_ptr<ITimer> CreateTimer(std::function<void()> onTimeout);
    std::unique_ptr<IWaker> CreateWaker(std::function<void()> onWake,
                                        std::function<void()> notify = {});
    // The due time of the active timer due first (now for a woken waker), if
    // it is due at or before `limit`.
    std::optional<std::int64_t> NextDue(std::int64_t limit) const;
    // Runs a woken waker, else fires the active timer due first if it is due
    // at or before `limit` (of equal due times, the one created first); false
    // when none is.
    bool FireNext(std::int64_t limit);
    // Active timers (a woken waker counts as one).
    int ActiveCount() const;

private:
    class Timer;
    class Waker;
    Timer* Next(std::int64_t limit) const;
    Waker* Woken() const;
    const IClock& clock_;
    std::vector<Timer*> timers_;
    std::vector<Waker*> wakers_;
};

// Virtual time for tests: nothing happens until Advance() moves the clock;
// timers due on the way fire in order of their due time, each at its own time.
// A callback may Advance too (a modal box's event loop); time never goes back.
class ManualScheduler final : public IScheduler {
public:
    explicit ManualScheduler(std::int64_t startMs = 1'000'000);
    ~ManualScheduler() override;
    std::int64_t NowMs() const override { return now_; }
    std::unique_ptr<ITimer> CreateTimer(std::function<void()> onTimeout) override;
    // A woken waker runs at the next Advance, at the current time.
    std::unique_ptr<IWaker> CreateWaker(std::function<void()> onWake) override;

    void Advance(std::int64_t ms);
    // Number of timers currently running (to check that work stopped).
    int ActiveTimerCount() const;

private:
    std::int64_t now_;
    DueTimerQueue timers_;
};

}  // namespace zov
