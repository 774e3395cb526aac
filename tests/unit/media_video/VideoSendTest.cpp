// Sending: fragments, the two throttles, encoder restarts on a new size and
// the fragments of one frame as the sending panel hands them out.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "VideoTestStream.h"
#include "media/video/VideoSend.h"

namespace zov::video {
namespace {

using testing::EncodePattern;
using testing::RawFrame;

// Each case gives a payload length and the fragment payload sizes the splitter must produce.
// Pieces are at most 1000 bytes. When a payload of 1000 or more divides evenly, a trailing empty
// fragment follows (2000 gives 1000, 1000, 0). An empty payload gives a single empty fragment.
TEST(VideoSplit, FragmentSizesFollowThePayload) {
    struct Case {
        int payload;
        std::vector<int> sizes;
    };
    const Case cases[] = {
        {2500, {1000, 1000, 500}},
        {2000, {1000, 1000, 0}},
        {1000, {1000, 0}},
        {999, {999}},
        {1, {1}},
        {0, {0}},
        {3001, {1000, 1000, 1000, 1}},
    };
    for (const Case& c : cases) {
        // The frame is a header followed by the payload, and the header's total holds the payload
        // length. Number 7 lets the header copied into each fragment be checked.
        std::vector<std::uint8_t> frame(kHeaderSize + c.payload);
        FrameHeader h;
        h.number = 7;
        h.total = c.payload;
        h.Write(frame.data());
        for (int i = 0; i < c.payload; ++i) {
            // Byte i holds i * 31 truncated to eight bits, so a fragment cut at the wrong place or
            // taken out of order fails the final byte comparison.
            frame[kHeaderSize + i] = static_cast<std::uint8_t>(i * 31);
        }
        TVideoSplitPackage split;
        std::vector<int> sizes;
        std::vector<std::uint8_t> joined;
        int size = 0;
        bool more = true;
        int k = 0;
        // k counts fragments. The loop stops once Split reports no more fragments or fails, which
        // leaves k one past the last index.
        for (; more && split.Split(frame.data(), static_cast<int>(frame.size()), k, size, more);
             ++k) {
            const FrameHeader fh = FrameHeader::Read(split.Fragment());
            EXPECT_EQ(fh.number, 7);
            EXPECT_EQ(fh.total, c.payload);
            // The size Split returns is the fragment's own header plus the payload length that
            // header carries in fragment.
            EXPECT_EQ(size, kHeaderSize + fh.fragment);
            sizes.push_back(fh.fragment);
            // Only the bytes after each fragment's header are joined, so the concatenation must
            // rebuild the original payload.
            joined.insert(joined.end(), split.Fragment() + kHeaderSize, split.Fragment() + size);
        }
        EXPECT_EQ(sizes, c.sizes) << "payload " << c.payload;
        EXPECT_FALSE(more);
        // Asking for index k, one past the last fragment, must fail rather than produce another
        // fragment.
        EXPECT_FALSE(split.Split(frame.data(), static_cast<int>(frame.size()), k, size, more))
            << "no fragment past the end";
        // The sizes check already fixes the joined length, so comparing that many bytes from the
        // payload's start covers the whole payload.
        EXPECT_TRUE(std::equal(joined.begin(), joined.end(), frame.begin() + kHeaderSize));
    }
}

// A compression rate of 8 allows one encode per 1000 / 8 = 125 ms. At 5000 the first frame is a
// key frame numbered 0. At 5124 it is skipped, and at 5125 it passes as number 1, so a skipped
// call does not move the reference time.
TEST(VideoCompress, SkipsFramesCloserThanTheRateAndRestartsOnANewSize) {
    std::int64_t now = 5000;
    // The clock lambda reads now by reference, so advancing now moves the encoder's time.
    TVideoCompress compress([&now] { return now; });
    compress.SetMode(1);
    compress.SetCompressFrameRate(8);  // 1000 div 8 = 125 ms
    compress.Open();
    const VideoMode m176 = *ModeByIndex(1);
    const VideoMode m352 = *ModeByIndex(3);
    std::vector<std::uint8_t> pic176(m176.PictureBytes(), 90);
    std::vector<std::uint8_t> pic352(m352.PictureBytes(), 90);
    const auto raw176 = RawFrame(m176, pic176.data());
    const auto raw352 = RawFrame(m352, pic352.data());
    auto encode = [&](const std::vector<std::uint8_t>& raw) {
        const int size = compress.Encode(raw.data(), static_cast<int>(raw.size()));
        // A negative size from Encode means the frame was skipped or refused. Otherwise the header
        // is read back from the encoder's output.
        return size < 0 ? std::optional<FrameHeader>() : FrameHeader::Read(compress.Output());
    };
    auto first = encode(raw176);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->number, 0);
    EXPECT_EQ(first->flags, kFlagVideo | kFlagKey);
    EXPECT_EQ(first->magic, kMagic);
    EXPECT_EQ(first->ModeIndex(), 1);
    now += 124;
    EXPECT_FALSE(encode(raw176)) << "124 ms after the last encode";
    now += 1;
    auto second = encode(raw176);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->number, 1);
    EXPECT_EQ(second->flags, kFlagVideo);
    now += 125;
    // At 5250 a 352-wide picture reaches an encoder opened for 176. The encoder reopens, numbering
    // restarts at 0 and the frame is a key frame.
    auto bigger = encode(raw352);
    ASSERT_TRUE(bigger) << "a new size reopens the encoder";
    EXPECT_EQ(bigger->number, 0);
    EXPECT_TRUE(bigger->IsKey());
    EXPECT_EQ(bigger->width, 352);
    EXPECT_EQ(compress.Width(), 352);

