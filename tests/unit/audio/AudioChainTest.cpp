// The sending component with the virtual tone source on the manual clock,
// and the whole chain (send -> cache -> decode -> WAV sink).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "common/Clock.h"
#include "media/audio/AudioDevices.h"
#include "media/audio/AudioPacket.h"
#include "media/audio/AudioReceiver.h"
#include "media/audio/AudioSender.h"
#include "media/imc/WaveFormat.h"

using namespace zov;
using namespace zov::audio;

namespace {

// A virtual input that forgets itself in `last` when the sender closes and
// frees it, so the fixture never pumps a device that is gone.
class TrackedInput final : public IAudioInput {
public:
    // Stores the raw pointer of the owned virtual input into the caller's slot, so the fixture
    // always pumps the most recently created input. The slot is a reference to
    // SignalDevices::last, which must outlive every TrackedInput made from it.
    TrackedInput(std::unique_ptr<VirtualAudioInput> input, VirtualAudioInput*& last)
        : input_(std::move(input)), last_(last) {
        last_ = input_.get();
    }
    // Clears the slot only while it still points at this input, so destroying an older input never
    // blanks the pointer to a newer one.
    ~TrackedInput() override {
        if (last_ == input_.get())
            last_ = nullptr;
    }
    bool Open(int chunkSamples, ChunkHandler onChunk) override {
        return input_->Open(chunkSamples, std::move(onChunk));
    }
    void Close() override { input_->Close(); }
    bool IsOpen() const override { return input_->IsOpen(); }

private:
    std::unique_ptr<VirtualAudioInput> input_;
    // Only a reference to the owner's slot: the input itself is owned by input_ and freed with
    // this object.
    VirtualAudioInput*& last_;
};

// Devices around one given signal, unpaced (chunks come from Pump()).
class SignalDevices final : public IAudioDevices {
public:
    SignalDevices(const IClock& clock, std::shared_ptr<ISignal> signal)
        : clock_(clock), signal_(std::move(signal)) {}
    // With no signal there is no input, which keeps this in step with HasInput(). Otherwise the
    // input is unpaced (third argument false), so chunks arrive only when the fixture calls
    // Pump().
    std::unique_ptr<IAudioInput> CreateInput() override {
        if (!signal_)
            return nullptr;
        auto input = std::make_unique<TrackedInput>(
            std::make_unique<VirtualAudioInput>(signal_, clock_, false), last);
        return input;
    }
    std::unique_ptr<IAudioOutput> CreateOutput() override {
        return std::make_unique<VirtualAudioOutput>(clock_, "");
    }
    bool HasInput() const override { return signal_ != nullptr; }
    // The live input the fixture pumps, or null before the first CreateInput() and after that
    // input is destroyed.
    VirtualAudioInput* last = nullptr;

private:
    const IClock& clock_;
    std::shared_ptr<ISignal> signal_;
};

struct Sent {
    AudioPacketHeader header;
    std::vector<std::uint8_t> bytes;
};

class SenderTest : public ::testing::Test {
protected:
    // Replaces the devices and the sender for each run. The sender stamps packets from the manual
    // clock, and each packet it emits is parsed and copied into `sent` together with its header.
    void Begin(std::shared_ptr<ISignal> signal) {
        devices = std::make_unique<SignalDevices>(clock, std::move(signal));
        send = std::make_unique<TzovAudioSend>(clock, *devices, [this] { return clock.NowMs(); });
        send->OnAudioData = [this](const std::uint8_t* p, std::size_t size) {
            auto h = ParseAudioPacket({p, size});
            // A failed fatal assertion returns from this lambda only, so an unparsable packet is
            // reported and left out of `sent`.
            ASSERT_TRUE(h);
            sent.push_back({*h, {p, p + size}});
        };
        send->Start(42, "me", 0x0100007F, 5000);
    }
    // n chunks of 100 ms, the clock moving with them.
    void Capture(int n) {
        // Each step moves the clock 100 ms and then pumps once, which gives one 100 ms chunk (1600
        // samples at 16 kHz) per step. The pump is skipped when the input is closed or gone, so
        // paused or stopped capture yields nothing.
        for (int i = 0; i < n; ++i) {
            clock.Advance(100);
            if (devices->last && devices->last->IsOpen())
                devices->last->Pump();
        }
    }

