/*
 * Keeps the format text, putting the fallback text in its place when it is empty, and builds a
 * codec only for the IMC format.
 */
#include "media/audio/AudioConfig.h"

namespace zov::audio {

void TAudioConfig::SetFormatText(std::string_view text) {
    text_.assign(text.empty() ? imc::kNoFormatFallbackText : text);
    format_ = imc::ResolveWaveFormatText(text);
}

std::unique_ptr<imc::WaveCodecStream> TAudioConfig::CreateCodec(bool encode) const {
    if (!HasCodec())
        return nullptr;
    return imc::CreateWaveCodec(format_, encode);
}

}  // namespace zov::audio