    // Sizes outside the five modes and short pictures are refused.
    now += 125;
    auto odd = raw176;
    // The raw header's width is patched to 200, which matches no mode, so Encode refuses the frame
    // and the encoder stays at 352.
    PutI32(odd.data() + offset::kWidth, 200);
    EXPECT_FALSE(encode(odd));
    EXPECT_EQ(compress.Width(), 352);
    auto shortRaw = raw352;
    // A picture one byte shorter than the header describes is refused as well.
    shortRaw.resize(shortRaw.size() - 1);
    EXPECT_FALSE(encode(shortRaw));
}

// A source the test drives: Deliver() plays the camera's thread.
class ManualSource final : public IVideoSource {
public:
    // The source keeps a reference to the fixture's slot. Open publishes the source there and the
    // destructor clears it, so the test only reaches a live source.
    explicit ManualSource(std::atomic<ManualSource*>& slot) : slot_(slot) {}
    ~ManualSource() override { slot_ = nullptr; }
    bool Open(const VideoMode& mode, PictureHandler handler) override {
        mode_ = mode;
        handler_ = std::move(handler);
        slot_ = this;
        return true;
    }
    // Close drops the handler, so a Deliver after Close hands nothing on.
    void Close() override { handler_ = nullptr; }
    // Draws pattern frame index at the opened mode and calls the handler synchronously, on the
    // test's own thread.
    void Deliver(std::uint32_t index) {
        std::vector<std::uint8_t> picture(mode_.PictureBytes());
        DrawTestPattern(picture.data(), mode_.width, mode_.height, index);
        if (handler_) {
            handler_(picture.data(), static_cast<int>(picture.size()));
        }
    }
    // Public so tests can see which mode the sender opened the source with.
    VideoMode mode_{};

private:
    std::atomic<ManualSource*>& slot_;
    PictureHandler handler_;
};

// The parsed header of a sent fragment and the fragment's full size, header included.
struct SentFragment {
    FrameHeader header;
    int size;
};

