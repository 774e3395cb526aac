/*
 * Drives timers without an event loop. NowMs counts milliseconds on the steady clock from
 * construction. CreateTimer and CreateWaker hand their callbacks to the DueTimerQueue. FireDue,
 * RunFor and RunUntil poll that queue on the calling thread, sleeping stepMs between checks.
 */
#include "PollingScheduler.h"

#include <thread>

namespace zov::testing {

PollingScheduler::PollingScheduler() : origin_(std::chrono::steady_clock::now()), timers_(*this) {}

PollingScheduler::~PollingScheduler() = default;

std::int64_t PollingScheduler::NowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 origin_)
        .count();
}

std::unique_ptr<ITimer> PollingScheduler::CreateTimer(std::function<void()> onTimeout) {
    return timers_.CreateTimer(std::move(onTimeout));
}

std::unique_ptr<IWaker> PollingScheduler::CreateWaker(std::function<void()> onWake) {
    return timers_.CreateWaker(std::move(onWake));
}

void PollingScheduler::FireDue() {
    // NowMs is read again for each timer, so a timer that falls due while another fires also runs
    // in this pass.
    while (timers_.FireNext(NowMs())) {
    }
}

void PollingScheduler::RunFor(int ms, int stepMs) {
    const std::int64_t end = NowMs() + ms;
    while (NowMs() < end) {
        FireDue();
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    // Runs timers that fell due at the very end of the span.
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
