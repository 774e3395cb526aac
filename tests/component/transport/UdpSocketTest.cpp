// The socket, its receive thread and the endpoint over real loopback sockets.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "transport/Udp.h"

namespace zov {
namespace {

using namespace std::chrono_literals;

// Collects what an endpoint receives, for waiting on the test thread.
class Inbox {
public:
    // Called on the endpoint's receive thread; copying the bytes under the lock and notifying lets
    // WaitFor on the test thread see each new item.
    void Put(std::uint32_t address, std::uint16_t port, int length, const std::uint8_t* data) {
        std::lock_guard guard(lock_);
        items_.push_back({address, port, std::vector<std::uint8_t>(data, data + length)});
        changed_.notify_all();
    }
    // Returns false when fewer than count items have arrived within the limit, 5 s by default.
    bool WaitFor(std::size_t count, std::chrono::milliseconds limit = 5s) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, limit, [&] { return items_.size() >= count; });
    }
    struct Item {
        std::uint32_t address;
        std::uint16_t port;
        std::vector<std::uint8_t> bytes;
    };
    // Returns a copy made under the lock, so the test reads a snapshot while the receive thread
    // may still append.
    std::vector<Item> Items() {
        std::lock_guard guard(lock_);
        return items_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Item> items_;
};

// The handler holds only a reference to the inbox and forwards every datagram to Put.
TUDP::DataHandler Into(Inbox& inbox) {
    return [&inbox](std::uint32_t a, std::uint16_t p, int n, const std::uint8_t* d) {
        inbox.Put(a, p, n, d);
    };
}

TEST(Udp, PortZeroBindsAnEphemeralPortAndReportsIt) {
    TUDP endpoint;
    EXPECT_FALSE(endpoint.Active());
    endpoint.SetActive(true);
    EXPECT_TRUE(endpoint.Active());
    // Port stays at the requested 0 while BoundPort reports the port the system picked.
    EXPECT_EQ(endpoint.Port(), 0);
    EXPECT_NE(endpoint.BoundPort(), 0);
    const int fd = endpoint.Socket().Handle();
    const std::uint16_t bound = endpoint.BoundPort();
    // Activating an active endpoint keeps the same socket handle and bound port.
    endpoint.SetActive(true);  // the current value: nothing happens
    EXPECT_EQ(endpoint.Socket().Handle(), fd);
    EXPECT_EQ(endpoint.BoundPort(), bound);
    // Ephemeral sockets do not share their port with anyone.
    int reuse = -1;
    socklen_t size = sizeof reuse;
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, &size), 0);
    EXPECT_EQ(reuse, 0);
    endpoint.SetActive(false);
    EXPECT_FALSE(endpoint.Active());
    // Deactivating twice is allowed; the handle then reads -1.
    endpoint.SetActive(false);
    EXPECT_EQ(endpoint.Socket().Handle(), -1);
}

TEST(Udp, AReceiveBufferSizeIsAskedForOnlyWhenSet) {
    auto bufferOf = [](TUDP& endpoint) {
        int bytes = 0;
        socklen_t size = sizeof bytes;
        getsockopt(endpoint.Socket().Handle(), SOL_SOCKET, SO_RCVBUF, &bytes, &size);
        return bytes;
    };
    TUDP plain;
    plain.SetActive(true);
    TUDP wide;
    // The size is set on the socket before activation, so it is applied when the socket opens; the
    // plain endpoint, with nothing set, keeps the system default.
    wide.Socket().SetReceiveBufferSize(1 << 20);
    wide.SetActive(true);
    EXPECT_GT(bufferOf(wide), bufferOf(plain));  // the system may cap or double it
}

