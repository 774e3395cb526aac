// Audio end to end: a zovserver process, a zovbot granted from the console
// sending a virtual source through TzovAudioSend, and a watching zovbot
// playing it through TzovAudioRecv into a WAV recording. Speech (espeak-ng),
// a sweep and clicks cross the relay clean; then speech crosses impairing
// proxies on both hops (drop, duplicates, reordering). At 5% drop the
// recording's segmental SNR against what was sent stays within 1 dB of what
// the codec alone gives for the same sound; at 20% the gaps are noted, and
// afterwards a clean stream plays as before.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "LossyUdpProxy.h"
#include "MediaE2E.h"
#include "media/audio/VirtualAudio.h"
#include "media/imc/ImcStream.h"

namespace {

using namespace zov::e2e;
using zov::testing::Impairment;
using zov::testing::LossyUdpProxy;

constexpr int kRate = 16000;
constexpr std::size_t kSegment = 320;  // 20 ms

// What a source produced from its sample 0, in the sender's 100 ms chunks.
std::vector<std::int16_t> Reference(const std::string& source, std::size_t samples) {
    std::string error;
    auto signal = zov::audio::CreateSignal(source, &error);
    EXPECT_TRUE(signal) << error;
    std::vector<std::int16_t> out(samples, 0);
    for (std::size_t at = 0; signal && at < samples; at += 1600) {
        signal->Fill(out.data() + at, std::min<std::size_t>(1600, samples - at),
                     static_cast<std::int64_t>(at));
    }
    return out;
}

// The codec alone: the same sound encoded in 100 ms chunks and decoded.
std::vector<std::int16_t> CodecRoundTrip(const std::vector<std::int16_t>& pcm) {
    zov::imc::ImcStreamEncoder encoder;
    zov::imc::ImcStreamDecoder decoder;
    std::vector<std::int16_t> out;
    for (std::size_t at = 0; at + 1600 <= pcm.size(); at += 1600) {
        encoder.Write(reinterpret_cast<const std::uint8_t*>(pcm.data() + at), 3200);
        const auto encoded = encoder.Take();
        decoder.Write(encoded.data(), encoded.size());
        const auto decoded = decoder.Take();
        const auto* s = reinterpret_cast<const std::int16_t*>(decoded.data());
        out.insert(out.end(), s, s + decoded.size() / 2);
    }
    return out;
}

double Energy(const std::int16_t* s, std::size_t n) {
    double e = 0;
    for (std::size_t i = 0; i < n; ++i) {
        e += double(s[i]) * s[i];
    }
    return e;
}

// The offset o in [from, to] for which got[at + i] best matches want[at + o + i]
// over `length` samples (normalized cross-correlation).
std::optional<long> Align(const std::vector<std::int16_t>& got, std::size_t at, std::size_t length,
                          const std::vector<std::int16_t>& want, long from, long to) {
    if (at + length > got.size()) {
        return std::nullopt;
    }
    double best = -1;
    std::optional<long> bestOffset;
    const double gotEnergy = Energy(got.data() + at, length);
    for (long o = from; o <= to; ++o) {
        const long start = long(at) + o;
        if (start < 0 || std::size_t(start) + length > want.size()) {
            continue;
        }
        double dot = 0;
        for (std::size_t i = 0; i < length; ++i) {
            dot += double(got[at + i]) * want[std::size_t(start) + i];
        }
        const double wantEnergy = Energy(want.data() + start, length);
        const double score = dot / std::sqrt(gotEnergy * wantEnergy + 1.0);
        if (score > best) {
            best = score;
            bestOffset = o;
        }
    }
    return bestOffset;
}

// Segmental SNR (20 ms segments, each clamped to [-10, 35] dB) of got
// against want, over got's samples [from, to) where want is not silent: the
// stream is first aligned as a whole on its middle second (offset searched in
// [lo, hi]), then each segment near its neighbour's offset (play-out moves
// whole blocks by a few ms).
struct Quality {
    double snr = -10;
    int segments = 0;
};
Quality SegmentalSnr(const std::vector<std::int16_t>& got, std::size_t from, std::size_t to,
                     const std::vector<std::int16_t>& want, long lo, long hi) {
    Quality q;
    const std::size_t middle = (from + to) / 2;
    const auto global =
        Align(got, middle > kRate / 2 ? middle - kRate / 2 : 0, kRate, want, lo, hi);
    EXPECT_TRUE(global);
    if (!global) {
        return q;
    }
    // Each segment is searched within 20 ms of the current offset. A late
    // play-out tick leaves a short silence and moves everything after it a
    // little later: a segment that matches poorly there is searched within
    // 100 ms, and a clearly better match there becomes the current offset.
    double sum = 0;
    struct Match {
        long shift = 0;
        double snr = -10;
    };
    const auto search = [&](std::size_t at, long base, long range) {
        double bestError = Energy(got.data() + at, kSegment) + Energy(want.data() + base, kSegment);
        double bestSignal = Energy(want.data() + base, kSegment);
        Match m;
        for (long d = -range; d <= range; ++d) {
            const std::int16_t* w = want.data() + base + d;
            double error = 0;
            for (std::size_t i = 0; i < kSegment && error < bestError; ++i) {
                const double e = double(got[at + i]) - w[i];
                error += e * e;
            }
            if (error < bestError) {
                bestError = error;
                bestSignal = Energy(w, kSegment);
                m.shift = d;
            }
        }
        m.snr = std::clamp(10 * std::log10(bestSignal / std::max(bestError, 1.0)), -10.0, 35.0);
        return m;
    };
    constexpr long kNear = 320, kFar = 1600;
    const auto score = [&](std::size_t at, long& offset) {
        const long base = long(at) + offset;
        if (base - kFar < 0 || std::size_t(base + kFar) + kSegment > want.size()) {
            return;
        }
        if (Energy(want.data() + base, kSegment) < double(kSegment) * 300.0 * 300.0) {
            return;  // silence (below about -40 dBFS) carries no figure
        }
        Match m = search(at, base, kNear);
        if (m.snr < 10) {
            const Match far = search(at, base, kFar);
            if (far.snr > 10 && far.snr > m.snr + 6) {
                offset += far.shift;
                m = far;
            }
        }
        sum += m.snr;
        ++q.segments;
    };
    std::vector<std::size_t> starts;
    for (std::size_t at = from; at + kSegment <= std::min(to, got.size()); at += kSegment) {
        starts.push_back(at);
    }
    const std::size_t m = starts.empty() ? 0 : (middle - from) / kSegment;
    long offset = *global;
    for (std::size_t i = m; i < starts.size(); ++i) {
        score(starts[i], offset);
    }
    offset = *global;
    for (std::size_t i = std::min(m, starts.size()); i-- > 0;) {
        score(starts[i], offset);
    }
    q.snr = q.segments ? sum / q.segments : -10;
    return q;
}

class AudioE2E : public MediaE2E {
protected:
    struct Run {
        std::vector<std::int16_t> recording;
        QJsonObject watch;           // the last audio-watch report
        long sourceStartMs = 0;      // the sender's sample 0
        std::vector<double> clicks;  // click onsets at the source, ms
    };

