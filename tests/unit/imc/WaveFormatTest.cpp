/*
 * Checks the base64 wave-format text and the WAV builder and parser. kImcFormatText decodes to a
 * fixed IMC record that encodes back to the same text. Undecodable texts decode to nothing, and
 * Resolve then substitutes 44.1 kHz stereo 16-bit PCM, while empty text resolves to the MP3
 * fallback. The WAV test round-trips a record through BuildWav and ParseWav, then feeds the parser
 * truncated and mislabelled bytes.
 */
#include <gtest/gtest.h>

#include "media/imc/WavFile.h"
#include "media/imc/WaveFormat.h"

namespace zov::imc {
namespace {

TEST(WaveFormatText, CodecFormatOfBothDirections) {
    const auto f = DecodeWaveFormatText(kImcFormatText);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->formatTag, 0x0401);
    EXPECT_EQ(f->channels, 1);
    EXPECT_EQ(f->samplesPerSec, 16000u);
    // 16000 samples/s ÷ 256 per block gives 62.5 blocks, and × 64 bytes that is 4000 bytes/s.
    EXPECT_EQ(f->avgBytesPerSec, 4000u);
    EXPECT_EQ(f->blockAlign, 64);
    EXPECT_EQ(f->bitsPerSample, 2);
    EXPECT_TRUE(f->extra.empty());
    EXPECT_TRUE(f->IsImc());
    EXPECT_EQ(EncodeWaveFormatText(*f), kImcFormatText);
}

TEST(WaveFormatText, NoFormatFallbackIsMpegLayer3WithItsExtraBytes) {
    const WaveFormat f = ResolveWaveFormatText("");
    EXPECT_EQ(f.formatTag, kWaveFormatMp3);
    EXPECT_EQ(f.channels, 1);
    EXPECT_EQ(f.samplesPerSec, 22050u);
    EXPECT_EQ(f.avgBytesPerSec, 4000u);
    EXPECT_EQ(f.blockAlign, 1);
    EXPECT_EQ(f.bitsPerSample, 0);
    // identifier 1, flags 2, block size 104, frames per block 1, codec delay 1393
    const std::vector<std::uint8_t> extra = {1, 0, 2, 0, 0, 0, 104, 0, 1, 0, 0x71, 0x05};
    EXPECT_EQ(f.extra, extra);
    EXPECT_EQ(EncodeWaveFormatText(f), kNoFormatFallbackText);
}

TEST(WaveFormatText, UndecodableTextsFallBackToCdPcm) {
    const WaveFormat pcm = WaveFormat::Pcm(44100, 16, 2);
    // 44100 × 2 channels × 2 bytes gives 176400 bytes/s, and one stereo sample frame is 4 bytes.
    EXPECT_EQ(pcm.avgBytesPerSec, 176400u);
    EXPECT_EQ(pcm.blockAlign, 4);
    const char* cases[] = {
        "not base64 at all!",        // bad alphabet
        "AQQBAIA+",                  // 6 bytes: shorter than a format record
        "AQQBAIA+AACgDwAAQAACAAUA",  // extra size 5 with no extra bytes
        "AQQAAIA+AACgDwAAQAACAAAA",  // zero channels
        "AQQBAAAAAACgDwAAQAACAAAA",  // zero sample rate
    };
    // Each case must both fail to decode and resolve to the CD PCM format.
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(DecodeWaveFormatText(text));
        EXPECT_EQ(ResolveWaveFormatText(text), pcm);
    }
    // A valid text resolves to exactly the record that decoding returns.
    EXPECT_EQ(ResolveWaveFormatText(kImcFormatText), *DecodeWaveFormatText(kImcFormatText));
}

TEST(WaveFormatText, CapturePcmFollowsTheCodecRateAndChannels) {
    // The result keeps the codec's rate and channel count with 16-bit samples: 16000 × 1 × 2 =
    // 32000 bytes/s.
    const WaveFormat pcm = WaveFormat::PcmFor(*DecodeWaveFormatText(kImcFormatText));
    EXPECT_EQ(pcm, WaveFormat::Pcm(16000, 16, 1));
    EXPECT_EQ(pcm.avgBytesPerSec, 32000u);
}

TEST(WavFile, RoundTripsAndRejectsBrokenFiles) {
    WavFile wav;
    wav.format = *DecodeWaveFormatText(kImcFormatText);
    wav.data.assign(64 * 3 + 1, 0x5a);  // odd size: the chunk gets a pad byte
    // sampleFrames is set independently of the data size and must round-trip as given.
    wav.sampleFrames = 700;
    const auto bytes = BuildWav(wav);
    const auto back = ParseWav(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->format, wav.format);
    EXPECT_EQ(back->data, wav.data);
    EXPECT_EQ(back->sampleFrames, 700u);

    // A file cut to 20 bytes must be refused.
    EXPECT_FALSE(ParseWav(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 20)));
    auto noRiff = bytes;
    noRiff[0] = 'X';
    EXPECT_FALSE(ParseWav(noRiff));
    // A data chunk that claims more than the file holds keeps what is there.
    auto cut = bytes;
    // The data chunk header still claims 193 bytes, more than the shortened file holds.
    cut.resize(cut.size() - 10);
    const auto partial = ParseWav(cut);
    ASSERT_TRUE(partial);
    EXPECT_LT(partial->data.size(), wav.data.size());
}

}  // namespace
}  // namespace zov::imc