    ManualScheduler clock;
    std::unique_ptr<SignalDevices> devices;
    std::unique_ptr<TzovAudioSend> send;
    std::vector<Sent> sent;
};

TEST_F(SenderTest, PacketsCarrySixOrSevenBlocksNumbersFromZeroAndRisingTimestamps) {
    Begin(std::make_shared<ToneSignal>(1000, -6));
    Capture(20);
    ASSERT_EQ(sent.size(), 20U);
    int blocks = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const auto& h = sent[i].header;
        EXPECT_EQ(h.magic, kAudioMagic);
        EXPECT_EQ(h.number, static_cast<std::int32_t>(i));
        // A 64-byte block stands for 256 samples here. A 1600-sample chunk is 6.25 blocks, so the
        // remainder carries over and packets hold 6 blocks, or 7 when it adds up.
        EXPECT_TRUE(h.length == 6 * 64 || h.length == 7 * 64) << h.length;
        blocks += h.length / 64;
        if (i > 0) {
            EXPECT_GT(h.timestamp, sent[i - 1].header.timestamp);
        }
    }
    // 20 chunks × 1600 samples = 32000 samples, and 32000 / 256 = 125 blocks, with no remainder
    // left behind.
    EXPECT_EQ(blocks, 20 * 1600 / 256);  // 125 blocks for 2 s
    // The sender's time source is clock.NowMs(), so the last packet carries the time of the final
    // pump.
    EXPECT_EQ(sent.back().header.timestamp, static_cast<std::int32_t>(clock.NowMs()));
}

TEST_F(SenderTest, EnableCaptureFalseKeepsTheLevelTimerAndSendsNothing) {
    Begin(std::make_shared<ToneSignal>(1000, -6));
    Capture(3);
    ASSERT_EQ(sent.size(), 3U);
    send->EnableCapture(false);
    EXPECT_FALSE(send->AudioSender()->IsCapturing());
    // Capture off closes the input, but the sender keeps exactly one timer on the manual clock for
    // levels.
    EXPECT_EQ(clock.ActiveTimerCount(), 1) << "the level timer keeps running";
    Capture(5);
    EXPECT_EQ(sent.size(), 3U);
    send->EnableCapture(true);
    Capture(2);
    ASSERT_EQ(sent.size(), 5U);
    EXPECT_EQ(sent[3].header.number, 3) << "numbers go on across the switch";
    send->Stop();
    EXPECT_EQ(clock.ActiveTimerCount(), 0);
    send->EnableCapture(true);  // stopped: nothing
    // After Stop() the inner sender is gone, so a later EnableCapture(true) has nothing to act on.
    EXPECT_EQ(send->AudioSender(), nullptr);
}

TEST_F(SenderTest, NoCaptureDeviceSendsNothing) {
    // A null signal means CreateInput() returns null and devices->last stays null, so Capture()
    // never pumps.
    Begin(nullptr);
    EXPECT_FALSE(send->HasAudio());
    EXPECT_EQ(send->AudioSender()->OpenCapture(), -1);
    Capture(3);
    EXPECT_TRUE(sent.empty());
}

