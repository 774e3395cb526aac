// The encoder against the peer we did not write: libavcodec's IMC decoder.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <mutex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "ImcTestSignals.h"
#include "media/imc/ImcDecoder.h"
#include "media/imc/ImcEncoder.h"

extern "C" {
#include <libavutil/log.h>
}

namespace zov::imc {
namespace {

using test::Pcm;

// Collects every warning and error libavcodec logs while a test runs.
class AvLogCapture {
public:
    AvLogCapture() {
        Messages().clear();
        av_log_set_callback(&AvLogCapture::Callback);
    }
    ~AvLogCapture() { av_log_set_callback(av_log_default_callback); }
    static std::vector<std::string>& Messages() {
        static std::vector<std::string> messages;
        return messages;
    }

private:
    static void Callback(void*, int level, const char* fmt, va_list args) {
        if (level > AV_LOG_WARNING)
            return;
        char line[512];
        std::vsnprintf(line, sizeof line, fmt, args);
        static std::mutex lock;
        std::lock_guard<std::mutex> guard(lock);
        Messages().push_back(std::string(line));
    }
};

struct RoundTrip {
    Pcm decoded;  // aligned with the input
    int rejected = 0;
};

RoundTrip EncodeDecode(const Pcm& input) {
    Pcm padded = input;
    padded.resize(input.size() + ImcEncoder::kDelaySamples, 0);
    while (padded.size() % ImcEncoder::kFrameSamples)
        padded.push_back(0);
    ImcEncoder encoder;
    ImcDecoder decoder;
    EXPECT_TRUE(decoder.IsOpen());
    Pcm out(padded.size());
    std::uint8_t block[kBlockBytes];
    for (std::size_t at = 0; at < padded.size(); at += ImcEncoder::kFrameSamples) {
        encoder.EncodeFrame(&padded[at], block);
        decoder.DecodeBlock(block, &out[at]);
    }
    RoundTrip r;
    r.rejected = decoder.RejectedBlocks();
    r.decoded.assign(
        out.begin() + ImcEncoder::kDelaySamples,
        out.begin() + ImcEncoder::kDelaySamples + static_cast<std::ptrdiff_t>(input.size()));
    return r;
}

struct SignalCase {
    const char* name;
    std::function<Pcm()> make;
    double minSegmentalSnr;  // dB; 0 = not judged
    double minSnr;           // dB; 0 = not judged
    double maxPeakDbfs;      // dB; 0 = not judged
};

const std::vector<SignalCase>& Signals() {
    static const std::vector<SignalCase> cases = {
        {"speech-en",
         [] {
             return test::Speech("en",
                                 "The quick brown fox jumps over the lazy dog. Every sender "
                                 "on the service puts this audio format on the wire.");
         },
         12, 0, 0},
        {"speech-zh",
         [] { return test::Speech("zh", "欢迎来到聊天室，今天天气很好，我们一起唱歌吧。"); }, 12, 0,
         0},
        {"sweep", [] { return test::Sweep(3.0, 60, 7500, 16000); }, 20, 20, 0},
        {"chords", [] { return test::Chord(3.0, 20000); }, 20, 20, 0},
        {"noise-full-scale", [] { return test::Noise(2.0, 9); }, 0, 4, 0},
        {"silence", [] { return test::Constant(2.0, 0); }, 0, 0, -60},
    };
    return cases;
}

TEST(ImcAgainstFfmpeg, EveryFrameDecodesWithoutErrorAndMeetsTheQualityGoal) {
    for (const SignalCase& c : Signals()) {
        SCOPED_TRACE(c.name);
        const Pcm input = c.make();
        ASSERT_GT(input.size(), 8000u) << "signal could not be generated";
        AvLogCapture log;
        const RoundTrip r = EncodeDecode(input);
        EXPECT_EQ(r.rejected, 0);
        EXPECT_TRUE(AvLogCapture::Messages().empty())
            << AvLogCapture::Messages().size()
            << " messages, first: " << AvLogCapture::Messages()[0];
        const test::Quality q = test::Measure(input, r.decoded);
        std::printf(
            "[quality] %-17s SNR %6.2f dB  segmental SNR %6.2f dB  decoded peak %7.1f dBFS\n",
            c.name, q.snrDb, q.segmentalSnrDb, q.peakDbfs);
        if (c.minSegmentalSnr) {
            EXPECT_GE(q.segmentalSnrDb, c.minSegmentalSnr);
        }
        if (c.minSnr) {
            EXPECT_GE(q.snrDb, c.minSnr);
        }
        if (c.maxPeakDbfs) {
            EXPECT_LE(q.peakDbfs, c.maxPeakDbfs);
        }
    }
}

TEST(ImcAgainstFfmpeg, DcOffsetLeavesNeitherOffsetNorRipple) {
    AvLogCapture log;
    const Pcm input = test::Constant(2.0, 3000);
    const RoundTrip r = EncodeDecode(input);
    EXPECT_EQ(r.rejected, 0);
    EXPECT_TRUE(AvLogCapture::Messages().empty());
    // After the blocker settles (well under a second) the output is quiet.
    EXPECT_LT(test::RmsDbfs(r.decoded, 16000, 32000), -60.0);
}

TEST(ImcAgainstFfmpeg, ClippedFullScaleInputSaturatesInsteadOfWrapping) {
    AvLogCapture log;
    Pcm square(32000);
    for (std::size_t i = 0; i < square.size(); i++)
        square[i] = (i / 40) % 2 ? 32767 : -32768;
    const RoundTrip r = EncodeDecode(square);
    EXPECT_EQ(r.rejected, 0);
    EXPECT_TRUE(AvLogCapture::Messages().empty());
    // A wrapped sample flips sign; with saturation nearly every sample keeps its sign.
    int sameSign = 0;
    for (std::size_t i = 1600; i < square.size(); i++)
        sameSign += (square[i] > 0) == (r.decoded[i] > 0);
    EXPECT_GT(sameSign, static_cast<int>((square.size() - 1600) * 0.9));
    EXPECT_GE(test::Measure(square, r.decoded).snrDb, 6.0);
}

// A lone tone leaves most bands empty. The level chain must still climb from
// a quiet band 0 to the tone's band, and the few bands that are on cannot
// take the whole budget (the receiver would hand the rest to bands that are
// off and decode them as a fixed small value). Quiet and loud alike keep
// their shape; 7.6-8 kHz is above the coded range.
TEST(ImcAgainstFfmpeg, PureTonesOfAnyLoudnessKeepTheirShape) {
    AvLogCapture log;
    for (double hz : {40.0, 500.0, 3000.0, 7000.0}) {
        for (double amplitude : {30.0, 3000.0, 30000.0}) {
            SCOPED_TRACE(testing::Message() << hz << " Hz, amplitude " << amplitude);
            const Pcm tone = test::Sweep(1.0, hz, hz * 1.0001, amplitude);
            const RoundTrip r = EncodeDecode(tone);
            EXPECT_EQ(r.rejected, 0);
            // Skip the first 100 ms: the DC blocker and the first overlap settle there.
            const Pcm in(tone.begin() + 1600, tone.end());
            const Pcm out(r.decoded.begin() + 1600, r.decoded.end());
            EXPECT_GE(test::Measure(in, out).snrDb, 15.0);
        }
    }
    EXPECT_TRUE(AvLogCapture::Messages().empty());
}

// The encoder predicts the receiver's coefficients from its own copy of the
// bit allocation. If that copy differed from the decoder's by a single
// codeword length, the bitstream would be parsed differently and the outputs
// would part. Frames of every loudness, sparse and dense, stress all paths
// (skip flags, both stream formats, off bands, saturated allocations).
TEST(ImcAgainstFfmpeg, DecoderReconstructsExactlyWhatTheEncoderPredicted) {
    AvLogCapture log;
    std::mt19937 gen(7);
    std::normal_distribution<float> normal(0, 1);
    ImcEncoder encoder;
    ImcDecoder decoder;
    ASSERT_TRUE(decoder.IsOpen());
    std::vector<double> tail(kCoeffs, 0.0);
    // The receiver's synthesis: windowed cosines scaled by 2 sqrt(2) / 32768.
    std::vector<double> basis(2 * kCoeffs * kCoeffs);
    for (int n = 0; n < 2 * kCoeffs; n++) {
        const double w =
            std::sin(std::numbers::pi * (n + 0.5) / (2 * kCoeffs)) * 2 * std::sqrt(2.0) / 32768;
        for (int k = 0; k < kCoeffs; k++) {
            basis[n * kCoeffs + k] =
                w * std::cos(std::numbers::pi / kCoeffs * (n + 0.5 + kCoeffs / 2) * (k + 0.5));
        }
    }
    double worst = 0;
    std::int16_t pcm[kCoeffs];
    for (int f = 0; f < 900; f++) {
        const float amplitude = std::pow(10.0f, static_cast<float>(f % 45) / 10.0f);
        const bool tonal = (f / 7) % 3 == 0;
        for (int i = 0; i < kCoeffs; i++) {
            float v = amplitude * normal(gen);
            if (tonal)
                v = amplitude *
                    std::sin(static_cast<float>(i) * 0.05f * static_cast<float>(f % 11 + 1));
            pcm[i] = static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
        }
        std::uint8_t block[kBlockBytes];
        encoder.EncodeFrame(pcm, block);
        const FramePlan& plan = encoder.LastPlan();
        ASSERT_TRUE(plan.valid);
        ASSERT_LE(plan.usedBits, kBlockBits);
        float out[kCoeffs];
        ASSERT_TRUE(decoder.DecodeBlockFloat(block, out)) << "frame " << f;

        // Inverse MDCT of the predicted coefficients, as floats in [-1, 1].
        std::vector<double> current(2 * kCoeffs);
        for (int n = 0; n < 2 * kCoeffs; n++) {
            double s = 0;
            for (int k = 0; k < kCoeffs; k++)
                s += plan.decoded[k] * basis[n * kCoeffs + k];
            current[n] = s;
        }
        for (int n = 0; n < kCoeffs; n++)
            worst = std::max(worst, std::fabs(current[n] + tail[n] - out[n]));
        for (int n = 0; n < kCoeffs; n++)
            tail[n] = current[kCoeffs + n];
    }
    EXPECT_LT(worst, 1e-5);
    EXPECT_TRUE(AvLogCapture::Messages().empty());
}

TEST(ImcDecoderGlue, RejectedBlockGivesSilenceAndTheStreamGoesOn) {
    AvLogCapture log;
    ImcEncoder encoder;
    ImcDecoder decoder;
    const Pcm tone = test::Sweep(0.1, 440, 440, 10000);
    std::uint8_t good[kBlockBytes];
    encoder.EncodeFrame(tone.data(), good);
    std::uint8_t bad[kBlockBytes];
    std::fill(std::begin(bad), std::end(bad), 0xff);  // header check bits set

    std::int16_t pcm[kCoeffs];
    EXPECT_FALSE(decoder.DecodeBlock(bad, pcm));
    EXPECT_TRUE(std::all_of(std::begin(pcm), std::end(pcm), [](std::int16_t s) { return s == 0; }));
    EXPECT_EQ(decoder.RejectedBlocks(), 1);
    EXPECT_FALSE(AvLogCapture::Messages().empty());  // the decoder said why
    EXPECT_TRUE(decoder.DecodeBlock(good, pcm));
    EXPECT_EQ(decoder.RejectedBlocks(), 1);
}

}  // namespace
}  // namespace zov::imc