TEST(Udp, ABusyFixedPortRaisesTheOpenError) {
    TUDP first;
    first.SetActive(true);
    TUDP second;
    // A fixed port taken from the first endpoint, which is still bound, so opening the second must
    // fail.
    second.SetPort(first.BoundPort());
    try {
        second.SetActive(true);
        FAIL() << "bound a busy port";
    } catch (const TUDPException& e) {
        // The exception text is the socket layer's own error message with the system error code in
        // it.
        EXPECT_EQ(std::string(e.what()), "初始化套接字发生错误，错误码是98");  // EADDRINUSE
    }
    // A failed open leaves the endpoint inactive.
    EXPECT_FALSE(second.Active());
}

TEST(Udp, DeliversDatagramsUpTo2048BytesAndDropsLongerOnes) {
    TUDP receiver;
    Inbox inbox;
    receiver.SetOnData(Into(inbox));
    receiver.SetActive(true);
    TUDP sender;
    sender.SetActive(true);

    // Only the sizes up to 2048 should arrive, here 1, 100, 2047, 2048 and 7; the closing 7-byte
    // datagram shows reception goes on after longer ones were dropped.
    const std::vector<int> sizes = {1, 100, 2047, 2048, 2049, 4096, 65000, 7};
    std::vector<int> expected;
    for (int size : sizes) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        for (int i = 0; i < size; ++i) {
            bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + size);
        }
        ASSERT_TRUE(sender.Send(LoopbackIpv4(), receiver.BoundPort(), size, bytes.data()));
        if (size <= 2048) {
            expected.push_back(size);
        }
    }
    ASSERT_TRUE(inbox.WaitFor(expected.size()));
    std::this_thread::sleep_for(50ms);  // nothing else trickles in
    const auto items = inbox.Items();
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int size = expected[i];
        EXPECT_EQ(static_cast<int>(items[i].bytes.size()), size);
        // The last byte rebuilds the fill formula for index size - 1; for example size 100 gives
        // 99 * 7 + 100 = 793, which wraps to 25 in a byte.
        EXPECT_EQ(items[i].bytes.back(), static_cast<std::uint8_t>((size - 1) * 7 + size));
        EXPECT_EQ(items[i].address, LoopbackIpv4());
        EXPECT_EQ(items[i].port, sender.BoundPort());
    }
}

TEST(Udp, StoppingAnIdleEndpointReturnsAtOnce) {
    TUDP endpoint;
    endpoint.SetActive(true);
    // Gives the receive thread time to block waiting for data, so the stop below has to interrupt
    // that wait.
    std::this_thread::sleep_for(20ms);  // the thread is waiting by now
    auto stopped = std::async(std::launch::async, [&] { endpoint.SetActive(false); });
    // A wait without a wake-up would hang here for ever.
    EXPECT_EQ(stopped.wait_for(5s), std::future_status::ready);
}

TEST(Udp, AFailingHandlerDoesNotStopReception) {
    TUDP receiver;
    Inbox inbox;
    std::atomic<int> calls{0};
    receiver.SetOnData([&](std::uint32_t a, std::uint16_t p, int n, const std::uint8_t* d) {
        // Only the first call throws; the second datagram must still reach the inbox, so an
        // exception from the handler does not end the receive thread.
        if (calls++ == 0) {
            throw std::runtime_error("handler failed");
        }
        inbox.Put(a, p, n, d);
    });
    receiver.SetActive(true);
    TUDP sender;
    sender.SetActive(true);
    const std::uint8_t one = 1;
    sender.Send(LoopbackIpv4(), receiver.BoundPort(), 1, &one);
    sender.Send(LoopbackIpv4(), receiver.BoundPort(), 1, &one);
    EXPECT_TRUE(inbox.WaitFor(1));
}

TEST(Udp, TheAllOnesAddressIsRefused) {
    TrykUDPSocket socket;
    socket.SetActive(true);
    const std::uint8_t one = 1;
    try {
        // The arguments are data, length, port and address; the socket itself throws for the
        // all-ones address.
        socket.SendTo(&one, 1, 9, 0xFFFFFFFFu);
        FAIL() << "sent to 255.255.255.255";
    } catch (const TUDPException& e) {
        EXPECT_EQ(std::string(e.what()), "无效的远程主机地址!");
    }
    TUDP endpoint;
    endpoint.SetActive(true);
    EXPECT_FALSE(endpoint.Send(0xFFFFFFFFu, 9, 1, &one));  // swallowed by the endpoint
    TUDP inactive;
    // An endpoint that was never activated has no socket, and Send reports false.
    EXPECT_FALSE(inactive.Send(LoopbackIpv4(), 9, 1, &one));
}

