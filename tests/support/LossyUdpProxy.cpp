/*
 * Relays UDP datagrams between loopback clients and one target, all on a single thread that polls
 * a wake eventfd, the front socket and one upstream socket per client. Client datagrams go out
 * through that client's upstream socket to the target. Answers arriving on an upstream socket go
 * back out of the front socket to the client it belongs to. Every datagram passes Impair, which
 * decides drop, copies and delays and pushes each copy onto held_. held_ is a heap by due time
 * that ReleaseDue sends from.
 */
#include "LossyUdpProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace zov::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Returns a nonblocking, close-on-exec UDP socket bound to 127.0.0.1. sin_port stays zero, so the
// system picks the port. It throws on failure and closes the socket first if only bind failed.
int OpenLoopbackSocket() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        throw std::runtime_error("proxy: socket failed");
    }
    // Room for bursts; the forced size needs root and falls back quietly.
    const int size = 8 << 20;
    // The forced options ignore the system cap but need privilege. When they fail, the plain
    // options are tried, which the kernel may clamp, and their result is not checked.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) < 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    if (setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) < 0) {
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) < 0) {
        close(fd);
        throw std::runtime_error("proxy: bind failed");
    }
    return fd;
}

std::uint16_t BoundPort(int fd) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

// Packs a client into one key, with the address in bits 16-47 and the port below. For example,
// address 0x0100007F with port 40000 (0x9C40) gives 0x0100007F9C40. Run splits it back with >> 16
// and & 0xFFFF.
std::uint64_t ClientId(std::uint32_t address, std::uint16_t port) {
    return (static_cast<std::uint64_t>(address) << 16) | port;
}

}  // namespace

namespace {
std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}
// Heap order: the earliest due (then the first queued) on top.
bool Later(const auto& a, const auto& b) {
    // Passed to push_heap and pop_heap, whose heap puts its greatest element at front(). Inverting
    // the comparison therefore turns held_ into a min-heap.
    return a.dueUs != b.dueUs ? a.dueUs > b.dueUs : a.order > b.order;
}
}  // namespace

LossyUdpProxy::LossyUdpProxy(std::uint32_t targetAddress, std::uint16_t targetPort,
                             Impairment impairment)
    : targetAddress_(targetAddress),
      targetPort_(targetPort),
      impairment_(impairment),
      rng_(impairment.seed) {
    frontFd_ = OpenLoopbackSocket();
    frontPort_ = BoundPort(frontFd_);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // A constructor that throws runs no destructor, so the front socket must be closed here. The
    // thread starts only after every descriptor it polls exists.
    if (wakeFd_ < 0) {
        close(frontFd_);
        throw std::runtime_error("proxy: eventfd failed");
    }
    thread_ = std::thread([this] { Run(); });
}

LossyUdpProxy::~LossyUdpProxy() {
    // Joining the thread first ensures no descriptor is closed while Run may still poll or send on
    // it.
    Stop();
    for (auto& [client, fd] : upstreamByClient_) {
        close(fd);
    }
    close(frontFd_);
    close(wakeFd_);
}

void LossyUdpProxy::Stop() {
    if (!thread_.joinable()) {
        return;
    }
    // stop_ is set before the wake write, so Run sees it whether the eventfd wakes it or it is
    // just finishing a pass. A repeated Stop finds the thread no longer joinable and returns.
    stop_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
    thread_.join();
}

void LossyUdpProxy::SetImpairment(const Impairment& impairment) {
    std::lock_guard guard(configLock_);
    impairment_ = impairment;
    // Reseeding restarts the random sequence, so decisions after the change follow the new seed
    // from its start.
    rng_.seed(impairment.seed);
}

ProxyStats LossyUdpProxy::Stats() const {
    std::lock_guard guard(statsLock_);
    return stats_;
}

int LossyUdpProxy::UpstreamFor(std::uint32_t address, std::uint16_t port) {
    const std::uint64_t id = ClientId(address, port);
    auto it = upstreamByClient_.find(id);
    if (it != upstreamByClient_.end()) {
        return it->second;
    }
    const int fd = OpenLoopbackSocket();
    upstreamByClient_[id] = fd;
    clientByUpstream_[fd] = id;
    return fd;
}