    void SetUp() override {
        relayPort_ = FreeUdpPort();
        upload_ = std::make_unique<LossyUdpProxy>(zov::LoopbackIpv4(), relayPort_, Impairment{});
        download_ = std::make_unique<LossyUdpProxy>(zov::LoopbackIpv4(), relayPort_, Impairment{});
        StartServer(relayPort_, download_->Port());
        sender_ = &Bot(10004, "member123", &holder_);
        int number = 0;
        watcher_ = &Bot(0, "", &number);
        ASSERT_NE(Console(QStringLiteral("relay-allow 1001 %1").arg(holder_)).find("may send"),
                  std::string::npos);
    }

    void Impair(double drop, std::uint32_t seed) {
        Impairment impairment;
        impairment.dropRate = drop;
        impairment.duplicateRate = drop > 0 ? 0.03 : 0.0;
        impairment.reorderRate = drop > 0 ? 0.03 : 0.0;
        impairment.maxDelayMs = drop > 0 ? 5 : 0;
        impairment.seed = seed;
        upload_->SetImpairment(impairment);
        impairment.seed = seed + 1;
        download_->SetImpairment(impairment);
    }

    // Streams `source` for `seconds` and returns what the watcher recorded.
    Run Stream(const QString& source, int seconds, const QString& name) {
        Run run;
        const QString wav = work_.filePath(name + QStringLiteral(".wav"));
        sender_->Command(QStringLiteral("link-send 127.0.0.1:%1 --rate 10 --audio %2")
                             .arg(upload_->Port())
                             .arg(source));
        const auto started = sender_->Wait(QStringLiteral("audio-send"));
        EXPECT_TRUE(started) << sender_->Log();
        run.sourceStartMs = started ? started->value(QStringLiteral("startMs")).toInteger() : 0;
        EXPECT_TRUE(sender_->Wait(QStringLiteral("link-state"),
                                  Fields({{QStringLiteral("state"), QStringLiteral("connected")}})))
            << sender_->Log();
        watcher_->Command(QStringLiteral("link-watch 127.0.0.1:%1 %2 --audio-out %3")
                              .arg(relayPort_)
                              .arg(holder_)
                              .arg(wav));
        EXPECT_TRUE(
            watcher_->Wait(QStringLiteral("link-state"),
                           Fields({{QStringLiteral("state"), QStringLiteral("connected")}})))
            << watcher_->Log();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < seconds * 1000) {
            sender_->Wait(QStringLiteral("never"), {}, 200);
        }
        sender_->Command(QStringLiteral("link-stop"));
        EXPECT_TRUE(sender_->Wait(QStringLiteral("link-stopped"))) << sender_->Log();
        while (auto click = sender_->Wait(QStringLiteral("audio-click"), {}, 0)) {
            run.clicks.push_back(click->value(QStringLiteral("ms")).toDouble());
        }
        // The cache still holds its second of sound: let it play out.
        const auto report = watcher_->Latest(QStringLiteral("audio-watch"), {}, 2200);
        EXPECT_TRUE(report) << watcher_->Log();
        run.watch = report.value_or(QJsonObject{});
        watcher_->Command(QStringLiteral("link-stop"));
        EXPECT_TRUE(watcher_->Wait(QStringLiteral("audio-saved"))) << watcher_->Log();
        EXPECT_TRUE(watcher_->Wait(QStringLiteral("link-stopped"))) << watcher_->Log();
        std::string error;
        run.recording = zov::audio::LoadWavAs16kMono(wav.toStdString(), &error);
        EXPECT_FALSE(run.recording.empty()) << error;
        return run;
    }

