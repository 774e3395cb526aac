/*
 * Provides three schedulers that hand out timers and wakers behind ITimer and IWaker. QtScheduler
 * wraps QTimer and a queued Qt call, with a millisecond clock counted from its construction.
 * DueTimerQueue keeps plain pointer lists of the timers and wakers it created. Each registers in
 * its constructor and removes itself in its destructor, so they must be destroyed before the
 * queue. Its FireNext runs one pending waker, or else the earliest due timer. ManualScheduler
 * drives such a queue from a virtual clock moved only by Advance.
 */
#include "common/Clock.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <atomic>

namespace zov {

// ---- QtScheduler -----------------------------------------------------------

namespace {

class QtTimer final : public ITimer {
public:
    explicit QtTimer(std::function<void()> onTimeout) {
        timer_.setTimerType(Qt::PreciseTimer);
        // The callback is moved into the connection, which lives as long as timer_.
        QObject::connect(&timer_, &QTimer::timeout, [cb = std::move(onTimeout)] { cb(); });
    }
    void Start(int intervalMs) override {
        timer_.setSingleShot(false);
        timer_.start(intervalMs);
    }
    void StartOnce(int delayMs) override {
        timer_.setSingleShot(true);
        timer_.start(delayMs);
    }
    void Stop() override { timer_.stop(); }
    bool IsActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

class QtWaker final : public IWaker {
public:
    explicit QtWaker(std::function<void()> onWake) : onWake_(std::move(onWake)) {}
    void Wake() override {
        // Repeated Wakes before the queued call runs collapse into one run.
        if (!woken_.exchange(true)) {
            // Queued to the waker's own object, which lives on the creating
            // thread: destroying it drops a call that has not run yet.
            QMetaObject::invokeMethod(
                &context_, [this] { Run(); }, Qt::QueuedConnection);
        }
    }

private:
    void Run() {
        woken_.store(false);  // a Wake from here on asks for another run
        onWake_();
    }

