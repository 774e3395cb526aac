// The picture rules of a video area: the scaler against a plain evaluation of
// its formula, display sizes, mode tracking, unscaled copies and centring.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "media/video/VideoDisplay.h"
#include "media/video/VideoFrame.h"

namespace zov::video {
namespace {

// The formula, pixel by pixel, with nothing precomputed.
std::vector<std::uint8_t> ReferenceScale(const std::vector<std::uint8_t>& src, int w, int h, int W,
                                         int H) {
    // The reference uses fixed point with 15 fractional bits. The steps use w-1 and h-1, so x+1
    // and y+1 stay inside the source. Example 176 to 352: colStep = 175 * 32768 / 352 = 16290, and
    // for j = 351, x = 351 * 16290 >> 15 = 174, so x+1 = 175 is the last column.
    std::vector<std::uint8_t> dst(static_cast<std::size_t>(W) * H * 3);
    const long long colStep = static_cast<long long>(w - 1) * 32768 / W;
    const long long rowStep = static_cast<long long>(h - 1) * 32768 / H;
    for (int i = 0; i < H; ++i) {
        for (int j = 0; j < W; ++j) {
            const long long y = (i * rowStep) >> 15;
            const long long f = (i * rowStep) & 32767;
            const long long x = (j * colStep) >> 15;
            const long long g = (j * colStep) & 32767;
            for (int c = 0; c < 3; ++c) {
                auto p = [&](long long yy, long long xx) {
                    return static_cast<long long>(src[(yy * w + xx) * 3 + c]);
                };
                // Each of the four weights is shifted down before the multiply, so their sum is at
                // most 32768. v >> 15 therefore cannot exceed 255, even for all-white input.
                const long long v = (((32768 - f) * (32768 - g)) >> 15) * p(y, x) +
                                    (((32768 - f) * g) >> 15) * p(y, x + 1) +
                                    ((f * (32768 - g)) >> 15) * p(y + 1, x) +
                                    ((f * g) >> 15) * p(y + 1, x + 1);
                dst[(static_cast<std::size_t>(i) * W + j) * 3 + c] =
                    static_cast<std::uint8_t>(v >> 15);
            }
        }
    }
    return dst;
}

TEST(VideoScaler, MatchesThePlainFormulaByteForByte) {
    struct Case {
        int w, h, W, H;
    };
    const Case cases[] = {{176, 144, 352, 288}, {352, 288, 176, 144}, {160, 120, 212, 160},
                          {640, 480, 100, 76},  {176, 144, 176, 144}, {320, 240, 644, 484},
                          {2, 2, 8, 8},         {176, 144, 4, 4}};
    // A fixed seed makes any failure repeat.
    std::mt19937 random(17);
    for (const Case& c : cases) {
        std::vector<std::uint8_t> src(static_cast<std::size_t>(c.w) * c.h * 3);
        for (auto& b : src) {
            b = static_cast<std::uint8_t>(random());
        }
        // Extremes too: all white must stay below 256.
        if (c.w == 2) {
            std::fill(src.begin(), src.end(), 255);
        }
        // With the 0xCD fill, any byte the scaler leaves unwritten differs from the reference.
        std::vector<std::uint8_t> dst(static_cast<std::size_t>(c.W) * c.H * 3, 0xCD);
        ScaleBilinear(src.data(), c.w, c.h, dst.data(), c.W, c.H);
        EXPECT_EQ(dst, ReferenceScale(src, c.w, c.h, c.W, c.H))
            << c.w << "x" << c.h << " -> " << c.W << "x" << c.H;
    }
}

TEST(VideoDisplaySize, RatiosToThreeDecimalsCutToMultiplesOfFour) {
    struct Case {
        int picture, area, extent;
    };
    const Case cases[] = {
        {176, 200, 200},  // 1.136 * 176 = 199.9
        {144, 150, 148},  // 1.042 * 144 = 150.05 -> 150 -> 148
        {176, 176, 176}, {120, 97, 96}, {352, 170, 168}, {160, 3, 0}, {640, 1000, 1000},
    };
    // The ratio is rounded to three decimals, the product rounded, then cut down to a multiple of
    // four. Example: 97 / 120 = 0.80833 becomes 0.808, 120 * 0.808 = 96.96 becomes 97, and the cut
    // gives 96. The first case proves rounding rather than truncation: 199.936 gives 200, not 196.
    // For 3 / 160, 0.019 gives 3.04, then 3, then 0.
    for (const Case& c : cases) {
        const double ratio = RoundRatio(static_cast<double>(c.area) / c.picture);
        EXPECT_EQ(DisplayExtent(c.picture, ratio), c.extent) << c.picture << " in " << c.area;
    }
}

// Builds a decoded frame of one mode: a header with mode, size and picture byte count, and every
// picture byte set to fill.
std::vector<std::uint8_t> DecodedFrame(int mode, std::uint8_t fill) {
    const VideoMode m = kModes[mode];
    std::vector<std::uint8_t> frame(kHeaderSize + m.PictureBytes(), fill);
    FrameHeader h;
    h.mode = m.index;
    h.width = m.width;
    h.height = m.height;
    h.total = m.PictureBytes();
    h.Write(frame.data());
    return frame;
}

struct Drawing {
    int width, height, srcX, srcY;
    bool repaint;
};

class VideoDisplayFixture : public ::testing::Test {
protected:
    // The draw callback records the bitmap's size, the drawing position and the repaint flag, in
    // drawing order.
    VideoDisplayFixture()
        : display_([this](const Dib& b, int x, int y, bool repaint) {
              drawings_.push_back({b.width, b.height, x, y, repaint});
          }) {}
    void Show(const std::vector<std::uint8_t>& frame) {
        display_.ShowFrame(frame.data(), static_cast<int>(frame.size()));
    }
    TVideoDisplay display_;
    std::vector<Drawing> drawings_;
};

TEST_F(VideoDisplayFixture, ModeTrackingAcrossStartsAndUnscaledCopy) {
    display_.SetAreaSize(352, 288);
    display_.Start();
    // Mode 3 is 352 x 288, so it fills the area and is drawn from the source without scaling.
    Show(DecodedFrame(3, 10));
    ASSERT_EQ(drawings_.size(), 1U);
    EXPECT_EQ(drawings_[0].width, 352) << "352 wide in 352: the source itself";
    EXPECT_EQ(drawings_[0].srcX, 0);
    // Stop drops the held picture, and frames shown while stopped are not drawn.
    display_.Stop();
    EXPECT_FALSE(display_.HasPicture());
    Show(DecodedFrame(3, 10));
    EXPECT_EQ(drawings_.size(), 1U) << "nothing while stopped";

    display_.Start();
    // After a restart, a 160 x 120 frame must change the tracked mode and be stretched over the
    // whole 352 x 288 area.
    Show(DecodedFrame(0, 20));  // 160 x 120 after 352 x 288
    EXPECT_EQ(display_.ModeIndex(), 0);
    EXPECT_EQ(display_.PictureWidth(), 160);
    EXPECT_EQ(display_.PictureHeight(), 120);
    EXPECT_EQ(display_.DisplayWidth(), 352);
    EXPECT_EQ(display_.DisplayHeight(), 288);
    ASSERT_EQ(drawings_.size(), 2U);
    EXPECT_EQ(drawings_[1].width, 352);
    EXPECT_EQ(drawings_[1].srcX, 0);
}

TEST_F(VideoDisplayFixture, StretchedCentredAndRepaintsReuseTheScaledPicture) {
    display_.SetAreaSize(203, 150);
    display_.Start();
    // An empty hand-out draws nothing while no picture is held.
    display_.ShowFrame(nullptr, 0);
    EXPECT_TRUE(drawings_.empty()) << "no picture held yet";
    Show(DecodedFrame(1, 30));  // 176 x 144
    ASSERT_EQ(drawings_.size(), 1U);
    EXPECT_EQ(display_.DisplayWidth(), 200);   // round(176 * 1.153) = 203 -> 200
    EXPECT_EQ(display_.DisplayHeight(), 148);  // round(144 * 1.042) = 150 -> 148
    // The position is half the difference between the cut extent and the rounded one. Integer
    // division gives (200 - 203) / 2 = -1, and likewise (148 - 150) / 2 = -1.
    EXPECT_EQ(drawings_[0].srcX, (200 - 203) / 2);
    EXPECT_EQ(drawings_[0].srcY, (148 - 150) / 2);
    EXPECT_FALSE(drawings_[0].repaint);
    // Empty hand-outs redraw the held scaled picture as repaints at position 0, and the picture
    // stays held.
    display_.ShowFrame(nullptr, 0);
    display_.ShowFrame(nullptr, 0);
    ASSERT_EQ(drawings_.size(), 3U);
    EXPECT_TRUE(drawings_[1].repaint);
    EXPECT_EQ(drawings_[1].srcX, 0);
    EXPECT_TRUE(display_.HasPicture()) << "empty hand-outs keep the last picture";

    // After a resize, the next empty hand-out scales anew: it is no repaint and is 100 wide.
    display_.SetAreaSize(100, 80);  // the panel was resized
    display_.ShowFrame(nullptr, 0);
    ASSERT_EQ(drawings_.size(), 4U);
    EXPECT_FALSE(drawings_[3].repaint) << "scaled again for the new area";
    EXPECT_EQ(drawings_[3].width, 100);

    // Frames outside the five modes are not drawn and size nothing.
    auto odd = DecodedFrame(2, 40);
    // Width 300 with mode 7 matches none of the modes, so nothing is drawn and the mode index
    // stays 1.
    PutI32(odd.data() + offset::kWidth, 300);
    PutI32(odd.data() + offset::kMode, 7);
    Show(odd);
    EXPECT_EQ(drawings_.size(), 4U);
    EXPECT_EQ(display_.ModeIndex(), 1);
    // A short frame copies only what it has.
    auto shortFrame = DecodedFrame(1, 50);
    // Cut to the header plus 100 picture bytes, the frame is still drawn.
    shortFrame.resize(kHeaderSize + 100);
    Show(shortFrame);
    EXPECT_EQ(drawings_.size(), 5U);
}

}  // namespace
}  // namespace zov::video
