#pragma once
// Wave formats of the audio chain: a WAVEFORMATEX record (little-endian:
// format tag, channels, samples per second, average bytes per second, block
// align, bits per sample, extra size, extra bytes) and its Base64 text form,
// in which the chain is configured.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zov::imc {

inline constexpr std::uint16_t kWaveFormatPcm = 0x0001;
inline constexpr std::uint16_t kWaveFormatMp3 = 0x0055;
inline constexpr std::uint16_t kWaveFormatImc = 0x0401;

// The codec format of both directions: IMC, mono, 16000 Hz, 4000 bytes/s, blocks of 64.
inline constexpr std::string_view kImcFormatText = "AQQBAIA+AACgDwAAQAACAAAA";
// Applied when a chain is asked to apply no format: MPEG Layer-3, mono, 22050 Hz.
inline constexpr std::string_view kNoFormatFallbackText =
    "VQABACJWAACgDwAAAQAAAAwAAQACAAAAaAABAHEF";

struct WaveFormat {
    std::uint16_t formatTag = kWaveFormatPcm;
    std::uint16_t channels = 2;
    std::uint32_t samplesPerSec = 44100;
    std::uint32_t avgBytesPerSec = 176400;
    std::uint16_t blockAlign = 4;
    std::uint16_t bitsPerSample = 16;
    std::vector<std::uint8_t> extra;

    static WaveFormat Pcm(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels);
    // The PCM the capture side records for a codec format (16-bit, same rate and channels).
    static WaveFormat PcmFor(const WaveFormat& codec);

    bool IsPcm() const { return formatTag == kWaveFormatPcm; }
    // Exactly the format this codec implements (IMC, mono, 16 kHz, blocks of 64).
    bool IsImc() const;

    // The record bytes (18 + extra size bytes).
    std::vector<std::uint8_t> ToBytes() const;
    // Parses a record; a 16-byte record without extra size is accepted. Empty
    // on a short record, an extra size past the end, or zero channels/rate.
    static std::optional<WaveFormat> FromBytes(std::span<const std::uint8_t> bytes);

    bool operator==(const WaveFormat&) const = default;
};

// Base64 text <-> format. Decoding is strict: bad Base64 gives nothing.
std::optional<WaveFormat> DecodeWaveFormatText(std::string_view text);
std::string EncodeWaveFormatText(const WaveFormat& format);

// The format a chain ends up with for a text: an empty text applies the
// no-format fallback (MPEG Layer-3); a text that cannot be decoded falls
// back to PCM 44100 Hz, 16 bits, 2 channels.
WaveFormat ResolveWaveFormatText(std::string_view text);

}  // namespace zov::imc
