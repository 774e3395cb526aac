// The jitter cache on the manual clock: one table of play-out cases, the
// refusals, and the receiving component's switches.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "common/Clock.h"
#include "media/audio/AudioCache.h"
#include "media/audio/AudioDevices.h"
#include "media/audio/AudioPacket.h"
#include "media/audio/AudioReceiver.h"
#include "media/imc/ImcStream.h"

using namespace zov;
using namespace zov::audio;

namespace {

// `blocks` IMC blocks of encoded silence.
std::vector<std::uint8_t> Packet(std::int32_t number, std::int32_t ts, std::size_t blocks = 6) {
    // Built once: 2 * 256 * 40 bytes are 10240 16-bit samples of silence, which supply the encoded
    // blocks that each packet slices from.
    static const std::vector<std::uint8_t> kSilence = [] {
        imc::ImcStreamEncoder encoder;
        encoder.Write(std::vector<std::uint8_t>(2 * 256 * 40, 0).data(), 2 * 256 * 40);
        return encoder.Take();
    }();
    // blocks must not exceed the number of blocks the encoder produced, or the slice runs past the
    // end.
    const std::vector<std::uint8_t> imc(
        kSilence.begin(), kSilence.begin() + static_cast<std::ptrdiff_t>(blocks * kImcBlockSize));
    return BuildAudioPacket(number, ts, imc);
}

struct Arrival {
    // Arrivals in a case must be sorted by atMs, because the replay loop only ever moves forward
    // through them.
    int atMs;  // from the cache's start
    std::int32_t number;
    std::int32_t timestamp;
};
struct Played {
    std::int32_t number;
    int atMs;
    bool operator==(const Played&) const = default;
};
struct Lost {
    std::int32_t number;
    std::int32_t count;
    bool operator==(const Lost&) const = default;
};

struct CacheCase {
    const char* name;
    std::vector<Arrival> arrivals;
    int runMs;
    std::vector<Played> played;
    std::vector<Lost> lost = {};
    int restarts = 0;
    int duplicates = 0;
};

// Timestamps are in ms: in the cases, packets play at 1000 ms plus their offset from the base
// packet's timestamp.
constexpr std::int32_t T = 50000;  // a sender's timestamp

// The cache serves on a 10 ms tick, so a packet due at 1005 plays at 1010; for example, packet 0
// arriving at 5 with T is due at 5 + 1000, and in the out-of-order case T is 200 below the base T
// + 200 that arrived at 5, so it plays at 805 rounded up to 810.
const std::vector<CacheCase> kCases = {
    {"first packet plays 1000 ms after its arrival", {{5, 0, T}}, 1500, {{0, 1010}}},
    {"later packets at their offset plus 1000",
     {{5, 0, T}, {130, 1, T + 100}, {205, 2, T + 200}},
     1500,
     {{0, 1010}, {1, 1110}, {2, 1210}}},
    {"same timestamp dropped", {{5, 0, T}, {40, 1, T}}, 1500, {{0, 1010}}, {}, 0, 1},
    {"out of order plays in timestamp order (first arrival sets the base)",
     {{5, 2, T + 200}, {10, 1, T + 100}, {15, 0, T}},
     1500,
     {{0, 810}, {1, 910}, {2, 1010}}},
    {"gap in numbers only noted",
     {{5, 0, T}, {105, 1, T + 100}, {305, 3, T + 300}},
     1500,
     {{0, 1010}, {1, 1110}, {3, 1310}},
     {{3, 1}}},
    {"forward jump beyond 10 s restarts and the next packet sets a new base",
     {{5, 0, T}, {1100, 1, T + 20000}, {1200, 2, T + 20100}},
     2500,
     {{0, 1010}, {2, 2200}},
     {},
     1},
    {"backward jump beyond 10 s restarts",
     {{5, 0, T}, {1100, 1, T - 20000}, {1200, 2, T - 19900}},
     2500,
     {{0, 1010}, {2, 2200}},
     {},
     1},
    {"wait of exactly 10 s does not restart",
     {{5, 0, T}, {500, 1, T + 10015}},
     12000,
     {{0, 1010}, {1, 11020}}},
    {"late packets play one per tick, none dropped",
     {{5, 0, T}, {2000, 1, T + 100}, {2000, 2, T + 200}, {2000, 3, T + 300}},
     2500,
     {{0, 1010}, {1, 2010}, {2, 2020}, {3, 2030}}},
    {"signed comparison: a negative timestamp sorts first",
     {{5, 1, 100}, {6, 0, -100}},
     1500,
     {{0, 810}, {1, 1010}}},
};

class CachePlayout : public ::testing::TestWithParam<CacheCase> {};

TEST_P(CachePlayout, PlaysAsExpected) {
    const auto& c = GetParam();
    SCOPED_TRACE(c.name);
    ManualScheduler clock;
    TAudioCache cache(clock);
    const auto t0 = clock.NowMs();
    std::vector<Played> played;
    std::vector<Lost> lost;
    cache.OnOutput = [&](const std::uint8_t* p, std::size_t size) {
        const auto h = ParseAudioPacket({p, size});
        ASSERT_TRUE(h);
        played.push_back({h->number, static_cast<int>(clock.NowMs() - t0)});
    };
    cache.OnLost = [&](TAudioCache&, std::int32_t number, std::int32_t count) {
        lost.push_back({number, count});
    };
    cache.Start();
    std::size_t next = 0;
    // Each simulated millisecond adds that millisecond's arrivals before advancing, so a packet
    // added at ms m is seen by timers firing after m.
    for (int ms = 0; ms <= c.runMs; ++ms) {
        while (next < c.arrivals.size() && c.arrivals[next].atMs == ms) {
            const auto p = Packet(c.arrivals[next].number, c.arrivals[next].timestamp);
            cache.Add(p.data(), p.size());
            ++next;
        }
        clock.Advance(1);
    }
    EXPECT_EQ(played, c.played);
    EXPECT_EQ(lost, c.lost);
    EXPECT_EQ(cache.GetStats().restarts, c.restarts);
    EXPECT_EQ(cache.GetStats().duplicates, c.duplicates);
}

INSTANTIATE_TEST_SUITE_P(Cases, CachePlayout, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CacheCase>& param) {
                             return "case" + std::to_string(param.index);
                         });

