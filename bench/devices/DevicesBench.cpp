// Device settings and the set-up wizard, each figure beside a reference
// measured in the same run:
//  1. the GUI thread while the control bar's sliders set the mixer volume 30
//     times a second (TfrmAudio over PulseMixer on a private sound server):
//     the longest gap between 1 ms timer ticks and the longest call, beside
//     the same loop idle; goal: no stall above 10 ms;
//  2. the wizard's sound test loopback (LoopbackTest, Qt Multimedia devices)
//     from a source the sound server clocks itself (module-sine-source,
//     unmuted at a known time) to the null sink, whose monitor is recorded
//     through libpulse and dated with the latency the server reports; beside
//     the server's own loopback (module-loopback) between the same devices;
//     goal: 150 ms;
//  3. Tunivo's start to its first page shown (the window mapped on the X
//     display), beside a bare Qt Widgets window started the same way;
//     goal: 1 s.
//
// Run: bench/devices/run [BUILD_DIR]
#include <pulse/simple.h>

#include <QApplication>
#include <QAudioDevice>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMediaDevices>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchFigures.h"
#include "PrivateSoundServer.h"
#include "common/Clock.h"
#include "media/audio/QtAudioDevices.h"
#include "media/devices/FrmAudio.h"
#include "media/devices/PulseMixer.h"
#include "wizard/LoopbackTest.h"

using namespace zov;
using zov::bench::Percentile;
using zov::testing::MonotonicMs;
using zov::testing::Pactl;

namespace {

void RunEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// --- 1. the GUI thread while the volume moves ---------------------------------

struct LoopFigures {
    double maxGapMs = 0;
    double p99GapMs = 0;
    double maxCallMs = 0;
    int calls = 0;
};

LoopFigures MeasureLoop(devices::TfrmAudio* audio, int seconds) {
    LoopFigures figures;
    std::vector<double> gaps;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        gaps.push_back(double(now - last) / 1e6);
        last = now;
    });
    QTimer slider;
    slider.setTimerType(Qt::PreciseTimer);
    QObject::connect(&slider, &QTimer::timeout, [&] {
        const qint64 start = clock.nsecsElapsed();
        // A slider dragged back and forth over its whole range.
        const int value = (figures.calls * 2000) % 65536;
        audio->SetMixerVolume(figures.calls % 2, value);
        figures.maxCallMs = std::max(figures.maxCallMs, double(clock.nsecsElapsed() - start) / 1e6);
        ++figures.calls;
    });
    tick.start(1);
    if (audio) {
        slider.start(33);
    }
    RunEventsFor(seconds * 1000);
    figures.maxGapMs = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    figures.p99GapMs = Percentile(gaps, 0.99);
    return figures;
}

void MixerStall() {
    devices::PulseMixer pulse("devices-bench");
    const QtScheduler clock;
    devices::TfrmAudio audio(pulse, clock);
    if (!pulse.Available()) {
        std::printf("mixer stall: the private sound server did not answer, not measured\n");
        return;
    }
    const LoopFigures idle = MeasureLoop(nullptr, 5);
    const LoopFigures busy = MeasureLoop(&audio, 5);
    const bool met = busy.maxCallMs <= 10 && busy.maxGapMs <= std::max(10.0, idle.maxGapMs + 10);
    std::printf(
        "mixer stall: %d volume sets in 5 s (30/s), longest call %.2f ms; GUI loop gaps "
        "(1 ms timer): longest %.2f ms, p99 %.2f ms; idle loop beside it: longest %.2f ms, p99 "
        "%.2f ms; goal no stall above 10 ms: %s\n",
        busy.calls, busy.maxCallMs, busy.maxGapMs, busy.p99GapMs, idle.maxGapMs, idle.p99GapMs,
        met ? "met" : "MISSED");
}

// --- 2. the sound test loopback -------------------------------------------------

