// Virtual devices: source cases, resampling, the sink's queue bound and its
// recording timeline, the [Media] settings.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <numbers>

#include "common/Clock.h"
#include "common/IniFile.h"
#include "media/audio/AudioDevices.h"
#include "media/audio/VirtualAudio.h"
#include "media/imc/WavFile.h"

using namespace zov;
using namespace zov::audio;

namespace {

// A sign change counts as one crossing, with 0 treated as non-negative. A sine of f Hz crosses
// twice per period, so 1000 Hz over one second gives 2000.
int ZeroCrossings(const std::vector<std::int16_t>& s) {
    int n = 0;
    for (std::size_t i = 1; i < s.size(); ++i)
        n += (s[i - 1] < 0) != (s[i] < 0);
    return n;
}

TEST(VirtualAudio, SourceTexts) {
    struct Case {
        const char* text;
        bool ok;
    };
    // Tone frequency and level are range-checked: 0 and 9000 Hz fail, and so does a positive
    // level. Sweep takes no argument, and clicks needs a big enough interval. An error text is set
    // exactly when no signal comes back.
    const std::vector<Case> cases = {
        {"tone:440", true},
        {"tone:1000:-3", true},
        {"tone:0", false},
        {"tone:9000", false},
        {"tone:440:3", false},
        {"tone:abc", false},
        {"tone:", false},
        {"sweep", true},
        {"sweep:1", false},
        {"clicks:500", true},
        {"clicks:5", false},
        {"clicks:", false},
        {"wav:/nonexistent.wav", false},
        {"noise", false},
        {"", false},
    };
    for (const auto& s : cases) {
        std::string error;
        auto signal = CreateSignal(s.text, &error);
        EXPECT_EQ(signal != nullptr, s.ok) << s.text;
        EXPECT_EQ(error.empty(), s.ok) << s.text << ": " << error;
    }
}

TEST(VirtualAudio, ToneHasItsFrequencyAndLevel) {
    ToneSignal tone(1000, -6);
    std::vector<std::int16_t> s(16000);
    // The third argument is the start sample position. 16000 samples is one second at 16 kHz.
    tone.Fill(s.data(), s.size(), 0);
    EXPECT_NEAR(ZeroCrossings(s), 2000, 2);
    // The −6 dBFS peak is 32767 × 10^(−6/20) ≈ 32767 × 0.501 ≈ 16422.
    EXPECT_NEAR(*std::max_element(s.begin(), s.end()), 16422, 20);
}

TEST(VirtualAudio, ClicksAreStampedAtTheirOnsets) {
    ClickSignal clicks(250);
    std::vector<std::int64_t> seen;
    clicks.OnClick = [&](std::int64_t at) { seen.push_back(at); };
    std::vector<std::int16_t> s(1600);
    // Ten consecutive 1600-sample fills cover samples 0–15999.
    for (int i = 0; i < 10; ++i)
        clicks.Fill(s.data(), s.size(), i * 1600);
    // Onsets are sample positions: 250 ms at 16 kHz is 4000 samples, so 16000 samples hold four
    // clicks.
    const std::vector<std::int64_t> expected = {0, 4000, 8000, 12000};
    EXPECT_EQ(clicks.Onsets(), expected);
    EXPECT_EQ(seen, expected);
}

TEST(VirtualAudio, WavSourceIsMixedToMonoAndResampledTo16k) {
    QTemporaryDir dir;
    struct WavCase {
        int rate;
        int channels;
    };
    // Each case writes one second of a 500 Hz sine, with every channel identical. After loading it
    // should be about 16000 samples with about 1000 crossings, whatever the input rate or channel
    // count.
    for (auto c : {WavCase{48000, 2}, WavCase{8000, 1}, WavCase{16000, 1}, WavCase{44100, 2}}) {
        std::vector<std::int16_t> samples;
        for (int n = 0; n < c.rate; ++n)
            for (int ch = 0; ch < c.channels; ++ch)
                samples.push_back(static_cast<std::int16_t>(
                    8000 * std::sin(2 * std::numbers::pi * 500 * n / c.rate)));
        imc::WavFile wav;
        wav.format = imc::WaveFormat::Pcm(static_cast<std::uint32_t>(c.rate), 16,
                                          static_cast<std::uint16_t>(c.channels));
        wav.data = imc::PcmBytes(samples);
        const auto path = dir.filePath("in.wav").toStdString();
        ASSERT_TRUE(imc::WriteWavFile(path, wav));
        std::string error;
        const auto mono = LoadWavAs16kMono(path, &error);
        EXPECT_NEAR(static_cast<double>(mono.size()), 16000, 2) << c.rate;
        EXPECT_NEAR(ZeroCrossings(mono), 1000, 3) << c.rate;
        auto signal = CreateSignal("wav:" + path, &error);
        ASSERT_NE(signal, nullptr) << error;
        std::vector<std::int16_t> looped(mono.size() + 10);
        signal->Fill(looped.data(), looped.size(), 0);
        // Filling 10 samples past the file's length from position 0 wraps back to its start.
        EXPECT_EQ(looped[mono.size() + 3], mono[3]) << "the file loops";
    }
}

TEST(VirtualAudio, SinkKeepsAtMost300MsQueuedAndDropsTheOldestWholeBlocks) {
    ManualScheduler clock;
    QTemporaryDir dir;
    const auto path = dir.filePath("out.wav").toStdString();
    VirtualAudioOutput sink(clock, path);
    ASSERT_TRUE(sink.Open());
    std::vector<std::int16_t> block(1600);
    // Six 100 ms blocks of 1600 samples, each filled with its own number 1–6, so the recording
    // shows which blocks survived.
    for (int i = 0; i < 6; ++i) {
        std::fill(block.begin(), block.end(), static_cast<std::int16_t>(i + 1));
        sink.Write(block.data(), block.size());
    }
    EXPECT_EQ(sink.QueuedMs(), 300);
    // With a 300 ms bound, blocks 1, 5 and 6 remain and the middle three are dropped whole.
    EXPECT_EQ(sink.DroppedBlocks(), 3) << "blocks 2, 3 and 4 went; 1 was already playing";
    clock.Advance(300);
    EXPECT_EQ(sink.QueuedMs(), 0);
    // Nothing is queued during these 200 ms, so the sink records silence and block 7 starts at t0
    // + 500.
    clock.Advance(200);  // an underrun: 200 ms of silence
    std::fill(block.begin(), block.end(), std::int16_t{7});
    sink.Write(block.data(), block.size());
    sink.Close();
    const auto played = sink.PlayedBlocks();
    ASSERT_EQ(played.size(), 4U);
    const std::int64_t t0 = sink.OpenMs();
    EXPECT_EQ(played[0].handOutMs, t0);
    EXPECT_EQ(played[1].handOutMs, t0 + 100);
    EXPECT_EQ(played[2].handOutMs, t0 + 200);
    EXPECT_EQ(played[3].handOutMs, t0 + 500);
    const auto wav = imc::ReadWavFile(path);
    ASSERT_TRUE(wav);
    const auto rec = imc::PcmSamples(wav->data);
    // 600 ms of recording at 16 samples per ms: three kept blocks, 200 ms of silence and block 7.
    ASSERT_EQ(rec.size(), 600U * 16);
    EXPECT_EQ(rec[0], 1);
    EXPECT_EQ(rec[1600], 5);
    EXPECT_EQ(rec[3200], 6);
    // Sample 4800 falls in the silent gap (4800–7999); sample 8000 starts block 7.
    EXPECT_EQ(rec[4800], 0);
    EXPECT_EQ(rec[8000], 7);
}

TEST(VirtualAudio, MediaSettingsAndDeviceChoice) {
    IniFile ini;
    ini.LoadFromBytes(
        "[Media]\nAudioIn=virtual:clicks:300\nAudioOut=virtual:null\nVirtualDevices=1\n");
    const auto s = ReadAudioDeviceSettings(ini);
    EXPECT_EQ(s.audioIn, "virtual:clicks:300");
    EXPECT_EQ(s.audioOut, "virtual:null");
    EXPECT_TRUE(s.virtualDevices);
    IniFile empty;
    const auto d = ReadAudioDeviceSettings(empty);
    // Without a [Media] section the settings fall back to empty names with virtual devices off.
    EXPECT_TRUE(d.audioIn.empty() && d.audioOut.empty() && !d.virtualDevices) << "system defaults";

    ManualScheduler clock;
    VirtualAudioDevices devices(clock, s.audioIn, s.audioOut, false);
    EXPECT_TRUE(devices.Error().empty()) << devices.Error();
    EXPECT_TRUE(devices.HasInput());
    EXPECT_NE(dynamic_cast<ClickSignal*>(devices.Signal()), nullptr);
    // Unknown virtual names give no input, a null CreateInput() and a non-empty error.
    VirtualAudioDevices bad(clock, "virtual:hum", "virtual:speaker", false);
    EXPECT_FALSE(bad.HasInput());
    EXPECT_EQ(bad.CreateInput(), nullptr);
    EXPECT_FALSE(bad.Error().empty());
}

TEST(VirtualAudio, PacedInputDeliversChunksOnItsOwnThreadAndCloseStopsThem) {
    ManualScheduler clock;
    // A paced input (third argument true). The manual clock is never advanced here, yet chunks
    // still arrive.
    VirtualAudioInput input(std::make_shared<ToneSignal>(440, -6), clock, true);
    std::atomic<int> chunks{0};
    std::atomic<bool> otherThread{false};
    const auto me = std::this_thread::get_id();
    ASSERT_TRUE(input.Open(320, [&](const std::int16_t*, std::size_t n) {
        EXPECT_EQ(n, 320U);
        otherThread = std::this_thread::get_id() != me;
        ++chunks;
    }));
    while (chunks < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    input.Close();
    const int after = chunks;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // After Close() returns, the count stays put for 50 ms: no chunk is delivered after closing.
    EXPECT_EQ(chunks, after);
    EXPECT_TRUE(otherThread);
}

}  // namespace