class VideoSendFixture : public ::testing::Test {
protected:
    // The clock reads now_. The source factory builds a ManualSource only for device 0 and returns
    // null for any other index.
    VideoSendFixture()
        : send_([this] { return now_; },
                [this](int index, const std::string&) -> std::unique_ptr<IVideoSource> {
                    if (index != 0) {
                        return nullptr;
                    }
                    return std::make_unique<ManualSource>(source_);
                }) {
        send_.SetFragmentHandler([this](const std::uint8_t* p, int n) {
            sent_.push_back({FrameHeader::Read(p), n});
        });
        // The same owner is added twice. The tests expect a single view to be held, so each
        // picture reaches local_ once.
        send_.AddLocalView(this, [this](const std::uint8_t*, int n) { local_.push_back(n); });
        send_.AddLocalView(this, [this](const std::uint8_t*, int n) { local_.push_back(n); });
        // The room's settings: 176 x 144, capture 8, compression 100.
        send_.SetVideoMode(1);
        send_.SetCaptureFrameRate(8);
        send_.SetCompressFrameRate(100);
    }

    std::int64_t now_ = 2'000'000;
    std::atomic<ManualSource*> source_{nullptr};
    TzovVideoSend send_;
    std::vector<SentFragment> sent_;
    std::vector<int> local_;
};

// Ninety pictures spaced 33, 33 and 34 ms cover 3000 ms. A capture rate of 8 lets at most one
// frame through per 125 ms, so at most 24 frames pass. Pictures arrive on a 33 ms grid, so the
// real spacing is 133 or 134 ms, about 22 frames, hence the lower bound of 20.
TEST_F(VideoSendFixture, ThirtyFramesASecondInAtMostEightOut) {
    send_.Start(1, "u", "127.0.0.1", 9000, 0, "");
    ASSERT_NE(source_.load(), nullptr);
    EXPECT_EQ(source_.load()->mode_.width, 176);
    // Frame numbers are collected in a set because one frame may be sent as several fragments.
    std::set<int> numbers;
    for (int i = 0; i < 90; ++i) {  // three seconds at 30 frames a second
        now_ += i % 3 == 2 ? 34 : 33;
        source_.load()->Deliver(static_cast<std::uint32_t>(i));
    }
    for (const auto& f : sent_) {
        numbers.insert(f.header.number);
    }
    EXPECT_LE(numbers.size(), 24U);
    EXPECT_GE(numbers.size(), 20U);
    // The local view receives one picture per frame sent.
    EXPECT_EQ(local_.size(), numbers.size()) << "one local view, added twice, held once";
    send_.Stop();
    EXPECT_FALSE(send_.IsActive());
}

TEST_F(VideoSendFixture, FragmentsOfAFrameShareTheNumberWithIncreasingStamps) {
    // Mode 4 is 640 wide. At 125 ms apart, all four pictures pass the capture rate of 8.
    send_.SetVideoMode(4);  // large key frames: several fragments
    send_.Start(1, "u", "127.0.0.1", 9000, 0, "");
    ASSERT_NE(source_.load(), nullptr);
    for (int i = 0; i < 4; ++i) {
        now_ += 125;
        source_.load()->Deliver(static_cast<std::uint32_t>(i));
    }
    ASSERT_GT(sent_.size(), 4U);
    // Grouping by number orders the frames, so the stamps are checked to rise across every
    // fragment of every frame in sending order.
    std::map<int, std::vector<SentFragment>> byFrame;
    for (const auto& f : sent_) {
        byFrame[f.header.number].push_back(f);
    }
    EXPECT_EQ(byFrame.size(), 4U);
    std::uint32_t lastStamp = 0;
    bool first = true;
    for (const auto& [number, fragments] : byFrame) {
        int payload = 0;
        for (const auto& f : fragments) {
            EXPECT_TRUE(first || f.header.stamp > lastStamp) << "frame " << number;
            first = false;
            lastStamp = f.header.stamp;
            EXPECT_EQ(f.header.width, 640);
            EXPECT_EQ(f.size, kHeaderSize + f.header.fragment);
            payload += f.header.fragment;
        }
        // The fragment payloads of a frame add up to the total in its header.
        EXPECT_EQ(payload, fragments.front().header.total);
    }
    // Frame 0 is the key frame and must span more than one fragment.
    EXPECT_GT(byFrame[0].size(), 1U);
}

