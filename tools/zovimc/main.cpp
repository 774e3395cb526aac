// zovimc encode IN.wav OUT.wav   any 16-bit PCM WAV -> IMC WAV (16 kHz mono, 32 kb/s)
// zovimc decode IN.wav OUT.wav   IMC WAV -> 16-bit PCM WAV (16 kHz mono)
//
// Encoding downmixes and resamples to 16 kHz mono first. Decoding removes the
// codec delay, so a round trip lines up with the (resampled) input.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "media/imc/ImcStream.h"
#include "media/imc/WavFile.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

using namespace zov::imc;

namespace {

// Prints both command forms on stderr and returns 2, which main passes on as the exit status for a
// malformed command line.
int Usage() {
    std::fprintf(stderr,
                 "usage: zovimc encode IN.wav OUT.wav   (16-bit PCM in, IMC 0x0401 out)\n"
                 "       zovimc decode IN.wav OUT.wav   (IMC in, 16-bit PCM 16 kHz mono out)\n");
    return 2;
}

// Any 16-bit PCM to 16 kHz mono through libswresample.
bool ToMono16k(const WavFile& wav, std::vector<std::int16_t>& out) {
    const WaveFormat& f = wav.format;
    const std::vector<std::int16_t> in = PcmSamples(wav.data);
    // Mono input already at kSampleRate is copied as it is, and libswresample is not used at all.
    if (f.channels == 1 && f.samplesPerSec == static_cast<std::uint32_t>(kSampleRate)) {
        out = in;
        return true;
    }
    AVChannelLayout inLayout;
    AVChannelLayout outLayout;
    // Input layouts come from the channel count alone: av_channel_layout_default picks the
    // standard layout for that count, for example stereo for 2.
    av_channel_layout_default(&inLayout, f.channels);
    av_channel_layout_default(&outLayout, 1);
    SwrContext* swr = nullptr;
    // Both sides use interleaved S16, so only the rate and the channel layout change. If
    // allocation or init fails, the context is freed and the caller reports the file as not
    // resampleable.
    if (swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, kSampleRate, &inLayout,
                            AV_SAMPLE_FMT_S16, static_cast<int>(f.samplesPerSec), 0, nullptr) < 0 ||
        swr_init(swr) < 0) {
        swr_free(&swr);
        return false;
    }
    // Frames are interleaved sample groups, and a trailing partial group is dropped by the
    // division. For example, 88200 stereo samples at 44100 Hz give 44100 frames, which come out as
    // about 16000 mono samples.
    const int inFrames = static_cast<int>(in.size() / f.channels);
    // swr_get_out_samples bounds the output for this input plus whatever the resampler holds. The
    // extra 64 samples are slack for the flush below.
    const int capacity = swr_get_out_samples(swr, inFrames) + 64;
    out.assign(static_cast<std::size_t>(capacity), 0);
    auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
    const auto* src = reinterpret_cast<const std::uint8_t*>(in.data());
    // swr_convert returns the number of samples written per channel, or a negative error.
    int got = swr_convert(swr, &dst, capacity, &src, inFrames);
    if (got >= 0) {
        // Output is mono S16, so each sample is 2 bytes. The second call passes no input, which
        // drains the samples still held inside the resampler into the rest of the buffer.
        std::uint8_t* tail = dst + got * 2;
        const int flushed = swr_convert(swr, &tail, capacity - got, nullptr, 0);
        if (flushed > 0)
            got += flushed;
    }
    swr_free(&swr);
    if (got < 0)
        return false;
    // Shrinks the buffer to the samples actually produced.
    out.resize(static_cast<std::size_t>(got));
    return true;
}