// Records the null sink's monitor through libpulse in 10 ms pieces and dates
// every sample: the newest sample of a piece was captured (latency the
// server reports) before the read returned.
class MonitorClock {
public:
    bool Start() {
        pa_sample_spec format{PA_SAMPLE_S16LE, 16000, 1};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.fragsize = kPiece * 2;
        int error = 0;
        stream_ = pa_simple_new(nullptr, "devices-bench", PA_STREAM_RECORD, "nul.monitor", "ear",
                                &format, nullptr, &attr, &error);
        if (!stream_) {
            return false;
        }
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (stream_) {
            pa_simple_free(stream_);
            stream_ = nullptr;
        }
    }
    ~MonitorClock() { Stop(); }

    // The time of the first loud sample dated at or after `fromMs`, if any.
    std::optional<double> FirstLoud(double fromMs, int threshold = 1000) const {
        const std::lock_guard guard(lock_);
        for (std::size_t i = 0; i < samples_.size(); ++i) {
            if (times_[i] >= fromMs && std::abs(samples_[i]) >= threshold) {
                return times_[i];
            }
        }
        return std::nullopt;
    }

private:
    static constexpr std::size_t kPiece = 160;

    void Run() {
        std::int16_t piece[kPiece];
        while (!stop_) {
            int error = 0;
            if (pa_simple_read(stream_, piece, sizeof piece, &error) < 0) {
                return;
            }
            const double readMs = MonotonicMs();
            const pa_usec_t latency = pa_simple_get_latency(stream_, &error);
            const double newestMs = readMs - double(latency) / 1000.0;
            const std::lock_guard guard(lock_);
            for (std::size_t i = 0; i < kPiece; ++i) {
                samples_.push_back(piece[i]);
                times_.push_back(newestMs - double(kPiece - 1 - i) / 16.0);
            }
        }
    }

    pa_simple* stream_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex lock_;  // guards samples_ and times_
    std::vector<std::int16_t> samples_;
    std::vector<double> times_;
};

// Unmutes the sine source, waits for the tone to reach the sink's monitor,
// mutes it again: one delay per cycle. The unmute is dated when pactl
// returns (the server applies it before it answers; most of pactl's time is
// its own start), so the delays may read a little short.
std::vector<double> ToneDelays(const MonitorClock& ear, int cycles, double* pactlMs) {
    std::vector<double> delays;
    for (int i = 0; i < cycles; ++i) {
        const double before = MonotonicMs();
        Pactl("set-source-mute sine 0");
        const double after = MonotonicMs();
        *pactlMs = std::max(*pactlMs, after - before);
        const double onset = after;
        RunEventsFor(500);
        if (const auto heard = ear.FirstLoud(onset)) {
            delays.push_back(*heard - onset);
        }
        Pactl("set-source-mute sine 1");
        RunEventsFor(400);
    }
    return delays;
}

QString Description(const QList<QAudioDevice>& devices, const QByteArray& id) {
    for (const QAudioDevice& device : devices) {
        if (device.id() == id) {
            return device.description();
        }
    }
    return {};
}