TEST_F(SenderTest, LevelsReachEveryLevelViewOnceAPacketWentOut) {
    struct LevelCase {
        const char* name;
        std::shared_ptr<ISignal> signal;
        int low, high;
    };
    const std::vector<LevelCase> cases = {
        {"full-scale tone", std::make_shared<ToneSignal>(440, 0), 99, 100},
        {"-6 dBFS tone", std::make_shared<ToneSignal>(440, -6), 49, 51},
        {"silence", std::make_shared<SampleLoopSignal>(std::vector<std::int16_t>(1600, 0)), 0, 0},
    };
    for (const auto& c : cases) {
        sent.clear();
        Begin(c.signal);
        // A device set with no input source; the receivers here serve only as level views.
        VirtualAudioDevices none(clock, "", "null", false);
        TzovAudioRecv viewA(clock, none), viewB(clock, none);
        viewA.Start(42, "me", true, 0, 0);
        viewB.Start(42, "me", true, 0, 0);
        std::vector<int> levelsA, levelsB;
        viewA.OnVolumeChange = [&](TzovAudioRecv&, int v) { levelsA.push_back(v); };
        viewB.OnVolumeChange = [&](TzovAudioRecv&, int v) { levelsB.push_back(v); };
        send->AddLevelView(&viewA);
        // A second add of the same view must not double its reports, or levelsA would differ from
        // levelsB.
        send->AddLevelView(&viewA);  // no duplicates
        send->AddLevelView(&viewB);
        send->EnableCapture(false);
        clock.Advance(300);
        EXPECT_TRUE(levelsA.empty()) << c.name << ": nothing sent yet";
        send->EnableCapture(true);
        Capture(5);
        ASSERT_FALSE(levelsA.empty()) << c.name;
        EXPECT_EQ(levelsA, levelsB) << c.name;
        // With five 100 ms steps the test expects four reports, because levels go out only after a
        // packet has been sent.
        EXPECT_EQ(levelsA.size(), 4U) << c.name << ": one per 100 ms once a packet went out";
        EXPECT_GE(levelsA.back(), c.low) << c.name;
        EXPECT_LE(levelsA.back(), c.high) << c.name;
        send->RemoveLevelView(&viewA);
        send->RemoveLevelView(&viewB);
        send->Stop();
    }
}

TEST(AudioSender, FormatFallbacksLeaveTheChainClosed) {
    ManualScheduler clock;
    VirtualAudioDevices devices(clock, "tone:440", "null", false);
    struct FormatCase {
        const char* text;
        int result;
        std::uint16_t tag;
        std::uint32_t rate;
        std::uint16_t channels;
    };
    // The first text is a valid format and opens both directions. Each failing text returns −1,
    // keeps the format shown in its row, and leaves capture and playback closed.
    const std::vector<FormatCase> cases = {
        {"AQQBAIA+AACgDwAAQAACAAAA", 0, imc::kWaveFormatImc, 16000, 1},
        {"", -1, imc::kWaveFormatMp3, 22050, 1},
        {"not base64!", -1, imc::kWaveFormatPcm, 44100, 2},
    };
    for (const auto& c : cases) {
        TAudioSender sender(devices);
        EXPECT_EQ(sender.SetAudioFormat(c.text), c.result) << c.text;
        EXPECT_EQ(sender.Config().Format().formatTag, c.tag) << c.text;
        EXPECT_EQ(sender.Config().Format().samplesPerSec, c.rate) << c.text;
        EXPECT_EQ(sender.Config().Format().channels, c.channels) << c.text;
        EXPECT_EQ(sender.OpenCapture(), c.result) << c.text;
        EXPECT_EQ(sender.IsCapturing(), c.result == 0) << c.text;
        TAudioReceive receive(devices);
        EXPECT_EQ(receive.SetAudioFormat(c.text), c.result) << c.text;
        EXPECT_EQ(receive.OpenPlayback(), c.result) << c.text;
        EXPECT_EQ(receive.AudioActive(), c.result == 0) << c.text;
    }
}

