/*
 * Keeps one channel's receive state: the highest sequence seen and a table of missing sequences,
 * each held in slot sequence modulo 1000. Arrive frees the slot of what came and marks the skipped
 * sequences; Retry walks the same table.
 */
#include "media/link/ChannelReceiver.h"

namespace zov::media {

void ChannelReceiver::Reset() {
    highest_ = 0;
    lastReceive_ = 0;
    started_ = false;
    missing_.fill(MissingEntry{});
}

bool ChannelReceiver::NeedsRestart(std::uint32_t s) const {
    const std::uint64_t h = highest_;
    // The 64-bit h keeps h + 300 from wrapping, and the h > 300 guard keeps h - 300 from
    // underflowing. With h = 1000, both s = 1301 and s = 699 restart.
    return h + kRestartWindow < s || (h > kRestartWindow && s < h - kRestartWindow);
}

void ChannelReceiver::Restart(std::uint32_t s) {
    highest_ = s;
    started_ = true;
    missing_.fill(MissingEntry{});
}

int ChannelReceiver::Arrive(std::uint32_t s, std::uint32_t address, std::uint16_t port) {
    MissingEntry& own = missing_[s % kMissingSlots];
    // Freed only on an exact match, so a sequence sharing the slot does not clear another's entry.
    if (own.sequence == s) {
        own = MissingEntry{};
    }
    int marked = 0;
    // Explicit range: nothing when s <= highest + 1. A restart check before
    // this keeps the range under 300 entries.
    for (std::uint64_t i = std::uint64_t{highest_} + 1; i < s; ++i) {
        const auto seq = static_cast<std::uint32_t>(i);
        MissingEntry& entry = missing_[seq % kMissingSlots];
        if (entry.sequence != seq) {
            entry = MissingEntry{seq, address, port, 0, 0};
            ++marked;
        }
    }
    if (highest_ < s) {
        highest_ = s;
    }
    started_ = true;
    return marked;
}

bool ChannelReceiver::IsMissing(std::uint32_t s) const {
    // 0 marks a free slot, so sequence 0 never counts as missing.
    return s != 0 && missing_[s % kMissingSlots].sequence == s;
}

int ChannelReceiver::MissingCount() const {
    int n = 0;
    for (const MissingEntry& entry : missing_) {
        n += entry.sequence != 0 ? 1 : 0;
    }
    return n;
}

}  // namespace zov::media