TEST(Udp, SendsFromSeveralThreadsAtOnce) {
    TUDP receiver;
    Inbox inbox;
    receiver.SetOnData(Into(inbox));
    receiver.SetActive(true);
    TUDP sender;
    sender.SetActive(true);
    constexpr int kThreads = 4;
    constexpr int kEach = 50;  // small enough for the receive buffer
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(t),
                                               static_cast<std::uint8_t>(i)};
                sender.Send(LoopbackIpv4(), receiver.BoundPort(), 2, bytes);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    ASSERT_TRUE(inbox.WaitFor(kThreads * kEach));
    std::vector<int> seen(kThreads * kEach, 0);
    for (const auto& item : inbox.Items()) {
        // Each two-byte datagram maps to slot thread * 50 + index; for example thread 2, index 7
        // lands in slot 107.
        ++seen[static_cast<std::size_t>(item.bytes[0] * kEach + item.bytes[1])];
    }
    // 200 slots each seen exactly once means no datagram was lost or repeated.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kThreads * kEach);
}

TEST(Udp, ABatchReachesEveryDestinationInOrder) {
    TUDP first;
    TUDP second;
    Inbox firstInbox;
    Inbox secondInbox;
    first.SetOnData(Into(firstInbox));
    second.SetOnData(Into(secondInbox));
    first.SetActive(true);
    second.SetActive(true);
    TUDP sender;
    sender.SetActive(true);
    std::vector<std::vector<std::uint8_t>> payloads;
    std::vector<TOutDatagram> batch;
    for (int i = 0; i < 100; ++i) {
        payloads.push_back(std::vector<std::uint8_t>(static_cast<std::size_t>(10 + i),
                                                     static_cast<std::uint8_t>(i)));
    }
    for (int i = 0; i < 100; ++i) {
        // Even indices go to the first endpoint and odd ones to the second, 50 each.
        const std::uint16_t port = i % 2 == 0 ? first.BoundPort() : second.BoundPort();
        batch.push_back(
            {LoopbackIpv4(), port, payloads[static_cast<std::size_t>(i)].data(), 10 + i});
    }
    EXPECT_EQ(sender.SendBatch(batch.data(), 100), 100);
    ASSERT_TRUE(firstInbox.WaitFor(50));
    ASSERT_TRUE(secondInbox.WaitFor(50));
    const auto items = firstInbox.Items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Item i of the first inbox must be payload 2 * i, so the batch keeps its order for each
        // destination.
        EXPECT_EQ(items[i].bytes, payloads[2 * i]);
    }
    // The all-ones address is refused by the socket and swallowed by the endpoint.
    TOutDatagram bad{0xFFFFFFFFu, 9, payloads[0].data(), 10};
    EXPECT_THROW(sender.Socket().SendBatch(&bad, 1), TUDPException);
    // The endpoint's SendBatch catches the refusal and reports 0 datagrams sent.
    EXPECT_EQ(sender.SendBatch(&bad, 1), 0);
}

TEST(Udp, Ipv4Texts) {
    EXPECT_EQ(ParseIpv4("127.0.0.1"), LoopbackIpv4());
    EXPECT_EQ(FormatIpv4(LoopbackIpv4()), "127.0.0.1");
    // The first octet of the text ends up in the lowest byte of the value.
    EXPECT_EQ(ParseIpv4("1.2.3.4"), 0x04030201u);
    // Rejected texts: empty, too few parts, an octet above 255, a name and a trailing space.
    for (const char* bad : {"", "1.2.3", "256.1.1.1", "host", "1.2.3.4 "}) {
        EXPECT_FALSE(ParseIpv4(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace zov
