// Messages per second and MB/s through the packet layer over loopback, next
// to raw sendto/recvfrom of the same fragment datagrams in the same run. Both
// sides keep the same number of fragments in flight, so the kernel's receive
// queue never overflows and neither side measures its own losses.
//
// Run: build/<dir>/bench/transport_bench   (prints Google Benchmark's table,
// then one summary line per message size with both figures and their ratio)
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "PollingScheduler.h"
#include "transport/PackUdp.h"

namespace {

using zov::TPackUdp;
using Clock = std::chrono::steady_clock;

// Both sides keep at most this many fragments' worth of whole messages in
// flight (at least one message), and every socket gets a wide receive buffer,
// so neither side loses datagrams in the kernel.
constexpr int kFragmentsInFlight = 256;
constexpr int kSocketBuffer = 4 << 20;

void WidenBuffer(int fd) {
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kSocketBuffer, sizeof kSocketBuffer) < 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer);
    }
}

struct Figures {
    double messagesPerSecond = 0;
    double megabytesPerSecond = 0;
};
// Every measured run, by message size; the summary takes the median.
std::map<int, std::vector<Figures>> gRaw;
std::map<int, std::vector<Figures>> gPack;

int FragmentsOf(int size) {
    return (size + 799) / 800;
}

int WindowOf(int size) {
    return std::max(1, kFragmentsInFlight / FragmentsOf(size));
}

void Record(std::map<int, std::vector<Figures>>& into, benchmark::State& state, int size,
            double seconds) {
    if (seconds < 0.25) {
        return;  // a run that only sizes the iteration count
    }
    const double messages = static_cast<double>(state.iterations());
    Figures f;
    f.messagesPerSecond = messages / seconds;
    f.megabytesPerSecond = messages * size / seconds / 1e6;
    into[size].push_back(f);
    state.counters["msg/s"] = f.messagesPerSecond;
    state.counters["MB/s"] = f.megabytesPerSecond;
}

// The fragment datagrams the packet layer would send for one message.
std::vector<std::vector<std::uint8_t>> FragmentDatagrams(int size) {
    std::vector<std::vector<std::uint8_t>> out;
    for (int offset = 0, id = 1; offset < size; offset += 800, ++id) {
        const int n = std::min(800, size - offset);
        std::vector<std::uint8_t> d(18 + static_cast<std::size_t>(n), 0x5A);
        const std::int32_t marker = -1;
        const std::int16_t type = 1000;
        std::memcpy(d.data(), &marker, 4);
        std::memcpy(d.data() + 4, &type, 2);
        std::memcpy(d.data() + 6, &id, 4);
        const std::uint16_t fields[4] = {1, static_cast<std::uint16_t>(size),
                                         static_cast<std::uint16_t>(offset),
                                         static_cast<std::uint16_t>(n)};
        std::memcpy(d.data() + 10, fields, 8);
        out.push_back(std::move(d));
    }
    return out;
}

int LoopbackSocket(sockaddr_in& bound) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    WidenBuffer(fd);
    bound = {};
    bound.sin_family = AF_INET;
    bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound);
    socklen_t length = sizeof bound;
    getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    return fd;
}

void BM_RawDatagrams(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const auto datagrams = FragmentDatagrams(size);
    const int perMessage = static_cast<int>(datagrams.size());
    const long window = WindowOf(size);  // whole messages, as for the packet layer

    sockaddr_in receiverAddress{};
    sockaddr_in senderAddress{};
    const int receiverFd = LoopbackSocket(receiverAddress);
    const int senderFd = LoopbackSocket(senderAddress);
    timeval tick{0, 20000};
    setsockopt(receiverFd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
    std::atomic<long> received{0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        std::vector<std::uint8_t> buffer(2048);
        while (!stop) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            if (recvfrom(receiverFd, buffer.data(), buffer.size(), MSG_TRUNC,
                         reinterpret_cast<sockaddr*>(&from), &fromLength) > 0) {
                received.fetch_add(1, std::memory_order_relaxed);
            }
        }
    });

    long sent = 0;  // datagrams
    long lost = 0;  // datagrams the kernel dropped (none expected with the window)
    const auto start = Clock::now();
    for (auto _ : state) {
        const auto waitStart = Clock::now();
        // The next message goes once fewer than `window` messages are incomplete.
        while ((sent - lost - received.load(std::memory_order_relaxed) + perMessage - 1) /
                   perMessage >=
               window) {
            if (Clock::now() - waitStart > std::chrono::milliseconds(200)) {
                lost = sent - received.load();
                break;
            }
            std::this_thread::yield();
        }
        for (const auto& d : datagrams) {
            sendto(senderFd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&receiverAddress),
                   sizeof receiverAddress);
            ++sent;
        }
    }
    const auto waitStart = Clock::now();
    while (received.load() + lost < sent &&
           Clock::now() - waitStart < std::chrono::milliseconds(500)) {
        std::this_thread::yield();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    stop = true;
    reader.join();
    close(receiverFd);
    close(senderFd);
    state.counters["lost"] = static_cast<double>(sent - received.load());
    Record(gRaw, state, size, seconds);
}