TEST(AudioSender, ChunksPerSecondTakesOnlyRatesTheDeviceCanCut) {
    ManualScheduler clock;
    VirtualAudioDevices devices(clock, "tone:440", "null", false);
    TAudioSender sender(devices);
    const std::vector<std::pair<int, bool>> cases = {
        {10, true}, {50, true}, {1, true}, {7, false}, {0, false}, {-10, false}, {100, false}};
    for (auto [rate, ok] : cases) {
        const int before = sender.ChunksPerSecond();
        EXPECT_EQ(sender.SetChunksPerSecond(rate), ok) << rate;
        EXPECT_EQ(sender.ChunksPerSecond(), ok ? rate : before) << rate;
    }
}

TEST(AudioReceive, PlaybackOpensOnce) {
    ManualScheduler clock;
    VirtualAudioDevices devices(clock, "", "null", false);
    TAudioReceive receive(devices);
    // Closing before opening and opening twice both fail with −1. Only the matching open/close
    // pair returns 0.
    EXPECT_EQ(receive.ClosePlayback(), -1);
    EXPECT_EQ(receive.OpenPlayback(), 0);
    EXPECT_EQ(receive.OpenPlayback(), -1);
    EXPECT_EQ(receive.ClosePlayback(), 0);
}

double Rms(const std::int16_t* s, std::size_t n) {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += double(s[i]) * s[i];
    // With n = 0 the result is 0, which avoids dividing by zero.
    return n ? std::sqrt(sum / double(n)) : 0;
}

TEST(AudioChain, ToneCrossesSenderCacheAndDecoderIntoTheSink) {
    ManualScheduler clock;
    const auto wav = (std::filesystem::temp_directory_path() / "zov_audio_chain_test.wav").string();
    VirtualAudioDevices devices(clock, "tone:1000:-12", "wav:" + wav, false);
    TzovAudioRecv recv(clock, devices);
    recv.Start(42, "peer", false, 0, 0);
    std::vector<int> levels;
    recv.OnVolumeChange = [&](TzovAudioRecv&, int v) { levels.push_back(v); };
    TzovAudioSend send(clock, devices, [&] { return clock.NowMs(); });
    send.OnAudioData = [&](const std::uint8_t* p, std::size_t size) { recv.AddPacket(p, size); };
    send.Start(42, "me", 0, 0);
    // The first packet goes out at the first pump, one 100 ms step after Start.
    const auto firstArrival = clock.NowMs() + 100;
    for (int i = 0; i < 30; ++i) {
        clock.Advance(100);
        devices.LastInput()->Pump();
    }
    // 30 steps send 3 s of tone; the extra 1.5 s lets the cache hand out what is still held.
    clock.Advance(1500);
    auto* out = devices.LastOutput();
    ASSERT_NE(out, nullptr);
    const auto played = out->PlayedBlocks();
    ASSERT_FALSE(played.empty());
    // The first block reaches the sink 1000 ms after its packet arrived, which is the cache delay
    // this test expects.
    EXPECT_EQ(played.front().handOutMs, firstArrival + 1000);
    EXPECT_EQ(out->DroppedBlocks(), 0);
    const auto rec = out->Recording();
    // At least 3 s of audio at 16 kHz, 48000 samples.
    ASSERT_GE(rec.size(), 16000U * 3);
    // Past the codec's start-up, the level matches the source (-12 dBFS sine).
    const double expected = 32767.0 * std::pow(10.0, -12.0 / 20) / std::sqrt(2.0);
    // Skips the first 1.25 s (20000 samples) and measures one second after that.
    const double rms = Rms(rec.data() + 16000 + 4000, 16000);
    EXPECT_NEAR(20 * std::log10(rms / expected), 0.0, 1.0);
    ASSERT_FALSE(levels.empty());
    // −12 dBFS is 10^(−12/20) ≈ 0.251 of full scale, so the level is about 25.
    EXPECT_NEAR(levels.back(), 25, 2);
    send.Stop();
    recv.Stop();
    EXPECT_TRUE(std::filesystem::exists(wav));
    std::filesystem::remove(wav);
}

}  // namespace
