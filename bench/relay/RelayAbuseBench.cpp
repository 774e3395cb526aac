// The relay under a hostile peer, in-process on loopback, each attack beside
// its unattacked baseline in the same run:
//
//   BM_ReflectionOntoOthers  a guest with a ticket forges 1501s and 1001s
//                            from a victim host's ports, and 1001s from his
//                            neighbours' ports behind his own address, while
//                            a holder streams: relay bytes out to the victims
//                            per forged byte in (goal <= 1), and what the
//                            honest viewer receives with and without it
//   BM_ResendFactor          a subscriber asks for every number 50 times:
//                            answers per number (goal <= 2) beside a viewer
//                            asking once; requests forged from a victim
//   BM_UploadRepairFactor    a holder sends with gaps of 298 numbers between
//                            datagrams: repair requests per datagram he sent
//                            (goal <= 2) beside a holder with 5% loss; a
//                            3000 forged from a victim's address
//
// Forged sources go through a raw socket (root only; 127.0.0.2 and up).
//
//   build/<dir>/bench/relay_abuse_bench

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "BenchFigures.h"
#include "ForgedUdp.h"
#include "Relay.h"
#include "transport/EnvelopeKeys.h"
#include "transport/Udp.h"

namespace {

using namespace zov;
using namespace zov::media;
using zov::testing::ForgedUdp;
using Clock = std::chrono::steady_clock;

class SteadyClock final : public IClock {
public:
    std::int64_t NowMs() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   Clock::now().time_since_epoch())
            .count();
    }
};

class AllowAll final : public server::IRelayPolicy {
public:
    bool MaySend(std::int32_t) override { return true; }
    bool MayWatch(std::int32_t, std::int32_t) override { return true; }
};

constexpr std::int32_t kHolderTicket = 100000001;
constexpr std::int32_t kViewerTicket = 100000002;
constexpr std::int32_t kAttackerTicket = 100000003;

// A loopback socket that counts what reaches it and keeps the last datagram.
class Counter {
public:
    Counter() {
        udp_.SetOnData([this](std::uint32_t, std::uint16_t, int n, const std::uint8_t* d) {
            datagrams_ += 1;
            bytes_ += static_cast<std::uint64_t>(n);
            // A probe comes as n, n+2: keep the n of the latest pair.
            if (const auto p = ParseChannelPack(d, n);
                p && p->channel == server::Relay::kProbeChannel && p->sequence != probe_ + 2) {
                probe_ = p->sequence;
            }
        });
        udp_.SetActive(true);
    }
    std::uint16_t Port() const { return udp_.BoundPort(); }
    void Send(std::uint16_t port, const Bytes& b) {
        udp_.Send(LoopbackIpv4(), port, static_cast<int>(b.size()), b.data());
    }
    std::uint64_t Datagrams() const { return datagrams_; }
    std::uint64_t ByteCount() const { return bytes_; }
    std::uint32_t Probe() const { return probe_; }

private:
    std::atomic<std::uint64_t> datagrams_{0}, bytes_{0};
    std::atomic<std::uint32_t> probe_{0};
    TUDP udp_;
};

void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

Bytes LoginOf(std::int32_t code, std::int32_t ticket, std::int32_t field) {
    return LinkLogin{code, MediaLoginText(ticket, kDefaultTicketKey), field, 0}.Write();
}

Bytes RequestOf(std::uint32_t sequence, int channel) {
    Bytes b(kResendSize);
    ResendRequest{sequence, static_cast<std::uint8_t>(channel)}.Write(b.data());
    return b;
}