    std::function<void()> onWake_;
    std::atomic<bool> woken_{false};
    QObject context_;
};

}  // namespace

struct QtScheduler::Impl {
    QElapsedTimer elapsed;
};

QtScheduler::QtScheduler() : impl_(std::make_unique<Impl>()) {
    impl_->elapsed.start();
}
QtScheduler::~QtScheduler() = default;

// Milliseconds since this scheduler was constructed.
std::int64_t QtScheduler::NowMs() const {
    return impl_->elapsed.elapsed();
}

std::unique_ptr<ITimer> QtScheduler::CreateTimer(std::function<void()> onTimeout) {
    return std::make_unique<QtTimer>(std::move(onTimeout));
}

std::unique_ptr<IWaker> QtScheduler::CreateWaker(std::function<void()> onWake) {
    return std::make_unique<QtWaker>(std::move(onWake));
}

// ---- DueTimerQueue ---------------------------------------------------------

class DueTimerQueue::Timer final : public ITimer {
public:
    Timer(DueTimerQueue* owner, std::function<void()> onTimeout)
        : owner_(owner), onTimeout_(std::move(onTimeout)) {
        owner_->timers_.push_back(this);
    }
    ~Timer() override {
        auto& list = owner_->timers_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    void Start(int intervalMs) override { Arm(intervalMs, false); }
    void StartOnce(int delayMs) override { Arm(delayMs, true); }
    void Stop() override { active_ = false; }
    bool IsActive() const override { return active_; }

    std::int64_t due() const { return due_; }
    // A single-shot timer is marked inactive before its callback, so the callback may start it
    // again.
    void Fire() {
        if (singleShot_) {
            active_ = false;
        } else {
            // A repeating timer keeps its cadence but never falls behind the clock: due 100,
            // interval 30 and now 250 give a next due of 250, not 130, so a late timer fires once
            // instead of in a burst.
            due_ = std::max(due_ + interval_, owner_->clock_.NowMs());
        }
        onTimeout_();  // may stop, restart or destroy this timer
    }

private:
    void Arm(int ms, bool once) {
        // An interval of at least 1 keeps a zero-interval repeating timer from staying due at the
        // same time forever; a negative delay counts as 0.
        interval_ = std::max(ms, 1);
        singleShot_ = once;
        due_ = owner_->clock_.NowMs() + std::max(ms, 0);
        active_ = true;
    }

    DueTimerQueue* owner_;
    std::function<void()> onTimeout_;
    int interval_ = 1;
    bool singleShot_ = false;
    bool active_ = false;
    std::int64_t due_ = 0;
};

class DueTimerQueue::Waker final : public IWaker {
public:
    Waker(DueTimerQueue* owner, std::function<void()> onWake, std::function<void()> notify)
        : owner_(owner), onWake_(std::move(onWake)), notify_(std::move(notify)) {
        owner_->wakers_.push_back(this);
    }
    ~Waker() override { std::erase(owner_->wakers_, this); }
    void Wake() override {
        // notify_ runs only on the change to woken, at most once per run, and may be empty.
        if (!woken_.exchange(true) && notify_) {
            notify_();
        }
    }
    bool woken() const { return woken_.load(); }
    void Run() {
        woken_.store(false);  // a Wake from here on asks for another run
        onWake_();            // may destroy this waker
    }

private:
    DueTimerQueue* owner_;
    std::function<void()> onWake_;
    std::function<void()> notify_;
    std::atomic<bool> woken_{false};
};

std::unique_ptr<ITimer> DueTimerQueue::CreateTimer(std::function<void()> onTimeout) {
    return std::make_unique<Timer>(this, std::move(onTimeout));
}

std::unique_ptr<IWaker> DueTimerQueue::CreateWaker(std::function<void()> onWake,
                                                   std::function<void()> notify) {
    return std::make_unique<Waker>(this, std::move(onWake), std::move(notify));
}

// Returns the first woken waker in creation order.
DueTimerQueue::Waker* DueTimerQueue::Woken() const {
    for (Waker* w : wakers_) {
        if (w->woken()) {
            return w;
        }
    }
    return nullptr;
}

// Picks the active timer with the earliest due time not past limit; among equal due times the
// first created wins.
DueTimerQueue::Timer* DueTimerQueue::Next(std::int64_t limit) const {
    Timer* next = nullptr;
    for (Timer* t : timers_) {
        if (t->IsActive() && t->due() <= limit && (next == nullptr || t->due() < next->due())) {
            next = t;
        }
    }
    return next;
}

// A pending waker counts as due now.
std::optional<std::int64_t> DueTimerQueue::NextDue(std::int64_t limit) const {
    if (Woken() != nullptr) {
        return clock_.NowMs();
    }
    const Timer* next = Next(limit);
    if (next == nullptr) {
        return std::nullopt;
    }
    return next->due();
}

// Fires at most one callback per call: callbacks may create or destroy timers and wakers, so the
// lists are searched afresh each time.
bool DueTimerQueue::FireNext(std::int64_t limit) {
    if (Waker* woken = Woken()) {
        woken->Run();
        return true;
    }
    Timer* next = Next(limit);
    if (next == nullptr) {
        return false;
    }
    next->Fire();
    return true;
}

// Counts active timers plus wakers waiting to run.
int DueTimerQueue::ActiveCount() const {
    return static_cast<int>(
        std::count_if(timers_.begin(), timers_.end(), [](Timer* t) { return t->IsActive(); }) +
        std::count_if(wakers_.begin(), wakers_.end(), [](Waker* w) { return w->woken(); }));
}

// ---- ManualScheduler -------------------------------------------------------

ManualScheduler::ManualScheduler(std::int64_t startMs) : now_(startMs), timers_(*this) {}

ManualScheduler::~ManualScheduler() = default;

std::unique_ptr<ITimer> ManualScheduler::CreateTimer(std::function<void()> onTimeout) {
    return timers_.CreateTimer(std::move(onTimeout));
}

std::unique_ptr<IWaker> ManualScheduler::CreateWaker(std::function<void()> onWake) {
    return timers_.CreateWaker(std::move(onWake));
}

void ManualScheduler::Advance(std::int64_t ms) {
    // A negative step counts as 0.
    const std::int64_t target = now_ + std::max<std::int64_t>(ms, 0);
    // Example: now 0, a timer repeating every 40, Advance(100): it fires at 40 and 80, its next
    // due of 120 is past 100, and the clock ends at 100. Timers armed by callbacks with a due time
    // up to the target fire in the same call.
    while (const std::optional<std::int64_t> due = timers_.NextDue(target)) {
        now_ = std::max(now_, *due);  // the timer runs at its own time
        timers_.FireNext(target);
    }
    now_ = std::max(now_, target);  // a timer that advanced the clock itself
}

int ManualScheduler::ActiveTimerCount() const {
    return timers_.ActiveCount();
}

}  // namespace zov
