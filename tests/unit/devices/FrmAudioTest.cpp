// The mixer volume operations over a scripted sound server: which line each
// kind reaches, the 30 ms thinning on the injected clock and silent failures.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "common/Clock.h"
#include "media/devices/FrmAudio.h"

using namespace zov;
using namespace zov::devices;

namespace {

// Plays the sound server. It records every SetVolume call, refused ones included, and answers
// GetVolume with fixed sink and source values unless marked unavailable.
class ScriptedLines final : public IVolumeLines {
public:
    bool available = true;
    // When false, SetVolume still records the call but reports failure, so a test can tell a
    // refused change from one never attempted.
    bool setWorks = true;
    std::optional<int> sink = 1000;
    std::optional<int> source = 2000;
    struct Set {
        VolumeLine line;
        int value;
        bool operator==(const Set&) const = default;
    };
    std::vector<Set> sets;

    bool Available() override { return available; }
    bool SetVolume(const VolumeLine& line, int value) override {
        sets.push_back({line, value});
        return setWorks;
    }
    std::optional<int> GetVolume(const VolumeLine& line) override {
        if (!available) {
            return std::nullopt;
        }
        // Any line that is not a sink reads the source value.
        return line.type == VolumeLine::Type::Sink ? sink : source;
    }
};

// A line with an empty name is the default device of its type; these two lines are the only ones
// the kinds are expected to reach.
const VolumeLine kDefaultSink{VolumeLine::Type::Sink, {}};
const VolumeLine kDefaultSource{VolumeLine::Type::Source, {}};

TEST(FrmAudio, KindsReachTheDefaultOutputAndCaptureLinesOnly) {
    struct Case {
        int kind;
        std::vector<ScriptedLines::Set> sets;
        int read;
    };
    const Case cases[] = {
        {kMixerSpeakers, {{kDefaultSink, 40000}}, 1000},
        {kMixerMicrophone, {{kDefaultSource, 40000}}, 2000},
        {kMixerWaveOut, {}, 0},
        {kMixerSynth, {}, 0},
        {7, {}, 0},
        {-1, {}, 0},
    };
    for (const Case& c : cases) {
        ScriptedLines lines;
        ManualScheduler clock;
        TfrmAudio audio(lines, clock);
        // Advancing 30 ms first moves the set out of the thinning window that starts at creation,
        // so each supported kind reaches the server.
        clock.Advance(30);
        audio.SetMixerVolume(c.kind, 40000);
        EXPECT_EQ(lines.sets, c.sets) << "kind " << c.kind;
        // Speakers and microphone read back the scripted raw values, 1000 and 2000. Kinds with no
        // line read 0, including out-of-range ones such as 7 and -1.
        EXPECT_EQ(audio.GetMixerVolume(c.kind), c.read) << "kind " << c.kind;
    }
}

TEST(FrmAudio, ChangesLessThan30MsApartAreDropped) {
    ScriptedLines lines;
    ManualScheduler clock;
    TfrmAudio audio(lines, clock);
    // Steps after creation (the creation counts as a change) and what each
    // set reaches the server with.
    struct Step {
        int advanceMs;
        int value;
        bool reaches;
    };
    const Step steps[] = {
        {29, 1, false},  // 29 ms after creation
        {1, 2, true},    // 30 ms
        {10, 3, false},  // two moves 10 ms apart: only the first counts
        {19, 4, false},  // 29 ms after the last change
        {1, 5, true},   {1000, 6, true},
    };
    std::vector<int> expected;
    for (const Step& step : steps) {
        // The times add up as creation at 0, then sets at 29, 30, 40, 59, 60 and 1060 ms. The
        // dropped set at 40 does not move the last-change time, which is why 59 is still only 29
        // ms after 30.
        clock.Advance(step.advanceMs);
        audio.SetMixerVolume(kMixerSpeakers, step.value);
        if (step.reaches) {
            expected.push_back(step.value);
        }
    }
    std::vector<int> reached;
    for (const auto& set : lines.sets) {
        reached.push_back(set.value);
    }
    EXPECT_EQ(reached, expected);
}

TEST(FrmAudio, AFailedChangeStillCountsButNoServerDoesNot) {
    ScriptedLines lines;
    ManualScheduler clock;
    TfrmAudio audio(lines, clock);
    clock.Advance(100);
    lines.setWorks = false;
    audio.SetMixerVolume(kMixerSpeakers, 1);  // refused, but the tick is kept
    lines.setWorks = true;
    clock.Advance(10);
    audio.SetMixerVolume(kMixerSpeakers, 2);
    // The set at 110 ms came 10 ms after the refused one at 100 ms, so it was dropped; only the
    // refused set was recorded.
    EXPECT_EQ(lines.sets.size(), 1U);

    clock.Advance(100);
    lines.available = false;
    audio.SetMixerVolume(kMixerSpeakers, 3);  // no server: the tick stays
    lines.available = true;
    clock.Advance(10);
    // With no server, the set at 210 ms was never attempted and left the last change at 100 ms.
    // This set at 220 ms is therefore 120 ms later and reaches the server.
    audio.SetMixerVolume(kMixerSpeakers, 4);
    ASSERT_EQ(lines.sets.size(), 2U);
    EXPECT_EQ(lines.sets.back().value, 4);

    lines.available = false;
    // Without a server, both reads fall back to 0.
    EXPECT_EQ(audio.GetMixerVolume(kMixerSpeakers), 0);
    EXPECT_EQ(audio.GetMixerVolume(kMixerMicrophone), 0);
}

TEST(MixerVolumeScale, FullScaleIsTheServersNormAndRoundTrips) {
    constexpr std::uint32_t kNorm = 0x10000;
    struct Case {
        int mixer;
        std::uint32_t server;
    };
    // Mixer values span 0..65535 and map onto 0..norm. 32768 × 65536 / 65535 is just over 32768.5,
    // and the expected 32769 shows it is rounded up. Inputs out of range clamp to 0 or to norm.
    const Case cases[] = {{0, 0}, {1, 1}, {32768, 32769}, {65535, kNorm}, {-5, 0}, {70000, kNorm}};
    for (const Case& c : cases) {
        EXPECT_EQ(MixerToServerVolume(c.mixer, kNorm), c.server) << c.mixer;
    }
    for (int value : {0, 1, 2000, 32768, 65534, 65535}) {
        // For these values the conversion to the server scale and back is exact, the ends 0 and
        // 65535 included.
        EXPECT_EQ(ServerToMixerVolume(MixerToServerVolume(value, kNorm), kNorm), value);
    }
    EXPECT_EQ(ServerToMixerVolume(kNorm * 3 / 2, kNorm), 65535) << "a boost reads full scale";
}

}  // namespace
