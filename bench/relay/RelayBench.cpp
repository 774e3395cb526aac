// The relay's forwarding beside a minimal C forwarder (recvmmsg/sendmmsg on
// one thread, the same fan-out table), with the same traffic and sockets in
// this process: closed-loop rounds for datagrams forwarded per second without
// loss (1 -> 15 and 10 x (1 -> 15)), and real-rate streams (30 x 15) for the
// latency the hop adds. Also the client's SendChannelData beside raw sendto.
// Figures are printed with their reference and the ratio.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "Relay.h"
#include "media/link/BufferUdp.h"
#include "transport/EnvelopeKeys.h"

namespace {

using namespace zov;
using namespace zov::media;
using Clock = std::chrono::steady_clock;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// A non-blocking loopback socket.
struct Sock {
    int fd = -1;
    std::uint16_t port = 0;
    Sock() {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        // 8 MiB is asked for both buffers so that a closed-loop round of bursts is less likely to
        // overflow the socket before it is drained; the kernel may cap the size it grants.
        int size = 8 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Sock() { ::close(fd); }
    void Send(std::uint16_t to, const void* data, std::size_t size) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(to);
        ::sendto(fd, data, size, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // Reads what is waiting; calls f(bytes, size) for each.
    template <typename F>
    int Drain(F&& f) const {
        // The buffers are thread_local and reused, so the bytes handed to f are only valid inside
        // the callback; the next batch overwrites them.
        constexpr int kBatch = 64;
        static thread_local std::uint8_t buffers[kBatch][2048];
        mmsghdr msgs[kBatch];
        iovec iov[kBatch];
        for (int i = 0; i < kBatch; ++i) {
            iov[i] = {buffers[i], 2048};
            msgs[i] = {};
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        // Keeps calling recvmmsg until it finds nothing waiting, so the return value is the count
        // of datagrams over all batches, not bytes.
        int total = 0;
        for (;;) {
            // MSG_DONTWAIT makes an empty socket return -1 at once, which ends the loop instead of
            // blocking.
            const int n = ::recvmmsg(fd, msgs, kBatch, MSG_DONTWAIT, nullptr);
            if (n <= 0)
                return total;
            for (int i = 0; i < n; ++i)
                f(buffers[i], static_cast<int>(msgs[i].msg_len));
            total += n;
        }
    }
};

// The reference: forwards each datagram from a known source port to its
// destinations with sendmmsg.
class CForwarder {
public:
    // Maps a sender's source port to its receivers' ports; Wire fills it before Start, and only
    // the forwarding thread reads it afterwards.
    std::map<std::uint16_t, std::vector<std::uint16_t>> table;
    Sock sock;
    void Start() {
        thread_ = std::thread([this] { Run(); });
    }
    // Setting stop_ ends Run within one 20 ms poll timeout, so the join waits at most about that
    // long.
    ~CForwarder() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    void Run() {
        constexpr int kBatch = 64;
        // One 2048-byte buffer and one source address slot per batch entry.
        std::vector<std::array<std::uint8_t, 2048>> buffers(kBatch);
        std::vector<sockaddr_in> from(kBatch);
        mmsghdr in[kBatch];
        iovec iov[kBatch];
        std::vector<mmsghdr> out;
        std::vector<iovec> outIov;
        std::vector<sockaddr_in> to;
        while (!stop_) {
            // The 20 ms poll timeout lets the loop recheck stop_ even when no traffic arrives.
            pollfd p{sock.fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            // The headers are rebuilt before each receive because recvmmsg overwrites msg_namelen
            // and msg_len.
            for (int i = 0; i < kBatch; ++i) {
                iov[i] = {buffers[static_cast<std::size_t>(i)].data(), 2048};
                in[i] = {};
                in[i].msg_hdr.msg_iov = &iov[i];
                in[i].msg_hdr.msg_iovlen = 1;
                in[i].msg_hdr.msg_name = &from[static_cast<std::size_t>(i)];
                in[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            }
            // On failure n is -1 and the loop below does nothing.
            const int n = ::recvmmsg(sock.fd, in, kBatch, MSG_DONTWAIT, nullptr);
            for (int i = 0; i < n; ++i) {
                const auto it = table.find(ntohs(from[static_cast<std::size_t>(i)].sin_port));
                if (it == table.end())
                    continue;
                const std::size_t count = it->second.size();
                // Every output iovec points at the same received buffer, so one datagram fans out
                // without copying; `to` holds one address per destination.
                out.assign(count, mmsghdr{});
                outIov.assign(count,
                              iovec{buffers[static_cast<std::size_t>(i)].data(), in[i].msg_len});
                to.assign(count, sockaddr_in{});
                for (std::size_t k = 0; k < count; ++k) {
                    to[k].sin_family = AF_INET;
                    to[k].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                    to[k].sin_port = htons(it->second[k]);
                    out[k].msg_hdr.msg_name = &to[k];
                    out[k].msg_hdr.msg_namelen = sizeof(sockaddr_in);
                    out[k].msg_hdr.msg_iov = &outIov[k];
                    out[k].msg_hdr.msg_iovlen = 1;
                }
                ::sendmmsg(sock.fd, out.data(), static_cast<unsigned>(count), 0);
            }
        }
    }
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Grants every send and watch, so the benchmark measures forwarding rather than policy refusals.
class AllowAll final : public server::IRelayPolicy {
public:
    bool MaySend(std::int32_t) override { return true; }
    bool MayWatch(std::int32_t, std::int32_t) override { return true; }
};

// Streams through one forwarder: senders[i] fans out to receivers[i][*].
struct Topology {
    // senders[i] and receivers[i] belong together; each Sock owns its own loopback port.
    std::vector<std::unique_ptr<Sock>> senders;
    std::vector<std::vector<std::unique_ptr<Sock>>> receivers;
    Topology(int streams, int fanout) {
        for (int s = 0; s < streams; ++s) {
            senders.push_back(std::make_unique<Sock>());
            receivers.emplace_back();
            for (int r = 0; r < fanout; ++r)
                receivers.back().push_back(std::make_unique<Sock>());
        }
    }
};

// Answers the relay's endpoint probe (n, n+2 on the probe channel) with the
// request for n+1 that a receiving endpoint's gap repair sends.
bool AnswerProbe(const Sock& r, std::uint16_t relayPort) {
    // Polls for up to 500 × 2 ms, about one second. Non-probe datagrams read meanwhile are
    // discarded.
    std::optional<std::uint32_t> first;
    for (int i = 0; i < 500 && !first; ++i) {
        r.Drain([&](const std::uint8_t* d, int n) {
            const auto p = ParseChannelPack(d, n);
            if (p && p->channel == server::Relay::kProbeChannel && !first)
                first = p->sequence;
        });
        if (!first)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!first)
        return false;
    // The answer asks for the number between the pair: probes 40 and 42 yield a request for 41.
    std::uint8_t request[kResendSize];
    ResendRequest{*first + 1, static_cast<std::uint8_t>(server::Relay::kProbeChannel)}.Write(
        request);
    r.Send(relayPort, request, sizeof request);
    return true;
}

// Sets up the relay's streams and subscriptions for the topology.
bool JoinRelay(server::Relay& relay, std::uint16_t relayPort, Topology& t) {
    // Any datagram within about one second counts as the relay's reply; its content is ignored.
    auto waitReply = [](const Sock& s) {
        for (int i = 0; i < 500; ++i) {
            if (s.Drain([](const std::uint8_t*, int) {}) > 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    };
    // Viewer tickets start at 500000000 and rise by one per receiver, so no two receivers share a
    // ticket. Holders are 100000000 + s, and the relay's owner lookup maps any ticket to
    // 127.0.0.1.
    std::int32_t viewerTicket = 500000000;
    for (std::size_t s = 0; s < t.senders.size(); ++s) {
        const auto holder = static_cast<std::int32_t>(100000000 + s);
        const Bytes login =
            LinkLogin{kSenderLogin, MediaLoginText(holder, kDefaultTicketKey), 0, 0}.Write();
        t.senders[s]->Send(relayPort, login.data(), login.size());
        if (!waitReply(*t.senders[s]))
            return false;
        // Per receiver the order is login, reply, subscription, probe answer; each step waits on
        // the one before it.
        for (auto& r : t.receivers[s]) {
            const Bytes watch =
                LinkLogin{kReceiverLogin, MediaLoginText(viewerTicket++, kDefaultTicketKey), holder,
                          0}
                    .Write();
            r->Send(relayPort, watch.data(), watch.size());
            if (!waitReply(*r))
                return false;
            const Bytes sub = Subscribe{holder, 3}.Write();
            r->Send(relayPort, sub.data(), sub.size());
            if (!AnswerProbe(*r, relayPort))
                return false;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (auto& rs : t.receivers) {
        for (auto& r : rs)
            r->Drain([](const std::uint8_t*, int) {});  // the probes' second halves
    }
    // Setup succeeds only when the relay reports one subscriber per receiver, e.g. 10 × 15 = 150.
    // t.receivers[0] requires at least one stream.
    std::size_t subs = 0;
    for (const auto& st : relay.Streams())
        subs += st.subscribers.size();
    return subs == t.senders.size() * t.receivers[0].size();
}

struct Rounds {
    double forwardedPerSecond = 0;
    std::uint64_t lostRounds = 0;
};

// Closed loop: every sender sends `window` datagrams, then all receivers must
// get them all before the next round (a round missing some after 200 ms
// counts as lost).
Rounds RunRounds(Topology& t, std::uint16_t to, int window, double seconds) {
    // One counter per sender, carried across rounds so numbers keep rising.
    std::vector<std::uint32_t> seq(t.senders.size(), 0);
    // 11 header bytes followed by a 200-byte zero payload, matching the 200 passed to
    // WriteChannelHeader.
    std::uint8_t packet[11 + 200] = {};
    std::uint64_t delivered = 0;
    Rounds out;
    const auto start = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        for (std::size_t s = 0; s < t.senders.size(); ++s) {
            for (int i = 0; i < window; ++i) {
                WriteChannelHeader(packet, seq[s]++, 200, 2);
                t.senders[s]->Send(to, packet, sizeof packet);
            }
        }
        // Example: 1 stream with window 33 expects 1 × 15 × 33 = 495 datagrams; 10 streams with
        // window 4 expect 10 × 15 × 4 = 600.
        const std::size_t expected =
            t.senders.size() * t.receivers[0].size() * static_cast<std::size_t>(window);
        std::size_t got = 0;
        const auto roundStart = Clock::now();
        // Busy-polls without sleeping, so the next round starts as soon as the last datagram
        // lands.
        while (got < expected && Clock::now() - roundStart < std::chrono::milliseconds(200)) {
            for (auto& rs : t.receivers) {
                for (auto& r : rs)
                    got += static_cast<std::size_t>(r->Drain([](auto...) {}));
            }
        }
        // Partial rounds still add what arrived, so a lost round lowers the rate only by its
        // missing datagrams and its 200 ms wait.
        delivered += got;
        if (got < expected)
            ++out.lostRounds;
        // Resend requests the relay may send to senders are drained away.
        for (auto& s : t.senders)
            s->Drain([](auto...) {});
    }
    // Rate is every datagram received divided by the whole wall time, waits included.
    out.forwardedPerSecond = static_cast<double>(delivered) /
                             std::chrono::duration<double>(Clock::now() - start).count();
    return out;
}

// Real-rate streams: `rate` datagrams per second each; returns the p99
// latency in ms from send to receipt.
double RunLatency(Topology& t, std::uint16_t to, int rate, double seconds) {
    // Only the reader thread touches `latencies` until join, after which the main thread reads it.
    std::atomic<bool> stop{false};
    std::vector<double> latencies;
    std::thread reader([&] {
        while (!stop) {
            for (auto& rs : t.receivers) {
                for (auto& r : rs) {
                    r->Drain([&](const std::uint8_t* d, int n) {
                        // 19 is the 11-byte header plus the 8-byte send timestamp; anything
                        // shorter carries no timestamp.
                        if (n < 19)
                            return;
                        std::int64_t sent = 0;
                        // memcpy reads the timestamp at an unaligned offset without an unaligned
                        // load.
                        std::memcpy(&sent, d + 11, 8);
                        latencies.push_back(static_cast<double>(NowNs() - sent) / 1e6);
                    });
                }
            }
        }
    });
    std::vector<std::uint32_t> seq(t.senders.size(), 0);
    std::uint8_t packet[11 + 500] = {};
    const auto start = Clock::now();
    // Example: rate 50 gives a period of 20 000 000 ns, i.e. 20 ms.
    const auto period = std::chrono::nanoseconds(1'000'000'000LL / rate);
    auto next = start;
    // Sleeping until an absolute `next` keeps drift from accumulating; if sending falls behind,
    // sleep_until returns at once and the loop catches up.
    while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
        std::this_thread::sleep_until(next);
        next += period;
        for (std::size_t s = 0; s < t.senders.size(); ++s) {
            WriteChannelHeader(packet, seq[s]++, 500, 1);
            const std::int64_t now = NowNs();
            // The send time goes right after the header, where the reader looks for it.
            std::memcpy(packet + 11, &now, 8);
            t.senders[s]->Send(to, packet, sizeof packet);
        }
    }
    // A 100 ms grace lets in-flight datagrams reach the reader before it stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
    reader.join();
    // -1 signals that no datagram arrived at all.
    if (latencies.empty())
        return -1;
    std::sort(latencies.begin(), latencies.end());
    // Index size × 99 / 100 of the sorted samples: with all 30 × 15 × 50 × 3 = 67500 arriving,
    // that is index 66825.
    return latencies[latencies.size() * 99 / 100];
}

class SteadyClock final : public IClock {
public:
    std::int64_t NowMs() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   Clock::now().time_since_epoch())
            .count();
    }
};

// A relay on loopback with everyone allowed, tickets naming their users.
struct RelayUnderTest {
    SteadyClock clock;
    ManualScheduler timers;  // repair and sweep are not run: no loss here
    AllowAll policy;
    std::unique_ptr<server::Relay> relay;
    RelayUnderTest() {
        server::RelaySettings settings;
        settings.ticketKey = std::string(kDefaultTicketKey);
        settings.servingAddress = htonl(INADDR_LOOPBACK);
        // These limits sit above what the largest topology needs: 30 senders and 450 receivers,
        // all from 127.0.0.1.
        settings.maxStreams = 100;
        settings.maxSubscriptionsPerAddress = 1000;
        settings.loginsPerAddress = 100000;
        relay = std::make_unique<server::Relay>(
            clock, timers, policy,
            [](std::int32_t ticket) -> std::optional<server::MediaTicketOwner> {
                return server::MediaTicketOwner{ticket, htonl(INADDR_LOOPBACK)};
            },
            settings);
        std::string error;
        // Port 0 lets the kernel choose; callers read it back through BoundPort.
        relay->Open(htonl(INADDR_LOOPBACK), 0, &error);
    }
};

// The C forwarder wired to the same topology.
void Wire(CForwarder& c, Topology& t) {
    // Builds the same sender-to-receivers mapping that JoinRelay sets up in the relay, but by port
    // directly, with no login or probe.
    for (std::size_t s = 0; s < t.senders.size(); ++s) {
        for (auto& r : t.receivers[s])
            c.table[t.senders[s]->port].push_back(r->port);
    }
}

void Throughput(benchmark::State& state, int streams) {
    for (auto _ : state) {
        // Each forwarder runs in its own scope with a fresh topology, so the relay and its sockets
        // are gone before the reference runs.
        Rounds relay, reference;
        {
            RelayUnderTest r;
            Topology t(streams, 15);
            if (!JoinRelay(*r.relay, r.relay->BoundPort(), t)) {
                state.SkipWithError("relay setup failed");
                return;
            }
            // Window 32 / streams + 1 keeps a round near 33–40 sent datagrams: 33 for one stream,
            // 4 each for ten.
            relay = RunRounds(t, r.relay->BoundPort(), 32 / streams + 1, 2.0);
        }
        {
            CForwarder c;
            Topology t(streams, 15);
            Wire(c, t);
            c.Start();
            reference = RunRounds(t, c.sock.port, 32 / streams + 1, 2.0);
        }
        state.counters["relay_fwd_per_s"] = relay.forwardedPerSecond;
        state.counters["c_fwd_per_s"] = reference.forwardedPerSecond;
        // Above 1 means the relay forwarded more per second than the reference.
        state.counters["ratio"] = relay.forwardedPerSecond / reference.forwardedPerSecond;
        state.counters["relay_lost_rounds"] = static_cast<double>(relay.lostRounds);
        state.counters["c_lost_rounds"] = static_cast<double>(reference.lostRounds);
    }
}

void BM_Forward_1x15(benchmark::State& state) {
    Throughput(state, 1);
}
void BM_Forward_10x15(benchmark::State& state) {
    Throughput(state, 10);
}

// 30 streams x 15 receivers at 50 datagrams per second each.
void BM_Latency_30x15(benchmark::State& state) {
    for (auto _ : state) {
        // As in Throughput, the relay run finishes and is torn down before the reference run
        // starts.
        double relayP99 = 0, referenceP99 = 0;
        {
            RelayUnderTest r;
            Topology t(30, 15);
            if (!JoinRelay(*r.relay, r.relay->BoundPort(), t)) {
                state.SkipWithError("relay setup failed");
                return;
            }
            relayP99 = RunLatency(t, r.relay->BoundPort(), 50, 3.0);
        }
        {
            CForwarder c;
            Topology t(30, 15);
            Wire(c, t);
            c.Start();
            referenceP99 = RunLatency(t, c.sock.port, 50, 3.0);
        }
        state.counters["relay_p99_ms"] = relayP99;
        state.counters["c_p99_ms"] = referenceP99;
        state.counters["added_p99_ms"] = relayP99 - referenceP99;
    }
}

// The client's send path per datagram beside a raw sendto of the same bytes.
void BM_SendChannelData(benchmark::State& state) {
    // The scheduler is never advanced, so only the immediate send path is measured.
    ManualScheduler timers;
    TBufferUDP endpoint(timers);
    endpoint.SetActive(true);
    Sock sink;
    std::uint8_t payload[500] = {};
    for (auto _ : state) {
        endpoint.SendChannelData(2, htonl(INADDR_LOOPBACK), sink.port, payload, sizeof payload);
        // Every 256 iterations the sink is emptied so its receive buffer does not fill and drop.
        if ((state.iterations() & 255) == 0)
            sink.Drain([](auto...) {});
    }
}
void BM_RawSendto(benchmark::State& state) {
    Sock from, sink;
    // 511 bytes is 11 header bytes plus the same 500 payload bytes used above.
    std::uint8_t packet[511] = {};
    for (auto _ : state) {
        from.Send(sink.port, packet, sizeof packet);
        if ((state.iterations() & 255) == 0)
            sink.Drain([](auto...) {});
    }
}

}  // namespace

// One iteration each with wall-clock timing, since the work runs on other threads and each run
// lasts seconds.
BENCHMARK(BM_Forward_1x15)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Forward_10x15)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Latency_30x15)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// No fixed count here: the library picks the iterations for these per-datagram timings.
BENCHMARK(BM_SendChannelData);
BENCHMARK(BM_RawSendto);
BENCHMARK_MAIN();
