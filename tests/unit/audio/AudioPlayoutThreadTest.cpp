// The client's play-out thread (AudioThread) with a receiving component on
// it and the capture thread feeding it. In the ThreadSanitizer stage: the
// thread's hand-overs are its own (std primitives), not Qt queued calls.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "common/Clock.h"
#include "common/GetTick.h"
#include "media/audio/AudioDevices.h"
#include "media/audio/AudioReceiver.h"
#include "media/audio/AudioSender.h"
#include "media/audio/AudioThread.h"

using namespace zov;
using namespace zov::audio;

namespace {

class SteadyClock final : public IClock {
public:
    std::int64_t NowMs() const override { return TGetTick::SystemTickMs(); }
};

// The client's play-out thread: a receiving component created, started,
// stopped and destroyed through AudioThread::Invoke plays there (its cache
// timer on the thread's own scheduler) while packets come from the capture
// thread, and the main thread reads its state in between.
TEST(AudioThreads, ReceivingComponentLivesOnTheAudioThread) {
    SteadyClock clock;
    VirtualAudioDevices devices(clock, "tone:700:-6", "null", true);
    AudioThread audio;
    audio.Start();
    ASSERT_TRUE(audio.Running());
    std::unique_ptr<TzovAudioRecv> recv;
    std::atomic<int> outs{0};
    std::atomic<bool> offMain{true};
    const auto mainThread = std::this_thread::get_id();
    audio.Invoke([&] {
        recv = std::make_unique<TzovAudioRecv>(audio.Scheduler(), devices);
        recv->OnAudioOut = [&](const std::int16_t*, std::size_t, int) {
            if (std::this_thread::get_id() == mainThread)
                offMain = false;
            ++outs;
        };
        recv->Start(1, "peer", false, 0, 0);
        recv->SetMaxCacheTick(100);
    });
    TAudioSender sender(devices);
    ASSERT_TRUE(sender.SetChunksPerSecond(50));
    sender.OnPacket = [&](std::uint8_t* p, std::size_t size) { recv->AddPacket(p, size); };
    ASSERT_EQ(sender.OpenCapture(), 0);
    for (int i = 0; i < 500 && outs < 10; ++i) {
        int played = 0;
        audio.Invoke([&] { played = static_cast<int>(recv->Cache()->GetStats().played); });
        EXPECT_GE(played, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    sender.CloseCapture();
    EXPECT_THROW(audio.Invoke([] { throw std::runtime_error("on the audio thread"); }),
                 std::runtime_error);
    audio.Invoke([&] {
        recv->Stop();
        recv.reset();
    });
    audio.Stop();
    EXPECT_FALSE(audio.Running());
    EXPECT_GE(outs.load(), 10);
    EXPECT_TRUE(offMain.load());
}

}  // namespace
