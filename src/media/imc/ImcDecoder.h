#pragma once
// IMC decoding through libavcodec's "imc" decoder: 64-byte blocks in, 256
// 16-bit samples out. Only glue lives here; the decoding is FFmpeg's.

#include <cstdint>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace zov::imc {

class ImcDecoder {
public:
    static constexpr int kFrameSamples = 256;

    ImcDecoder();
    ~ImcDecoder();
    ImcDecoder(const ImcDecoder&) = delete;
    ImcDecoder& operator=(const ImcDecoder&) = delete;

    // False when the libavcodec on this system has no IMC decoder.
    bool IsOpen() const { return context_ != nullptr; }

    // Decodes one kBlockBytes block into kFrameSamples samples. A block the
    // decoder rejects yields silence and false; the stream goes on.
    bool DecodeBlock(const std::uint8_t* block, std::int16_t* pcm);

    // Same, as float samples in [-1, 1] (not clipped).
    bool DecodeBlockFloat(const std::uint8_t* block, float* samples);

    // Drops the overlap of the previous block (a new stream).
    void Reset();

    int RejectedBlocks() const { return rejected_; }

private:
    void Open();

    AVCodecContext* context_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int rejected_ = 0;
};

// Converts one float sample to 16 bits with rounding and saturation.
std::int16_t FloatToPcm16(float v);

}  // namespace zov::imc