void LossyUdpProxy::Impair(int outFd, std::uint32_t address, std::uint16_t port,
                           const std::uint8_t* data, std::size_t length) {
    // The draws run in a fixed order: drop, duplicate, then a delay and a reorder check for each
    // copy. A seed therefore repeats its decisions for the same arrivals. They run under
    // configLock_ because SetImpairment may reseed rng_ from another thread.
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    int copies = 1;
    std::vector<int> delays;
    bool dropped = false;
    int duplicated = 0;
    int reordered = 0;
    {
        std::lock_guard guard(configLock_);
        const Impairment& cfg = impairment_;
        if (chance(rng_) < cfg.dropRate) {
            dropped = true;
        } else {
            if (chance(rng_) < cfg.duplicateRate) {
                copies = 2;
                duplicated = 1;
            }
            for (int i = 0; i < copies; ++i) {
                // When maxDelayMs is not above minDelayMs, no draw is made and the delay is
                // minDelayMs. A reordered copy waits reorderDelayMs more, for example 5 + 30 = 35
                // ms.
                int delay =
                    cfg.maxDelayMs > cfg.minDelayMs
                        ? std::uniform_int_distribution<int>(cfg.minDelayMs, cfg.maxDelayMs)(rng_)
                        : cfg.minDelayMs;
                if (chance(rng_) < cfg.reorderRate) {
                    delay += cfg.reorderDelayMs;
                    ++reordered;
                }
                delays.push_back(delay);
            }
        }
    }
    {
        std::lock_guard guard(statsLock_);
        ++stats_.received;
        stats_.dropped += dropped ? 1 : 0;
        stats_.duplicated += static_cast<std::uint64_t>(duplicated);
        stats_.reordered += static_cast<std::uint64_t>(reordered);
    }
    const std::int64_t now = NowUs();
    for (int delay : delays) {
        // Each copy owns its bytes because Run reuses its receive buffer. The delay in ms becomes
        // an absolute due time in µs; for example, 20 ms means now + 20000.
        held_.push_back(Held{now + delay * 1000LL, ++order_, outFd, address, port,
                             std::vector<std::uint8_t>(data, data + length)});
        std::push_heap(held_.begin(), held_.end(),
                       [](const Held& a, const Held& b) { return Later(a, b); });
    }
}

void LossyUdpProxy::ReleaseDue() {
    const std::int64_t now = NowUs();
    while (!held_.empty() && held_.front().dueUs <= now) {
        std::pop_heap(held_.begin(), held_.end(),
                      [](const Held& a, const Held& b) { return Later(a, b); });
        Held h = std::move(held_.back());
        held_.pop_back();
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = h.address;
        to.sin_port = htons(h.port);
        // A failed sendto under MSG_DONTWAIT loses that copy, and it is not counted as forwarded.
        if (sendto(h.fd, h.bytes.data(), h.bytes.size(), MSG_DONTWAIT,
                   reinterpret_cast<sockaddr*>(&to), sizeof to) >= 0) {
            std::lock_guard guard(statsLock_);
            ++stats_.forwarded;
        }
    }
}

void LossyUdpProxy::Run() {
    std::vector<std::uint8_t> buffer(65536);
    std::vector<pollfd> fds;
    while (!stop_) {
        ReleaseDue();
        int timeoutMs = -1;
        if (!held_.empty()) {
            const std::int64_t waitUs = held_.front().dueUs - NowUs();
            // Rounds up to whole ms so poll does not wake just before the copy is due. For
            // example, 1500 µs left gives 2 ms, and an overdue copy gives 0. With nothing held,
            // the wait is unbounded.
            timeoutMs = static_cast<int>(std::max<std::int64_t>((waitUs + 999) / 1000, 0));
        }
        fds.clear();
        fds.push_back({wakeFd_, POLLIN, 0});
        fds.push_back({frontFd_, POLLIN, 0});
        for (auto& [fd, client] : clientByUpstream_) {
            fds.push_back({fd, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) {
            break;
        }
        // A readable wake descriptor means Stop was called.
        if ((fds[0].revents & POLLIN) != 0) {
            break;
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if ((fds[i].revents & POLLIN) == 0) {
                continue;
            }
            const int fd = fds[i].fd;
            // Drain what is queued on this socket.
            for (int n = 0; n < 256; ++n) {
                sockaddr_in from{};
                socklen_t fromLength = sizeof from;
                const ssize_t got = recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                             reinterpret_cast<sockaddr*>(&from), &fromLength);
                // The 256 cap keeps one busy socket from starving the others. An empty socket
                // makes recvfrom fail, which ends the drain early.
                if (got < 0) {
                    break;
                }
                if (fd == frontFd_) {
                    const int upstream = UpstreamFor(from.sin_addr.s_addr, ntohs(from.sin_port));
                    Impair(upstream, targetAddress_, targetPort_, buffer.data(),
                           static_cast<std::size_t>(got));
                } else {
                    const std::uint64_t client = clientByUpstream_[fd];
                    Impair(frontFd_, static_cast<std::uint32_t>(client >> 16),
                           static_cast<std::uint16_t>(client & 0xFFFF), buffer.data(),
                           static_cast<std::size_t>(got));
                }
            }
        }
    }
    // Copies still waiting when the thread stops are discarded, not sent.
    held_.clear();
}

}  // namespace zov::testing