    // The recording's SNR against the source, over the time it played
    // (without its first and last 300 ms), and the codec's own figure.
    std::pair<Quality, Quality> Score(const Run& run, const std::string& source) {
        const long wavStart = run.watch.value(QStringLiteral("wavStartMs")).toInteger();
        const long first = run.watch.value(QStringLiteral("firstPlayMs")).toInteger();
        const long last = run.watch.value(QStringLiteral("lastPlayMs")).toInteger();
        const auto from = std::size_t(std::max(0L, first - wavStart + 300) * kRate / 1000);
        const auto to = std::size_t(std::max(0L, last - wavStart - 300) * kRate / 1000);
        const auto want = Reference(source, run.recording.size() + 4 * kRate);
        // Sample k of the recording was captured about 1.13 s before it
        // played (cache, chunk, codec, network; the search allows 0.5 s).
        const long expected = (wavStart - run.sourceStartMs - 1130) * kRate / 1000;
        const Quality got = SegmentalSnr(run.recording, from, std::max(from, to), want,
                                         expected - kRate / 2, expected + kRate / 2);
        const auto codec = CodecRoundTrip(std::vector<std::int16_t>(
            want.begin(), want.begin() + long(std::min(want.size(), to - from + 4 * kRate))));
        const Quality own =
            SegmentalSnr(codec, kRate / 2, codec.size() - kRate / 2, want, -2000, 2000);
        return {got, own};
    }

    std::uint16_t relayPort_ = 0;
    std::unique_ptr<LossyUdpProxy> upload_, download_;
    BotProcess* sender_ = nullptr;
    BotProcess* watcher_ = nullptr;
    int holder_ = 0;
};

long Field(const QJsonObject& o, const char* name) {
    return long(o.value(QLatin1String(name)).toInteger());
}

