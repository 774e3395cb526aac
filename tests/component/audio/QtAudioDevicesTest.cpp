// Qt Multimedia capture and playback on a private PulseAudio server: a pipe
// source fed with a tone is the default capture device, a null sink the
// default output (its monitor shows what reached it). Without a server there
// is no device and nothing crashes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>

#include "common/Clock.h"
#include "common/GetTick.h"
#include "media/audio/AudioLevel.h"
#include "media/audio/QtAudioDevices.h"

using namespace zov;
using namespace zov::audio;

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

// pulseaudio with a null sink "nul" and a pipe source "mic" (16 kHz mono).
class PrivateSoundServer {
public:
    bool Start() {
        if (QStandardPaths::findExecutable("pulseaudio").isEmpty())
            return false;
        const QString dir = dir_.path();
        fifo_ = dir + "/mic.fifo";
        socket_ = dir + "/pa.sock";
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", dir);
        env.insert("HOME", dir);
        server_.setProcessEnvironment(env);
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.start("pulseaudio",
                      {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-L",
                       "module-null-sink sink_name=nul", "-L",
                       "module-pipe-source source_name=mic file=" + fifo_ +
                           " format=s16le rate=16000 channels=1",
                       "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket_});
        if (!server_.waitForStarted(5000))
            return false;
        for (int i = 0; i < 100 && !QFile::exists(socket_); ++i)
            QThread::msleep(50);
        if (!QFile::exists(socket_))
            return false;
        qputenv("PULSE_SERVER", ("unix:" + socket_).toUtf8());
        QProcess pactl;
        pactl.start("pactl", {"set-default-source", "mic"});
        pactl.waitForFinished(5000);
        return true;
    }
    ~PrivateSoundServer() {
        stopFeed_ = true;
        if (feeder_.joinable())
            feeder_.join();
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(3000))
                server_.kill();
            server_.waitForFinished(3000);
        }
    }
    // Writes a 1 kHz tone into the pipe source, paced in real time; never
    // blocks (the server may stop reading once nobody records).
    void FeedTone() {
        feeder_ = std::thread([this] {
            const int fd = ::open(fifo_.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
                return;
            std::vector<std::int16_t> chunk(320);
            std::int64_t n = 0;
            QElapsedTimer t;
            t.start();
            while (!stopFeed_) {
                for (auto& s : chunk)
                    s = static_cast<std::int16_t>(
                        16000 * std::sin(2 * std::numbers::pi * 1000 * double(n++) / 16000));
                (void)!::write(fd, chunk.data(), chunk.size() * 2);  // a full pipe drops the chunk
                const auto due = n / 16;                             // ms of sound produced
                while (!stopFeed_ && t.elapsed() + 100 < due)
                    QThread::msleep(5);
            }
            ::close(fd);
        });
    }

private:
    QTemporaryDir dir_;
    QString fifo_, socket_;
    QProcess server_;
    std::thread feeder_;
    std::atomic<bool> stopFeed_{false};
};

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
    // its monitor, recorded by the sound server's own client.
    QProcess monitor;
    monitor.start("parec",
                  {"-d", "nul.monitor", "--raw", "--format=s16le", "--rate=16000", "--channels=1"});
    ASSERT_TRUE(monitor.waitForStarted(5000));
    Spin(200);
    auto output = devices.CreateOutput();
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(output->Open());
    std::vector<std::int16_t> block(1600);
    std::int64_t n = 0;
    int level = 0;
    QByteArray heard;
    // Up to 5 s: the monitor may start late on a busy machine.
    for (int i = 0; i < 50 && level < 60; ++i) {
        for (auto& s : block)
            s = static_cast<std::int16_t>(
                24000 * std::sin(2 * std::numbers::pi * 440 * double(n++) / 16000));
        output->Write(block.data(), block.size());
        EXPECT_LE(output->QueuedMs(), 300);
        Spin(100);
        const QByteArray more = monitor.readAllStandardOutput();
        heard += more;
        level = std::max(
            level, LevelMeter::PeakLevel(reinterpret_cast<const std::int16_t*>(more.constData()),
                                         static_cast<std::size_t>(more.size() / 2)));
    }
    output->Close();
    monitor.kill();
    monitor.waitForFinished(3000);
    EXPECT_FALSE(heard.isEmpty()) << "the monitor recorded";
    EXPECT_NEAR(level, 73, 5) << "the tone reached the null sink";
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
