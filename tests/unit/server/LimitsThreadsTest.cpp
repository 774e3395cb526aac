// The abuse limits that several threads touch at once: the send policy of
// the packet layers (Admit on any sending thread, Acknowledged on receive
// threads, Sweep on the main thread) and the repeated-line log (refusals
// from any thread). Run under ThreadSanitizer in the threads stage.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "ServerTypes.h"
#include "SourceProof.h"

namespace zov::server {
namespace {

// A clock that any thread may read.
class SteadyClock : public IClock {
public:
    std::int64_t NowMs() const override { return now.load(); }
    std::atomic<std::int64_t> now{0};
};

TEST(LimitsThreads, SourceProofHoldsItsCapWhileThreadsSendAcknowledgeAndSweep) {
    SteadyClock clock;
    SourceProofLimits limits;
    limits.unprovenBytesPerAddress = 10000;
    limits.windowMs = 10;
    SourceProof proof(clock, limits);
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> admittedToSilent{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20000; ++i) {
                const auto port = static_cast<std::uint16_t>(1000 + t * 100 + i % 100);
                if (proof.Admit(7, port, 100) == 1 && port % 2 == 1) {
                    admittedToSilent += 100;
                }
            }
        });
    }
    threads.emplace_back([&] {
        // Even ports acknowledge.
        for (int i = 0; !stop; ++i) {
            proof.Acknowledged(7, static_cast<std::uint16_t>(1000 + (i * 2) % 300));
        }
    });
    std::uint64_t silent = 0;
    for (int i = 0; i < 200; ++i) {
        clock.now += 1;
        silent += proof.Sweep().peers;
        std::this_thread::yield();
    }
    for (std::size_t i = 0; i < 3; ++i) {
        threads[i].join();
    }
    stop = true;
    threads.back().join();
    clock.now += 1000;
    silent += proof.Sweep().peers;
    EXPECT_EQ(silent, proof.SilentPeersTotal());
    // Never more to the silent ports than the cap allows per window.
    EXPECT_LE(admittedToSilent.load(), 10000u * (200 / 10 + 2));
}

TEST(LimitsThreads, RepeatedLinesFromManyThreadsAreCountedExactlyOnce) {
    std::mutex lock;
    std::vector<std::string> lines;
    EventLog log([&](const std::string& line) {
        std::lock_guard guard(lock);
        lines.push_back(line);
    });
    std::atomic<std::int64_t> now{0};
    log.SetClock([&] { return now.load(); }, 1000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2500; ++i) {
                log.Limited("test refused", 9, "refused");
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    now = 1000;
    log.Flush();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "refused");
    EXPECT_EQ(
        lines[1].rfind("... and 9999 more like it (test refused, 9.0.0.0) in the last 1 s", 0), 0u)
        << lines[1];
}

}  // namespace
}  // namespace zov::server
