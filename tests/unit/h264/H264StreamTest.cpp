// Streams as the network delivers them: losses, a late start, damaged and
// foreign input, the bitstream's structure, and the stream read back by the
// ffmpeg command-line tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "AnnexB.h"
#include "H264TestSupport.h"

namespace zov::h264::test {
namespace {

// Every stream test works at 176 x 144, where a decoded picture is 176 * 144 * 3 = 76032 bytes.
constexpr int kW = 176;
constexpr int kH = 144;
constexpr int32_t kPictureSize = kW * kH * 3;

class H264Stream : public testing::Test {
protected:
    // Each test gets a fresh 30-frame natural clip from the client encoder, with key frames at 0,
    // 10 and 20, and a decoder that has seen nothing yet.
    void SetUp() override {
        auto encoder = ClientEncoder(kW, kH);
        ASSERT_TRUE(encoder);
        clip_ = EncodeClip(encoder.get(), Scene::kNatural, kW, kH, 30);
        decoder_ = DecoderPtr(CreateH264Decoder(kW, kH));
        ASSERT_TRUE(decoder_);
    }

    // Decodes frame i and says whether it gave a faithful picture.
    bool Shows(std::size_t i) {
        // Decoding changes the decoder's state, so callers must call Shows in stream order; a
        // refusal must also report size 0, and a picture must match its source to at least 32 dB.
        const Decoded d = DecodeFrame(decoder_.get(), clip_.frames[i].bytes);
        if (d.result != ZOV_H264_DEC_OK || d.size == 0) {
            EXPECT_EQ(d.size, 0);
            return false;
        }
        EXPECT_EQ(d.size, kPictureSize);
        EXPECT_GE(Psnr(d.picture.data(), clip_.pictures[i].data(), d.picture.size()), 32.0)
            << "frame " << i;
        return true;
    }

    Clip clip_;
    DecoderPtr decoder_;
};

TEST_F(H264Stream, ALostFrameHidesPicturesUntilTheNextKeyFrame) {
    // Frames 0 to 2 show, frames 4 to 9 depend on the missing frame 3 and must show nothing, and
    // the key frame at 10 restarts the chain.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(Shows(i)) << i;
    }
    // Frame 3 never arrives.
    for (std::size_t i = 4; i < 10; ++i) {
        EXPECT_FALSE(Shows(i)) << i;
    }
    for (std::size_t i = 10; i < 30; ++i) {
        EXPECT_TRUE(Shows(i)) << i;
    }
}

TEST_F(H264Stream, JoiningMidStreamWaitsForAKeyFrame) {
    // From frame 5 the decoder has no key frame, so every delta frame is refused with no output
    // until frame 10.
    for (std::size_t i = 5; i < 10; ++i) {
        const Decoded d = DecodeFrame(decoder_.get(), clip_.frames[i].bytes);
        EXPECT_NE(d.result, ZOV_H264_DEC_OK) << i;
        EXPECT_EQ(d.size, 0) << i;
    }
    for (std::size_t i = 10; i < 30; ++i) {
        EXPECT_TRUE(Shows(i)) << i;
    }
}

TEST_F(H264Stream, TruncatedFramesAreRefusedAndTheKeyFrameRecovers) {
    // Damaging key frame 0 hides frames 1 to 9 until key frame 10 shows; damaging delta frame 13
    // first replays frames 10 to 12, then hides frames 14 to 19 until frame 20. Each time nextKey
    // is the next multiple of 10.
    for (const std::size_t damaged : {std::size_t{0}, std::size_t{13}}) {
        for (std::size_t i = damaged - damaged % 10; i < damaged; ++i) {
            EXPECT_TRUE(Shows(i));
        }
        std::vector<uint8_t> half(clip_.frames[damaged].bytes.begin(),
                                  clip_.frames[damaged].bytes.begin() +
                                      static_cast<long>(clip_.frames[damaged].bytes.size() / 2));
        const Decoded d = DecodeFrame(decoder_.get(), half);
        EXPECT_NE(d.result, ZOV_H264_DEC_OK) << "frame " << damaged;
        EXPECT_EQ(d.size, 0);
        const std::size_t nextKey = damaged - damaged % 10 + 10;
        for (std::size_t i = damaged + 1; i < nextKey; ++i) {
            EXPECT_FALSE(Shows(i)) << i;
        }
        EXPECT_TRUE(Shows(nextKey));
    }
}

TEST_F(H264Stream, RandomBytesNeverGiveAPictureAndDoNotBreakTheDecoder) {
    EXPECT_TRUE(Shows(0));
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> junk(1 + rng() % 3000);
        for (auto& b : junk) {
            b = static_cast<uint8_t>(rng());
        }
        if (round % 2 == 0) {  // with a start code and a slice header byte
            junk.insert(junk.begin(), {0, 0, 0, 1, static_cast<uint8_t>(rng() % 2 ? 0x41 : 0x65)});
        }
        // The capacity is random, from 0 up to 999 bytes more than a picture, so the junk also
        // meets the capacity checks.
        const Decoded d = DecodeFrame(decoder_.get(), junk, ZOV_H264_ROWS_BOTTOM_UP,
                                      static_cast<int32_t>(rng() % (kPictureSize + 1000)));
        // Whatever the input, the output is either nothing or exactly one whole picture.
        EXPECT_TRUE(d.size == 0 || d.size == kPictureSize);
    }
    // Frames 1 to 9 were skipped, so the decoder must recover at key frame 10 despite all the junk
    // before it.
    for (std::size_t i = 10; i < 20; ++i) {
        EXPECT_TRUE(Shows(i)) << i;
    }
}