TEST_F(AudioE2E, SpeechSweepAndClicksCrossTheRelayCleanAndThroughLoss) {
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    ASSERT_FALSE(espeak.isEmpty()) << "espeak-ng is missing (scripts/deps installs it)";
    const QString speechWav = work_.filePath(QStringLiteral("speech.wav"));
    ASSERT_EQ(QProcess::execute(espeak,
                                {QStringLiteral("-v"), QStringLiteral("cmn"), QStringLiteral("-w"),
                                 speechWav, QStringLiteral("欢迎来到聊天室，今天我们一起唱歌。")}),
              0);
    const QString speech = QStringLiteral("wav:") + speechWav;

    struct Case {
        const char* name;
        QString source;
        int seconds;
        double drop;
    };
    const Case cases[] = {
        {"speech clean", speech, 6, 0.0},
        {"sweep clean", QStringLiteral("sweep"), 5, 0.0},
        {"speech 5% drop", speech, 10, 0.05},
    };
    std::uint32_t seed = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Impair(c.drop, seed += 2);
        const Run run =
            Stream(c.source, c.seconds, QString::fromLatin1(c.name).replace(u' ', u'_'));
        Impair(0, 0);
        EXPECT_EQ(Field(run.watch, "restarts"), 0);
        EXPECT_GE(Field(run.watch, "played"), c.seconds * 10 - 5);
        const auto [got, own] = Score(run, c.source.toStdString());
        std::printf(
            "%s: segmental SNR %.2f dB over %d segments, codec alone %.2f dB; "
            "packets %ld, lost %ld in %ld gaps, duplicates %ld\n",
            c.name, got.snr, got.segments, own.snr, Field(run.watch, "packets"),
            Field(run.watch, "lostPackets"), Field(run.watch, "lostGaps"),
            Field(run.watch, "duplicates"));
        EXPECT_GT(got.segments, c.seconds * 20);
        EXPECT_GE(got.snr, own.snr - 1.0);
    }

    // Clicks: each one sent from the watcher's first packet on is heard once,
    // a cache delay and a chunk later (the goal: median within 150 ms of the
    // cache's delay). Clicks come every 300 ms, much less than the delay, so
    // each heard click is paired with the first click the watcher could
    // hear: the one in his lowest-numbered packet or after (packet k carries
    // the chunk captured from k x 100 ms on; clicks start on chunk starts).
    {
        const Run run = Stream(QStringLiteral("clicks:300"), 5, QStringLiteral("clicks"));
        const long wavStart = Field(run.watch, "wavStartMs");
        const double firstHearable =
            double(run.sourceStartMs) + double(Field(run.watch, "firstNumber")) * 100.0;
        std::vector<double> delays;
        std::size_t hearable = 0;
        std::size_t k = 0;
        const auto& rec = run.recording;
        for (double click : run.clicks) {
            if (click < firstHearable) {
                continue;
            }
            ++hearable;
            for (; k < rec.size(); ++k) {
                const double at = double(wavStart) + double(k) * 1000.0 / kRate;
                if (at < click || std::abs(rec[k]) < 3000) {
                    continue;
                }
                delays.push_back(at - click);
                k += kRate / 5;  // past this click's burst
                break;
            }
        }
        ASSERT_FALSE(run.clicks.empty());
        std::sort(delays.begin(), delays.end());
        const double median = delays.empty() ? 0.0 : delays[delays.size() / 2];
        constexpr double kGoalMs = 1000 + 150;  // cache delay + 150 ms
        std::printf(
            "clicks: %zu sent, %zu hearable, %zu heard, onset delay median %.0f ms, p95 %.0f ms "
            "(goal median <= %.0f ms: %s; budget cache 1000 + chunk 100 + codec 16 + tick 10 = "
            "1126 ms); output dropped %ld blocks\n",
            run.clicks.size(), hearable, delays.size(), median,
            delays.empty() ? 0.0 : delays[delays.size() * 95 / 100], kGoalMs,
            median <= kGoalMs ? "met" : "MISSED", Field(run.watch, "outputDropped"));
        // The last second of clicks was still in the cache when sending ended.
        EXPECT_GE(delays.size() + 4, hearable);
        EXPECT_GE(delays.size(), 10u);
        EXPECT_LE(median, kGoalMs + 50);  // the goal, with room for a loaded machine
        for (double d : delays) {
            EXPECT_GT(d, 1000);  // the cache's delay
            EXPECT_LT(d, 1500);  // nothing grew: the output keeps at most 300 ms
        }
    }

    // 20% on both hops: the gaps are noted, and nothing crashes or sticks.
    {
        Impair(0.20, 101);
        const Run lossy = Stream(speech, 10, QStringLiteral("speech_20"));
        Impair(0, 0);
        std::printf("speech 20%% drop: packets %ld, played %ld, lost %ld in %ld gaps\n",
                    Field(lossy.watch, "packets"), Field(lossy.watch, "played"),
                    Field(lossy.watch, "lostPackets"), Field(lossy.watch, "lostGaps"));
        EXPECT_GT(Field(lossy.watch, "played"), 50);
        EXPECT_EQ(Field(lossy.watch, "restarts"), 0);
        // Every number from the first to the last taken was played or noted
        // as lost (a repair that came after its gap was noted plays too).
        EXPECT_GE(Field(lossy.watch, "played") + Field(lossy.watch, "lostPackets"),
                  Field(lossy.watch, "lastNumber") - Field(lossy.watch, "firstNumber") + 1);
        const Run after = Stream(speech, 5, QStringLiteral("speech_after"));
        const auto [got, own] = Score(after, speech.toStdString());
        std::printf("speech clean afterwards: segmental SNR %.2f dB, codec alone %.2f dB\n",
                    got.snr, own.snr);
        EXPECT_GE(got.snr, own.snr - 1.0);
    }
}

}  // namespace
