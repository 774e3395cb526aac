#include "common/Clock.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace zov {

// ---- QtScheduler -----------------------------------------------------------

namespace {

class QtTimer final : public ITimer {
public:
    explicit QtTimer(std::function<void()> onTimeout) {
        timer_.setTimerType(Qt::PreciseTimer);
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

}  // namespace

struct QtScheduler::Impl {
    QElapsedTimer elapsed;
};

QtScheduler::QtScheduler() : impl_(std::make_unique<Impl>()) { impl_->elapsed.start(); }
QtScheduler::~QtScheduler() = default;

std::int64_t QtScheduler::NowMs() const { return impl_->elapsed.elapsed(); }

std::unique_ptr<ITimer> QtScheduler::CreateTimer(std::function<void()> onTimeout) {
    return std::make_unique<QtTimer>(std::move(onTimeout));
}

// ---- ManualScheduler -------------------------------------------------------

class ManualScheduler::Timer final : public ITimer {
public:
    Timer(ManualScheduler* owner, std::function<void()> onTimeout)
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
    void Fire() {
        if (singleShot_) {
            active_ = false;
        } else {
            due_ += std::max(interval_, 1);
        }
        onTimeout_();  // may stop, restart or destroy this timer
    }

private:
    void Arm(int ms, bool once) {
        interval_ = std::max(ms, 0);
        singleShot_ = once;
        due_ = owner_->now_ + interval_;
        active_ = true;
    }

    ManualScheduler* owner_;
    std::function<void()> onTimeout_;
    int interval_ = 0;
    bool singleShot_ = false;
    bool active_ = false;
    std::int64_t due_ = 0;
};

ManualScheduler::ManualScheduler(std::int64_t startMs) : now_(startMs) {}

ManualScheduler::~ManualScheduler() = default;

std::unique_ptr<ITimer> ManualScheduler::CreateTimer(std::function<void()> onTimeout) {
    return std::make_unique<Timer>(this, std::move(onTimeout));
}

void ManualScheduler::Advance(std::int64_t ms) {
    const std::int64_t target = now_ + std::max<std::int64_t>(ms, 0);
    for (;;) {
        Timer* next = nullptr;
        std::int64_t nextDue = std::numeric_limits<std::int64_t>::max();
        for (Timer* t : timers_) {
            if (t->IsActive() && t->due() <= target && t->due() < nextDue) {
                next = t;
                nextDue = t->due();
            }
        }
        if (next == nullptr) {
            break;
        }
        now_ = std::max(now_, nextDue);
        next->Fire();
    }
    now_ = target;
}

int ManualScheduler::ActiveTimerCount() const {
    return static_cast<int>(
        std::count_if(timers_.begin(), timers_.end(), [](Timer* t) { return t->IsActive(); }));
}

}  // namespace zov
