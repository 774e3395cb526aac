// The shared output: streams summed into one device as needed, a joining
// stream placed after what was handed out, clipping, the bound on a stream
// far ahead, the device's life, and underruns when the ticks come late.

#include <gtest/gtest.h>

#include <vector>

#include "common/Clock.h"
#include "media/av/OutputMixer.h"

namespace {

using namespace zov;

// A device that plays 16 samples per millisecond of the scheduler's clock
// and, like a sound card, loses the time it spent with nothing to play.
class FakeOutput final : public audio::IAudioOutput {
public:
    // Holds references to the test's vector, open count and stall, so the test sees what the mixer
    // wrote after the mixer owns the device. Its play position is baseSamples_ plus 16 per
    // millisecond since baseMs_.
    FakeOutput(const IClock& clock, std::vector<std::int16_t>& played, int& opened,
               const std::int64_t& stallMs)
        : clock_(clock), played_(played), opened_(opened), stallMs_(stallMs) {}
    bool Open() override {
        ++opened_;
        // Open always succeeds and counts one more open each time, even if already open.
        return open_ = true;
    }
    void Close() override {
        // Only a device that is open lowers the count, so a second Close does not push opened
        // below the real number.
        if (open_) {
            --opened_;
        }
        open_ = false;
    }
    bool IsOpen() const override { return open_; }
    void Write(const std::int16_t* s, std::size_t n) override {
        // With nothing queued, the base moves to now, so the idle time is lost. For example,
        // writing 160 samples after 50 idle ms still gives 10 ms queued, not 0.
        if (QueuedMs() == 0) {
            baseMs_ = Now();
            baseSamples_ = static_cast<std::int64_t>(played_.size());
        }
        played_.insert(played_.end(), s, s + n);
    }
    int QueuedMs() const override {
        // Worked: base 0 samples at 0 ms, 1600 samples written, at 40 ms the position is 640, so
        // QueuedMs is (1600 - 640) / 16 = 60. Past the end it stays 0.
        const std::int64_t position = baseSamples_ + (Now() - baseMs_) * 16;
        return static_cast<int>(
            std::max<std::int64_t>(0, static_cast<std::int64_t>(played_.size()) - position) / 16);
    }
    std::int64_t DroppedBlocks() const override { return 0; }

private:
    // The stall moves the device's clock ahead of the scheduler's, so the device has played
    // further than the ticks saw.
    std::int64_t Now() const { return clock_.NowMs() + stallMs_; }

    const IClock& clock_;
    std::vector<std::int16_t>& played_;
    int& opened_;
    const std::int64_t& stallMs_;
    std::int64_t baseMs_ = 0;
    std::int64_t baseSamples_ = 0;
    bool open_ = false;
};

class FakeDevices final : public audio::IAudioDevices {
public:
    explicit FakeDevices(const IClock& clock) : clock_(clock) {}
    std::unique_ptr<audio::IAudioInput> CreateInput() override { return nullptr; }
    // Each new device starts with an empty record, so indices in played count from the current
    // device's first sample.
    std::unique_ptr<audio::IAudioOutput> CreateOutput() override {
        ++created;
        played.clear();
        return std::make_unique<FakeOutput>(clock_, played, opened, stallMs);
    }
    bool HasInput() const override { return false; }

