#pragma once
// TAudioConfig: the wave format of one audio chain, kept as its Base64 text.
// An empty text applies the no-format fallback (MPEG Layer-3, 22050 Hz); a
// text that cannot be decoded falls back to PCM 44100 Hz, 16 bits, 2
// channels. Only the IMC format (0x0401, mono, 16 kHz, blocks of 64) has a
// codec here, so a chain given anything else stays closed.

#include <memory>
#include <string>
#include <string_view>

#include "media/imc/ImcStream.h"
#include "media/imc/WaveFormat.h"

namespace zov::audio {

class TAudioConfig {
public:
    void SetFormatText(std::string_view text);
    const std::string& FormatText() const { return text_; }
    const imc::WaveFormat& Format() const { return format_; }
    bool HasCodec() const { return format_.IsImc(); }
    // The encoding (PCM -> format) or decoding codec; null without a codec.
    std::unique_ptr<imc::WaveCodecStream> CreateCodec(bool encode) const;

private:
    std::string text_;
    imc::WaveFormat format_ = imc::ResolveWaveFormatText({});
};

}  // namespace zov::audio
