// zovtool commands that test a path with the packet layer:
//   pack-echo --port P   sends every message back to its sender
//   pack-send HOST:PORT  sends messages to an echo and counts what comes back
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <vector>

#include "Commands.h"
#include "common/Clock.h"
#include "transport/PackUdp.h"

namespace zov::tool {
namespace {

// Both ends of a path test take wide receive buffers (the system caps the
// request), so bursts of 60000-byte messages are not lost in the kernel.
constexpr int kToolReceiveBuffer = 4 << 20;

// Message i of a pack-send run: its index in the first four bytes, then a
// pattern of the index, so the echo's copy can be checked byte by byte.
std::vector<std::uint8_t> TestMessage(std::uint32_t index, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = index * 2654435761u + 7;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    for (std::size_t i = 0; i < 4 && i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(index >> (8 * i));
    }
    return bytes;
}

std::uint32_t ResolveIpv4(const std::string& host) {
    if (auto address = ParseIpv4(host)) {
        return *address;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        throw UsageError("cannot resolve host \"" + host + "\"");
    }
    const std::uint32_t address =
        reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return address;
}

int RunPackEcho(const Args& args) {
    const auto port = static_cast<std::uint16_t>(args.IntOption("--port", 0, 1, 65535));
    const long long limit = args.IntOption("--count", 0, 0, 1LL << 40);
    const std::string bind = args.Option("--bind", "0.0.0.0");
    const auto bindAddress = ParseIpv4(bind);
    if (!bindAddress) {
        throw UsageError("--bind must be an IPv4 address");
    }

    QtScheduler scheduler;
    TPackUdp layer(scheduler);
    std::atomic<long long> echoed{0};
    layer.SetOnPacket(
        [&](std::uint32_t address, std::uint16_t from, const std::uint8_t* data, int length) {
            // Receive thread: print, then send the copy straight back.
            std::printf("%d bytes from %s:%u\n", length, FormatIpv4(address).c_str(),
                        static_cast<unsigned>(from));
            std::fflush(stdout);
            layer.SendPacket(address, from, length, data);
            ++echoed;
        });
    layer.SetPort(port);
    layer.Endpoint().Socket().SetLocalAddress(*bindAddress);
    layer.Endpoint().Socket().SetReceiveBufferSize(kToolReceiveBuffer);
    layer.SetActive(true);
    std::fprintf(stderr, "pack-echo: listening on %s:%u\n", bind.c_str(),
                 static_cast<unsigned>(layer.BoundPort()));

    // With --count, stop once that many messages went back and were
    // acknowledged (or given up).
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (limit > 0 && echoed >= limit && layer.PendingCount() == 0) {
            QCoreApplication::quit();
        }
    });
    watch.start(50);
    QCoreApplication::exec();
    layer.SetActive(false);
    return kExitOk;
}

