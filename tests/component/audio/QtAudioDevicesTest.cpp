// Qt Multimedia capture and playback on a private PulseAudio server: a pipe
// source fed with a tone is the default capture device, a null sink the
// default output (its monitor shows what reached it). Without a server there
// is no device and nothing crashes.
#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <chrono>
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

// The next samples of a 1 kHz tone at 16 kHz; n counts the samples so far.
void FillTone(std::vector<std::int16_t>& block, std::int64_t& n) {
    for (auto& s : block)
        s = static_cast<std::int16_t>(16000 *
                                      std::sin(2 * std::numbers::pi * 1000 * double(n++) / 16000));
}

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

// A source the sound server clocks itself (module-sine-source) renders 2 s
// at a time, whatever latency its recorders ask for (parec reads 2000 ms
// pieces too). The capture cuts each such burst into whole chunks in order:
// the sine runs on without a missing or doubled sample across them all.
TEST(QtAudioDevices, CaptureCutsBurstsOfAServerClockedSourceIntoContinuousChunks) {
    PrivateSoundServer server;
    if (!server.Start())
        GTEST_SKIP() << "pulseaudio not available";
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    zov::testing::Pactl(
        "load-module module-sine-source source_name=sine rate=16000 frequency=1000");
    Spin(300);
    QString mic;
    for (const auto& device : QMediaDevices::audioInputs())
        if (device.id() == "sine")
            mic = device.description();
    ASSERT_FALSE(mic.isEmpty());
    SteadyClock clock;
    AudioDeviceSettings settings;
    settings.audioIn = mic.toStdString();
    QtAudioDevices devices(clock, settings);
    for (const int chunk : {1600, 320}) {
        SCOPED_TRACE(::testing::Message() << chunk << " samples a chunk");
        auto input = devices.CreateInput();
        ASSERT_NE(input, nullptr);
        std::mutex lock;
        std::vector<std::int16_t> pcm;
        int wrongSize = 0;
        QElapsedTimer elapsed;
        elapsed.start();
        ASSERT_TRUE(input->Open(chunk, [&](const std::int16_t* s, std::size_t n) {
            std::lock_guard g(lock);
            wrongSize += n != static_cast<std::size_t>(chunk);
            pcm.insert(pcm.end(), s, s + n);
        }));
        Spin(4500);
        input->Close();
        std::lock_guard g(lock);
        EXPECT_EQ(wrongSize, 0);
        // At least one burst, never more sound than the time allows plus one
        // burst rendered ahead.
        EXPECT_GE(pcm.size(), 16000U);
        EXPECT_LE(pcm.size(), static_cast<std::size_t>((elapsed.elapsed() + 2100) * 16));
        // s[n] = 2 cos(w) s[n-1] - s[n-2] for a sine; rounding leaves a few
        // units, a lost or doubled sample hundreds.
        const double k = 2 * std::cos(2 * std::numbers::pi * 1000 / 16000);
        int breaks = 0;
        for (std::size_t n = 2; n < pcm.size(); ++n)
            breaks += std::abs(double(pcm[n]) - (k * pcm[n - 1] - pcm[n - 2])) > 8;
        EXPECT_EQ(breaks, 0) << "of " << pcm.size() << " samples";
        EXPECT_GT(LevelMeter::PeakLevel(pcm.data(), pcm.size()), 20);
    }
}

// RMS of each 10 ms window of a 16 kHz recording.
std::vector<double> RmsPer10Ms(const std::vector<std::int16_t>& pcm) {
    std::vector<double> rms;
    for (std::size_t i = 0; i + 160 <= pcm.size(); i += 160) {
        double sum = 0;
        for (std::size_t k = i; k < i + 160; ++k)
            sum += double(pcm[k]) * pcm[k];
        rms.push_back(std::sqrt(sum / 160));
    }
    return rms;
}

