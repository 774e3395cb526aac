// Receiving: the cache's play-out in virtual time with real H.264 frames of
// the test pattern, reassembly and the decoder's refusals.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "VideoTestStream.h"
#include "media/video/VideoReceive.h"

namespace zov::video {
namespace {

using testing::EncodedFrame;
using testing::EncodePattern;
using testing::Fragments;

struct Shown {
    int number;
    int patternIndex;
    double psnr;
};

class VideoCacheFixture : public ::testing::Test {
protected:
    VideoCacheFixture() : cache_(clock_) {
        // A null frame only counts as an empty hand-out. A real frame must be the header plus
        // width * height * 3 bytes. The pattern index read from its pixels picks the original
        // picture. The PSNR stays 0 when no original has that index, which ExpectGoodPictures then
        // fails.
        cache_.SetOnOutput([this](const std::uint8_t* frame, int size) {
            if (frame == nullptr) {
                ++empty_;
                return;
            }
            const FrameHeader h = FrameHeader::Read(frame);
            ASSERT_EQ(size, kHeaderSize + h.width * h.height * 3);
            const int index = ReadPatternIndex(frame + kHeaderSize, h.width, h.height);
            double psnr = 0;
            auto it = pictures_.find(index);
            if (it != pictures_.end()) {
                psnr = Psnr(frame + kHeaderSize, it->second.data(), it->second.size());
            }
            shown_.push_back({h.number, index, psnr});
        });
        // Each loss report is kept as its (number, count) pair.
        cache_.SetOnLost([this](int number, int count) { lost_.emplace_back(number, count); });
        cache_.Start();
    }

    // Sends the frames as the sender does (fragments at 125 ms per frame),
    // `drop` picks fragments (frame index, fragment index) that never arrive.
    template <typename Drop>
    void Feed(const std::vector<EncodedFrame>& frames, int first, Drop drop) {
        // pictures_ is keyed by first + i, the pattern index that ReadPatternIndex recovers from
        // the decoded pixels.
        for (std::size_t i = 0; i < frames.size(); ++i) {
            pictures_[first + static_cast<int>(i)] = frames[i].picture;
            // Fragments are stamped from stamp_. Those picked by drop are skipped, and every other
            // one must be accepted.
            const auto fragments = Fragments(frames[i].bytes, stamp_);
            for (std::size_t k = 0; k < fragments.size(); ++k) {
                if (!drop(static_cast<int>(i), static_cast<int>(k))) {
                    EXPECT_TRUE(
                        cache_.Add(fragments[k].data(), static_cast<int>(fragments[k].size())));
                }
            }
            // The stamp grows 120 per frame while virtual time moves 125 ms.
            stamp_ += 120;
            clock_.Advance(125);
        }
    }
    void Feed(const std::vector<EncodedFrame>& frames, int first) {
        Feed(frames, first, [](int, int) { return false; });
    }
    // Lets the one-second delay pass and everything play out.
    void Drain() { clock_.Advance(1500); }
    std::vector<int> ShownNumbers() const {
        std::vector<int> out;
        for (const auto& s : shown_) {
            out.push_back(s.number);
        }
        return out;
    }
    void ExpectGoodPictures() const {
        for (const auto& s : shown_) {
            // Every shown picture must reach 32 dB against its original.
            EXPECT_GE(s.psnr, 32.0) << "frame " << s.number << " pattern " << s.patternIndex;
        }
    }

