#pragma once
// RIFF WAVE files: the format record and the data chunk. Used by the
// zovimc tool and the codec tests; every chunk size is checked against the
// bytes actually present.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "media/imc/WaveFormat.h"

namespace zov::imc {

struct WavFile {
    WaveFormat format;
    std::vector<std::uint8_t> data;
    std::uint32_t sampleFrames = 0;  // from the fact chunk of compressed files (0 = none)
};

std::optional<WavFile> ParseWav(std::span<const std::uint8_t> bytes);
// fmt chunk (16 bytes for PCM, the full record otherwise), a fact chunk for
// compressed formats, then the data.
std::vector<std::uint8_t> BuildWav(const WavFile& wav);

std::optional<WavFile> ReadWavFile(const std::string& path);
bool WriteWavFile(const std::string& path, const WavFile& wav);

// 16-bit little-endian PCM bytes <-> samples.
std::vector<std::int16_t> PcmSamples(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> PcmBytes(std::span<const std::int16_t> samples);

}  // namespace zov::imc
