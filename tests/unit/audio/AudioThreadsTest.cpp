// Threads: capture and sending on the input's thread, AddPacket on another
// thread, play-out on a third; run under ThreadSanitizer. The play-out thread
// here is a plain thread driving its own polling scheduler (Qt's own
// cross-thread hand-overs are invisible to ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "PollingScheduler.h"
#include "common/Clock.h"
#include "media/audio/AudioDevices.h"
#include "media/audio/AudioPacket.h"
#include "media/audio/AudioReceiver.h"
#include "media/audio/AudioSender.h"

using namespace zov;
using namespace zov::audio;

namespace {

// A clock any thread may read.
class SteadyClock final : public IClock {
public:
    std::int64_t NowMs() const override { return TGetTick::SystemTickMs(); }
};

TEST(AudioThreads, SenderLinkThreadAndPlayoutThreadShareTheCache) {
    SteadyClock clock;
    // Short chunks (20 ms) so that the test is quick; the cache delay short too.
    VirtualAudioDevices devices(clock, "tone:700:-6", "null", true);
    std::unique_ptr<TzovAudioRecv> recv;
    std::atomic<int> outs{0};
    std::atomic<bool> ready{false}, stopPlayout{false};
    std::thread playout([&] {
        zov::testing::PollingScheduler scheduler;
        recv = std::make_unique<TzovAudioRecv>(scheduler, devices);
        recv->OnAudioOut = [&](const std::int16_t*, std::size_t, int) { ++outs; };
        recv->Start(1, "peer", false, 0, 0);
        recv->SetMaxCacheTick(100);
        ready = true;
        scheduler.RunUntil([&] { return stopPlayout.load(); }, 30000, 1);
        recv->Stop();
    });
    while (!ready)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The "link receive thread": takes packets from a queue the capture thread fills.
    std::mutex lock;
    std::vector<std::vector<std::uint8_t>> queue;
    std::atomic<bool> stop{false};
    std::thread link([&] {
        while (!stop) {
            std::vector<std::vector<std::uint8_t>> batch;
            {
                std::lock_guard g(lock);
                batch.swap(queue);
            }
            for (auto& p : batch)
                recv->AddPacket(p.data(), p.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    TAudioSender sender(devices);
    ASSERT_TRUE(sender.SetChunksPerSecond(50));
    std::atomic<int> sent{0};
    sender.OnPacket = [&](std::uint8_t* p, std::size_t size) {
        std::lock_guard g(lock);
        queue.emplace_back(p, p + size);
        ++sent;
    };
    ASSERT_EQ(sender.OpenCapture(), 0);
    for (int i = 0; i < 200 && outs < 10; ++i) {
        (void)sender.Level();  // the level reader on this thread
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Pause and resume from another thread while packets flow.
        if (i % 7 == 0)
            recv->PauseAudio(), recv->ResumeAudio();
    }
    sender.CloseCapture();
    stop = true;
    link.join();
    EXPECT_GT(sent.load(), 0);
    EXPECT_GE(outs.load(), 10);
    stopPlayout = true;
    playout.join();
    recv.reset();
}

}  // namespace