TEST_F(VideoSendFixture, NoSourceMeansNoVideoAndNothingElse) {
    // Devices -1, 1 and 7 get no source from the factory. Start still makes the sender active, but
    // nothing is captured and no fragment is sent.
    for (int index : {-1, 1, 7}) {
        send_.Start(1, "u", "127.0.0.1", 9000, index, "");
        EXPECT_TRUE(send_.IsActive());
        EXPECT_FALSE(send_.IsCapturing()) << index;
        send_.Stop();
    }
    EXPECT_TRUE(sent_.empty());
}

// A source that delivers nothing by itself: the test calls OnSample.
class IdleSource final : public IVideoSource {
public:
    // Open succeeds but nothing is ever delivered; the test feeds pictures through OnSample
    // instead.
    bool Open(const VideoMode&, PictureHandler) override { return true; }
    void Close() override {}
};

// A capture rate of 3 spaces frames 1000 / 3 = 333.33 ms apart. The steps expect 333 ms after Open
// to be too early and 334 ms to pass, twice over. A picture one byte over kMaxPictureBytes is then
// refused, and one of exactly that size passes.
TEST(VideoCaptureThrottle, FractionalSpacingAndOversizeSamples) {
    std::int64_t now = 1000;
    std::vector<int> sizes;
    TVideoCaptureForm capture([&now] { return now; },
                              [](int index, const std::string&) -> std::unique_ptr<IVideoSource> {
                                  return index == 0 ? std::make_unique<IdleSource>() : nullptr;
                              });
    capture.SetMode(0);
    capture.SetCaptureFrameRate(3);  // 333.33 ms
    capture.SetFrameHandler([&](const std::uint8_t* p, int n) {
        const FrameHeader h = FrameHeader::Read(p);
        // Each passed picture arrives with a header whose total is the picture length, whose width
        // is 160 for mode 0 and whose number is 0.
        EXPECT_EQ(h.total, n - kHeaderSize);
        EXPECT_EQ(h.width, 160);
        EXPECT_EQ(h.number, 0);
        sizes.push_back(n);
    });
    // Device indexes without a source make Open fail; only device 0 opens.
    capture.SetDeviceIndex(-1);
    EXPECT_FALSE(capture.Open());
    capture.SetDeviceIndex(2);
    EXPECT_FALSE(capture.Open());
    capture.SetDeviceIndex(0);
    ASSERT_TRUE(capture.Open());
    // One buffer a byte past the limit serves both the oversize step and the smaller sizes.
    std::vector<std::uint8_t> picture(kMaxPictureBytes + 1, 1);
    struct Step {
        int advance;
        int size;
        bool accepted;
    };
    const Step steps[] = {{333, 100, false},
                          {1, 100, true},
                          {333, 100, false},
                          {1, 100, true},
                          {400, kMaxPictureBytes + 1, false},
                          {400, kMaxPictureBytes, true}};
    for (const Step& s : steps) {
        now += s.advance;
        const auto before = sizes.size();
        capture.OnSample(picture.data(), s.size);
        EXPECT_EQ(sizes.size() - before, s.accepted ? 1U : 0U) << s.advance << " " << s.size;
    }
    capture.Close();
    now += 1000;
    // After Close, a sample well past the spacing is still dropped, leaving only the three
    // accepted pictures.
    capture.OnSample(picture.data(), 100);
    EXPECT_EQ(sizes.size(), 3U) << "nothing after Close";
}

}  // namespace
}  // namespace zov::video
