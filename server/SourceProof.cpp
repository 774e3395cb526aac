/*
 * Implements SourceProof. Admit tells the packet layer how many times a message to a peer may go
 * out. It decides from the proven map of last-proof times per address and port, and from the byte
 * windows kept per address for unproven peers. Vouch and acknowledgements move a peer into the
 * proven map and refund the bytes sent to it. The windows_ queue orders windows by start time, so
 * EvictLocked and Sweep end them oldest first and count the silent peers into pending_.
 */
#include "SourceProof.h"

#include <algorithm>
#include <iterator>

#include "ServerTypes.h"

namespace zov::server {

SourceProof::SourceProof(const IClock& clock, SourceProofLimits limits)
    : clock_(clock), limits_(limits) {}

int SourceProof::Admit(std::uint32_t address, std::uint16_t port, std::size_t bytes) {
    const std::int64_t now = clock_.NowMs();
    std::lock_guard guard(lock_);
    if (const auto proven = proven_.find(Key(address, port)); proven != proven_.end()) {
        if (now - proven->second <= limits_.provenIdleMs) {
            // Proven peers get the layer's full number of transmissions. Unproven peers get 1, or
            // 0 when the message is withheld.
            return TPackUdp::kMaxTransmissions;
        }
        // A proven peer that has been idle too long is forgotten and treated as unproven again.
        proven_.erase(proven);
    }
    auto it = unproven_.find(address);
    if (it != unproven_.end() && now - it->second.windowStartMs >= limits_.windowMs) {
        EndWindowLocked(address, it->second);
        unproven_.erase(it);
        it = unproven_.end();
    }
    if (it == unproven_.end()) {
        EvictLocked(now);
        it = unproven_.emplace(address, Unproven{now, 0, {}}).first;
        windows_.emplace_back(address, now);
    }
    Unproven& entry = it->second;
    // For example, with the default cap of 262144 and 260000 bytes already sent, 5000 more bytes
    // are withheld, while 2000 more would pass.
    if (entry.bytes + bytes > limits_.unprovenBytesPerAddress) {
        pending_.withheldBytes += bytes;
        return 0;
    }
    entry.bytes += bytes;
    // Bytes are kept per port so that a port which proves itself can be refunded in Vouch.
    entry.ports[port] += bytes;
    return 1;
}

void SourceProof::Acknowledged(std::uint32_t address, std::uint16_t port) {
    Vouch(address, port);
}

void SourceProof::Vouch(std::uint32_t address, std::uint16_t port) {
    const std::int64_t now = clock_.NowMs();
    std::lock_guard guard(lock_);
    proven_[Key(address, port)] = now;
    if (const auto it = unproven_.find(address); it != unproven_.end()) {
        Unproven& entry = it->second;
        if (const auto sent = entry.ports.find(port); sent != entry.ports.end()) {
            // The min keeps the total from wrapping below zero.
            entry.bytes -= std::min(entry.bytes, sent->second);
            entry.ports.erase(sent);
        }
    }
}

bool SourceProof::Proven(std::uint32_t address, std::uint16_t port) const {
    const std::int64_t now = clock_.NowMs();
    std::lock_guard guard(lock_);
    const auto it = proven_.find(Key(address, port));
    return it != proven_.end() && now - it->second <= limits_.provenIdleMs;
}

void SourceProof::EndWindowLocked(std::uint32_t address, const Unproven& entry) {
    // Any port still listed never proved itself during this window, because Vouch erases a port
    // once it does.
    for (const auto& sent : entry.ports) {
        ++pending_.peers;
        ++silentTotal_;
        if (pending_.example.empty()) {
            pending_.example = FormatPeer(Peer{address, sent.first});
        }
    }
}

void SourceProof::EvictLocked(std::int64_t now) {
    // Windows end in the order they started: the ended ones go, and the
    // oldest live one when the table is full. Queue items whose window was
    // already replaced are skipped.
    while (!windows_.empty()) {
        const auto [address, start] = windows_.front();
        const auto it = unproven_.find(address);
        if (it == unproven_.end() || it->second.windowStartMs != start) {
            windows_.pop_front();
            continue;
        }
        // Stops at the oldest live window unless that window has ended or the table is at its cap.
        if (now - start < limits_.windowMs && unproven_.size() < limits_.maxTracked) {
            break;
        }
        windows_.pop_front();
        EndWindowLocked(address, it->second);
        unproven_.erase(it);
    }
    if (proven_.size() >= limits_.maxTracked) {
        for (auto it = proven_.begin(); it != proven_.end();) {
            it = now - it->second > limits_.provenIdleMs ? proven_.erase(it) : std::next(it);
        }
    }
}

SourceProof::Silent SourceProof::Sweep() {
    const std::int64_t now = clock_.NowMs();
    std::lock_guard guard(lock_);
    EvictLocked(now);
    for (auto it = proven_.begin(); it != proven_.end();) {
        it = now - it->second > limits_.provenIdleMs ? proven_.erase(it) : std::next(it);
    }
    // pending_ is reset here, while silentTotal_ keeps counting across sweeps.
    Silent out = pending_;
    pending_ = {};
    return out;
}

std::uint64_t SourceProof::SilentPeersTotal() const {
    std::lock_guard guard(lock_);
    return silentTotal_;
}

}  // namespace zov::server
