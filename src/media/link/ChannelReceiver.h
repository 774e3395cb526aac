#pragma once
// What a receiver knows about one numbered channel: the highest sequence
// received, when data last arrived, and the table of 1000 missing sequences
// with who to ask for them. The client endpoint and the relay's upload side
// both use it. Not thread-safe: the owner guards it.
//
// Sequences are unsigned 32-bit and compared as such; ranges are explicit,
// so "highest + 1 to s - 1" is empty whenever s <= highest + 1.
//
// Request timing: a gap's first request goes out on the next retry tick
// after it was noticed; each request stamps the entry, and the second goes
// out once the first is more than 500 ms old. Both fall well inside the
// 1000 ms the audio and video caches wait; after the second the gap is given
// up.

#include <array>
#include <cstdint>

namespace zov::media {

struct MissingEntry {
    std::uint32_t sequence = 0;  // 0 = free
    std::uint32_t address = 0;   // network order
    std::uint16_t port = 0;
    std::int32_t requests = 0;
    std::uint32_t requestTime = 0;  // ms tick of the last request
};

class ChannelReceiver {
public:
    static constexpr int kMissingSlots = 1000;
    static constexpr std::uint32_t kRestartWindow = 300;
    static constexpr std::uint32_t kRequestSpacingMs = 500;
    static constexpr int kMaxRequests = 2;
    static constexpr std::uint32_t kIdleMs = 180000;

    // Clears everything (activation, restart of the endpoint).
    void Reset();

    // True when s is so far from the highest that the channel restarts
    // instead of marking gaps: more than 300 ahead, or more than 300 behind
    // once the highest exceeds 300.
    bool NeedsRestart(std::uint32_t s) const;
    // Highest = s, missing table cleared.
    void Restart(std::uint32_t s);
    // Whether a datagram arrived (or a restart happened) since Reset.
    bool Started() const { return started_; }
    // A viewer's first datagram: highest = s, so nothing before it counts as
    // missing. What was sent before a viewer joined is not his to repair.
    void Join(std::uint32_t s) {
        highest_ = s;
        started_ = true;
    }
    // A data packet with sequence s from (address, port), after the restart
    // and echo checks: frees its missing entry, marks the gap behind it and
    // raises the highest. Returns how many sequences it marked missing.
    int Arrive(std::uint32_t s, std::uint32_t address, std::uint16_t port);

    // The retry step for this channel at tick `now`: calls
    // send(sequence, address, port) for each entry due for a request, counts
    // it and frees entries that reached their second request. Skipped for a
    // channel idle 3 minutes or more. Returns the number of entries given up.
    template <typename Send>
    int Retry(std::uint32_t now, Send&& send);

    void NoteReceive(std::uint32_t now) { lastReceive_ = now; }
    std::uint32_t Highest() const { return highest_; }
    std::uint32_t LastReceive() const { return lastReceive_; }
    bool IsMissing(std::uint32_t s) const;
    int MissingCount() const;

private:
    std::uint32_t highest_ = 0;
    std::uint32_t lastReceive_ = 0;
    bool started_ = false;
    std::array<MissingEntry, kMissingSlots> missing_{};
};

template <typename Send>
int ChannelReceiver::Retry(std::uint32_t now, Send&& send) {
    if (now - lastReceive_ >= kIdleMs) {
        return 0;
    }
    int givenUp = 0;
    for (MissingEntry& entry : missing_) {
        if (entry.sequence == 0) {
            continue;
        }
        if (entry.requests > 0 && now - entry.requestTime <= kRequestSpacingMs) {
            continue;
        }
        ++entry.requests;
        entry.requestTime = now;
        send(entry.sequence, entry.address, entry.port);
        if (entry.requests >= kMaxRequests) {
            entry = MissingEntry{};
            ++givenUp;
        }
    }
    return givenUp;
}

}  // namespace zov::media
