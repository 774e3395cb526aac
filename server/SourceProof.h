#pragma once
// The server's answer to forged source addresses. A peer has proven its
// address once it acknowledged one of our fragments (it receives there) or
// holds a room session (its ticket came through a proven hall socket). Until
// then every message to it goes out once (no resends), and the bytes sent to
// the unproven ports of one address are capped per window, so a request with
// a forged sender cannot make us flood that address. Peers that were sent
// something and never acknowledged are counted per window for the log.
//
// Threads: Admit and Vouch on any thread, Acknowledged on receive threads,
// Sweep on the main thread; one lock guards everything. The clock must be
// callable from any thread.

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/Clock.h"
#include "transport/PackUdp.h"

namespace zov::server {

struct SourceProofLimits {
    // Bytes on the wire to the unproven ports of one address within a window;
    // a port's bytes are given back when it proves itself.
    std::size_t unprovenBytesPerAddress = 262144;
    std::int64_t windowMs = 10000;
    // A proven peer stays proven this long after its last acknowledgement
    // (keep-alives are answered every 30 s).
    std::int64_t provenIdleMs = 600000;
    // Addresses (and proven peers) tracked at once; past it the oldest
    // window is forgotten.
    std::size_t maxTracked = 100000;
};

class SourceProof final : public TPeerSendPolicy {
public:
    // One window's figures, for the log.
    struct Silent {
        std::uint64_t peers = 0;          // sent something, never acknowledged
        std::uint64_t withheldBytes = 0;  // not sent because of the cap
        std::string example;              // one of those peers, "a.b.c.d:port"
    };

    SourceProof(const IClock& clock, SourceProofLimits limits = {});

    int Admit(std::uint32_t address, std::uint16_t port, std::size_t bytes) override;
    void Acknowledged(std::uint32_t address, std::uint16_t port) override;
    // The peer holds a session: answered in full from now on.
    void Vouch(std::uint32_t address, std::uint16_t port);
    bool Proven(std::uint32_t address, std::uint16_t port) const;

    // Ends the windows that have passed; returns what they saw since the
    // last sweep (main thread, a timer).
    Silent Sweep();
    std::uint64_t SilentPeersTotal() const;

private:
    struct Unproven {
        std::int64_t windowStartMs = 0;
        std::size_t bytes = 0;
        std::unordered_map<std::uint16_t, std::size_t> ports;  // bytes per port
    };
    static std::uint64_t Key(std::uint32_t address, std::uint16_t port) {
        return (static_cast<std::uint64_t>(address) << 16) | port;
    }
    void EndWindowLocked(std::uint32_t address, const Unproven& entry);
    void EvictLocked(std::int64_t now);

    const IClock& clock_;
    const SourceProofLimits limits_;
    mutable std::mutex lock_;                                 // guards everything below
    std::unordered_map<std::uint64_t, std::int64_t> proven_;  // -> last proof
    std::unordered_map<std::uint32_t, Unproven> unproven_;    // by address
    // Addresses in order of their window's start (entries whose start no
    // longer matches are stale and skipped).
    std::deque<std::pair<std::uint32_t, std::int64_t>> windows_;
    Silent pending_;
    std::uint64_t silentTotal_ = 0;
};

}  // namespace zov::server