TEST(H264StreamSize, AStreamOfAnotherSizeIsRefused) {
    struct Case {
        int streamW, streamH, decoderW, decoderH;
    };
    // In every case the stream size differs from the decoder's size, and every frame, key frames
    // included, must be refused with no output.
    for (const Case c : {Case{352, 288, 176, 144}, Case{176, 144, 352, 288},
                         Case{640, 480, 160, 120}, Case{160, 120, 176, 144}}) {
        auto encoder = ClientEncoder(c.streamW, c.streamH);
        auto decoder = DecoderPtr(CreateH264Decoder(c.decoderW, c.decoderH));
        const Clip clip = EncodeClip(encoder.get(), Scene::kPattern, c.streamW, c.streamH, 2);
        for (const Compressed& f : clip.frames) {
            const Decoded d = DecodeFrame(decoder.get(), f.bytes);
            EXPECT_NE(d.result, ZOV_H264_DEC_OK) << c.streamW << " into " << c.decoderW;
            EXPECT_EQ(d.size, 0);
        }
    }
}

// Every key frame carries its own SPS and PPS before an IDR slice; other
// frames are plain slices; the profile is constrained baseline.
TEST_F(H264Stream, KeyFramesCarryTheirParameterSets) {
    for (std::size_t i = 0; i < clip_.frames.size(); ++i) {
        const auto& bytes = clip_.frames[i].bytes;
        std::vector<int> types;
        for (const NalUnit& u : FindNalUnits(bytes.data(), bytes.size())) {
            // Type 6 units are left out, so the check sees only the parameter sets and slices.
            if (u.type != 6) {  // the encoder's SEI may come along
                types.push_back(u.type);
            }
        }
        if (i % 10 == 0) {
            EXPECT_EQ(types, (std::vector<int>{7, 8, 5})) << "frame " << i;
            const auto sps = FindNalUnits(bytes.data(), bytes.size()).front();
            // A unit's offset points at its start code, either 00 00 01 or 00 00 00 01; a 1 in the
            // third byte marks the short form, so header lands on the header byte, followed by
            // profile_idc and then the byte holding the constraint flags.
            const std::size_t header = sps.offset + (bytes[sps.offset + 2] == 1 ? 3 : 4);
            EXPECT_EQ(bytes[header + 1], 66) << "profile_idc baseline";
            EXPECT_NE(bytes[header + 2] & 0x40, 0) << "constraint_set1_flag";
        } else {
            EXPECT_EQ(types, (std::vector<int>{1})) << "frame " << i;
        }
    }
}

