#include "PollingScheduler.h"

#include <algorithm>
#include <limits>
#include <thread>

namespace zov::testing {

class PollingScheduler::Timer final : public ITimer {
public:
    Timer(PollingScheduler* owner, std::function<void()> onTimeout)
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
            // Like a QTimer: a late run does not cause a burst of catch-up runs.
            due_ = std::max(due_ + interval_, owner_->NowMs());
        }
        onTimeout_();
    }

private:
    void Arm(int ms, bool once) {
        interval_ = std::max(ms, 1);
        singleShot_ = once;
        due_ = owner_->NowMs() + std::max(ms, 0);
        active_ = true;
    }

    PollingScheduler* owner_;
    std::function<void()> onTimeout_;
    int interval_ = 1;
    bool singleShot_ = false;
    bool active_ = false;
    std::int64_t due_ = 0;
};

PollingScheduler::PollingScheduler() : origin_(std::chrono::steady_clock::now()) {}

PollingScheduler::~PollingScheduler() = default;

std::int64_t PollingScheduler::NowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 origin_)
        .count();
}

std::unique_ptr<ITimer> PollingScheduler::CreateTimer(std::function<void()> onTimeout) {
    return std::make_unique<Timer>(this, std::move(onTimeout));
}

void PollingScheduler::FireDue() {
    for (;;) {
        const std::int64_t now = NowMs();
        Timer* next = nullptr;
        for (Timer* t : timers_) {
            if (t->IsActive() && t->due() <= now && (next == nullptr || t->due() < next->due())) {
                next = t;
            }
        }
        if (next == nullptr) {
            return;
        }
        next->Fire();
    }
}

void PollingScheduler::RunFor(int ms, int stepMs) {
    const std::int64_t end = NowMs() + ms;
    while (NowMs() < end) {
        FireDue();
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    FireDue();
}

bool PollingScheduler::RunUntil(const std::function<bool()>& done, int timeoutMs, int stepMs) {
    const std::int64_t end = NowMs() + timeoutMs;
    while (!done()) {
        if (NowMs() >= end) {
            return done();
        }
        FireDue();
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    return true;
}

}  // namespace zov::testing
