/*
 * Keeps the pending room requests, each keyed by code and param and stamped with the clock's time.
 * AddEvent starts the check timer for the first entry. On each tick, CheckOverTime drops every
 * entry older than kMaxAgeMs and hands one timeout message per entry to the callback. DelEvent,
 * ClearEvents and CheckOverTime stop the timer once the list is empty, so the timer runs only
 * while something waits.
 */
#include "room/EventOverTime.h"

#include "protocol/RoomRecords.h"

namespace zov {

TEventOverTime::TEventOverTime(IScheduler& scheduler, int checkIntervalMs)
    : clock_(scheduler), checkIntervalMs_(checkIntervalMs) {
    checkTimer_ = scheduler.CreateTimer([this] {
        // A message box opened by the callback runs this timer again.
        if (!checking_) {
            checking_ = true;
            CheckOverTime();
            checking_ = false;
        }
    });
}

TEventOverTime::~TEventOverTime() = default;

void TEventOverTime::AddEvent(std::int32_t code, std::int32_t param) {
    // A repeated code/param pair keeps its first start time, so the request is timed from its
    // first registration.
    if (IndexOfEvent(code, param) >= 0) {
        return;
    }
    events_.push_back({code, param, clock_.NowMs()});
    if (!checkTimer_->IsActive()) {
        checkTimer_->Start(checkIntervalMs_);
    }
}

void TEventOverTime::DelEvent(std::int32_t code, std::int32_t param) {
    const int index = IndexOfEvent(code, param);
    if (index >= 0) {
        events_.erase(events_.begin() + index);
    }
    StopWhenEmpty();
}

void TEventOverTime::ClearEvents() {
    events_.clear();
    StopWhenEmpty();
}

void TEventOverTime::StopWhenEmpty() {
    if (events_.empty()) {
        checkTimer_->Stop();
    }
}

int TEventOverTime::IndexOfEvent(std::int32_t code, std::int32_t param) const {
    for (std::size_t i = 0; i < events_.size(); ++i) {
        if (events_[i].code == code && events_[i].param == param) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void TEventOverTime::CheckOverTime() {
    const std::int64_t now = clock_.NowMs();
    // The walk goes from the end, so erasing entry i leaves the indexes still to visit in place;
    // with three entries, erasing entry 2 leaves 1 and 0 where they were.
    for (std::size_t i = events_.size(); i-- > 0;) {
        // The age must exceed 9999 ms: an entry added at 1000 survives the tick at 10999 and times
        // out at the first tick at 11000 or later.
        if (i >= events_.size() || now - events_[i].start <= kMaxAgeMs) {
            continue;
        }
        const TOverTimeEvent event = events_[i];
        events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(i));
        // The callback may add or remove entries; the walk re-checks the index.
        if (onOverTime_) {
            onOverTime_(TimeoutMessage(event.code, event.param));
        }
    }
    StopWhenEmpty();
}

QString TEventOverTime::TimeoutMessage(std::int32_t code, std::int32_t param) {
    const QString n = QString::number(param);
    QString middle;
    switch (code) {
        case roomcmd::kUserInfoRequest:
            middle = QStringLiteral("查看用户(") + n + QStringLiteral(")信息失败!");
            break;
        case roomcmd::kKick:
            middle = QStringLiteral("踢用户(") + n + QStringLiteral(")出房间时失败!");
            break;
        case roomcmd::kIpLookup:
            middle = QStringLiteral("查看用户(") + n + QStringLiteral(")IP失败！");
            break;
        case roomcmd::kSendGift:
            middle = QStringLiteral("给用户(") + n + QStringLiteral(")送礼失败!");
            break;
        case roomcmd::kOneToOneRequest:
            middle = QStringLiteral("打开用户(") + n + QStringLiteral(")私麦失败!");
            break;
        case roomcmd::kMicRequest:
            middle = QStringLiteral("请求上麦无应答!");
            break;
        default:
            break;
    }
    // Codes not listed give only the outer two parts.
    return QStringLiteral("网络超时!") + middle + QStringLiteral("请稍候再试!");
}

}  // namespace zov
