/*
 * Implements the jitter cache: Add copies each well-formed packet under lock_ into a list kept in
 * timestamp order, and OnTimer, run by the scheduler's timer, releases the front packet once its
 * due time has passed. Due times are measured from a base that the first packet after Start sets.
 * A large mismatch between due and elapsed time restarts the cache. Before OnOutput plays a
 * packet, a forward jump in packet numbers is reported through OnLost.
 */
#include "media/audio/AudioCache.h"

#include <cstdlib>

#include "media/audio/AudioLog.h"
#include "media/audio/AudioPacket.h"

namespace zov::audio {

TAudioCache::TAudioCache(IScheduler& scheduler)
    : scheduler_(scheduler), timer_(scheduler.CreateTimer([this] { OnTimer(); })) {}

TAudioCache::~TAudioCache() {
    Stop();
}

void TAudioCache::Start() {
    {
        std::lock_guard guard(lock_);
        // A base timestamp of 0 means no base is set, so the next accepted packet becomes the
        // base.
        baseTimestamp_ = 0;
        baseTick_ = 0;
    }
    // With -1, the first packet played after a start sets the expected number instead of counting
    // as a gap.
    expected_ = -1;
    timer_->Start(kTimerMs);
    // Enabling comes last, so Add refuses packets until the base and the timer have been reset.
    enabled_.store(true);
}

void TAudioCache::Stop() {
    enabled_.store(false);
    timer_->Stop();
    std::lock_guard guard(lock_);
    list_.clear();
}

std::size_t TAudioCache::Count() const {
    std::lock_guard guard(lock_);
    return list_.size();
}

TAudioCache::Stats TAudioCache::GetStats() const {
    std::lock_guard guard(lock_);
    return stats_;
}

int TAudioCache::Add(const std::uint8_t* packet, std::size_t size) {
    AudioPacketHeader header;
    const bool wellFormed = packet != nullptr && ParseAudioPacket({packet, size}).has_value();
    if (wellFormed)
        header = *ParseAudioPacket({packet, size});
    std::lock_guard guard(lock_);
    if (!enabled_.load() || !wellFormed) {
        ++stats_.refused;
        return -1;
    }
    if (baseTimestamp_ == 0) {
        baseTimestamp_ = header.timestamp;
        baseTick_ = Tick();
    }
    // The default position is the end. For example, with queued timestamps 10, 20 and 40, a packet
    // stamped 30 stops the scan at index 2 and is inserted there, and 2 is returned.
    std::size_t at = list_.size();
    for (std::size_t i = 0; i < list_.size(); ++i) {
        if (list_[i].timestamp == header.timestamp) {
            ++stats_.duplicates;
            return -1;
        }
        if (list_[i].timestamp > header.timestamp) {
            at = i;
            // Later entries are larger still; no duplicate can follow.
            break;
        }
    }
    if (list_.size() >= kMaxPackets) {
        ++stats_.refusedFull;
        // stats_ is never reset here, so this warning appears at most once per cache object.
        if (stats_.refusedFull == 1)
            qCWarning(lcMedia) << "audio cache full: packets refused";
        return -1;
    }
    Entry entry{std::vector<std::uint8_t>(packet, packet + size), header.timestamp, header.number};
    list_.insert(list_.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
    ++stats_.added;
    return static_cast<int>(at);
}

void TAudioCache::OnTimer() {
    if (!enabled_.load() || !OnOutput)
        return;
    Entry entry;
    {
        std::lock_guard guard(lock_);
        if (list_.empty())
            return;
        const Entry& front = list_.front();
        // The sum is done unsigned so that it wraps. With front 5000, base 4000 and delay 1000,
        // the packet is due 2000 ms after the base tick; if 1500 ms have elapsed, the wait is 500
        // and nothing plays.
        const auto due = static_cast<std::uint32_t>(front.timestamp) -
                         static_cast<std::uint32_t>(baseTimestamp_) +
                         static_cast<std::uint32_t>(delay_.load());
        const auto elapsed = Tick() - baseTick_;
        const auto wait = static_cast<std::int32_t>(due - elapsed);
        if (wait > kRestartMs || wait < -kRestartMs) {
            ++stats_.restarts;
        } else if (wait > 0) {
            return;
        } else {
            entry = std::move(list_.front());
            list_.erase(list_.begin());
            ++stats_.played;
        }
    }
    // The restart branch leaves the entry empty. Stop and Start run outside the lock because both
    // take lock_, which is not recursive.
    if (entry.packet.empty()) {
        qCDebug(lcMedia) << "audio cache restarts: sender clock jumped or the sender changed";
        Stop();
        Start();
        return;
    }
    // The increment is done unsigned so that it wraps instead of overflowing a signed value.
    expected_ = expected_ == -1
                    ? entry.number
                    : static_cast<std::int32_t>(static_cast<std::uint32_t>(expected_) + 1U);
    if (entry.number > expected_) {
        // For example, expected 7 and number 10 give a count of 3, for packets 7, 8 and 9.
        const auto count = static_cast<std::int32_t>(static_cast<std::uint32_t>(entry.number) -
                                                     static_cast<std::uint32_t>(expected_));
        {
            std::lock_guard guard(lock_);
            ++stats_.lostEvents;
        }
        if (OnLost)
            OnLost(*this, entry.number, count);
        expected_ = entry.number;
    }
    // OnOutput is called outside the lock, so the handler can call Add or Count without
    // deadlocking.
    OnOutput(entry.packet.data(), entry.packet.size());
}

}  // namespace zov::audio
