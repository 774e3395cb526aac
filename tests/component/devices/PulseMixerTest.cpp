// The mixer volume operations and the capture inputs on a private sound
// server (null sink "nul", pipe source "mic"), checked with the server's own
// client (pactl); and what is left of them without a server.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PrivateSoundServer.h"
#include "common/Clock.h"
#include "media/devices/FrmAudio.h"
#include "media/devices/PulseMixer.h"

using namespace zov;
using namespace zov::devices;
using zov::testing::Pactl;
using zov::testing::PactlVolume;
using zov::testing::PrivateSoundServer;

namespace {

// Polls the condition every 10 ms on the steady clock until it holds (true) or ms milliseconds
// have passed (false). Results from the sound server arrive asynchronously, so the tests wait for
// them instead of reading once.
template <class Condition>
bool WaitFor(Condition condition, int ms = 3000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class PulseMixerOnServer : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts its own server and is skipped, not failed, where pulseaudio cannot run.
        if (!server_.Start()) {
            GTEST_SKIP() << "pulseaudio not available";
        }
    }
    PrivateSoundServer server_;
};

TEST_F(PulseMixerOnServer, VolumesOfTheDefaultOutputAndCaptureDevice) {
    PulseMixer pulse("devices-test");
    ManualScheduler clock;
    // TfrmAudio sets volumes through pulse and takes its time from the manual clock, which the
    // tests move by hand before each set.
    TfrmAudio audio(pulse, clock);
    ASSERT_TRUE(pulse.Available());
    struct Line {
        int kind;
        const char* what;
        const char* name;
    };
    for (const Line line :
         {Line{kMixerSpeakers, "sink", "nul"}, Line{kMixerMicrophone, "source", "mic"}}) {
        for (const int value : {32768, 0, 65535}) {
            // Advancing 100 ms before each move keeps it apart from the previous one; of two moves
            // only 10 ms apart, only the first reaches the server, as a later test shows.
            clock.Advance(100);
            audio.SetMixerVolume(line.kind, value);
            // The mixer scale 0..65535 maps onto the server scale with 0x10000 as full, so the
            // expected server value comes from the same function rather than a fixed number.
            const long expected = MixerToServerVolume(value, 0x10000);
            EXPECT_TRUE(WaitFor([&] { return PactlVolume(line.what, line.name) == expected; }))
                << line.what << " " << value << ": " << PactlVolume(line.what, line.name);
            // The getter gives back exactly the value set, for 0, 32768 and 65535 alike.
            EXPECT_EQ(audio.GetMixerVolume(line.kind), value) << line.what;
        }
    }

    // Kinds 2 and 3 have no line: nothing changes, they read 0.
    clock.Advance(100);
    // A known speaker value first, so the checks below can show that kinds 2 and 3 leave it alone.
    audio.SetMixerVolume(kMixerSpeakers, 20000);
    ASSERT_TRUE(WaitFor([&] { return audio.GetMixerVolume(kMixerSpeakers) == 20000; }));
    for (const int kind : {kMixerWaveOut, kMixerSynth}) {
        clock.Advance(100);
        audio.SetMixerVolume(kind, 50000);
        EXPECT_EQ(audio.GetMixerVolume(kind), 0);
    }
    // The pause gives any stray change time to land before the final reads; the microphone still
    // holds 65535, the last value of the loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(audio.GetMixerVolume(kMixerSpeakers), 20000);
    EXPECT_EQ(audio.GetMixerVolume(kMixerMicrophone), 65535);
}