// A member's play-out: a 2 s tone written in real time, 10 or 20 ms at a
// time (after 100 ms written at once, as a jitter buffer would), from a
// plain thread without a Qt event loop (like AudioThread) while the main
// thread runs its own. What reaches the sink's monitor has no gap from its
// first sound to its last, and ends at most the queue's bound after the last
// write. On a running sink nothing is dropped and the whole tone plays. The
// null sink, idle, renders silence in blocks of up to 2 s, and a stream that
// joins waits for the block's end (any client does: pacat too); an output
// opened then keeps the newest 300 ms and plays on from there.
TEST(QtAudioDevices, PlayoutPacedInRealTimeFromAThreadWithoutEventLoopHasNoGaps) {
    PrivateSoundServer server;
    if (!server.Start())
        GTEST_SKIP() << "pulseaudio not available";
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    SteadyClock clock;
    QtAudioDevices devices(clock, {});
    constexpr int kToneMs = 2000;
    constexpr double kLoud = 16000 / std::numbers::sqrt2 / 2;  // half the tone's RMS
    struct Case {
        int blockMs;
        bool sinkRunning;
    };
    for (const Case c : {Case{10, true}, Case{20, true}, Case{20, false}}) {
        SCOPED_TRACE(::testing::Message()
                     << c.blockMs << " ms blocks, sink " << (c.sinkRunning ? "running" : "idle"));
        zov::testing::MonitorRecorder monitor;
        ASSERT_TRUE(monitor.Start("nul.monitor"));
        // The monitor hands out sound once the sink renders in short blocks.
        for (int i = 0; c.sinkRunning && i < 100 && monitor.Recording(nullptr).size() < 1600; ++i)
            Spin(50);
        std::atomic<bool> opened{false}, done{false};
        std::atomic<int> maxQueuedMs{0};
        std::atomic<std::int64_t> dropped{-1};
        std::atomic<double> lastWriteEndMs{0};
        std::thread writer([&] {
            auto output = devices.CreateOutput();
            opened = output && output->Open();
            if (opened) {
                const std::size_t count = static_cast<std::size_t>(c.blockMs) * 16;
                std::vector<std::int16_t> block(count);
                const auto start = std::chrono::steady_clock::now();
                std::int64_t n = 0;
                for (int i = 0; i < kToneMs / c.blockMs; ++i) {
                    std::this_thread::sleep_until(
                        start + std::chrono::milliseconds(std::max(0, i * c.blockMs - 100)));
                    FillTone(block, n);
                    output->Write(block.data(), block.size());
                    maxQueuedMs = std::max(maxQueuedMs.load(), output->QueuedMs());
                }
                lastWriteEndMs = zov::testing::MonotonicMs();
                std::this_thread::sleep_until(start + std::chrono::milliseconds(kToneMs + 600));
                dropped = output->DroppedBlocks();
                output->Close();
            }
            done = true;
        });
        while (!done)
            Spin(20);
        writer.join();
        Spin(200);
        monitor.Stop();
        ASSERT_TRUE(opened);
        EXPECT_LE(maxQueuedMs, kMaxQueuedMs);

        std::int64_t startMs = 0;
        const auto rms = RmsPer10Ms(monitor.Recording(&startMs));
        std::size_t first = 0, last = rms.size();
        while (first < rms.size() && rms[first] < kLoud)
            ++first;
        while (last > first && rms[last - 1] < kLoud)
            --last;
        ASSERT_LT(first, last) << "no tone reached the sink";
        int quiet = 0;
        for (std::size_t i = first; i < last; ++i)
            quiet += rms[i] < kLoud;
        EXPECT_EQ(quiet, 0) << "10 ms windows without the tone, of " << last - first;
        // The tone's last sound: the queue's bound, the sink's own buffer
        // (120 ms granted) and a margin for a loaded machine.
        const double lateMs = double(startMs) + double(last) * 10 - lastWriteEndMs;
        EXPECT_LT(lateMs, kMaxQueuedMs + 250);
        if (c.sinkRunning) {
            EXPECT_EQ(dropped, 0);
            EXPECT_GE((last - first) * 10, std::size_t{kToneMs - 30});
        }
        std::printf(
            "[ info ] %d ms blocks, sink %s: %zu ms of tone heard, %d gaps of 10 ms, "
            "%lld blocks dropped, queue up to %d ms, last sound %.0f ms after the last "
            "write\n",
            c.blockMs, c.sinkRunning ? "running" : "idle", (last - first) * 10, quiet,
            static_cast<long long>(dropped.load()), maxQueuedMs.load(), lateMs);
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

// The play-out mixer keeps only a short lead beyond the device's own buffer
// queued: written that way (every 10 ms tick, just enough to keep
// MinQueuedMs + 20 ms queued), the tone must reach the sink whole.
TEST(QtAudioDevices, ShortLeadKeptByTheMixerStillPlays) {
    PrivateSoundServer server;
    if (!server.Start())
        GTEST_SKIP() << "pulseaudio not available";
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    SteadyClock clock;
    QtAudioDevices devices(clock, {});
    zov::testing::MonitorRecorder monitor;
    ASSERT_TRUE(monitor.Start("nul.monitor"));
    for (int i = 0; i < 100 && monitor.Recording(nullptr).size() < 1600; ++i)
        Spin(50);
    std::atomic<bool> done{false};
    std::atomic<int> writes{0};
    std::thread writer([&] {
        auto output = devices.CreateOutput();
        ASSERT_TRUE(output && output->Open());
        const auto start = std::chrono::steady_clock::now();
        std::int64_t n = 0;
        for (int tick = 0; tick < 200; ++tick) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(tick * 10));
            const int want = output->MinQueuedMs() + 20 - output->QueuedMs();
            if (want <= 0)
                continue;
            std::vector<std::int16_t> block(static_cast<std::size_t>(want) * 16);
            FillTone(block, n);
            output->Write(block.data(), block.size());
            ++writes;
        }
        Spin(300);
        output->Close();
        done = true;
    });
    while (!done)
        Spin(20);
    writer.join();
    Spin(200);
    monitor.Stop();
    const auto rms = RmsPer10Ms(monitor.Recording(nullptr));
    int loud = 0;
    for (double r : rms)
        loud += r > 16000 / std::numbers::sqrt2 / 2;
    std::printf("[ info ] short lead: %d writes, %d loud 10 ms windows of %zu\n", writes.load(),
                loud, rms.size());
    EXPECT_GE(loud, 150);
}
