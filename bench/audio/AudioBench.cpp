// Audio pipeline figures, in real time with virtual devices:
//  1. mouth-to-ear: a click train (one click every 300 ms, each onset stamped
//     on the monotonic clock) through capture, IMC encoding, the packet, the
//     jitter cache (1000 ms), decoding and the WAV sink; onset at the source
//     to onset in what the sink played, median and p95 of 50 clicks, beside
//     the budget of its parts (delay + chunk + codec + one cache tick);
//  2. one sending and 15 receiving streams for 10 s: CPU share of one core
//     and memory per receiving stream, beside the CPU the codec alone needs
//     for the same sound (encode once, decode 15 times, as fast as it can).
// Mouth-to-ear runs twice: packets straight from the sending component to
// the receiver, and through zovserver's relay and both media links on
// loopback.
//
// Run: build/<dir>/bench/audio_bench
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "BenchFigures.h"
#include "OpenRelay.h"
#include "PollingScheduler.h"
#ifdef ZOV_BENCH_QT_AUDIO
#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <thread>

#include "PrivateSoundServer.h"
#include "media/audio/AudioThread.h"
#include "media/audio/QtAudioDevices.h"
#endif
#include "common/GetTick.h"
#include "media/audio/AudioDevices.h"
#include "media/audio/AudioReceiver.h"
#include "media/audio/AudioSender.h"
#include "media/imc/ImcStream.h"
#include "media/link/MediaLinks.h"
#include "transport/EnvelopeKeys.h"
#include "transport/Udp.h"

using namespace zov;
using namespace zov::audio;
using zov::bench::Percentile;