// A relay on loopback; every ticket was issued to 127.0.0.1 and names the
// user with its own number.
struct RelayUnderTest {
    SteadyClock clock;
    ManualScheduler timers;  // the benchmark runs the repair tick itself
    AllowAll policy;
    std::unique_ptr<server::Relay> relay;
    std::uint16_t port = 0;
    RelayUnderTest() {
        server::RelaySettings settings;
        settings.ticketKey = std::string(kDefaultTicketKey);
        settings.servingAddress = LoopbackIpv4();
        relay = std::make_unique<server::Relay>(
            clock, timers, policy,
            [](std::int32_t ticket) -> std::optional<server::MediaTicketOwner> {
                return server::MediaTicketOwner{ticket, LoopbackIpv4()};
            },
            settings);
        std::string error;
        relay->Open(LoopbackIpv4(), 0, &error);
        port = relay->BoundPort();
    }
    // A sending link of the holder.
    bool Send(Counter& sender, std::int32_t ticket) {
        sender.Send(port, LoginOf(kSenderLogin, ticket, 0));
        for (int i = 0; i < 200 && sender.Datagrams() == 0; ++i)
            Pause(2);
        return sender.Datagrams() > 0;
    }
    // A real viewer: login, subscription, and the answer to the probe.
    bool Watch(Counter& login, Counter& media, std::int32_t ticket, std::int32_t holder) {
        login.Send(port, LoginOf(kReceiverLogin, ticket, holder));
        media.Send(port, Subscribe{holder, 3}.Write());
        for (int i = 0; i < 200 && media.Probe() == 0; ++i)
            Pause(2);
        if (media.Probe() == 0)
            return false;
        media.Send(port, RequestOf(media.Probe() + 1, server::Relay::kProbeChannel));
        Pause(20);
        return true;
    }
    // The holder's stream at 100 datagrams of 500 bytes a second.
    void Stream(Counter& sender, std::uint32_t& seq, int datagrams) {
        std::uint8_t packet[kChannelHeaderSize + 500] = {};
        for (int i = 0; i < datagrams; ++i) {
            WriteChannelHeader(packet, seq++, 500, 2);
            sender.Send(port, Bytes(packet, packet + sizeof packet));
            Pause(10);
        }
    }
};

void BM_ReflectionOntoOthers(benchmark::State& state) {
    ForgedUdp forge;
    if (!forge.Usable()) {
        state.SkipWithError("forging sources needs a raw socket (root)");
        return;
    }
    for (auto _ : state) {
        RelayUnderTest r;
        const std::int32_t holder = kHolderTicket;
        Counter sender, login, media;
        std::uint32_t seq = 0;
        if (!r.Send(sender, holder) || !r.Watch(login, media, kViewerTicket, holder)) {
            state.SkipWithError("the honest links did not come up");
            return;
        }
        const std::uint64_t before = media.Datagrams();
        r.Stream(sender, seq, 200);
        const std::uint64_t baseline = media.Datagrams() - before;

        std::vector<std::unique_ptr<Counter>> victims;
        for (int i = 0; i < 64; ++i)
            victims.push_back(std::make_unique<Counter>());
        std::uint64_t forged = 0;
        auto forgeTo = [&](std::uint32_t address, std::uint16_t port, const Bytes& b) {
            forge.Send(address, port, LoopbackIpv4(), r.port, b);
            forged += b.size();
        };
        Counter own;  // the attacker's own login socket
        const std::uint64_t during0 = media.Datagrams();
        std::thread stream([&] { r.Stream(sender, seq, 200); });
        for (int round = 0; round < 4; ++round) {
            for (auto& v : victims) {
                forgeTo(ForgedUdp::Loopback(2), v->Port(),
                        LoginOf(kReceiverLogin, kAttackerTicket, holder));
                forgeTo(ForgedUdp::Loopback(2), v->Port(), Subscribe{holder, 3}.Write());
            }
            own.Send(r.port, LoginOf(kReceiverLogin, kAttackerTicket, holder));
            Pause(5);
            for (auto& v : victims)
                forgeTo(LoopbackIpv4(), v->Port(), Subscribe{holder, 3}.Write());
            for (int t = 0; t < 5; ++t) {
                r.relay->RepairTick();  // probes repeat while unproven
                Pause(100);
            }
        }
        stream.join();
        Pause(100);
        const std::uint64_t during = media.Datagrams() - during0;
        std::uint64_t reflected = 0;
        for (auto& v : victims)
            reflected += v->ByteCount();
        const auto stats = r.relay->Stats();
        state.counters["viewer_datagrams_baseline"] = static_cast<double>(baseline);
        state.counters["viewer_datagrams_attacked"] = static_cast<double>(during);
        state.counters["forged_bytes_in"] = static_cast<double>(forged);
        state.counters["bytes_out_to_victims"] = static_cast<double>(reflected);
        state.counters["out_per_byte_in"] =
            forged > 0 ? static_cast<double>(reflected) / static_cast<double>(forged) : 0;
        state.counters["goal_out_per_byte_in"] = 1;
        state.counters["logins_from_elsewhere"] = static_cast<double>(stats.loginsFromElsewhere);
        state.counters["loadavg"] = bench::LoadAverageOneMinute();
    }
}
BENCHMARK(BM_ReflectionOntoOthers)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ResendFactor(benchmark::State& state) {
    ForgedUdp forge;
    for (auto _ : state) {
        RelayUnderTest r;
        Counter sender, login, honest, login2, greedy, victim;
        std::uint32_t seq = 0;
        if (!r.Send(sender, kHolderTicket) ||
            !r.Watch(login, honest, kViewerTicket, kHolderTicket) ||
            !r.Watch(login2, greedy, kAttackerTicket, kHolderTicket)) {
            state.SkipWithError("the links did not come up");
            return;
        }
        std::uint8_t packet[kChannelHeaderSize + 500] = {};
        for (int i = 0; i < 150; ++i) {
            WriteChannelHeader(packet, seq++, 500, 2);
            sender.Send(r.port, Bytes(packet, packet + sizeof packet));
        }
        Pause(100);
        const std::uint64_t honest0 = honest.Datagrams(), greedy0 = greedy.Datagrams();
        std::uint64_t forged = 0;
        for (std::uint32_t n = 0; n < 150; ++n) {
            honest.Send(r.port, RequestOf(n, 2));
            for (int k = 0; k < 50; ++k)
                greedy.Send(r.port, RequestOf(n, 2));
            if (forge.Usable()) {
                const Bytes b = RequestOf(n, 2);
                forge.Send(ForgedUdp::Loopback(2), victim.Port(), LoopbackIpv4(), r.port, b);
                forged += b.size();
            }
        }
        Pause(300);
        state.counters["baseline_answers_per_number"] =
            static_cast<double>(honest.Datagrams() - honest0) / 150.0;
        state.counters["attacked_answers_per_number"] =
            static_cast<double>(greedy.Datagrams() - greedy0) / 150.0;
        state.counters["goal_answers_per_number"] = 2;
        state.counters["forged_bytes_in"] = static_cast<double>(forged);
        state.counters["bytes_out_to_victim"] = static_cast<double>(victim.ByteCount());
        state.counters["loadavg"] = bench::LoadAverageOneMinute();
    }
}
BENCHMARK(BM_ResendFactor)->Unit(benchmark::kMillisecond)->Iterations(1);

