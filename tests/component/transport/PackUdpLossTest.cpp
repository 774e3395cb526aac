// The packet layer through an impairing relay: 20% of the datagrams lost in
// each direction, some duplicated, delayed and reordered. Every message that
// arrives must be intact and arrive once, and the share that arrives must
// match the four-transmission theory: a fragment is lost only when all four
// of its transmissions are, so a message of k fragments arrives with chance
// (1 - 0.2^4)^k.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <random>
#include <vector>

#include "LossyUdpProxy.h"
#include "PollingScheduler.h"
#include "common/Bytes.h"
#include "transport/PackUdp.h"

namespace zov {
namespace {

using testing::Impairment;
using testing::LossyUdpProxy;
using testing::PollingScheduler;

constexpr double kDropRate = 0.2;

// Message i: its index in the first four bytes (all but message 0, which is
// the single 1-byte message), the rest a pattern of the index.
Bytes MessageOf(std::uint32_t index, std::size_t size) {
    Bytes bytes(size);
    std::uint32_t x = index * 2654435761u + 7;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    if (size >= 4) {
        for (int i = 0; i < 4; ++i) {
            bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(index >> (8 * i));
        }
    }
    return bytes;
}

std::vector<std::size_t> MessageSizes(int count) {
    std::mt19937 rng(424242);
    std::vector<std::size_t> sizes = {1, 60000, 800, 801};
    while (static_cast<int>(sizes.size()) < count) {
        const int kind = static_cast<int>(rng() % 10);
        if (kind < 6) {
            sizes.push_back(4 + rng() % 797);  // one fragment
        } else if (kind < 9) {
            sizes.push_back(801 + rng() % 7200);  // a few
        } else {
            sizes.push_back(8001 + rng() % 52000);  // many, up to 60000
        }
    }
    return sizes;
}

// The check is about losses on purpose: large kernel buffers keep a busy
// machine (a starved receive thread) from adding losses of its own.
void WidenBuffers(TPackUdp& layer) {
    const int fd = layer.Endpoint().Socket().Handle();
    const int size = 8 << 20;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) < 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
}

TEST(PackUdpLoss, MessagesArriveIntactOnceAndAsOftenAsTheoryPredicts) {
    constexpr int kMessages = 2000;
    // Fragments per millisecond from the sender: slow enough that the
    // receiver's 5001 remembered keys cover the 3.6 s in which copies of one
    // fragment can arrive (a later copy would count as a new message).
    constexpr double kFragmentsPerMs = 1.0;

    PollingScheduler scheduler;
    const auto sizes = MessageSizes(kMessages);

    TPackUdp receiver(scheduler);
    std::mutex lock;
    std::vector<int> deliveries(kMessages, 0);
    int corrupt = 0;
    receiver.SetOnPacket([&](std::uint32_t, std::uint16_t, const std::uint8_t* data, int length) {
        std::uint32_t index = 0;
        if (length >= 4) {
            index = static_cast<std::uint32_t>(data[0] | (data[1] << 8) | (data[2] << 16) |
                                               (data[3] << 24));
        }
        std::lock_guard guard(lock);
        if (index >= static_cast<std::uint32_t>(kMessages) ||
            static_cast<std::size_t>(length) != sizes[index] ||
            Bytes(data, data + length) != MessageOf(index, sizes[index])) {
            ++corrupt;
            return;
        }
        ++deliveries[index];
    });
    receiver.SetActive(true);
    WidenBuffers(receiver);

    Impairment impairment;
    impairment.dropRate = kDropRate;
    impairment.duplicateRate = 0.05;
    impairment.reorderRate = 0.05;
    impairment.minDelayMs = 1;
    impairment.maxDelayMs = 15;
    impairment.reorderDelayMs = 40;
    impairment.seed = 20261213;
    LossyUdpProxy proxy(LoopbackIpv4(), receiver.BoundPort(), impairment);

    TPackUdp sender(scheduler);
    sender.SetActive(true);
    WidenBuffers(sender);

    double expected = 0;
    double variance = 0;
    int fragmentsSent = 0;
    std::size_t maxPartialBytes = 0;
    const std::int64_t start = scheduler.NowMs();
    for (int i = 0; i < kMessages;) {
        scheduler.FireDue();
        maxPartialBytes = std::max(maxPartialBytes, receiver.PartialBytes());
        const double budget = static_cast<double>(scheduler.NowMs() - start) * kFragmentsPerMs;
        if (fragmentsSent > budget) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        const std::size_t size = sizes[static_cast<std::size_t>(i)];
        const Bytes message = MessageOf(static_cast<std::uint32_t>(i), size);
        ASSERT_TRUE(sender.SendPacket(LoopbackIpv4(), proxy.Port(), static_cast<int>(size),
                                      message.data()));
        const int fragments = static_cast<int>((size + 799) / 800);
        fragmentsSent += fragments;
        const double p = std::pow(1.0 - std::pow(kDropRate, 4), fragments);
        expected += p;
        variance += p * (1 - p);
        ++i;
    }
    // Let the last resends run out: every fragment is acknowledged or given up.
    EXPECT_TRUE(scheduler.RunUntil([&] { return sender.PendingCount() == 0; }, 10000));
    scheduler.RunFor(300);

    int delivered = 0;
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(corrupt, 0);
        for (int i = 0; i < kMessages; ++i) {
            EXPECT_LE(deliveries[static_cast<std::size_t>(i)], 1) << "message " << i;
            delivered += deliveries[static_cast<std::size_t>(i)] > 0 ? 1 : 0;
        }
    }
    const double sigma = std::sqrt(variance);
    std::printf("delivered %d of %d messages (%d fragments); theory %.1f +- %.1f\n", delivered,
                kMessages, fragmentsSent, expected, sigma);
    RecordProperty("delivered", delivered);
    RecordProperty("expected", static_cast<int>(expected));
    EXPECT_NEAR(delivered, expected, 5 * sigma + 3)
        << "delivered " << delivered << " of " << kMessages << ", expected " << expected;

    const auto stats = proxy.Stats();
    EXPECT_NEAR(static_cast<double>(stats.dropped) / static_cast<double>(stats.received), kDropRate,
                0.02);
    EXPECT_GT(stats.duplicated, 0u);
    EXPECT_GT(stats.reordered, 0u);

    // Memory stays bounded: the sender's pool holds what is in flight, not
    // what was ever sent, and partial messages never exceed their cap.
    EXPECT_LT(sender.FragmentPoolSlots(), fragmentsSent / 2);
    EXPECT_LE(maxPartialBytes, TPackUdpLimits{}.maxPartialBytesPerSender);

    sender.SetActive(false);
    receiver.SetActive(false);
}

}  // namespace
}  // namespace zov
