/*
 * Implements the byte-stream codec wrappers: Write appends input to a buffer, the subclass Process
 * consumes only whole units and leaves any partial tail for later, and the result goes either to
 * OnDataAvailable or into a buffer that Take empties. The encoder turns 512 bytes of little-endian
 * PCM into one 64-byte IMC block, the decoder does the reverse, and CreateWaveCodec picks one by
 * direction.
 */
#include "media/imc/ImcStream.h"

#include <cstring>

namespace zov::imc {

void WaveCodecStream::Write(const std::uint8_t* data, std::size_t size) {
    if (size > 0)
        input_.insert(input_.end(), data, data + size);
    std::vector<std::uint8_t> produced;
    // Process sees the whole buffered input each time, so bytes left over from earlier writes join
    // the new ones.
    Process(input_, produced);
    if (produced.empty())
        return;
    // With a handler set, output skips output_; anything collected before the handler was set
    // stays there until Take.
    if (OnDataAvailable) {
        OnDataAvailable(produced.data(), produced.size());
    } else {
        output_.insert(output_.end(), produced.begin(), produced.end());
    }
}

std::vector<std::uint8_t> WaveCodecStream::Take() {
    std::vector<std::uint8_t> out;
    // Swapping hands the buffer over without copying and leaves output_ empty.
    out.swap(output_);
    return out;
}

void WaveCodecStream::Reset() {
    input_.clear();
    output_.clear();
}

namespace {
// 256 samples of 2 bytes = 512 bytes of PCM per frame.
constexpr std::size_t kPcmFrameBytes = ImcEncoder::kFrameSamples * 2;
}

ImcStreamEncoder::ImcStreamEncoder()
    : pcm_(WaveFormat::Pcm(kSampleRate, 16, 1)), imc_(*DecodeWaveFormatText(kImcFormatText)) {}

void ImcStreamEncoder::Reset() {
    WaveCodecStream::Reset();
    encoder_.Reset();
}

void ImcStreamEncoder::Process(std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& out) {
    // A 1600-sample chunk is 3200 bytes: 6 frames (3072 bytes) are encoded and 128 bytes wait;
    // after a few chunks the leftovers add up to a seventh frame.
    const std::size_t frames = input.size() / kPcmFrameBytes;
    // out is sized to exactly the blocks made; Write always passes it in empty.
    out.resize(frames * kBlockBytes);
    std::int16_t pcm[ImcEncoder::kFrameSamples];
    for (std::size_t f = 0; f < frames; f++) {
        const std::uint8_t* src = input.data() + f * kPcmFrameBytes;
        for (int i = 0; i < ImcEncoder::kFrameSamples; i++) {
            // Low byte first; casting the assembled 16-bit pattern to int16_t restores the sign.
            pcm[i] = static_cast<std::int16_t>(src[2 * i] | (src[2 * i + 1] << 8));
        }
        encoder_.EncodeFrame(pcm, out.data() + f * kBlockBytes);
    }
    // Only consumed bytes are dropped, so a partial frame stays buffered.
    input.erase(input.begin(),
                input.begin() + static_cast<std::ptrdiff_t>(frames * kPcmFrameBytes));
}

ImcStreamDecoder::ImcStreamDecoder()
    : imc_(*DecodeWaveFormatText(kImcFormatText)), pcm_(WaveFormat::Pcm(kSampleRate, 16, 1)) {}

void ImcStreamDecoder::Reset() {
    WaveCodecStream::Reset();
    decoder_.Reset();
}

void ImcStreamDecoder::Process(std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& out) {
    const std::size_t blocks = input.size() / kBlockBytes;
    out.resize(blocks * kPcmFrameBytes);
    std::int16_t pcm[ImcDecoder::kFrameSamples];
    for (std::size_t b = 0; b < blocks; b++) {
        decoder_.DecodeBlock(input.data() + b * kBlockBytes, pcm);
        std::uint8_t* dst = out.data() + b * kPcmFrameBytes;
        for (int i = 0; i < ImcDecoder::kFrameSamples; i++) {
            // Going through uint16_t splits the two's-complement pattern into its low and high
            // bytes.
            const auto v = static_cast<std::uint16_t>(pcm[i]);
            dst[2 * i] = static_cast<std::uint8_t>(v & 0xff);
            dst[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
    }
    input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(blocks * kBlockBytes));
}

std::unique_ptr<WaveCodecStream> CreateWaveCodec(const WaveFormat& codecFormat, bool encode) {
    if (!codecFormat.IsImc())
        return nullptr;
    if (encode)
        return std::make_unique<ImcStreamEncoder>();
    return std::make_unique<ImcStreamDecoder>();
}

}  // namespace zov::imc