TEST_F(PulseMixerOnServer, TwoMovesTenMsApartChangeTheServerOnce) {
    PulseMixer pulse("devices-test");
    ManualScheduler clock;
    TfrmAudio audio(pulse, clock);
    clock.Advance(100);
    audio.SetMixerVolume(kMixerSpeakers, 10000);
    clock.Advance(10);
    audio.SetMixerVolume(kMixerSpeakers, 50000);
    // The first move (10000) is the one applied; the second, 10 ms later, is not, and 300 ms on
    // the sink still holds 10000.
    ASSERT_TRUE(WaitFor([&] { return audio.GetMixerVolume(kMixerSpeakers) == 10000; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(PactlVolume("sink", "nul"), MixerToServerVolume(10000, 0x10000));
}

TEST_F(PulseMixerOnServer, ChangesMadeElsewhereReachTheWatcher) {
    PulseMixer pulse("devices-test");
    std::mutex lock;
    std::vector<std::pair<VolumeLine, int>> seen;
    // The callback may run off the test thread, hence the lock around seen; it receives values
    // already on the mixer scale.
    pulse.Watch([&](const VolumeLine& line, int value) {
        const std::lock_guard guard(lock);
        seen.emplace_back(line, value);
    });
    ASSERT_TRUE(pulse.Available());
    Pactl("set-source-volume mic 16384");
    Pactl("set-sink-volume nul 49152");
    // True once any recorded change matches type, name and value within WaitFor's 3 s; other
    // entries in seen are ignored.
    const auto saw = [&](VolumeLine::Type type, const char* name, int value) {
        return WaitFor([&] {
            const std::lock_guard guard(lock);
            for (const auto& [line, v] : seen) {
                if (line.type == type && line.name == name && v == value) {
                    return true;
                }
            }
            return false;
        });
    };
    // 16384 and 49152 are a quarter and three quarters of 0x10000, so the watcher must report them
    // converted back to the mixer scale.
    EXPECT_TRUE(saw(VolumeLine::Type::Source, "mic", ServerToMixerVolume(16384, 0x10000)));
    EXPECT_TRUE(saw(VolumeLine::Type::Sink, "nul", ServerToMixerVolume(49152, 0x10000)));
}

TEST_F(PulseMixerOnServer, CaptureInputsOfTheServersDevices) {
    PulseMixer pulse("devices-test");
    // The pipe source is the one capture device (the sink's monitor is
    // none); it has no selectable inputs. Any index out of range is device 0.
    for (const int index : {0, 1, 7, -1}) {
        const auto inputs = pulse.Inputs(index);
        ASSERT_TRUE(inputs) << index;
        EXPECT_EQ(inputs->deviceName, "mic") << index;
        EXPECT_TRUE(inputs->ports.empty());
        EXPECT_TRUE(inputs->activePort.empty());
    }
    // An unknown port or an unknown device both fail.
    EXPECT_FALSE(pulse.SetActivePort("mic", "no-such-input"));
    EXPECT_FALSE(pulse.SetActivePort("no-such-device", "mic"));

    // Unloading the pipe source removes the only capture device, so Inputs(0) turns empty once the
    // mixer sees the change.
    Pactl("unload-module module-pipe-source");
    EXPECT_TRUE(WaitFor([&] { return !pulse.Inputs(0); })) << "no capture device left";
}

TEST(PulseMixerWithoutServer, ReadsZeroAndSetsNothing) {
    // PULSE_SERVER points at a socket that cannot exist, so the mixer built next has no server.
    // The variable is cleared at the end so it does not reach later tests in the process.
    qputenv("PULSE_SERVER", "unix:/nonexistent/zov-devices-test.sock");
    PulseMixer pulse("devices-test");
    ManualScheduler clock;
    TfrmAudio audio(pulse, clock);
    EXPECT_FALSE(pulse.Available());
    clock.Advance(100);
    audio.SetMixerVolume(kMixerSpeakers, 1000);
    // Without a server a set is dropped and every kind reads 0.
    EXPECT_EQ(audio.GetMixerVolume(kMixerSpeakers), 0);
    EXPECT_EQ(audio.GetMixerVolume(kMixerMicrophone), 0);
    EXPECT_FALSE(pulse.Inputs(0));
    EXPECT_FALSE(pulse.SetActivePort("mic", "x"));
    qunsetenv("PULSE_SERVER");
}

}  // namespace
