// libIn/libOut through their C functions: sizes, arguments, capacities, the
// round trip quality at every video mode size, key frames and the rate ceiling.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "H264TestSupport.h"

namespace zov::h264::test {
namespace {

// A frame size; kModeSizes lists the five sizes that both encoder and decoder must accept.
struct ModeSize {
    int width;
    int height;
};
constexpr ModeSize kModeSizes[] = {{160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}};

TEST(H264Handles, OnlyVideoModeSizesAreAccepted) {
    // Creation must succeed at every mode size and fail for zero, negative, swapped, off-by-one,
    // oversized and undersized dimensions; deleting a null handle must be accepted without
    // crashing.
    for (const ModeSize& m : kModeSizes) {
        EXPECT_TRUE(ClientEncoder(m.width, m.height)) << m.width << "x" << m.height;
        EXPECT_TRUE(DecoderPtr(CreateH264Decoder(m.width, m.height))) << m.width;
    }
    const ModeSize refused[] = {{0, 0},       {176, 145}, {144, 176}, {-176, 144},
                                {1920, 1080}, {640, 481}, {16, 16},   {65536, 480}};
    for (const ModeSize& m : refused) {
        EXPECT_FALSE(ClientEncoder(m.width, m.height)) << m.width << "x" << m.height;
        EXPECT_FALSE(DecoderPtr(CreateH264Decoder(m.width, m.height))) << m.width;
    }
    DeleteH264Encoder(nullptr);
    DeleteH264Decoder(nullptr);
}

// Each case below makes exactly one argument invalid, and the call must return the bad-argument
// code while clearing the length and key out-parameters, both of which start with non-zero values
// so that clearing is visible.
TEST(H264Handles, BadArgumentsAreRefusedWithLengthZero) {
    auto encoder = ClientEncoder(176, 144);
    auto decoder = DecoderPtr(CreateH264Decoder(176, 144));
    ASSERT_TRUE(encoder && decoder);
    std::vector<uint8_t> picture = DrawScene(Scene::kPattern, 0, 176, 144);
    std::vector<uint8_t> out(1000);
    uint8_t key = 7;

    struct EncodeCase {
        ZovH264Encoder* handle;
        const uint8_t* input;
        int32_t inputLength;
        uint8_t* output;
    };
    // The encoder needs exactly one full picture, so an input one byte short is already refused.
    const int32_t full = static_cast<int32_t>(picture.size());
    const EncodeCase encodeCases[] = {{nullptr, picture.data(), full, out.data()},
                                      {encoder.get(), nullptr, full, out.data()},
                                      {encoder.get(), picture.data(), full - 1, out.data()},
                                      {encoder.get(), picture.data(), -1, out.data()},
                                      {encoder.get(), picture.data(), full, nullptr}};
    for (const EncodeCase& c : encodeCases) {
        int32_t length = 1000;
        EXPECT_EQ(EncodeH264Data(c.handle, c.input, c.inputLength, c.output, &length, &key),
                  ZOV_H264_ENC_BAD_ARGUMENT);
        EXPECT_EQ(length, 0);
        EXPECT_EQ(key, 0);
    }
    // A null length pointer is refused too; no length can be reported back in this case.
    EXPECT_EQ(EncodeH264Data(encoder.get(), picture.data(), full, out.data(), nullptr, &key),
              ZOV_H264_ENC_BAD_ARGUMENT);

    // Every decode case has one bad argument: null handle, null input, zero or negative length,
    // null output, or a row order of 2 or -1, so the payload itself is never decoded.
    const uint8_t payload[16] = {0, 0, 0, 1, 0x67};
    struct DecodeCase {
        ZovH264Decoder* handle;
        const uint8_t* input;
        int32_t inputLength;
        uint8_t* output;
        int32_t rowOrder;
    };
    const DecodeCase decodeCases[] = {
        {nullptr, payload, 16, out.data(), 1},       {decoder.get(), nullptr, 16, out.data(), 1},
        {decoder.get(), payload, 0, out.data(), 1},  {decoder.get(), payload, -5, out.data(), 1},
        {decoder.get(), payload, 16, nullptr, 1},    {decoder.get(), payload, 16, out.data(), 2},
        {decoder.get(), payload, 16, out.data(), -1}};
    for (const DecodeCase& c : decodeCases) {
        int32_t size = 1000;
        EXPECT_EQ(DecodeH264Data(c.handle, c.input, c.inputLength, c.output, &size, c.rowOrder),
                  ZOV_H264_DEC_BAD_ARGUMENT);
        EXPECT_EQ(size, 0);
    }
    EXPECT_EQ(DecodeH264Data(decoder.get(), payload, 16, out.data(), nullptr, 1),
              ZOV_H264_DEC_BAD_ARGUMENT);
}

// The round trip the client makes: capture-layout picture in, bottom-up DIB
// out, at every mode size, for both kinds of picture.
TEST(H264RoundTrip, EveryModeSizeKeepsTheSceneAtTheDefaultRate) {
    // In a ClientEncoder clip the key frames are frames 0, 10 and 20 of the 24, as the per-frame
    // key check expects.
    constexpr int kFrames = 24;
    for (const Scene scene : {Scene::kPattern, Scene::kNatural}) {
        for (const ModeSize& m : kModeSizes) {
            SCOPED_TRACE(testing::Message()
                         << m.width << "x" << m.height << " scene " << static_cast<int>(scene));
            auto encoder = ClientEncoder(m.width, m.height);
            auto decoder = DecoderPtr(CreateH264Decoder(m.width, m.height));
            ASSERT_TRUE(encoder && decoder);
            const Clip clip = EncodeClip(encoder.get(), scene, m.width, m.height, kFrames);
            double worst = 99;
            double squares = 0;  // summed over the clip for the average PSNR
            for (int i = 0; i < kFrames; ++i) {
                const Compressed& frame = clip.frames[static_cast<std::size_t>(i)];
                ASSERT_EQ(frame.result, ZOV_H264_ENC_OK) << "frame " << i;
                ASSERT_FALSE(frame.bytes.empty()) << "frame " << i;
                EXPECT_EQ(frame.key, i % 10 == 0) << "frame " << i;
                const Decoded d = DecodeFrame(decoder.get(), frame.bytes);
                ASSERT_EQ(d.result, ZOV_H264_DEC_OK) << "frame " << i;
                // Decoded output is three bytes per pixel, for example 176 * 144 * 3 = 76032
                // bytes.
                ASSERT_EQ(d.size, m.width * m.height * 3) << "frame " << i;
                const double psnr =
                    Psnr(d.picture.data(), clip.pictures[static_cast<std::size_t>(i)].data(),
                         d.picture.size());
                worst = std::min(worst, psnr);
                squares += std::pow(10.0, -psnr / 10.0);
            }
            // Summing 10^(-psnr/10) and converting back gives the PSNR of the clip's average error
            // rather than an average of decibels: frames at 30 and 40 dB give 0.001 + 0.0001, an
            // average of 0.00055 and so about 32.6 dB.
            const double average = -10.0 * std::log10(squares / kFrames);
            std::printf("%dx%d scene %d: average %.2f dB, worst frame %.2f dB\n", m.width, m.height,
                        static_cast<int>(scene), average, worst);
            // Both the clip average and the worst single frame must reach 32 dB; the printed line
            // shows the margin for each size and scene.
            EXPECT_GE(average, 32.0);
            EXPECT_GE(worst, 32.0);
        }
    }
}

TEST(H264RoundTrip, TopDownRowsAreTheBottomUpRowsReversed) {
    // Two decoders fed the same frames differ only in row order, so row r of the bottom-up picture
    // must equal row 143 - r of the top-down one, each row being 176 * 3 bytes.
    auto encoder = ClientEncoder(176, 144);
    auto bottomUp = DecoderPtr(CreateH264Decoder(176, 144));
    auto topDown = DecoderPtr(CreateH264Decoder(176, 144));
    const Clip clip = EncodeClip(encoder.get(), Scene::kNatural, 176, 144, 3);
    for (const Compressed& frame : clip.frames) {
        const Decoded a = DecodeFrame(bottomUp.get(), frame.bytes, ZOV_H264_ROWS_BOTTOM_UP);
        const Decoded b = DecodeFrame(topDown.get(), frame.bytes, ZOV_H264_ROWS_TOP_DOWN);
        ASSERT_EQ(a.size, 176 * 144 * 3);
        ASSERT_EQ(b.size, a.size);
        const std::size_t stride = 176 * 3;
        for (std::size_t row = 0; row < 144; ++row) {
            ASSERT_TRUE(std::equal(a.picture.begin() + row * stride,
                                   a.picture.begin() + (row + 1) * stride,
                                   b.picture.begin() + (143 - row) * stride))
                << "row " << row;
        }
    }
}

TEST(H264Encoder, KeyFramesFollowTheKeyInterval) {
    for (const int interval : {1, 4, 10, 25}) {
        // The second argument sets the key interval here: with 4, frames 0, 4, 8 and so on are key
        // frames, and with 1 every frame is.
        auto encoder = EncoderPtr(CreateH264Encoder(0, interval, 176, 144, 15, 4));
        ASSERT_TRUE(encoder);
        const Clip clip = EncodeClip(encoder.get(), Scene::kPattern, 176, 144, 30);
        for (int i = 0; i < 30; ++i) {
            EXPECT_EQ(clip.frames[static_cast<std::size_t>(i)].key, i % interval == 0)
                << "interval " << interval << " frame " << i;
        }
    }
}

// The rate argument is a ceiling in kilobytes per second for 176 x 144 that
// grows with the pixel count; over eight seconds the stream stays below it
// (the one-second buffer allows one second's worth on top).
TEST(H264Encoder, RateStaysUnderTheCeiling) {
    struct Case {
        int width, height, kbytes;
    };
    for (const Case c : {Case{176, 144, 15}, Case{176, 144, 4}, Case{352, 288, 4}}) {
        // The fifth argument is the ceiling in kilobytes per second, and 64 frames are encoded for
        // each case.
        auto encoder = EncoderPtr(CreateH264Encoder(8, 10, c.width, c.height, c.kbytes, 4));
        ASSERT_TRUE(encoder);
        const Clip clip = EncodeClip(encoder.get(), Scene::kPattern, c.width, c.height, 64);
        std::size_t total = 0;
        for (const Compressed& f : clip.frames) {
            total += f.bytes.size();
        }
        // The ceiling scales with pixel count: at 352 x 288 and 4 kB/s it is 4 * 1000 * 4 = 16000
        // bytes, and the total may reach nine times that, 144000 bytes.
        const double ceiling = c.kbytes * 1000.0 * (c.width * c.height) / (176 * 144);
        EXPECT_LE(static_cast<double>(total), ceiling * (8 + 1))
            << c.width << "x" << c.height << " at " << c.kbytes << " kB/s";
    }
}

TEST(H264Encoder, TooSmallOutputGivesNothingAndTheNextFrameIsAKeyFrame) {
    // Frame 2 of the opening clip must be a delta frame, so a key frame after the failure can only
    // come from the lost output.
    auto encoder = ClientEncoder(176, 144);
    const Clip start = EncodeClip(encoder.get(), Scene::kNatural, 176, 144, 3);
    ASSERT_FALSE(start.frames[2].key);
    // The 8-byte output capacity is too small for this frame: the call must deliver no bytes and
    // no key flag.
    const Compressed lost =
        EncodePicture(encoder.get(), DrawScene(Scene::kNatural, 3, 176, 144), 8);
    EXPECT_EQ(lost.result, ZOV_H264_ENC_OUTPUT_TOO_SMALL);
    EXPECT_TRUE(lost.bytes.empty());
    EXPECT_FALSE(lost.key);
    // The receivers missed a reference: the encoder starts over with a key frame.
    const Compressed next = EncodePicture(encoder.get(), DrawScene(Scene::kNatural, 4, 176, 144));
    EXPECT_EQ(next.result, ZOV_H264_ENC_OK);
    EXPECT_TRUE(next.key);
}

TEST(H264Decoder, NeverWritesPastTheCapacityItIsGiven) {
    // In a ClientEncoder clip, frame 1 is a delta frame, so its success below needs frame 0 kept
    // as the reference even though frame 0's picture was refused.
    auto encoder = ClientEncoder(176, 144);
    const Clip clip = EncodeClip(encoder.get(), Scene::kPattern, 176, 144, 2);
    auto decoder = DecoderPtr(CreateH264Decoder(176, 144));
    const int32_t pictureSize = 176 * 144 * 3;
    // The buffer is exactly `capacity` long plus a guard the decoder must
    // leave alone; AddressSanitizer builds also catch any overrun.
    std::vector<uint8_t> buffer(pictureSize + 64, 0x5a);
    // size is the capacity on the way in and the written length on the way out; one byte short of
    // the picture must be refused before anything is written.
    int32_t size = pictureSize - 1;
    EXPECT_EQ(DecodeH264Data(decoder.get(), clip.frames[0].bytes.data(),
                             static_cast<int32_t>(clip.frames[0].bytes.size()), buffer.data(),
                             &size, ZOV_H264_ROWS_BOTTOM_UP),
              ZOV_H264_DEC_OUTPUT_TOO_SMALL);
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0x5a; }));
    // Exactly the picture size is enough, and the guard stays untouched.
    size = pictureSize;
    EXPECT_EQ(DecodeH264Data(decoder.get(), clip.frames[1].bytes.data(),
                             static_cast<int32_t>(clip.frames[1].bytes.size()), buffer.data(),
                             &size, ZOV_H264_ROWS_BOTTOM_UP),
              ZOV_H264_DEC_OK);
    // The full picture is written and reported, and every guard byte past it keeps its fill value.
    EXPECT_EQ(size, pictureSize);
    EXPECT_TRUE(std::all_of(buffer.begin() + pictureSize, buffer.end(),
                            [](uint8_t b) { return b == 0x5a; }));
}

}  // namespace
}  // namespace zov::h264::test