int Encode(const std::string& inPath, const std::string& outPath) {
    const auto wav = ReadWavFile(inPath);
    // Any channel count and rate is accepted here, because ToMono16k converts it. Only the sample
    // size must be 16 bits.
    if (!wav || !wav->format.IsPcm() || wav->format.bitsPerSample != 16) {
        std::fprintf(stderr, "zovimc: %s is not a 16-bit PCM WAV file\n", inPath.c_str());
        return 1;
    }
    std::vector<std::int16_t> pcm;
    if (!ToMono16k(*wav, pcm)) {
        std::fprintf(stderr, "zovimc: cannot resample %s\n", inPath.c_str());
        return 1;
    }
    // This is the unpadded length, kept for the WAV header so that decoding can cut the padding
    // off again.
    const std::size_t sampleCount = pcm.size();
    // Flush the encoder's look-ahead and fill the last block.
    pcm.resize(pcm.size() + ImcEncoder::kDelaySamples, 0);
    // Pads to a whole number of frames. For example, with a 320-sample frame and 1000 samples
    // after the delay padding, 280 zeros are added.
    while (pcm.size() % ImcEncoder::kFrameSamples)
        pcm.push_back(0);

    ImcStreamEncoder encoder;
    // The whole padded signal goes to the encoder in one Write call, and Take then collects all
    // the encoded bytes.
    const std::vector<std::uint8_t> bytes = PcmBytes(pcm);
    encoder.Write(bytes.data(), bytes.size());
    WavFile out;
    out.format = encoder.OutputFormat();
    out.data = encoder.Take();
    out.sampleFrames = static_cast<std::uint32_t>(sampleCount);
    if (!WriteWavFile(outPath, out)) {
        std::fprintf(stderr, "zovimc: cannot write %s\n", outPath.c_str());
        return 1;
    }
    return 0;
}

int Decode(const std::string& inPath, const std::string& outPath) {
    const auto wav = ReadWavFile(inPath);
    if (!wav || !wav->format.IsImc()) {
        std::fprintf(stderr, "zovimc: %s is not an IMC (0x0401, 16 kHz mono) WAV file\n",
                     inPath.c_str());
        return 1;
    }
    ImcStreamDecoder decoder;
    // Fails before any data is fed if the linked libavcodec lacks the decoder.
    if (!decoder.IsAvailable()) {
        std::fprintf(stderr, "zovimc: this libavcodec has no IMC decoder\n");
        return 1;
    }
    decoder.Write(wav->data.data(), wav->data.size());
    std::vector<std::uint8_t> pcm = decoder.Take();
    // Decoded PCM is 16-bit, so the delay in bytes is twice the samples. std::min keeps the erase
    // inside a short output.
    const std::size_t delayBytes = ImcEncoder::kDelaySamples * 2;
    pcm.erase(pcm.begin(),
              pcm.begin() + static_cast<std::ptrdiff_t>(std::min(delayBytes, pcm.size())));
    // A nonzero sampleFrames from the encoder trims the frame padding. For example, 16000 encoded
    // samples leave exactly 32000 bytes. A header with no count is left untrimmed.
    if (wav->sampleFrames > 0 && pcm.size() > wav->sampleFrames * 2u)
        pcm.resize(wav->sampleFrames * 2u);

    WavFile out;
    out.format = WaveFormat::Pcm(kSampleRate, 16, 1);
    out.data = std::move(pcm);
    if (!WriteWavFile(outPath, out)) {
        std::fprintf(stderr, "zovimc: cannot write %s\n", outPath.c_str());
        return 1;
    }
    // Undecodable blocks are only reported: the file is still written and the exit status stays 0.
    if (decoder.RejectedBlocks() > 0) {
        std::fprintf(stderr, "zovimc: %d blocks could not be decoded\n", decoder.RejectedBlocks());
    }
    return 0;
}

}  // namespace

// Exactly a command and two paths are required, and anything else prints the usage and returns 2.
int main(int argc, char** argv) {
    if (argc != 4)
        return Usage();
    const std::string command = argv[1];
    if (command == "encode")
        return Encode(argv[2], argv[3]);
    if (command == "decode")
        return Decode(argv[2], argv[3]);
    return Usage();
}
