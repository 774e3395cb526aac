#pragma once
// RecordDrain: the main-thread end of a control channel's receive queue. The
// receive thread pushes deciphered records; the drain hands them to the
// owner one at a time, in arrival order, with at least `spacingMs` between
// two (a burst waits in the queue: the room's 30 ms, the hall's 100 ms). It
// sleeps while the queue is empty: a record that lands in an empty queue
// wakes it, and when the last one was handled more than a spacing ago it is
// handled at once. An idle channel costs no timer wakeups.
//
// A handler may open a modal box, whose event loop runs the drain again: no
// other record is handed over until the handler returns.
//
// Threads: Push on any thread; everything else on the scheduler's thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/Clock.h"
#include "transport/RecordQueue.h"

namespace zov {

class RecordDrain {
public:
    using Handler = std::function<void(const QueuedRecord&)>;

    RecordDrain(IScheduler& scheduler, int spacingMs, Handler handler,
                std::size_t limit = RecordQueue::kDefaultLimit);
    ~RecordDrain();
    RecordDrain(const RecordDrain&) = delete;
    RecordDrain& operator=(const RecordDrain&) = delete;

    // Any thread. Full: the queue is at its limit and the record is dropped.
    RecordQueue::PushResult Push(QueuedRecord record);

    // Records are handed over from Start until Stop; queued ones wait while
    // stopped. Start hands over what is queued at once.
    void Start();
    void Stop();
    bool Running() const { return running_; }
    // Drops everything queued.
    void Clear() { queue_.Clear(); }
    std::size_t Size() const { return queue_.Size(); }

    // Hands over the oldest record now, ignoring the spacing; false when
    // nothing was handed over (stopped, empty, or inside a handler). Tests
    // and fuzzers call it directly.
    bool Step();

private:
    // Arms the timer for the next record: at once when the spacing since
    // the last one has passed.
    void ScheduleNext();
    void OnTimer();

    IScheduler& scheduler_;
    const int spacingMs_;
    Handler handler_;
    RecordQueue queue_;
    std::unique_ptr<ITimer> timer_;
    std::unique_ptr<IWaker> waker_;
    bool running_ = false;
    bool handling_ = false;
    std::int64_t lastHandedMs_ = 0;
    bool handedAny_ = false;
};

}  // namespace zov
