// The streaming codec device: chunks of any size in, whole units out, and the
// same result as coding the whole buffer at once.

#include <gtest/gtest.h>

#include <vector>

#include "ImcTestSignals.h"
#include "media/imc/ImcStream.h"
#include "media/imc/WavFile.h"

namespace zov::imc {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Feeds the whole input in one Write and returns what the codec buffered. It serves the encoder
// and the decoder alike, because both are WaveCodecStream.
Bytes WholeBuffer(WaveCodecStream& codec, const Bytes& input) {
    codec.Write(input.data(), input.size());
    return codec.Take();
}

TEST(ImcStream, HundredMillisecondChunksGiveWholeBlocksAndTheSameBytes) {
    const Bytes pcm = PcmBytes(test::Chord(2.0, 12000));
    ImcStreamEncoder whole;
    const Bytes expected = WholeBuffer(whole, pcm);
    // Every 512 input bytes (256 samples) become one 64-byte block, and a trailing partial frame
    // stays buffered. For example, 2 s at 16 kHz is 64000 bytes, which gives 125 blocks and 8000
    // bytes.
    ASSERT_EQ(expected.size(), pcm.size() / 512 * 64);

    ImcStreamEncoder chunked;
    Bytes got;
    std::vector<std::size_t> blocksPerChunk;
    // With a handler set, the blocks completed by each Write are handed to it instead of waiting
    // for Take.
    chunked.OnDataAvailable = [&](const std::uint8_t* data, std::size_t size) {
        EXPECT_EQ(size % 64, 0u);
        blocksPerChunk.push_back(size / 64);
        got.insert(got.end(), data, data + size);
    };
    // 3200 bytes is 6.25 frames, so the leftover carries over. The first three chunks release 6
    // blocks each and the fourth releases 7 (cumulative 25), which gives the 6-or-7 check. The
    // 64000 input bytes make 20 chunks.
    const std::size_t chunk = 1600 * 2;  // 100 ms
    for (std::size_t at = 0; at < pcm.size(); at += chunk) {
        chunked.Write(pcm.data() + at, std::min(chunk, pcm.size() - at));
    }
    EXPECT_EQ(got, expected);
    ASSERT_EQ(blocksPerChunk.size(), 20u);
    for (std::size_t n : blocksPerChunk)
        EXPECT_TRUE(n == 6 || n == 7) << n;
    EXPECT_TRUE(chunked.Take().empty());  // everything went to the handler
}

TEST(ImcStream, RoundTripInChunksEqualsWholeBufferCoding) {
    const Bytes pcm = PcmBytes(test::Sweep(1.5, 100, 6000, 15000));
    ImcStreamEncoder wholeEncoder;
    ImcStreamDecoder wholeDecoder;
    ASSERT_TRUE(wholeDecoder.IsAvailable());
    const Bytes expectedPcm = WholeBuffer(wholeDecoder, WholeBuffer(wholeEncoder, pcm));

    // Odd sizes on both sides: half samples and partial blocks must wait.
    for (std::size_t pcmChunk : {std::size_t{3200}, std::size_t{333}, std::size_t{1}}) {
        SCOPED_TRACE(pcmChunk);
        ImcStreamEncoder encoder;
        ImcStreamDecoder decoder;
        // A 333-byte or 1-byte chunk splits samples across writes, and 37-byte slices split
        // blocks. Both streams must hold the remainder until it completes, or the output would
        // drift from whole-buffer coding.
        for (std::size_t at = 0; at < pcm.size(); at += pcmChunk) {
            encoder.Write(pcm.data() + at, std::min(pcmChunk, pcm.size() - at));
            const Bytes blocks = encoder.Take();
            for (std::size_t b = 0; b < blocks.size(); b += 37) {
                decoder.Write(blocks.data() + b, std::min<std::size_t>(37, blocks.size() - b));
            }
        }
        // The output matches only if no partial sample or block was lost or duplicated across
        // writes.
        EXPECT_EQ(decoder.Take(), expectedPcm);
        EXPECT_EQ(decoder.RejectedBlocks(), 0);
    }
}

TEST(ImcStream, ResetStartsANewStream) {
    const Bytes pcm = PcmBytes(test::Noise(0.2, 3));
    ImcStreamEncoder encoder;
    const Bytes first = WholeBuffer(encoder, pcm);
    // 100 bytes is less than one 512-byte frame, so nothing is emitted. If Reset kept these bytes
    // or any coding state, the re-encode would differ from first.
    encoder.Write(pcm.data(), 100);  // a partial frame that Reset must drop
    encoder.Reset();
    EXPECT_EQ(WholeBuffer(encoder, pcm), first);

    ImcStreamDecoder decoder;
    const Bytes decoded = WholeBuffer(decoder, first);
    // 10 bytes is a partial block that Reset must discard.
    decoder.Write(first.data(), 10);
    decoder.Reset();
    EXPECT_EQ(WholeBuffer(decoder, first), decoded);
}

TEST(ImcStream, CodecsExistOnlyForTheImcFormat) {
    // Decoding kImcFormatText is assumed to succeed here.
    const WaveFormat imc = *DecodeWaveFormatText(kImcFormatText);
    auto encoder = CreateWaveCodec(imc, true);
    auto decoder = CreateWaveCodec(imc, false);
    ASSERT_TRUE(encoder && decoder);
    EXPECT_EQ(encoder->InputFormat(), WaveFormat::Pcm(16000, 16, 1));
    EXPECT_EQ(encoder->OutputFormat(), imc);
    EXPECT_EQ(decoder->InputFormat(), imc);
    EXPECT_EQ(decoder->OutputFormat(), WaveFormat::Pcm(16000, 16, 1));

    // These three lines reject IMC with two channels, the MP3 record that empty text resolves to,
    // and a plain PCM format.
    WaveFormat stereo = imc;
    stereo.channels = 2;
    EXPECT_FALSE(CreateWaveCodec(stereo, true));
    EXPECT_FALSE(CreateWaveCodec(ResolveWaveFormatText(""), true));
    EXPECT_FALSE(CreateWaveCodec(WaveFormat::Pcm(44100, 16, 2), false));
}

}  // namespace
}  // namespace zov::imc