int RunPackSend(const Args& args) {
    const std::string target = args.Positional(0);
    const auto colon = target.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        throw UsageError("the target must be HOST:PORT");
    }
    const std::string portText = target.substr(colon + 1);
    unsigned long portValue = 0;
    const auto [end, ec] =
        std::from_chars(portText.data(), portText.data() + portText.size(), portValue);
    if (ec != std::errc() || end != portText.data() + portText.size() || portValue < 1 ||
        portValue > 65535) {
        throw UsageError("the port in HOST:PORT must be a whole number from 1 to 65535");
    }
    const auto port = static_cast<std::uint16_t>(portValue);
    const std::uint32_t address = ResolveIpv4(target.substr(0, colon));
    const auto size = static_cast<std::size_t>(args.IntOption("--size", 1000, 1, 65535));
    const auto count = static_cast<std::uint32_t>(args.IntOption("--count", 10, 1, 10000000));
    // By default about 64 fragments in flight: more would overflow the
    // default receive buffers of a loopback or LAN echo.
    const auto fragments = static_cast<long long>((size + 799) / 800);
    const auto window = static_cast<std::uint32_t>(
        args.IntOption("--window", std::max(1LL, 64 / fragments), 1, 10000));
    const int waitMs = static_cast<int>(args.IntOption("--wait-ms", 5000, 0, 600000));

    QtScheduler scheduler;
    TPackUdp layer(scheduler);
    layer.Endpoint().Socket().SetReceiveBufferSize(kToolReceiveBuffer);
    std::mutex lock;  // guards back, corrupt, duplicates
    std::vector<bool> back(count, false);
    std::uint32_t backCount = 0;
    std::uint32_t corrupt = 0;
    std::uint32_t duplicates = 0;
    layer.SetOnPacket(
        [&](std::uint32_t from, std::uint16_t fromPort, const std::uint8_t* data, int length) {
            if (from != address || fromPort != port) {
                return;  // only the echo we talk to counts
            }
            std::uint32_t index = 0;
            for (int i = 0; i < 4 && i < length; ++i) {
                index |= static_cast<std::uint32_t>(data[i]) << (8 * i);
            }
            if (size < 4) {
                index = 0;
            }
            std::lock_guard guard(lock);
            if (index >= count || static_cast<std::size_t>(length) != size ||
                std::vector<std::uint8_t>(data, data + length) != TestMessage(index, size)) {
                ++corrupt;
            } else if (back[index]) {
                ++duplicates;
            } else {
                back[index] = true;
                ++backCount;
            }
        });
    layer.SetActive(true);

    // Keeps at most `window` messages unanswered; a message counts as lost
    // for the window after four seconds (its fragments are given up by then).
    std::uint32_t sent = 0;
    std::uint32_t expired = 0;
    std::vector<std::int64_t> sentAt;
    std::int64_t lastSendMs = scheduler.NowMs();
    const std::int64_t startMs = scheduler.NowMs();
    QTimer pump;
    QObject::connect(&pump, &QTimer::timeout, [&] {
        const std::int64_t now = scheduler.NowMs();
        std::uint32_t answered = 0;
        {
            std::lock_guard guard(lock);
            answered = backCount;
        }
        while (expired < sent && now - sentAt[expired] > 4000) {
            ++expired;  // send times only grow, so the expired ones are a prefix
        }
        while (sent < count) {
            const std::uint32_t settled = std::max(answered, expired);
            if (sent - std::min(sent, settled) >= window) {
                break;
            }
            const auto message = TestMessage(sent, size);
            layer.SendPacket(address, port, static_cast<int>(size), message.data());
            sentAt.push_back(now);
            lastSendMs = now;
            ++sent;
        }
        if ((sent == count && answered == count) || (sent == count && now - lastSendMs > waitMs)) {
            QCoreApplication::quit();
        }
    });
    pump.start(1);
    QCoreApplication::exec();
    layer.SetActive(false);

    const double seconds = static_cast<double>(scheduler.NowMs() - startMs) / 1000.0;
    std::lock_guard guard(lock);
    std::printf(
        "sent %u messages of %zu bytes to %s:%u; %u came back intact, %u corrupt, %u "
        "duplicate, %u missing (%.2f s)\n",
        sent, size, FormatIpv4(address).c_str(), static_cast<unsigned>(port), backCount, corrupt,
        duplicates, count - backCount, seconds);
    return backCount == count && corrupt == 0 ? kExitOk : kExitFailure;
}

const bool kRegistered = [] {
    RegisterCommand({"pack-echo",
                     "--port P [--bind ADDRESS] [--count N]",
                     "packet-layer echo: sends every message back to its sender, one line each "
                     "(--count: stop after N)",
                     0,
                     0,
                     {"--port", "--bind", "--count"},
                     {},
                     &RunPackEcho});
    RegisterCommand({"pack-send",
                     "HOST:PORT [--size N] [--count K] [--window W] [--wait-ms T]",
                     "sends K packet-layer messages of N bytes to an echo and reports how many "
                     "came back intact",
                     1,
                     1,
                     {"--size", "--count", "--window", "--wait-ms"},
                     {},
                     &RunPackSend});
    return true;
}();

}  // namespace
}  // namespace zov::tool
