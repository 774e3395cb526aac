// Qt Multimedia capture and playback on a private PulseAudio server: a pipe
// source fed with a tone is the default capture device, a null sink the
// default output (its monitor shows what reached it). Without a server there
// is no device and nothing crashes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <numbers>
#include <thread>

#include "PrivateSoundServer.h"
#include "common/Clock.h"
#include "common/GetTick.h"
#include "media/audio/AudioLevel.h"
#include "media/audio/AudioThread.h"
#include "media/audio/QtAudioDevices.h"

using namespace zov;
using namespace zov::audio;
using zov::testing::PrivateSoundServer;

namespace {

class SteadyClock final : public IClock {
public:
    std::int64_t NowMs() const override { return TGetTick::SystemTickMs(); }
};

void Spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

TEST(QtAudioDevices, CaptureGivesChunksOf100MsAndPlaybackReachesTheSink) {
    PrivateSoundServer server;
    if (!server.Start())
        GTEST_SKIP() << "pulseaudio not available";
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    server.FeedTone();
    SteadyClock clock;

    QtAudioDevices devices(clock, {});
    ASSERT_TRUE(devices.HasInput());
    auto input = devices.CreateInput();
    ASSERT_NE(input, nullptr);
    std::mutex lock;
    std::vector<std::size_t> sizes;
    std::vector<int> levels;
    ASSERT_TRUE(input->Open(1600, [&](const std::int16_t* s, std::size_t n) {
        std::lock_guard g(lock);
        sizes.push_back(n);
        levels.push_back(LevelMeter::PeakLevel(s, n));
    }));
    Spin(1200);
    input->Close();
    {
        std::lock_guard g(lock);
        ASSERT_GE(sizes.size(), 5U);
        for (auto n : sizes)
            EXPECT_EQ(n, 1600U);
        EXPECT_NEAR(levels.back(), 48, 3) << "the tone fed into the pipe source";
    }

    // Playback: a tone written to the default output (the null sink) shows on
    // its monitor, recorded by the sound server's own client; from this
    // thread (with its event loop) and from the client's play-out thread,
    // which runs none: each Write feeds the sink.
    struct Where {
        const char* name;
        bool audioThread;
    };
    for (const Where where : {Where{"main thread", false}, Where{"AudioThread", true}}) {
        SCOPED_TRACE(where.name);
        AudioThread thread;
        if (where.audioThread)
            thread.Start();
        const auto on = [&](const std::function<void()>& fn) {
            where.audioThread ? thread.Invoke(fn) : fn();
        };
        QProcess monitor;
        monitor.start("parec", {"-d", "nul.monitor", "--raw", "--format=s16le", "--rate=16000",
                                "--channels=1"});
        ASSERT_TRUE(monitor.waitForStarted(5000));
        Spin(200);
        std::unique_ptr<IAudioOutput> output;
        bool opened = false;
        on([&] {
            output = devices.CreateOutput();
            opened = output && output->Open();
        });
        ASSERT_TRUE(opened);
        std::vector<std::int16_t> block(1600);
        std::int64_t n = 0;
        int level = 0;
        QByteArray heard;
        // Up to 5 s: the monitor may start late on a busy machine.
        for (int i = 0; i < 50 && level < 60; ++i) {
            for (auto& s : block)
                s = static_cast<std::int16_t>(
                    24000 * std::sin(2 * std::numbers::pi * 440 * double(n++) / 16000));
            int queued = 0;
            on([&] {
                output->Write(block.data(), block.size());
                queued = output->QueuedMs();
            });
            EXPECT_LE(queued, 300);
            Spin(100);
            const QByteArray more = monitor.readAllStandardOutput();
            heard += more;
            level = std::max(level, LevelMeter::PeakLevel(
                                        reinterpret_cast<const std::int16_t*>(more.constData()),
                                        static_cast<std::size_t>(more.size() / 2)));
        }
        on([&] {
            output->Close();
            output.reset();
        });
        monitor.kill();
        monitor.waitForFinished(3000);
        EXPECT_FALSE(heard.isEmpty()) << "the monitor recorded";
        EXPECT_NEAR(level, 73, 5) << "the tone reached the null sink";
    }
}

TEST(QtAudioDevices, NoSoundServerMeansNoDeviceAndNoCrash) {
    QTemporaryDir dir;
    qputenv("PULSE_SERVER", ("unix:" + dir.path() + "/none.sock").toUtf8());
    qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    SteadyClock clock;
    QtAudioDevices devices(clock, {});
    EXPECT_FALSE(devices.HasInput());
    EXPECT_EQ(devices.CreateInput(), nullptr);
    auto output = devices.CreateOutput();
    if (output) {
        output->Open();
        std::vector<std::int16_t> block(1600, 1000);
        output->Write(block.data(), block.size());
        output->Close();
    }
}

}  // namespace
