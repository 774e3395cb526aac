// zovimc end to end, judged by FFmpeg's own command-line tools: the IMC WAV it
// writes is what ffprobe expects, and ffmpeg decodes it to the same samples.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ImcTestSignals.h"
#include "media/imc/ImcEncoder.h"
#include "media/imc/WavFile.h"

namespace zov::imc {
namespace {

namespace fs = std::filesystem;

// Returns the command's stdout. Callers add 2>&1 so stderr is included too. Status receives
// pclose's wait status, or -1 if popen failed, and callers only compare it with 0.
std::string Shell(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return out;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    *status = pclose(pipe);
    return out;
}

class ImcTool : public testing::Test {
protected:
    // ZOV_APP_DIR must name the directory that holds zovimc; a failed ASSERT here stops the test
    // before its body runs. The pid in the directory name separates concurrent runs.
    void SetUp() override {
        const char* appDir = std::getenv("ZOV_APP_DIR");
        ASSERT_NE(appDir, nullptr);
        tool_ = (fs::path(appDir) / "zovimc").string();
        dir_ = fs::temp_directory_path() / ("zovimc-tool-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // Returned paths are wrapped in single quotes when they are built into shell commands.
    std::string Path(const char* name) const { return (dir_ / name).string(); }

    std::string tool_;
    fs::path dir_;
};

TEST_F(ImcTool, FfprobeSeesImcAndFfmpegDecodesWhatWeDecode) {
    // One second of 44.1 kHz stereo: the tool resamples and downmixes first.
    WavFile source;
    source.format = WaveFormat::Pcm(44100, 16, 2);
    const test::Pcm chord = test::Chord(1.0, 12000);
    test::Pcm stereo;
    for (std::size_t i = 0; i < 44100; i++) {
        // Sample i of the 44.1 kHz output takes chord sample ⌊i·16000/44100⌋, so i = 44099 maps to
        // 15999 and stays within the chord. Identical channels make the downmix the chord itself.
        const std::int16_t s = chord[i * 16000 / 44100];
        stereo.push_back(s);
        stereo.push_back(s);
    }
    source.data = PcmBytes(stereo);
    ASSERT_TRUE(WriteWavFile(Path("in.wav"), source));

    int status = 0;
    Shell("'" + tool_ + "' encode '" + Path("in.wav") + "' '" + Path("imc.wav") + "' 2>&1",
          &status);
    ASSERT_EQ(status, 0);

    const std::string probe = Shell("ffprobe -hide_banner '" + Path("imc.wav") + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << probe;
    EXPECT_NE(probe.find("Audio: imc"), std::string::npos) << probe;
    EXPECT_NE(probe.find("0x0401"), std::string::npos) << probe;
    EXPECT_NE(probe.find("16000 Hz, mono"), std::string::npos) << probe;
    // The probe expects IMC with tag 0x0401 at 16 kHz mono, and 32 kb/s is 4000 bytes/s × 8.
    EXPECT_NE(probe.find("32 kb/s"), std::string::npos) << probe;

    Shell("'" + tool_ + "' decode '" + Path("imc.wav") + "' '" + Path("out.wav") + "' 2>&1",
          &status);
    ASSERT_EQ(status, 0);
    const auto ours = ReadWavFile(Path("out.wav"));
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->format, WaveFormat::Pcm(16000, 16, 1));
    const test::Pcm decoded = PcmSamples(ours->data);
    // One second of 44.1 kHz input should come back as about 16000 samples, within 2 samples.
    EXPECT_NEAR(static_cast<double>(decoded.size()), 16000.0, 2.0);

    Shell("ffmpeg -nostdin -v error -y -i '" + Path("imc.wav") + "' -f s16le -acodec pcm_s16le '" +
              Path("ffmpeg.raw") + "' 2>&1",
          &status);
    ASSERT_EQ(status, 0);
    std::FILE* raw = std::fopen(Path("ffmpeg.raw").c_str(), "rb");
    ASSERT_NE(raw, nullptr);
    // 40000 samples leaves room beyond the expected length. Reading in 2-byte units makes the
    // resize count whole samples.
    test::Pcm theirs(40000);
    theirs.resize(std::fread(theirs.data(), 2, theirs.size(), raw));
    std::fclose(raw);
    // FFmpeg keeps the codec delay at the front; we removed it.
    ASSERT_GE(theirs.size(), decoded.size() + ImcEncoder::kDelaySamples);
    for (std::size_t i = 0; i < decoded.size(); i++) {
        ASSERT_EQ(decoded[i], theirs[i + ImcEncoder::kDelaySamples]) << "sample " << i;
    }
    // And it sounds like the input: compare with the chord it came from.
    EXPECT_GE(test::Measure(test::Pcm(chord.begin(), chord.begin() + 16000), decoded).snrDb, 10.0);
}

TEST_F(ImcTool, RefusesFilesThatAreNotWhatItExpects) {
    // Plain text with no RIFF header must be refused by both encode and decode.
    std::FILE* junk = std::fopen(Path("junk.wav").c_str(), "wb");
    ASSERT_NE(junk, nullptr);
    std::fputs("not a wave file", junk);
    std::fclose(junk);
    int status = 0;
    Shell("'" + tool_ + "' encode '" + Path("junk.wav") + "' '" + Path("x.wav") + "' 2>&1",
          &status);
    EXPECT_NE(status, 0);
    Shell("'" + tool_ + "' decode '" + Path("junk.wav") + "' '" + Path("x.wav") + "' 2>&1",
          &status);
    EXPECT_NE(status, 0);
    // Running the tool with no arguments must fail as well.
    Shell("'" + tool_ + "' 2>&1", &status);
    EXPECT_NE(status, 0);
    // None of the failed runs may leave an output file behind.
    EXPECT_FALSE(fs::exists(Path("x.wav")));
}

}  // namespace
}  // namespace zov::imc
