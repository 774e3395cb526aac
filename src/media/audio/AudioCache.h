#pragma once
// TAudioCache: the jitter cache of a receiving audio component. Packets are
// copied in on the media link's receive thread (Add) and played out one per
// 10 ms tick of the play-out scheduler, `Delay` ms (1000) behind their
// sender's timestamps, in timestamp order.
//
// - Add: refused (-1) unless started, the packet is exactly 16 + N bytes
//   with N <= 2021 (the magic plays no part) and fewer than 300 packets wait;
//   the first packet after Start sets the base (its timestamp, the local
//   tick); a packet with a timestamp already queued is dropped; others are
//   inserted before the first larger timestamp (signed 32-bit comparison).
// - Play-out tick: wait = (ts - base ts + delay) - (now - base tick) in
//   signed 32-bit; |wait| > 10 s restarts the cache (queue dropped, the next
//   packet sets a new base); wait <= 0 plays the front packet, noting a gap
//   in packet numbers through OnLost. Nothing is dropped for lateness.
//
// Threads: Add may be called from any thread (the list is under `lock_`);
// Start, Stop, the timer, OnOutput and OnLost run on the play-out
// scheduler's thread, which also creates the cache.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "common/Clock.h"

namespace zov::audio {

class TAudioCache {
public:
    static constexpr int kTimerMs = 10;
    static constexpr int kDefaultDelayMs = 1000;
    static constexpr int kRestartMs = 10000;
    static constexpr std::size_t kMaxPackets = 300;

    using OutputHandler = std::function<void(const std::uint8_t* packet, std::size_t size)>;
    using LostHandler =
        std::function<void(TAudioCache& sender, std::int32_t number, std::int32_t count)>;

    explicit TAudioCache(IScheduler& scheduler);
    ~TAudioCache();
    TAudioCache(const TAudioCache&) = delete;
    TAudioCache& operator=(const TAudioCache&) = delete;

    void Start();
    void Stop();
    // The list index the packet went to, or -1 (refused or duplicate).
    int Add(const std::uint8_t* packet, std::size_t size);

    int Delay() const { return delay_.load(); }
    void SetDelay(int ms) { delay_.store(ms); }
    bool Enabled() const { return enabled_.load(); }
    std::size_t Count() const;

    // One play-out step (the 10 ms timer calls it).
    void OnTimer();

    OutputHandler OnOutput;
    LostHandler OnLost;

    // Counters for reports and tests.
    struct Stats {
        std::int64_t added = 0;
        std::int64_t duplicates = 0;
        std::int64_t refused = 0;      // wrong length or not started
        std::int64_t refusedFull = 0;  // 300 packets already waiting
        std::int64_t played = 0;
        std::int64_t restarts = 0;
        std::int64_t lostEvents = 0;
    };
    Stats GetStats() const;

private:
    struct Entry {
        std::vector<std::uint8_t> packet;
        std::int32_t timestamp = 0;
        std::int32_t number = 0;
    };
    std::uint32_t Tick() const { return static_cast<std::uint32_t>(scheduler_.NowMs()); }

    IScheduler& scheduler_;
    std::unique_ptr<ITimer> timer_;
    std::atomic<bool> enabled_{false};
    std::atomic<int> delay_{kDefaultDelayMs};

    mutable std::mutex lock_;  // guards list_, the base and stats_
    std::vector<Entry> list_;
    std::int32_t baseTimestamp_ = 0;
    std::uint32_t baseTick_ = 0;
    Stats stats_;

    std::int32_t expected_ = -1;  // play-out thread only
};

}  // namespace zov::audio