void LoopbackLatency() {
    constexpr int kCycles = 10;
    Pactl("load-module module-sine-source source_name=sine rate=16000 frequency=1000");
    Pactl("set-source-volume sine 65536");
    Pactl("set-source-mute sine 1");
    Pactl("set-sink-volume nul 65536");
    RunEventsFor(300);
    const QString mic = Description(QMediaDevices::audioInputs(), "sine");
    const QString speaker = Description(QMediaDevices::audioOutputs(), "nul");
    MonitorClock ear;
    if (mic.isEmpty() || speaker.isEmpty() || !ear.Start()) {
        std::printf(
            "sound test loopback: the sine source or the null sink is missing, not "
            "measured\n");
        return;
    }
    double pactlMs = 0;
    // The wizard's loopback: the devices it would open for these choices.
    const QtScheduler clock;
    audio::AudioDeviceSettings settings;
    settings.audioIn = mic.toStdString();
    settings.audioOut = speaker.toStdString();
    audio::QtAudioDevices devices(clock, settings);
    wizard::LoopbackTest loopback;
    loopback.Start(devices.CreateInput(), devices.CreateOutput());
    RunEventsFor(500);
    const std::vector<double> wizard = ToneDelays(ear, kCycles, &pactlMs);
    loopback.Stop();
    // The server's own loopback between the same devices.
    const std::string module = Pactl(
        "load-module module-loopback source=sine sink=nul "
        "latency_msec=20 source_dont_move=1 sink_dont_move=1");
    RunEventsFor(3000);  // the server's loopback takes a while to pass sound
    const std::vector<double> server = ToneDelays(ear, kCycles, &pactlMs);
    Pactl("unload-module " + module);
    RunEventsFor(300);

    ear.Stop();

    const double median = Percentile(wizard, 0.5);
    std::printf(
        "sound test loopback (server-clocked sine source -> null sink, dated by the server's "
        "latency; pactl took up to %.1f ms): wizard %zu of %d tones heard, median %.1f ms, p95 "
        "%.1f ms; the server's own loopback (latency_msec=20) beside it: %zu tones, median %.1f "
        "ms, p95 %.1f ms; wizard - server %.1f ms; goal median <= 150 ms: %s\n",
        pactlMs, wizard.size(), kCycles, median, Percentile(wizard, 0.95), server.size(),
        Percentile(server, 0.5), Percentile(server, 0.95), median - Percentile(server, 0.5),
        wizard.size() + 1 >= kCycles && median <= 150 ? "met" : "MISSED");
}

// --- 3. Tunivo's start -------------------------------------------------------------

// Milliseconds from starting the program until a window of that title is
// viewable on the display; none when it does not come within 10 s.
std::optional<double> StartToWindow(const QString& program, const QString& title) {
    QProcess process;
    const double start = MonotonicMs();
    process.start(program, {});
    if (!process.waitForStarted(5000)) {
        return std::nullopt;
    }
    std::optional<double> shown;
    while (!shown && MonotonicMs() - start < 10000) {
        QProcess probe;
        probe.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), title});
        probe.waitForFinished(2000);
        if (probe.readAllStandardOutput().contains("IsViewable")) {
            shown = MonotonicMs() - start;
        } else {
            QThread::msleep(5);
        }
    }
    process.kill();
    process.waitForFinished(3000);
    return shown;
}

void TunivoStart() {
    constexpr int kRuns = 5;
    const QString app = qEnvironmentVariable("ZOV_APP_DIR");
    const QString bench = QCoreApplication::applicationDirPath();
    std::vector<double> bare, tunivo;
    for (int i = 0; i < kRuns; ++i) {
        if (auto ms = StartToWindow(bench + QStringLiteral("/bare_window"),
                                    QStringLiteral("bare-window"))) {
            bare.push_back(*ms);
        }
        if (auto ms = StartToWindow(app + QStringLiteral("/Tunivo"),
                                    QStringLiteral("音频和视频调节向导"))) {
            tunivo.push_back(*ms);
        }
    }
    const double median = Percentile(tunivo, 0.5);
    std::printf(
        "Tunivo start to its first page: %zu starts, median %.0f ms, slowest %.0f ms; a bare Qt "
        "Widgets window beside it: %zu starts, median %.0f ms; ratio %.2f; goal <= 1000 ms: %s\n",
        tunivo.size(), median,
        tunivo.empty() ? 0.0 : *std::max_element(tunivo.begin(), tunivo.end()), bare.size(),
        Percentile(bare, 0.5), Percentile(bare, 0.5) > 0 ? median / Percentile(bare, 0.5) : 0.0,
        !tunivo.empty() && median <= 1000 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    // The sound server first: Qt Multimedia finds it when the application starts.
    zov::testing::PrivateSoundServer server;
    const bool sound = server.Start();
    QApplication app(argc, argv);
    std::printf("load average: %s\n", zov::bench::LoadAverageText().c_str());
    if (sound) {
        LoopbackLatency();
        MixerStall();
    } else {
        std::printf("no pulseaudio: the mixer and loopback figures are not measured\n");
    }
    TunivoStart();
    return 0;
}