    ManualScheduler clock_;
    TVideoCache cache_;
    std::uint32_t stamp_ = 50'000;
    std::map<int, std::vector<std::uint8_t>> pictures_;
    std::vector<Shown> shown_;
    std::vector<std::pair<int, int>> lost_;
    int empty_ = 0;
};

// Mode 1, 176 x 144.
const VideoMode kMode176 = kModes[1];

std::vector<int> Range(int from, int to) {
    std::vector<int> out;
    for (int i = from; i < to; ++i) {
        out.push_back(i);
    }
    return out;
}

TEST_F(VideoCacheFixture, AWholeStreamIsShownInOrderAtFullQuality) {
    // 25 frames are fed and drained: all shown in number order, none lost, nothing left queued.
    const auto frames = EncodePattern(kMode176, 25);
    Feed(frames, 0);
    Drain();
    EXPECT_EQ(ShownNumbers(), Range(0, 25));
    ExpectGoodPictures();
    EXPECT_TRUE(lost_.empty());
    EXPECT_EQ(cache_.Queued(), 0);
}

TEST_F(VideoCacheFixture, NothingIsShownBeforeTheFirstKeyFrame) {
    auto frames = EncodePattern(kMode176, 25);
    ASSERT_TRUE(frames[10].key);
    // Joining at frame 3 means frames 3 to 9 each count as a key wait, 7 in all. Showing starts at
    // key frame 10.
    frames.erase(frames.begin(), frames.begin() + 3);  // joins at frame 3
    Feed(frames, 3);
    Drain();
    EXPECT_EQ(ShownNumbers(), Range(10, 25));
    EXPECT_EQ(cache_.GetStats().keyWaits, 7);
    ExpectGoodPictures();
}

TEST_F(VideoCacheFixture, ALostMiddleFragmentHidesTheFrameAndWaitsForAKeyFrame) {
    auto frames = EncodePattern(kMode176, 21);
    // Frame 4 made three fragments long with zero bytes (allowed after an
    // H.264 unit); its middle fragment never arrives.
    const int victim = 4;
    auto& bytes = frames[victim].bytes;
    // 2000 added zero bytes make the frame at least three 1000-byte fragments long. The header's
    // total must be rewritten to the new length.
    const int total = static_cast<int>(bytes.size()) - kHeaderSize + 2000;
    bytes.resize(kHeaderSize + total, 0);
    PutI32(bytes.data() + offset::kTotal, total);
    ASSERT_FALSE(frames[victim + 1].key);
    ASSERT_TRUE(frames[10].key);
    // Only fragment 1 of frame 4 is dropped.
    Feed(frames, 0, [](int frame, int fragment) { return frame == victim && fragment == 1; });
    Drain();
    std::vector<int> expected = Range(0, victim);
    for (int i : Range(10, 21)) {
        expected.push_back(i);
    }
    // Frames 0 to 3 are shown, then nothing until key frame 10. One loss report (5, 1) is
    // expected, and frames 5 to 9 count as 10 - 5 = 5 key waits.
    EXPECT_EQ(ShownNumbers(), expected);
    ASSERT_EQ(lost_.size(), 1U);
    EXPECT_EQ(lost_[0], std::make_pair(victim + 1, 1));
    EXPECT_EQ(cache_.GetStats().keyWaits, 10 - (victim + 1));
    ExpectGoodPictures();
}

TEST_F(VideoCacheFixture, EncoderRestartNumbersBackToZeroWithoutAKeyWait) {
    Feed(EncodePattern(kMode176, 15), 0);
    // The second encoding numbers its frames from 0 again. The cache must show them after frame 14
    // with no loss report and no key wait.
    Feed(EncodePattern(kMode176, 8, 100), 100);  // the sender reopened its encoder
    Drain();
    auto expected = Range(0, 15);
    for (int i : Range(0, 8)) {
        expected.push_back(i);
    }
    EXPECT_EQ(ShownNumbers(), expected);
    EXPECT_TRUE(lost_.empty());
    EXPECT_EQ(cache_.GetStats().keyWaits, 0);
    ExpectGoodPictures();
}

TEST_F(VideoCacheFixture, AFrameEndingInAnEmptyFragmentIsShownOnce) {
    auto frames = EncodePattern(kMode176, 20);
    // Pad a P frame with zero bytes (allowed after an H.264 unit) to an exact
    // multiple of 1000: it ends with a fragment of 0 bytes.
    EncodedFrame& padded = frames[3];
    ASSERT_FALSE(padded.key);
    const std::size_t payload = padded.bytes.size() - kHeaderSize;
    // Rounds up to the next multiple of 1000, so a payload of 2345 becomes 3000.
    const std::size_t target = (payload / 1000 + 1) * 1000;
    padded.bytes.resize(kHeaderSize + target, 0);
    PutI32(padded.bytes.data() + offset::kTotal, static_cast<std::int32_t>(target));
    // A local stamp keeps the probe from advancing stamp_.
    std::uint32_t probe = 0;
    const auto fragments = Fragments(padded.bytes, probe);
    // The last fragment's fragment field is 0, the empty fragment.
    ASSERT_EQ(FrameHeader::Read(fragments.back().data()).fragment, 0);
    Feed(frames, 0);
    Drain();
    EXPECT_EQ(ShownNumbers(), Range(0, 20)) << "frame 3 once, the rest after it";
    EXPECT_TRUE(lost_.empty());
    ExpectGoodPictures();
}

TEST_F(VideoCacheFixture, EmptyHandOutsAfterHalfASecondWithoutOutput) {
    Feed(EncodePattern(kMode176, 5), 0);
    // Steps of 1 ms find the moment the fifth frame comes out, so the idle timing below counts
    // from it.
    while (shown_.size() < 5) {
        clock_.Advance(1);
    }
    empty_ = 0;
    clock_.Advance(500);
    EXPECT_EQ(empty_, 0) << "the last frame came out 500 ms ago";
    clock_.Advance(30);
    // 30 ms at one empty hand-out per 3 ms tick give up to 10; expecting at least 9 allows for
    // where the first tick falls.
    EXPECT_GE(empty_, 9) << "one per 3 ms tick once idle";
    EXPECT_EQ(shown_.size(), 5U);
}

TEST_F(VideoCacheFixture, FragmentsAreRefusedDeduplicatedOrderedAndCapped) {
    const auto frames = EncodePattern(kMode176, 1);
    std::uint32_t stamp = 1000;
    auto fragment = Fragments(frames[0].bytes, stamp)[0];
    const int size = static_cast<int>(fragment.size());
    // Refused inputs: a size that disagrees with the header, and 36 bytes, one short of the
    // 37-byte header implied by 100004 = 37 + 99967 below. A null pointer is refused as well, and
    // so is a negative fragment field with less than a header.
    EXPECT_FALSE(cache_.Add(fragment.data(), size - 1)) << "size disagrees with the header";
    EXPECT_FALSE(cache_.Add(fragment.data(), 36));
    EXPECT_FALSE(cache_.Add(nullptr, size));
    auto negative = fragment;
    PutI32(negative.data() + offset::kFragment, -1);
    EXPECT_FALSE(cache_.Add(negative.data(), kHeaderSize - 1));
    // The fragment is accepted once; the same stamp again counts as a duplicate.
    EXPECT_TRUE(cache_.Add(fragment.data(), size));
    EXPECT_FALSE(cache_.Add(fragment.data(), size)) << "same timestamp";
    EXPECT_EQ(cache_.GetStats().duplicates, 1);
    // Distinct stamps 1001, 1002 and onward fill the queue to kMaxEntries. Stamp 999 is then
    // refused and counted as full.
    for (int i = 1; cache_.Queued() < TVideoCache::kMaxEntries; ++i) {
        PutI32(fragment.data() + offset::kStamp, 1000 + i);
        ASSERT_TRUE(cache_.Add(fragment.data(), size));
    }
    PutI32(fragment.data() + offset::kStamp, 999);
    EXPECT_FALSE(cache_.Add(fragment.data(), size));
    EXPECT_EQ(cache_.GetStats().full, 1);
    // Stop empties the queue, refuses later fragments and leaves no timer running.
    cache_.Stop();
    EXPECT_EQ(cache_.Queued(), 0);
    EXPECT_FALSE(cache_.Add(fragment.data(), size)) << "stopped";
    EXPECT_EQ(clock_.ActiveTimerCount(), 0);
}

TEST_F(VideoCacheFixture, AFarTimestampRestartsTheCache) {
    const auto frames = EncodePattern(kMode176, 12);
    Feed(std::vector<EncodedFrame>(frames.begin(), frames.begin() + 2), 0);
    // A jump of 20000 in the stamps must restart the cache at least once and leave it enabled.
    stamp_ += 20'000;  // the sender's clock jumped
    Feed(std::vector<EncodedFrame>(frames.begin() + 2, frames.end()), 2);
    Drain();
    EXPECT_GE(cache_.GetStats().restarts, 1);
    EXPECT_TRUE(cache_.IsEnabled());
}

TEST(VideoCombine, AbandonsWhatDoesNotFitAndAssemblesTheNextFrame) {
    TVideoCombinPackage combine;
    // Builds a fragment of f bytes of 0x11, with number, total and its own length f in the header.
    auto fragment = [](int number, int total, int f) {
        std::vector<std::uint8_t> b(kHeaderSize + f, 0x11);
        FrameHeader h;
        h.number = number;
        h.total = total;
        h.fragment = f;
        h.Write(b.data());
        return b;
    };
    auto feed = [&combine](const std::vector<std::uint8_t>& b) {
        return combine.Combine(b.data(), static_cast<int>(b.size()));
    };
    // Claims more than the buffer holds.
    EXPECT_EQ(feed(fragment(1, 100004 - 37 + 1, 1000)), 0);
    EXPECT_EQ(feed(fragment(1, 100004 - 37 + 1, 1000)), 0);
    // More fragments than its total.
    EXPECT_EQ(feed(fragment(2, 1500, 1000)), 0);
    EXPECT_EQ(feed(fragment(2, 1500, 1000)), 0);
    EXPECT_EQ(feed(fragment(2, 1500, 500)), 0);
    // The largest frame that fits.
    int size = 0;
    // 99 fragments of 1000 plus one of 967 make 99967. Only the last returns the whole frame, 37 +
    // 99967 = 100004 bytes.
    for (int k = 0; k < 100; ++k) {
        size = feed(fragment(3, 99967, k < 99 ? 1000 : 967));
        EXPECT_EQ(size == 0, k < 99);
    }
    EXPECT_EQ(size, 100004);
    EXPECT_EQ(feed(fragment(3, 99967, 0)), 0) << "completed once";
    // A single fragment equal to its total completes at once, giving header plus 10.
    EXPECT_EQ(feed(fragment(4, 10, 10)), kHeaderSize + 10);
    EXPECT_EQ(feed(fragment(5, 10, 11)), 0) << "fragment longer than its frame";
    auto bad = fragment(6, 10, 10);
    EXPECT_EQ(combine.Combine(bad.data(), static_cast<int>(bad.size()) + 1), 0);
    // At least three frames were abandoned above.
    EXPECT_GE(combine.Abandoned(), 3);
}

TEST(VideoDecompress, RefusesUnknownModesAndDamagedFrames) {
    const auto frames = EncodePattern(kModes[0], 2);
    TVideoDecompress decoder;
    int outputs = 0;
    // Every output must be 160 x 120 at 3 bytes per pixel: 57600 bytes after the header.
    auto sink = [&outputs](const std::uint8_t* f, int n) {
        ++outputs;
        const FrameHeader h = FrameHeader::Read(f);
        EXPECT_EQ(h.total, 160 * 120 * 3);
        EXPECT_EQ(n, kHeaderSize + h.total);
    };
    struct Case {
        const char* what;
        int width, height, mode, bits;
    };
    const Case refused[] = {{"odd size", 200, 100, 0, 24},
                            {"mode of another size", 352, 288, 1, 24},
                            {"mode index 5", 640, 480, 5, 24},
                            {"16 bits", 160, 120, 0, 16},
                            {"huge", 100000, 100000, 4, 24}};
    // Each case rewrites four header fields of the first real frame: a size no mode has, a mode of
    // another size, mode index 5, 16 bits, or a huge size.
    for (const Case& c : refused) {
        auto bytes = frames[0].bytes;
        PutI32(bytes.data() + offset::kWidth, c.width);
        PutI32(bytes.data() + offset::kHeight, c.height);
        PutI32(bytes.data() + offset::kMode, c.mode);
        PutI32(bytes.data() + offset::kBits, c.bits);
        EXPECT_FALSE(decoder.Decode(bytes.data(), static_cast<int>(bytes.size()), sink)) << c.what;
    }
    auto truncated = frames[0].bytes;
    truncated.pop_back();
    // A frame missing one byte and one with its payload overwritten by a byte pattern are refused
    // too. None of the refusals reaches the sink.
    EXPECT_FALSE(decoder.Decode(truncated.data(), static_cast<int>(truncated.size()), sink));
    auto noise = frames[0].bytes;
    for (std::size_t i = kHeaderSize; i < noise.size(); ++i) {
        noise[i] = static_cast<std::uint8_t>(i * 7);
    }
    EXPECT_FALSE(decoder.Decode(noise.data(), static_cast<int>(noise.size()), sink));
    EXPECT_EQ(outputs, 0);
    // Despite the refusals, the decoder still decodes both real frames.
    for (const auto& f : frames) {
        EXPECT_TRUE(decoder.Decode(f.bytes.data(), static_cast<int>(f.bytes.size()), sink));
    }
    EXPECT_EQ(outputs, 2);
    EXPECT_EQ(decoder.Width(), 160);
}

TEST(VideoDirectDecode, LocalFramesAfterAKeyFrameAndNoTimerOutput) {
    ManualScheduler clock;
    TVideoCache cache(clock);
    std::vector<int> shown;
    int empty = 0;
    cache.SetOnOutput([&](const std::uint8_t* f, int) {
        if (f == nullptr) {
            ++empty;
        } else {
            shown.push_back(FrameHeader::Read(f).number);
        }
    });
    cache.Start();
    const auto frames = EncodePattern(kMode176, 22);
    // Frames 2 to 21 go straight to the decoder. Nothing shows until key frame 10, and each
    // decoded frame comes out at once rather than on the timer.
    for (std::size_t i = 2; i < frames.size(); ++i) {  // joins after the first key frame
        cache.DirectDecode(frames[i].bytes.data(), static_cast<int>(frames[i].bytes.size()));
    }
    EXPECT_EQ(shown, Range(10, 22));
    // 30 ms of virtual time at one empty hand-out per 3 ms tick give exactly 10.
    clock.Advance(30);
    EXPECT_EQ(empty, 10) << "the timer keeps handing out empty frames";
}

}  // namespace
}  // namespace zov::video
