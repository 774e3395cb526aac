/*
 * Runs posted tasks and timer and waker callbacks on the thread that calls Run, sleeping on a
 * condition variable between them. Post and Quit may come from any thread under lock_. Timers and
 * wakers live in a DueTimerQueue that only Run drives, and a waker's Wake posts an empty task to
 * end the sleep. NowMs counts from construction.
 */
#include "common/LoopScheduler.h"

#include <limits>

namespace zov {

LoopScheduler::LoopScheduler() : origin_(std::chrono::steady_clock::now()), timers_(*this) {}

LoopScheduler::~LoopScheduler() = default;

std::int64_t LoopScheduler::NowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 origin_)
        .count();
}

std::unique_ptr<ITimer> LoopScheduler::CreateTimer(std::function<void()> onTimeout) {
    return timers_.CreateTimer(std::move(onTimeout));
}

std::unique_ptr<IWaker> LoopScheduler::CreateWaker(std::function<void()> onWake) {
    return timers_.CreateWaker(std::move(onWake), [this] { Post([] {}); });
}

void LoopScheduler::Post(std::function<void()> task) {
    {
        std::lock_guard guard(lock_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void LoopScheduler::Quit() {
    {
        std::lock_guard guard(lock_);
        quit_ = true;
    }
    wake_.notify_one();
}

void LoopScheduler::Run() {
    std::vector<std::function<void()>> batch;
    std::unique_lock guard(lock_);
    for (;;) {
        if (!tasks_.empty()) {
            // Tasks run outside the lock, so a task may call Post; those tasks run in a later
            // batch.
            batch.swap(tasks_);
            guard.unlock();
            for (auto& task : batch) {
                task();
            }
            batch.clear();
            guard.lock();
            continue;
        }
        // Pending tasks are checked first, so every task posted before Quit still runs.
        if (quit_) {
            quit_ = false;  // a later Run starts afresh
            return;
        }
        guard.unlock();
        const std::int64_t now = NowMs();
        // Fires everything due by this one reading of now, with woken wakers first.
        while (timers_.FireNext(now)) {
        }
        const auto next = timers_.NextDue(std::numeric_limits<std::int64_t>::max());
        guard.lock();
        // Checked again under the lock, so a Post or Quit that came during the timer pass does not
        // get slept through.
        if (!tasks_.empty() || quit_) {
            continue;
        }
        if (next) {
            // Due times are whole milliseconds: wake at the start of that one.
            wake_.wait_until(guard, origin_ + std::chrono::milliseconds(*next));
        } else {
            wake_.wait(guard);
        }
    }
}

}  // namespace zov