// Sends `count` datagrams numbered by `next` and runs the repair tick for
// 2 s; returns the repair requests that reached the sender per datagram.
template <typename Next>
double RepairsPerDatagram(RelayUnderTest& r, Counter& sender, int count, Next&& next) {
    const std::uint64_t before = sender.Datagrams();
    std::uint8_t packet[kChannelHeaderSize + 200] = {};
    for (int i = 0; i < count; ++i) {
        WriteChannelHeader(packet, next(i), 200, 2);
        sender.Send(r.port, Bytes(packet, packet + sizeof packet));
        if (i % 10 == 9) {
            r.relay->RepairTick();
            Pause(10);
        }
    }
    for (int t = 0; t < 20; ++t) {
        r.relay->RepairTick();
        Pause(100);
    }
    return static_cast<double>(sender.Datagrams() - before) / count;
}

void BM_UploadRepairFactor(benchmark::State& state) {
    ForgedUdp forge;
    for (auto _ : state) {
        RelayUnderTest r;
        Counter honest, hostile, victim;
        if (!r.Send(honest, kHolderTicket) || !r.Send(hostile, kAttackerTicket)) {
            state.SkipWithError("the senders did not come up");
            return;
        }
        const double baseline = RepairsPerDatagram(r, honest, 400, [](int i) {
            return static_cast<std::uint32_t>(i + i / 19);  // every 20th number lost
        });
        const double attacked = RepairsPerDatagram(r, hostile, 400, [](int i) {
            return static_cast<std::uint32_t>(i) * 299u;  // 298 missing each time
        });
        std::uint64_t forged = 0;
        if (forge.Usable()) {
            // The hostile holder's ticket in a 3000 from a victim's address,
            // then the gappy stream from there.
            const Bytes login = LoginOf(kSenderLogin, kAttackerTicket, 0);
            forge.Send(ForgedUdp::Loopback(2), victim.Port(), LoopbackIpv4(), r.port, login);
            forged += login.size();
            std::uint8_t packet[kChannelHeaderSize + 200] = {};
            for (std::uint32_t i = 0; i < 400; ++i) {
                WriteChannelHeader(packet, 1000000 + i * 299, 200, 2);
                const Bytes b(packet, packet + sizeof packet);
                forge.Send(ForgedUdp::Loopback(2), victim.Port(), LoopbackIpv4(), r.port, b);
                forged += b.size();
            }
            for (int t = 0; t < 10; ++t) {
                r.relay->RepairTick();
                Pause(100);
            }
        }
        state.counters["baseline_requests_per_datagram"] = baseline;
        state.counters["attacked_requests_per_datagram"] = attacked;
        state.counters["goal_requests_per_datagram"] = 2;
        state.counters["forged_bytes_in"] = static_cast<double>(forged);
        state.counters["bytes_out_to_victim"] = static_cast<double>(victim.ByteCount());
        state.counters["loadavg"] = bench::LoadAverageOneMinute();
    }
}
BENCHMARK(BM_UploadRepairFactor)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