namespace {

double CpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// Onset at the source to onset in what the sink played, per click: the
// first loud sample after a quiet 100 ms, at or after the source time.
std::vector<double> ClickDelays(const std::vector<std::int64_t>& onsets, std::int64_t inStartMs,
                                const std::vector<std::int16_t>& rec, std::int64_t outStartMs,
                                std::size_t clicks) {
    std::vector<double> delays;
    std::size_t k = 0;
    for (auto onset : onsets) {
        const double sourceMs = double(inStartMs) + double(onset) / 16.0;
        for (; k < rec.size(); ++k) {
            const double atMs = double(outStartMs) + double(k) / 16.0;
            if (atMs < sourceMs || std::abs(rec[k]) < 3000)
                continue;
            bool quietBefore = true;
            for (std::size_t j = k >= 1600 ? k - 1600 : 0; j < k && quietBefore; ++j)
                quietBefore = std::abs(rec[j]) < 3000;
            if (!quietBefore)
                continue;
            delays.push_back(atMs - sourceMs);
            ++k;
            break;
        }
        if (delays.size() >= clicks)
            break;
    }
    return delays;
}

void PrintMouthToEar(const char* what, const std::vector<double>& delays, const char* parts,
                     double budget) {
    const double median = Percentile(delays, 0.5);
    std::printf(
        "mouth-to-ear (%s): %zu clicks, median %.1f ms, p95 %.1f ms; budget %.0f ms (%s); "
        "median/budget %.3f; goal median <= cache + 150 = 1150 ms: %s\n",
        what, delays.size(), median, Percentile(delays, 0.95), budget, parts, median / budget,
        median <= 1150 ? "met" : "MISSED");
}

constexpr int kClicks = 50;
constexpr int kClickPeriodMs = 300;

void MouthToEar() {
    testing::PollingScheduler clock;
    VirtualAudioDevices devices(clock, "clicks:300", "wav:/dev/null", true);
    TzovAudioRecv recv(clock, devices);
    recv.Start(1, "ear", false, 0, 0);
    TzovAudioSend send(clock, devices);
    send.OnAudioData = [&](const std::uint8_t* p, std::size_t n) { recv.AddPacket(p, n); };
    send.Start(1, "mouth", 0, 0);
    clock.RunFor(kClicks * kClickPeriodMs + 1400, 1);
    auto* input = devices.LastInput();
    auto* output = devices.LastOutput();
    const auto onsets = static_cast<ClickSignal*>(devices.Signal())->Onsets();
    const auto rec = output->Recording();
    const std::int64_t inStart = input->StartMs(), outStart = output->OpenMs();
    send.Stop();
    const auto delays = ClickDelays(onsets, inStart, rec, outStart, kClicks);
    recv.Stop();
    PrintMouthToEar("virtual devices, no network", delays,
                    "cache 1000 + chunk 100 + codec 16 + tick 10",
                    TAudioCache::kDefaultDelayMs + 100 + 16 + TAudioCache::kTimerMs);
}

// The same through zovserver's relay on loopback: TzovAudioSend ->
// SendPack(2, ...) -> relay -> OnAVPack -> AddPacket, both links and the
// relay in this process (tickets name their users).
void MouthToEarThroughRelay() {
    testing::PollingScheduler clock;
    zov::testing::OpenRelay relay(clock, clock);
    std::string error;
    if (!relay.Open(&error)) {
        std::printf("mouth-to-ear through the relay: no relay (%s)\n", error.c_str());
        return;
    }
    constexpr std::int32_t kHolder = 100, kViewer = 200;
    VirtualAudioDevices devices(clock, "clicks:300", "wav:/dev/null", true);
    TzovAudioRecv ear(clock, devices);
    ear.Start(kHolder, "ear", false, 0, 0);
    media::TzovSendUDP up(clock);
    media::TzovRecvUDP down(clock);
    down.SetOnAVPack([&](media::TzovRecvUDP&, std::uint8_t channel, const std::uint8_t* d, int n) {
        if (channel == media::kAudioChannel)
            ear.AddPacket(d, static_cast<std::size_t>(n));
    });
    up.Start(0, std::string(), LoopbackIpv4(), relay.BoundPort(), kHolder);
    clock.RunUntil([&] { return up.State() == media::LinkState::Connected; }, 5000, 1);
    down.Start(kHolder, std::string(), LoopbackIpv4(), relay.BoundPort(), false, true, kViewer);
    clock.RunUntil([&] { return down.State() == media::LinkState::Connected; }, 5000, 1);
    if (down.State() != media::LinkState::Connected) {
        std::printf("mouth-to-ear through the relay: the links did not connect\n");
        return;
    }
    TzovAudioSend send(clock, devices);
    send.OnAudioData = [&](const std::uint8_t* p, std::size_t n) {
        up.SendPack(media::kAudioChannel, p, static_cast<int>(n));
    };
    send.Start(kHolder, "mouth", 0, 0);
    clock.RunFor(kClicks * kClickPeriodMs + 1400, 1);
    auto* input = devices.LastInput();
    auto* output = devices.LastOutput();
    const auto onsets = static_cast<ClickSignal*>(devices.Signal())->Onsets();
    const auto rec = output->Recording();
    const std::int64_t inStart = input->StartMs(), outStart = output->OpenMs();
    send.Stop();
    const auto delays = ClickDelays(onsets, inStart, rec, outStart, kClicks);
    down.Stop();
    up.Stop();
    ear.Stop();
    relay.Close();
    PrintMouthToEar("virtual devices, through the relay on loopback", delays,
                    "cache 1000 + chunk 100 + codec 16 + tick 10 + network ~0",
                    TAudioCache::kDefaultDelayMs + 100 + 16 + TAudioCache::kTimerMs);
}

#ifdef ZOV_BENCH_QT_AUDIO
// Mouth-to-ear with the Qt Multimedia devices on a private PulseAudio server:
// a click train written into the pipe source, captured by QAudioSource,
// through the sending component, the cache and the decoder on AudioThread,
// played by QAudioSink into the null sink. Both ends are dated the same way:
// the "mouth" is the pipe source as the server's own recorder hears it, the
// "ear" the null sink's monitor (both recorded by parec, dated on the
// monotonic clock as PrivateSoundServer.h says), so the FIFO in front of the
// pipe source (up to 2 s of sound) is outside the figure. The reference in
// the same run: the same devices wired straight (each captured chunk written
// to the output at once): the capture chunk, the sink buffer and the
// recorders' own latency fall out of the difference.
struct QtRun {
    std::vector<double> delays;
    std::int64_t dropped = 0;
};

QtRun QtClicks(testing::PrivateSoundServer& server, IAudioDevices& devices, bool straight,
               int clicks) {
    QtRun run;
    testing::MonitorRecorder mouth, ear;
    if (!mouth.Start("mic") || !ear.Start("nul.monitor"))
        return run;
    // Silence until the chain runs, then clicks every 300 ms.
    auto signal = std::make_shared<ClickSignal>(kClickPeriodMs);
    std::atomic<std::int64_t> armedAt{-1};
    std::atomic<bool> arm{false};
    server.Feed([&, signal](std::int16_t* out, std::size_t count, std::int64_t first) {
        if (arm && armedAt < 0)
            armedAt = first;
        if (armedAt < 0) {
            std::fill(out, out + count, std::int16_t{0});
            return;
        }
        signal->Fill(out, count, first - armedAt);
    });
    testing::PollingScheduler main;
    AudioThread playout;
    playout.Start();
    std::unique_ptr<TzovAudioRecv> recv;
    std::unique_ptr<IAudioOutput> output;
    std::unique_ptr<IAudioInput> input;
    std::unique_ptr<TzovAudioSend> send;
    std::atomic<int> chunks{0};
    if (straight) {
        playout.Invoke([&] {
            output = devices.CreateOutput();
            if (output && !output->Open())
                output.reset();
        });
        input = devices.CreateInput();
        if (!output || !input || !input->Open(1600, [&](const std::int16_t* s, std::size_t n) {
                ++chunks;
                playout.Invoke([&] { output->Write(s, n); });
            })) {
            std::printf("mouth-to-ear (Qt devices): no device\n");
            input.reset();
            playout.Invoke([&] { output.reset(); });
            return run;
        }
    } else {
        playout.Invoke([&] {
            recv = std::make_unique<TzovAudioRecv>(playout.Scheduler(), devices);
            recv->Start(1, "ear", false, 0, 0);
        });
        send = std::make_unique<TzovAudioSend>(main, devices);
        send->OnAudioData = [&](const std::uint8_t* p, std::size_t n) {
            ++chunks;
            recv->AddPacket(p, n);
        };
        send->Start(1, "mouth", 0, 0);
    }
    const auto pump = [&](int ms) {
        const auto end = TGetTick::SystemTickMs() + ms;
        while (TGetTick::SystemTickMs() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            main.FireDue();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    for (int i = 0; i < 300 && chunks < 3; ++i)
        pump(10);
    arm = true;
    pump(clicks * kClickPeriodMs + (straight ? 600 : 1600));
    if (straight) {
        input->Close();
        playout.Invoke([&] {
            run.dropped = output->DroppedBlocks();
            output.reset();
        });
    } else {
        send->Stop();
        playout.Invoke([&] {
            if (auto* receive = recv->AudioReceive(); receive && receive->Output())
                run.dropped = receive->Output()->DroppedBlocks();
            recv->Stop();
            recv.reset();
        });
    }
    playout.Stop();
    server.StopFeed();
    mouth.Stop();
    ear.Stop();
    std::int64_t saidStart = 0, heardStart = 0;
    const auto said = mouth.Recording(&saidStart);
    const auto heard = ear.Recording(&heardStart);
    // Onsets in what the pipe source handed out: loud after a quiet 100 ms.
    std::vector<std::int64_t> onsets;
    for (std::size_t k = 0, quiet = 1600; k < said.size(); ++k) {
        if (std::abs(said[k]) < 3000) {
            ++quiet;
            continue;
        }
        if (quiet >= 1600)
            onsets.push_back(static_cast<std::int64_t>(k));
        quiet = 0;
    }
    run.delays =
        ClickDelays(onsets, saidStart, heard, heardStart, static_cast<std::size_t>(clicks));
    return run;
}

void MouthToEarQtDevices() {
    testing::PrivateSoundServer server;
    if (!server.Start()) {
        std::printf("mouth-to-ear (Qt devices): no pulseaudio, not measured\n");
        return;
    }
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    testing::PollingScheduler clock;
    QtAudioDevices devices(clock, {});
    if (!devices.HasInput()) {
        std::printf("mouth-to-ear (Qt devices): the private server shows no capture device\n");
        return;
    }
    const QtRun straight = QtClicks(server, devices, true, 20);
    const QtRun chain = QtClicks(server, devices, false, kClicks);
    const double ref = Percentile(straight.delays, 0.5);
    const double median = Percentile(chain.delays, 0.5);
    // Printed, not judged: on this machine the two recorders' dating is not
    // a reliable time base (docs/audio-pipeline.md says what was seen).
    std::printf(
        "mouth-to-ear (Qt devices, private PulseAudio; time base NOT reliable here): chain %zu "
        "clicks, median %.1f ms, p95 %.1f ms, output dropped %lld blocks; the same devices wired "
        "straight: %zu clicks, median %.1f ms, p95 %.1f ms; chain - straight %.1f ms (1026 "
        "expected: cache 1000 + codec 16 + tick 10)\n",
        chain.delays.size(), median, Percentile(chain.delays, 0.95),
        static_cast<long long>(chain.dropped), straight.delays.size(), ref,
        Percentile(straight.delays, 0.95), median - ref);
}
#endif

void OneSendFifteenReceive() {
    constexpr int kReceivers = 15;
    constexpr int kSeconds = 10;
    // Reference: the codec alone for the same sound.
    std::vector<std::uint8_t> pcm(std::size_t(16000) * kSeconds * 2);
    {
        std::vector<std::int16_t> s(16000 * kSeconds);
        ToneSignal(440, -12).Fill(s.data(), s.size(), 0);
        std::memcpy(pcm.data(), s.data(), pcm.size());
    }
    const double c0 = CpuMs();
    imc::ImcStreamEncoder encoder;
    encoder.Write(pcm.data(), pcm.size());
    const auto encoded = encoder.Take();
    for (int r = 0; r < kReceivers; ++r) {
        imc::ImcStreamDecoder decoder;
        decoder.Write(encoded.data(), encoded.size());
        (void)decoder.Take();
    }
    const double codecMs = CpuMs() - c0;

    testing::PollingScheduler clock;
    // Reference: the polling loop itself (2 ms steps) with nothing to do.
    const double i0 = CpuMs();
    const auto iw0 = TGetTick::SystemTickMs();
    clock.RunFor(kSeconds * 1000, 2);
    const double idleShare = (CpuMs() - i0) / double(TGetTick::SystemTickMs() - iw0);
    VirtualAudioDevices devices(clock, "tone:440:-12", "null", true);
    const long rss0 = bench::OwnResidentKiB();
    std::vector<std::unique_ptr<TzovAudioRecv>> receivers;
    for (int r = 0; r < kReceivers; ++r) {
        receivers.push_back(std::make_unique<TzovAudioRecv>(clock, devices));
        receivers.back()->Start(r, "ear", false, 0, 0);
    }
    TzovAudioSend send(clock, devices);
    send.OnAudioData = [&](const std::uint8_t* p, std::size_t n) {
        for (auto& r : receivers)
            r->AddPacket(p, n);
    };
    send.Start(1, "mouth", 0, 0);
    clock.RunFor(1500, 2);  // caches filled, playing
    const long rss1 = bench::OwnResidentKiB();
    const double t0 = CpuMs();
    const auto w0 = TGetTick::SystemTickMs();
    clock.RunFor(kSeconds * 1000, 2);
    const double pipelineMs = CpuMs() - t0;
    const double wallMs = double(TGetTick::SystemTickMs() - w0);
    send.Stop();
    for (auto& r : receivers)
        r->Stop();
    const double share = 100.0 * pipelineMs / wallMs;
    const double own = share - 100.0 * idleShare;
    std::printf(
        "1 send + %d receive streams, %d s: %.2f%% of one core, of which the idle polling loop "
        "%.2f%%, "
        "so %.2f%% for the streams (goal <= 2%%: %s); codec alone for the same sound %.0f ms CPU = "
        "%.2f%%; streams/codec %.2f; memory per receiving stream %.0f kB (RSS, caches full)\n",
        kReceivers, kSeconds, share, 100.0 * idleShare, own, own <= 2 ? "met" : "MISSED", codecMs,
        100.0 * codecMs / wallMs, own / std::max(100.0 * codecMs / wallMs, 0.001),
        double(rss1 - rss0) / kReceivers);
}

}  // namespace

int main() {
    std::printf("load average before: %s\n", bench::LoadAverageText().c_str());
    MouthToEar();
    MouthToEarThroughRelay();
#ifdef ZOV_BENCH_QT_AUDIO
    MouthToEarQtDevices();
#endif
    OneSendFifteenReceive();
    std::printf("load average after: %s\n", bench::LoadAverageText().c_str());
    return 0;
}
