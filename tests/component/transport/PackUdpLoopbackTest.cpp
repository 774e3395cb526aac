// The packet layer between real sockets on loopback, with real time.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "PollingScheduler.h"
#include "common/Bytes.h"
#include "common/LoopScheduler.h"
#include "transport/PackUdp.h"

namespace zov {
namespace {

using testing::PollingScheduler;

// Fills a buffer from a linear congruential sequence, taking the top eight bits of each state, so
// each seed gives its own repeatable content that a receiver can rebuild and compare byte for
// byte.
Bytes Pattern(std::size_t size, std::uint32_t seed) {
    Bytes bytes(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

TEST(PackUdpLoopback, LargestMessageMakesARoundTrip) {
    PollingScheduler scheduler;
    // The echo layer sends every packet it receives back to the address and port it came from.
    TPackUdp echo(scheduler);
    echo.SetOnPacket(
        [&](std::uint32_t address, std::uint16_t port, const std::uint8_t* data, int length) {
            // The reply is sent inside the receive callback, so sending from the receive thread
            // must work.
            echo.SendPacket(address, port, length, data);  // from the receive thread
        });
    echo.SetActive(true);

    TPackUdp client(scheduler);
    // The client's handler runs on its receive thread while RunUntil polls on the test thread, so
    // both sides read and write back and fromPorts only under this mutex.
    std::mutex lock;
    std::vector<Bytes> back;
    std::vector<std::uint16_t> fromPorts;
    client.SetOnPacket(
        [&](std::uint32_t, std::uint16_t port, const std::uint8_t* data, int length) {
            std::lock_guard guard(lock);
            back.emplace_back(data, data + length);
            fromPorts.push_back(port);
        });
    client.SetActive(true);

    // 65535 bytes is the largest length the test sends through the layer, so the message is split
    // into fragments and put back together on both trips.
    const Bytes message = Pattern(65535, 1);
    ASSERT_TRUE(client.SendPacket(LoopbackIpv4(), echo.BoundPort(), 65535, message.data()));
    ASSERT_TRUE(scheduler.RunUntil(
        [&] {
            std::lock_guard guard(lock);
            return !back.empty();
        },
        10000));
    std::lock_guard guard(lock);
    EXPECT_EQ(back[0], message);
    // The reply must come from the echo layer's own bound port, so replies leave through the same
    // socket that received the message.
    EXPECT_EQ(fromPorts[0], echo.BoundPort());
    // Everything acknowledged on both sides.
    EXPECT_TRUE(scheduler.RunUntil(
        [&] { return client.PendingCount() == 0 && echo.PendingCount() == 0; }, 5000));
    client.SetActive(false);
    echo.SetActive(false);
}

TEST(PackUdpLoopback, OnlyTheDestinationCanAcknowledge) {
    PollingScheduler scheduler;
    // The destination is a plain endpoint that never acknowledges by itself.
    TUDP destination;
    std::mutex lock;
    std::vector<Bytes> arrived;
    destination.SetOnData([&](std::uint32_t, std::uint16_t, int length, const std::uint8_t* d) {
        std::lock_guard guard(lock);
        arrived.emplace_back(d, d + length);
    });
    destination.SetActive(true);
    // A second plain endpoint with its own ephemeral port, which sends an acknowledgement that is
    // byte for byte the right one from the wrong source.
    TUDP forger;
    forger.SetActive(true);

    TPackUdp layer(scheduler);
    layer.SetActive(true);
    const Bytes message = Pattern(100, 2);
    layer.SendPacket(LoopbackIpv4(), destination.BoundPort(), 100, message.data());
    ASSERT_TRUE(scheduler.RunUntil(
        [&] {
            std::lock_guard guard(lock);
            return !arrived.empty();
        },
        5000));
    Bytes ack;
    {
        std::lock_guard guard(lock);
        RecordReader r(arrived[0].data(), arrived[0].size());
        r.Skip(6);
        RecordWriter w;
        w.WriteInt32(-1).WriteInt16(1001).WriteInt32(r.ReadInt32());
        ack = w.bytes();
    }
    forger.Send(LoopbackIpv4(), layer.BoundPort(), 10, ack.data());
    // 100 ms gives the layer time to take in the forged datagram; the single pending entry must
    // still be there afterwards.
    scheduler.RunFor(100);
    EXPECT_EQ(layer.PendingCount(), 1);  // the forged ack changed nothing
    destination.Send(LoopbackIpv4(), layer.BoundPort(), 10, ack.data());
    // The same bytes sent from the destination's port clear the pending entry, so the layer
    // accepts an acknowledgement only when it comes from the address and port the packet was sent
    // to.
    EXPECT_TRUE(scheduler.RunUntil([&] { return layer.PendingCount() == 0; }, 5000));
    layer.SetActive(false);
}

TEST(PackUdpLoopback, SendsFromSeveralThreadsArriveOnceEach) {
    PollingScheduler scheduler;
    TPackUdp receiver(scheduler);
    std::mutex lock;
    // A multiset counts duplicates, so a message delivered twice shows up as a count of 2 in the
    // checks below.
    std::multiset<std::pair<int, int>> received;
    // Atomic because the receive callback updates it off the test thread without holding the
    // mutex.
    std::atomic<int> corrupt{0};
    // Bytes 0 to 2 hold the thread and a little-endian index; for example thread 3, index 149
    // gives bytes 3, 149, 0. The receiver reads them back to rebuild the message it expects and
    // compares every byte.
    auto messageOf = [](int thread, int index) {
        Bytes message = Pattern(1600, static_cast<std::uint32_t>(thread * 1000 + index));
        message[0] = static_cast<std::uint8_t>(thread);
        message[1] = static_cast<std::uint8_t>(index);
        message[2] = static_cast<std::uint8_t>(index >> 8);
        return message;
    };
    receiver.SetOnPacket([&](std::uint32_t, std::uint16_t, const std::uint8_t* data, int length) {
        const int thread = data[0];
        const int index = data[1] | (data[2] << 8);
        if (length != 1600 || Bytes(data, data + length) != messageOf(thread, index)) {
            ++corrupt;
        }
        std::lock_guard guard(lock);
        received.insert({thread, index});
    });
    receiver.SetActive(true);
    TPackUdp sender(scheduler);
    sender.SetActive(true);

    constexpr int kThreads = 4;
    // 4 threads times 150 messages gives 600 messages of 1600 bytes, each sent from a different
    // thread through the same sender layer.
    constexpr int kEach = 150;
    std::atomic<int> sent{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const Bytes message = messageOf(t, i);
                sender.SendPacket(LoopbackIpv4(), receiver.BoundPort(), 1600, message.data());
                ++sent;
                // A short pause keeps the receive queue from overflowing.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    // The wait ends only when every thread has sent all its messages and 600 entries have arrived,
    // or after 20 s; the threads are joined afterwards either way.
    const bool all = scheduler.RunUntil(
        [&] {
            std::lock_guard guard(lock);
            return sent == kThreads * kEach &&
                   received.size() == static_cast<std::size_t>(kThreads * kEach);
        },
        20000);
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_TRUE(all);
    std::lock_guard guard(lock);
    EXPECT_EQ(received.size(), static_cast<std::size_t>(kThreads * kEach));
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) {
            // Each thread and index pair must appear exactly once, so nothing is lost or delivered
            // twice.
            EXPECT_EQ(received.count({t, i}), 1u) << t << "/" << i;
        }
    }
    EXPECT_EQ(corrupt.load(), 0);
    sender.SetActive(false);
    receiver.SetActive(false);
}

// An idle layer's resend timer sleeps; a fragment sent from another thread
// wakes it, so an unacknowledged fragment still goes out four times, also
// after the timer went back to sleep.
TEST(PackUdpLoopback, AFragmentSentFromAnotherThreadWakesTheSleepingResendTimer) {
    // A LoopScheduler runs timers on the test thread inside Run until Quit is called, so the
    // resend timer sleeps while the layer has nothing pending.
    LoopScheduler loop;
    TUDP destination;  // never acknowledges
    std::atomic<int> arrived{0};
    destination.SetOnData([&](std::uint32_t, std::uint16_t, int, const std::uint8_t*) {
        // Two rounds of four transmissions each make 8 arrivals; the 8th ends the loop.
        if (++arrived == 8) {
            loop.Quit();
        }
    });
    destination.SetActive(true);
    TPackUdp layer(loop);
    layer.SetActive(true);
    std::atomic<bool> stop{false};
    // The sending thread is not the loop's thread, so each SendPacket has to wake the sleeping
    // timer across threads.
    std::thread sender([&] {
        const Bytes message = Pattern(10, 3);
        for (int round = 1; round <= 2 && !stop; ++round) {
            layer.SendPacket(LoopbackIpv4(), destination.BoundPort(), 10, message.data());
            // Four transmissions, then the table is empty and the timer sleeps.
            while (!stop && (arrived < 4 * round || layer.PendingCount() > 0)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // After the first round the pending table is empty; the 600 ms pause lets the timer go
            // back to sleep before the second send.
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
        }
    });
    // Caps the test at about 400 times 50 ms, 20 s, by quitting the loop if 8 arrivals never come.
    std::thread deadline([&] {
        for (int i = 0; i < 400 && arrived < 8; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        loop.Quit();
    });
    loop.Run();
    // Tells the sender thread to leave its wait loops in case the deadline ended the loop first.
    stop = true;
    sender.join();
    deadline.join();
    EXPECT_EQ(arrived.load(), 8);
    layer.SetActive(false);
    destination.SetActive(false);
}

}  // namespace
}  // namespace zov