    std::vector<std::int16_t> played;
    int opened = 0;
    int created = 0;
    // Time the play-out thread lost: the device played that much more
    // than the ticks saw.
    std::int64_t stallMs = 0;

private:
    const IClock& clock_;
};

std::vector<std::int16_t> Block(std::size_t n, std::int16_t value) {
    return std::vector<std::int16_t>(n, value);
}

// Member order matters: devices_ takes the scheduler and mixer_ takes both by reference in their
// initialisers, so each must be built after what it uses.
class MixerTest : public ::testing::Test {
protected:
    ManualScheduler scheduler_;
    FakeDevices devices_{scheduler_};
    av::OutputMixer mixer_{scheduler_, devices_};
};

// Stream a writes 1600 samples (100 ms) of 1000; only the lead goes out at once. Stream b's 1600
// of 500 start where handing out stopped, so from handed to 1599 the two sum to 1500. From 1600
// only b's 500 remains, until handed + 1599; after that comes silence.
TEST_F(MixerTest, StreamsAreSummedAndAJoiningStreamStartsAfterWhatWasHandedOut) {
    auto a = mixer_.CreateStream();
    auto b = mixer_.CreateStream();
    ASSERT_TRUE(a->Open());
    ASSERT_TRUE(b->Open());
    EXPECT_EQ(devices_.created, 1) << "one device for every stream";
    const auto blockA = Block(1600, 1000);
    a->Write(blockA.data(), blockA.size());
    const std::size_t handed = devices_.played.size();
    EXPECT_EQ(handed, static_cast<std::size_t>(av::OutputMixer::kMinLeadMs * 16))
        << "only the lead goes out at once";
    const auto blockB = Block(1600, 500);
    b->Write(blockB.data(), blockB.size());
    // Ticks worth 300 ms, enough to hand out both 100 ms blocks.
    for (int ms = 0; ms < 300; ms += av::OutputMixer::kTickMs) {
        scheduler_.Advance(av::OutputMixer::kTickMs);
    }
    const auto& out = devices_.played;
    ASSERT_GE(out.size(), handed + 1600);
    EXPECT_EQ(out[0], 1000);
    EXPECT_EQ(out[handed - 1], 1000);
    EXPECT_EQ(out[handed], 1500);
    EXPECT_EQ(out[1599], 1500);
    EXPECT_EQ(out[1600], 500);
    EXPECT_EQ(out[handed + 1599], 500);
    EXPECT_EQ(out[handed + 1600], 0) << "silence where no stream has sound";
    EXPECT_EQ(mixer_.GetStats().underruns, 0);
}

// Two blocks of 30000 overlap from the lead on: 60000 clips to 32767. The second pair of -30000
// overlaps from 1600 + lead, where a's second block meets b's second block; -60000 clips to
// -32768. A 400 ms burst on top of a's queue is refused as one whole block.
TEST_F(MixerTest, LoudStreamsClipAndAStreamFarAheadDropsItsBlock) {
    auto a = mixer_.CreateStream();
    auto b = mixer_.CreateStream();
    a->Open();
    b->Open();
    const auto loud = Block(1600, 30000);
    const auto low = Block(1600, -30000);
    a->Write(loud.data(), loud.size());
    b->Write(loud.data(), loud.size());  // overlaps a's block after the lead
    scheduler_.Advance(100);
    const std::size_t lead = av::OutputMixer::kMinLeadMs * 16;
    ASSERT_GE(devices_.played.size(), 1600u);
    EXPECT_EQ(devices_.played[0], 30000);
    EXPECT_EQ(devices_.played[lead], 32767);
    a->Write(low.data(), low.size());
    b->Write(low.data(), low.size());
    scheduler_.Advance(100);
    ASSERT_GE(devices_.played.size(), 1600u + lead + 1);
    EXPECT_EQ(devices_.played[1600 + lead], -32768);

    const auto burst = Block(16 * 400, 1);  // 400 ms at once
    a->Write(burst.data(), burst.size());
    // The drop is counted both on the stream and in the mixer's totals.
    EXPECT_EQ(a->DroppedBlocks(), 1);
    EXPECT_EQ(mixer_.GetStats().droppedBlocks, 1);
}

// The device opens with the first stream's Open, not with CreateStream. Fifty ticks on time cause
// no underrun and at least 490 mixed ms.
TEST_F(MixerTest, TheDeviceLivesWhileStreamsAreOpenAndLateTicksCountUnderruns) {
    auto a = mixer_.CreateStream();
    EXPECT_EQ(devices_.opened, 0);
    a->Open();
    EXPECT_EQ(devices_.opened, 1);
    for (int i = 0; i < 50; ++i) {
        scheduler_.Advance(av::OutputMixer::kTickMs);
    }
    EXPECT_EQ(mixer_.GetStats().underruns, 0) << "ticks on time keep the device fed";
    EXPECT_GE(mixer_.GetStats().mixedMs, 490);
    // With the device's clock 200 ms ahead, FakeOutput finds every written sample played. QueuedMs
    // is 0, so the next tick counts an underrun and raises the lead by one step.
    devices_.stallMs = 200;  // the play-out thread came 200 ms late
    mixer_.Tick();
    EXPECT_EQ(mixer_.GetStats().underruns, 1);
    EXPECT_EQ(mixer_.GetStats().leadMs, av::OutputMixer::kMinLeadMs + av::OutputMixer::kLeadStepMs)
        << "a late play-out thread gets more lead";
    // That tick's write restarted the device's base at its own now, and the stall no longer grows,
    // so the queue is full again.
    scheduler_.Advance(av::OutputMixer::kTickMs);
    EXPECT_EQ(mixer_.GetStats().underruns, 1) << "fed again at once";
    // Each tick comes another 200 ms late; twenty steps of extra lead reach the cap, and leadMs
    // stays at kMaxLeadMs.
    for (int i = 0; i < 20; ++i) {
        devices_.stallMs += 200;
        mixer_.Tick();
    }
    EXPECT_EQ(mixer_.GetStats().leadMs, av::OutputMixer::kMaxLeadMs);

    // With b opened before a closes, the device stays open; it closes only when b, the last
    // stream, closes.
    auto b = mixer_.CreateStream();
    b->Open();
    a->Close();
    EXPECT_EQ(devices_.opened, 1);
    b->Close();
    EXPECT_EQ(devices_.opened, 0) << "the last stream closes the device";
}

}  // namespace