TEST_F(H264Stream, SplittingAConcatenatedStreamGivesTheFramesBack) {
    // Frames joined with no separator must split back into exactly the encoder's access units,
    // byte for byte.
    std::vector<uint8_t> stream;
    for (const Compressed& f : clip_.frames) {
        stream.insert(stream.end(), f.bytes.begin(), f.bytes.end());
    }
    const auto frames = SplitAccessUnits(stream.data(), stream.size());
    ASSERT_EQ(frames.size(), clip_.frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i], clip_.frames[i].bytes) << i;
    }
}

#ifdef ZOVH264_TOOL
// Runs a shell command through popen and returns everything it wrote to standard output; if popen
// fails, the result is empty text.
std::string RunCommand(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, n);
        }
        pclose(pipe);
    }
    return output;
}

// The tool's stream read by ffprobe and decoded by the ffmpeg command line,
// independently of libOut.
TEST(H264Tool, FfmpegReadsTheStreamTheToolWrites) {
    // The process id in the name gives each test process its own directory.
    const std::filesystem::path dir =
        std::filesystem::path(testing::TempDir()) / ("zovh264-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string stream = (dir / "natural.h264").string();
    const std::string tool = ZOVH264_TOOL;
    // The summary line must report 16 frames with 2 key frames, which at a 10-frame interval are
    // frames 0 and 10.
    ASSERT_NE(RunCommand(tool + " encode " + stream + " --size 352x288 --frames 16 --scene natural")
                  .find("16 frames, 2 key frames"),
              std::string::npos);

    // With -count_frames, ffprobe decodes the whole stream to report nb_read_frames, checking the
    // frame count as well as the codec, profile and size.
    const std::string probe = RunCommand(
        "ffprobe -v error -count_frames -show_entries "
        "stream=codec_name,profile,width,height,has_b_frames,nb_read_frames -of "
        "default=noprint_wrappers=1 " +
        stream);
    for (const char* line : {"codec_name=h264", "profile=Constrained Baseline", "width=352",
                             "height=288", "has_b_frames=0", "nb_read_frames=16"}) {
        EXPECT_NE(probe.find(line), std::string::npos) << line << " in\n" << probe;
    }

    // ffmpeg writes top-down RGB; compare with the scene drawn the same way.
    const std::string raw = (dir / "natural.rgb").string();
    // The bgr24 format with vflip puts ffmpeg's frames into the byte layout DrawScene produces, so
    // they can be compared directly; a failed conversion leaves the file short, and the size
    // assertion stops the test.
    RunCommand("ffmpeg -v error -y -i " + stream + " -f rawvideo -pix_fmt bgr24 -vf vflip " + raw);
    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> decoded((std::istreambuf_iterator<char>(in)), {});
    const std::size_t pictureSize = 352 * 288 * 3;
    // The file must hold 16 pictures of 352 * 288 * 3 = 304128 bytes each.
    ASSERT_EQ(decoded.size(), 16 * pictureSize);
    for (int i = 0; i < 16; ++i) {
        const auto scene = DrawScene(Scene::kNatural, i, 352, 288);
        EXPECT_GE(Psnr(decoded.data() + i * pictureSize, scene.data(), pictureSize), 32.0) << i;
    }

    // And the tool decodes it back into one PNG per frame.
    const std::filesystem::path pngs = dir / "png";
    EXPECT_NE(RunCommand(tool + " decode " + stream + " " + pngs.string() + " --size 352x288")
                  .find("16 frames, 16 pictures written"),
              std::string::npos);
    // PNGs are named by zero-padded frame index, so frame_0015.png is the sixteenth and last one.
    EXPECT_TRUE(std::filesystem::exists(pngs / "frame_0015.png"));
    const std::string png = RunCommand(
        "ffprobe -v error -show_entries stream=codec_name,width -of "
        "default=noprint_wrappers=1 " +
        (pngs / "frame_0015.png").string());
    EXPECT_NE(png.find("codec_name=png"), std::string::npos) << png;
    EXPECT_NE(png.find("width=352"), std::string::npos) << png;
    std::filesystem::remove_all(dir);
}
#endif

}  // namespace
}  // namespace zov::h264::test
