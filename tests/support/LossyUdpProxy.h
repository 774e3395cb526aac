#pragma once
// A UDP relay that impairs traffic, for tests of the transport and of
// everything above it under loss (kernel netem is not available here).
//
// Clients send to the proxy's port on 127.0.0.1; each client gets its own
// upstream socket towards the target, so the target sees one distinct peer
// per client and its answers find their way back. Both directions pass the
// same impairment: seeded random drop, duplication, delay and reordering.
// One thread does all the work; Stop (or the destructor) ends it at once.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace zov::testing {

struct Impairment {
    double dropRate = 0.0;       // chance that a datagram is lost
    double duplicateRate = 0.0;  // chance that a surviving datagram is sent twice
    double reorderRate = 0.0;    // chance that a copy is held back by reorderDelayMs
    int minDelayMs = 0;          // every copy waits a uniform delay in [min, max]
    int maxDelayMs = 0;
    int reorderDelayMs = 30;
    std::uint32_t seed = 1;
};

struct ProxyStats {
    std::uint64_t received = 0;    // datagrams that reached the proxy
    std::uint64_t dropped = 0;     // lost on purpose
    std::uint64_t duplicated = 0;  // extra copies made
    std::uint64_t reordered = 0;   // copies held back
    std::uint64_t forwarded = 0;   // copies sent on
};

class LossyUdpProxy {
public:
    // Target address in network order, port in host order.
    LossyUdpProxy(std::uint32_t targetAddress, std::uint16_t targetPort, Impairment impairment);
    ~LossyUdpProxy();
    LossyUdpProxy(const LossyUdpProxy&) = delete;
    LossyUdpProxy& operator=(const LossyUdpProxy&) = delete;

    // The port clients send to (on 127.0.0.1).
    std::uint16_t Port() const { return frontPort_; }
    // Changes the impairment for datagrams arriving from now on (any thread).
    void SetImpairment(const Impairment& impairment);
    ProxyStats Stats() const;
    void Stop();

private:
    // A copy waiting for its release time.
    struct Held {
        std::int64_t dueUs;
        std::uint64_t order;
        int fd;
        std::uint32_t address;
        std::uint16_t port;
        std::vector<std::uint8_t> bytes;
    };
    void Run();
    void ReleaseDue();
    void Impair(int outFd, std::uint32_t address, std::uint16_t port, const std::uint8_t* data,
                std::size_t length);
    int UpstreamFor(std::uint32_t address, std::uint16_t port);

    const std::uint32_t targetAddress_;
    const std::uint16_t targetPort_;
    int frontFd_ = -1;
    int wakeFd_ = -1;
    std::uint16_t frontPort_ = 0;

    mutable std::mutex configLock_;  // guards impairment_ and rng_ reseeding
    Impairment impairment_;
    std::mt19937 rng_;

    mutable std::mutex statsLock_;  // guards stats_
    ProxyStats stats_;

    // Owned by the proxy thread after Start.
    std::map<std::uint64_t, int> upstreamByClient_;  // client (address, port) -> socket
    std::map<int, std::uint64_t> clientByUpstream_;
    std::vector<Held> held_;  // a heap, earliest due first
    std::uint64_t order_ = 0;

    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace zov::testing
