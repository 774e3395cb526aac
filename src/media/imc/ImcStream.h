#pragma once
// Streaming codecs shaped like the codec device of the audio chain: bytes of
// any size are written in, whole output units come out.
//
// - ImcStreamEncoder: 16-bit mono 16 kHz PCM in, whole 64-byte IMC blocks out
//   (a 100 ms chunk of 1600 samples yields 6 or 7 blocks; the remainder
//   waits for the next chunk).
// - ImcStreamDecoder: IMC bytes in (any split), 256 samples of PCM per block out.
//
// Output of one Write is raised as one OnDataAvailable call when the handler
// is set, otherwise it collects until Take(). Not thread-safe: one owner.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "media/imc/ImcDecoder.h"
#include "media/imc/ImcEncoder.h"
#include "media/imc/WaveFormat.h"

namespace zov::imc {

class WaveCodecStream {
public:
    using DataHandler = std::function<void(const std::uint8_t* data, std::size_t size)>;

    virtual ~WaveCodecStream() = default;

    virtual const WaveFormat& InputFormat() const = 0;
    virtual const WaveFormat& OutputFormat() const = 0;

    // Feeds input bytes; whatever whole output they complete is delivered.
    void Write(const std::uint8_t* data, std::size_t size);
    // Output collected while no handler was set.
    std::vector<std::uint8_t> Take();
    // Drops buffered input and the codec's history (a new stream).
    virtual void Reset();

    DataHandler OnDataAvailable;

protected:
    // Appends to out whatever output the buffered input completes.
    virtual void Process(std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& out) = 0;

private:
    std::vector<std::uint8_t> input_;
    std::vector<std::uint8_t> output_;
};

class ImcStreamEncoder : public WaveCodecStream {
public:
    ImcStreamEncoder();
    const WaveFormat& InputFormat() const override { return pcm_; }
    const WaveFormat& OutputFormat() const override { return imc_; }
    void Reset() override;

protected:
    void Process(std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& out) override;

private:
    WaveFormat pcm_;
    WaveFormat imc_;
    ImcEncoder encoder_;
};

class ImcStreamDecoder : public WaveCodecStream {
public:
    ImcStreamDecoder();
    const WaveFormat& InputFormat() const override { return imc_; }
    const WaveFormat& OutputFormat() const override { return pcm_; }
    void Reset() override;
    bool IsAvailable() const { return decoder_.IsOpen(); }
    int RejectedBlocks() const { return decoder_.RejectedBlocks(); }

protected:
    void Process(std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& out) override;

private:
    WaveFormat imc_;
    WaveFormat pcm_;
    ImcDecoder decoder_;
};

// The codec for a chain's codec format: encoding (PCM -> codec) or decoding
// (codec -> PCM). Null for a format no codec here implements (only IMC,
// mono, 16 kHz, blocks of 64 is).
std::unique_ptr<WaveCodecStream> CreateWaveCodec(const WaveFormat& codecFormat, bool encode);

}  // namespace zov::imc
