// Threads: capture and sending on the input's thread, AddPacket on another
// thread, play-out on a third; run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <thread>

#include "common/Clock.h"
#include "media/audio/AudioDevices.h"
#include "media/audio/AudioPacket.h"
#include "media/audio/AudioReceiver.h"
#include "media/audio/AudioSender.h"
#include "media/audio/AudioThread.h"

using namespace zov;
using namespace zov::audio;

namespace {

// A clock any thread may read.
class SteadyClock final : public IClock {
public:
    std::int64_t NowMs() const override { return TGetTick::SystemTickMs(); }
};

TEST(AudioThreads, SenderLinkThreadAndPlayoutThreadShareTheCache) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    SteadyClock clock;
    AudioThread audio;
    audio.Start();
    // Short chunks (20 ms) so that the test is quick; the cache delay short too.
    VirtualAudioDevices devices(clock, "tone:700:-6", "null", true);
    std::unique_ptr<TzovAudioRecv> recv;
    std::atomic<int> outs{0};
    audio.Invoke([&] {
        recv = std::make_unique<TzovAudioRecv>(audio.Scheduler(), devices);
        recv->OnAudioOut = [&](const std::int16_t*, std::size_t, int) { ++outs; };
        recv->Start(1, "peer", false, 0, 0);
        recv->SetMaxCacheTick(100);
    });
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
    audio.Invoke([&] { recv.reset(); });
    audio.Stop();
}

}  // namespace
