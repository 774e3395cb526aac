#include "transport/RecordDrain.h"

#include <algorithm>

namespace zov {

RecordDrain::RecordDrain(IScheduler& scheduler, int spacingMs, Handler handler, std::size_t limit)
    : scheduler_(scheduler),
      spacingMs_(std::max(spacingMs, 0)),
      handler_(std::move(handler)),
      queue_(limit) {
    timer_ = scheduler_.CreateTimer([this] { OnTimer(); });
    waker_ = scheduler_.CreateWaker([this] {
        if (running_ && !timer_->IsActive()) {
            ScheduleNext();
        }
    });
}

RecordDrain::~RecordDrain() = default;

RecordQueue::PushResult RecordDrain::Push(QueuedRecord record) {
    const RecordQueue::PushResult result = queue_.Push(std::move(record));
    if (result == RecordQueue::PushResult::QueuedFirst) {
        waker_->Wake();
    }
    return result;
}

void RecordDrain::Start() {
    running_ = true;
    if (queue_.Size() > 0 && !timer_->IsActive()) {
        ScheduleNext();
    }
}

void RecordDrain::Stop() {
    running_ = false;
    timer_->Stop();
}

bool RecordDrain::Step() {
    if (!running_ || handling_) {
        return false;
    }
    std::optional<QueuedRecord> record = queue_.Take();
    if (!record) {
        return false;
    }
    lastHandedMs_ = scheduler_.NowMs();
    handedAny_ = true;
    handling_ = true;
    handler_(*record);  // may Stop, Clear or Step (refused) on this drain
    handling_ = false;
    return true;
}

void RecordDrain::ScheduleNext() {
    if (handling_) {
        // A handler's modal box runs the event loop: look again a spacing
        // later, without spinning.
        timer_->StartOnce(std::max(spacingMs_, 1));
        return;
    }
    const std::int64_t since = scheduler_.NowMs() - lastHandedMs_;
    const int wait = handedAny_ && since < spacingMs_ ? static_cast<int>(spacingMs_ - since) : 0;
    timer_->StartOnce(wait);
}

void RecordDrain::OnTimer() {
    Step();
    // Keep going while records wait (also while a handler's modal box holds
    // the drain); a record that arrives after this finds the queue empty and
    // wakes the drain itself.
    if (running_ && queue_.Size() > 0 && !timer_->IsActive()) {
        ScheduleNext();
    }
}

}  // namespace zov
