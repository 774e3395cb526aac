#pragma once
// TEventOverTime: the room requests that wait for an answer. An answer
// handler removes its request's entry; an entry left for more than 9999 ms
// turns into one "网络超时!..." message (handed to the callback) and goes.
// The entries are checked every check interval (the room's 30 ms) while any
// is waiting; with none, no timer runs. Main thread only.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/Clock.h"

namespace zov {

struct TOverTimeEvent {
    std::int32_t code = 0;
    std::int32_t param = 0;  // the user the request was about
    std::int64_t start = 0;  // tick when registered
};

class TEventOverTime {
public:
    static constexpr std::int64_t kMaxAgeMs = 9999;

    TEventOverTime(IScheduler& scheduler, int checkIntervalMs);
    ~TEventOverTime();
    TEventOverTime(const TEventOverTime&) = delete;
    TEventOverTime& operator=(const TEventOverTime&) = delete;

    // Nothing when an entry with the same code and param is pending.
    void AddEvent(std::int32_t code, std::int32_t param);
    void DelEvent(std::int32_t code, std::int32_t param);
    int IndexOfEvent(std::int32_t code, std::int32_t param) const;
    // Removes every entry older than kMaxAgeMs, newest first, one message each.
    void CheckOverTime();
    void ClearEvents();
    void SetOnOverTime(std::function<void(const QString&)> callback) {
        onOverTime_ = std::move(callback);
    }
    std::size_t Count() const { return events_.size(); }

    // The message of a timed-out request.
    static QString TimeoutMessage(std::int32_t code, std::int32_t param);

private:
    void StopWhenEmpty();

    const IClock& clock_;
    const int checkIntervalMs_;
    std::unique_ptr<ITimer> checkTimer_;
    bool checking_ = false;
    std::vector<TOverTimeEvent> events_;
    std::function<void(const QString&)> onOverTime_;
};

}  // namespace zov