TEST(AudioCache, RefusesWrongLengthsAndWhenStopped) {
    ManualScheduler clock;
    TAudioCache cache(clock);
    auto good = Packet(0, T, 7);
    // -1 means refused; before Start even a good packet is refused.
    EXPECT_EQ(cache.Add(good.data(), good.size()), -1) << "not started";
    cache.Start();
    struct Bad {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    auto longer = good;
    longer.push_back(0);
    auto shorter = good;
    shorter.pop_back();
    auto negative = Packet(0, T, 0);
    // Bytes 12-15 hold the length field N that follows the 16-byte header; all ones make it
    // negative.
    negative[12] = 0xFF, negative[13] = 0xFF, negative[14] = 0xFF, negative[15] = 0xFF;
    const std::vector<Bad> bad = {
        {"15 bytes", std::vector<std::uint8_t>(15, 0)},
        {"one byte more than 16 + N", longer},
        {"one byte less", shorter},
        {"negative N", negative},
        {"N of 2022", BuildAudioPacket(0, T, std::vector<std::uint8_t>(2022, 0))},
    };
    for (const auto& b : bad)
        EXPECT_EQ(cache.Add(b.bytes.data(), b.bytes.size()), -1) << b.name;
    EXPECT_EQ(cache.Count(), 0U);

    auto magicless = good;
    magicless[0] = 0;  // the magic plays no part
    // Changing the first byte does not change acceptance; a return of 0 is the packet's position
    // in the timestamp-ordered queue.
    EXPECT_EQ(cache.Add(magicless.data(), magicless.size()), 0);
    const auto largest = BuildAudioPacket(1, T + 1, std::vector<std::uint8_t>(2021, 0));
    EXPECT_EQ(cache.Add(largest.data(), largest.size()), 1);
    const auto empty = Packet(2, T - 1, 0);
    // Timestamp T - 1 sorts before the queued T and T + 1, so it lands at position 0.
    EXPECT_EQ(cache.Add(empty.data(), empty.size()), 0) << "inserted before larger timestamps";
}

TEST(AudioCache, HoldsAtMost300PacketsAndStopClears) {
    ManualScheduler clock;
    TAudioCache cache(clock);
    cache.Start();
    for (int i = 0; i < 301; ++i) {
        const auto p = Packet(i, T + i * 100);
        // Packets 0-299 are accepted; the 301st is refused and counted in refusedFull.
        EXPECT_EQ(cache.Add(p.data(), p.size()) >= 0, i < 300) << i;
    }
    EXPECT_EQ(cache.Count(), 300U);
    EXPECT_EQ(cache.GetStats().refusedFull, 1);
    cache.Stop();
    EXPECT_EQ(cache.Count(), 0U);
    // Stop both empties the queue and cancels the cache's timers.
    EXPECT_EQ(clock.ActiveTimerCount(), 0);
}

// The receiving component on the manual clock with a null sink.
class RecvTest : public ::testing::Test {
protected:
    ManualScheduler clock;
    // VirtualAudioDevices with the "null" output gives the receiver a real output object on the
    // manual clock, which PlayedBlocks reads through LastOutput.
    VirtualAudioDevices devices{clock, "", "null", false};
    TzovAudioRecv recv{clock, devices};

    std::vector<std::uint8_t> Tone(std::int32_t number, std::int32_t ts) {
        // Silence-coded blocks decode fine; the content does not matter here.
        return Packet(number, ts, 6);
    }
    std::size_t PlayedBlocks() {
        auto* out = devices.LastOutput();
        return out ? out->PlayedBlocks().size() : 0;
    }
};

TEST_F(RecvTest, MaxCacheTickBecomesTheDelay) {
    recv.Start(7, "u", false, 0, 0);
    recv.SetMaxCacheTick(500);
    // SetMaxCacheTick replaces the 1000 ms default delay.
    EXPECT_EQ(recv.Cache()->Delay(), 500);
    int outs = 0;
    recv.OnAudioOut = [&](const std::int16_t*, std::size_t count, int) { outs += count > 0; };
    const auto p = Tone(0, T);
    recv.AddPacket(p.data(), p.size());
    // At 490 ms the packet is not yet due; by 510 it has played, which brackets the 500 ms delay
    // within one tick.
    clock.Advance(490);
    EXPECT_EQ(outs, 0);
    clock.Advance(20);
    EXPECT_EQ(outs, 1);
    EXPECT_TRUE(recv.HasAudioData());
}

TEST_F(RecvTest, PausedComponentTakesNothingAndDropsAtPlayTime) {
    recv.Start(7, "u", false, 0, 0);
    int outs = 0;
    recv.OnAudioOut = [&](const std::int16_t*, std::size_t, int) { ++outs; };
    const auto first = Tone(0, T);
    recv.AddPacket(first.data(), first.size());
    recv.PauseAudio();
    const auto second = Tone(1, T + 100);
    recv.AddPacket(second.data(), second.size());
    // The packet added before the pause stays queued.
    EXPECT_EQ(recv.Cache()->Count(), 1U) << "nothing is added while paused";
    clock.Advance(1200);
    // After 1200 ms the first packet is past its due time; it is removed from the queue but
    // produces no output while paused.
    EXPECT_EQ(outs, 0) << "the queued packet is dropped at its play time";
    EXPECT_EQ(recv.Cache()->Count(), 0U);
    EXPECT_FALSE(recv.HasAudioData());
    recv.ResumeAudio();
    const auto third = Tone(2, T + 500);
    recv.AddPacket(third.data(), third.size());
    // One output within 400 ms of resuming shows that adding and playing work again.
    clock.Advance(400);
    EXPECT_EQ(outs, 1);
}

TEST_F(RecvTest, StopEndsTimersAndLaterPacketsAreIgnored) {
    recv.Start(7, "u", false, 0, 0);
    recv.Stop();
    EXPECT_EQ(clock.ActiveTimerCount(), 0);
    const auto p = Tone(0, T);
    recv.AddPacket(p.data(), p.size());  // no crash, nothing kept
    // Stop destroys the cache, so Cache() is null and AddPacket must tolerate that.
    EXPECT_EQ(recv.Cache(), nullptr);
}

TEST_F(RecvTest, OutputDecodesOnlyWholeBlocks) {
    recv.Start(7, "u", false, 0, 0);
    std::size_t samples = 0;
    recv.OnAudioOut = [&](const std::int16_t*, std::size_t count, int) { samples += count; };
    auto p = Packet(0, T, 6);
    // Ten extra bytes are appended, and the length byte at offset 12 is raised by 10 to match, so
    // the packet stays well-formed with a partial block at its end.
    p.insert(p.end(), 10, 0);
    p[12] += 10;
    recv.AddPacket(p.data(), p.size());
    clock.Advance(1100);
    // Only the six whole blocks decode, at 256 samples each, and the 10 leftover bytes are counted
    // as dropped.
    EXPECT_EQ(samples, 6U * 256U);
    EXPECT_EQ(recv.AudioReceive()->DroppedRemainderBytes(), 10);
}

TEST(AudioRecvNoOutput, PacketsAreTakenAndDroppedAtPlayTime) {
    ManualScheduler clock;
    // Devices that create neither input nor output, so the receiver runs without a sound device.
    class Devices final : public IAudioDevices {
    public:
        std::unique_ptr<IAudioInput> CreateInput() override { return nullptr; }
        std::unique_ptr<IAudioOutput> CreateOutput() override { return nullptr; }
        bool HasInput() const override { return false; }
    } devices;
    TzovAudioRecv recv(clock, devices);
    recv.Start(7, "u", false, 0, 0);
    EXPECT_FALSE(recv.AudioReceive()->AudioActive());
    const auto p = Packet(0, T);
    recv.AddPacket(p.data(), p.size());
    // Even with no output, packets are queued and then removed at their play time, so the cache
    // does not fill up.
    EXPECT_EQ(recv.Cache()->Count(), 1U);
    clock.Advance(1100);
    EXPECT_EQ(recv.Cache()->Count(), 0U);
}

}  // namespace