void BM_PackUdp(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const long window = WindowOf(size);
    zov::testing::PollingScheduler scheduler;
    TPackUdp receiver(scheduler);
    std::atomic<long> delivered{0};
    receiver.SetOnPacket([&](std::uint32_t, std::uint16_t, const std::uint8_t*, int) {
        delivered.fetch_add(1, std::memory_order_relaxed);
    });
    receiver.SetActive(true);
    WidenBuffer(receiver.Endpoint().Socket().Handle());
    TPackUdp sender(scheduler);
    sender.SetActive(true);
    WidenBuffer(sender.Endpoint().Socket().Handle());
    const std::vector<std::uint8_t> message(static_cast<std::size_t>(size), 0x5A);
    const std::uint32_t loopback = zov::LoopbackIpv4();

    long sent = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        while (sent - delivered.load(std::memory_order_relaxed) >= window) {
            scheduler.FireDue();  // resends, should the kernel drop something
            std::this_thread::yield();
        }
        sender.SendPacket(loopback, receiver.BoundPort(), size, message.data());
        ++sent;
    }
    const auto waitStart = Clock::now();
    while (delivered.load() < sent && Clock::now() - waitStart < std::chrono::seconds(5)) {
        scheduler.FireDue();
        std::this_thread::yield();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["undelivered"] = static_cast<double>(sent - delivered.load());
    sender.SetActive(false);
    receiver.SetActive(false);
    Record(gPack, state, size, seconds);
}

// The receive path alone (no sockets, acknowledgements go nowhere): the
// layer's own processor time per message.
void BM_ReceivePathOnly(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    zov::ManualScheduler clock;
    TPackUdp layer(clock);
    long delivered = 0;
    layer.SetOnPacket([&](std::uint32_t, std::uint16_t, const std::uint8_t*, int) { ++delivered; });
    auto datagrams = FragmentDatagrams(size);
    std::int32_t id = 1;
    std::uint16_t sequence = 1;
    for (auto _ : state) {
        for (auto& d : datagrams) {
            std::memcpy(d.data() + 6, &id, 4);
            std::memcpy(d.data() + 10, &sequence, 2);
            ++id;
            layer.HandleDatagram(0x0100007F, 4000, d.data(), static_cast<int>(d.size()));
        }
        ++sequence;
    }
    state.counters["msg/s"] =
        benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReceivePathOnly)->Arg(100)->Arg(1600)->Arg(60000);

// Short runs, repeated and interleaved at random, so that both sides see the
// same machine load; the summary compares medians.
BENCHMARK(BM_RawDatagrams)
    ->Arg(100)
    ->Arg(1600)
    ->Arg(60000)
    ->UseRealTime()
    ->MinTime(0.3)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PackUdp)
    ->Arg(100)
    ->Arg(1600)
    ->Arg(60000)
    ->UseRealTime()
    ->MinTime(0.3)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

Figures Median(std::vector<Figures> runs) {
    std::sort(runs.begin(), runs.end(), [](const Figures& a, const Figures& b) {
        return a.messagesPerSecond < b.messagesPerSecond;
    });
    return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);  // a later flag still wins
    argc = static_cast<int>(arguments.size());
    argv = arguments.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%8s  %14s %10s  %14s %10s  %s\n", "bytes", "raw msg/s", "raw MB/s",
                "packet msg/s", "packet MB/s", "raw/packet");
    for (const auto& [size, packRuns] : gPack) {
        const auto rawRuns = gRaw.find(size);
        if (rawRuns == gRaw.end() || rawRuns->second.empty() || packRuns.empty()) {
            continue;
        }
        const Figures raw = Median(rawRuns->second);
        const Figures pack = Median(packRuns);
        if (pack.messagesPerSecond <= 0) {
            continue;
        }
        std::printf("%8d  %14.0f %10.1f  %14.0f %10.1f  %.2fx\n", size, raw.messagesPerSecond,
                    raw.megabytesPerSecond, pack.messagesPerSecond, pack.megabytesPerSecond,
                    raw.messagesPerSecond / pack.messagesPerSecond);
    }
    std::printf("(medians of the measured runs; raw/packet is the packet layer's cost factor)\n");
    return 0;
}
