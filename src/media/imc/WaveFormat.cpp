/*
 * Builds, serializes and parses WAVEFORMATEX records and their Base64 text. ToBytes and FromBytes
 * mirror each other field by field through RecordWriter and RecordReader. The text functions wrap
 * them with Qt's Base64. ResolveWaveFormatText adds two fallbacks on top of decoding.
 */
#include "media/imc/WaveFormat.h"

#include <QByteArray>
#include <utility>

#include "common/Bytes.h"

namespace zov::imc {

WaveFormat WaveFormat::Pcm(std::uint32_t rate, std::uint16_t bits, std::uint16_t channels) {
    WaveFormat f;
    f.formatTag = kWaveFormatPcm;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.bitsPerSample = bits;
    // Bytes per frame use integer division: 2 channels of 16 bits give 4, and 44100 Hz then gives
    // 176400 bytes/s, which are the struct's defaults.
    f.blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    f.avgBytesPerSec = rate * f.blockAlign;
    return f;
}

WaveFormat WaveFormat::PcmFor(const WaveFormat& codec) {
    // Only the rate and channel count are taken from the codec; its bits and block align are not
    // used.
    return Pcm(codec.samplesPerSec, 16, codec.channels);
}

bool WaveFormat::IsImc() const {
    // All four fields must match; the format tag alone is not enough.
    return formatTag == kWaveFormatImc && channels == 1 && samplesPerSec == 16000 &&
           blockAlign == 64;
}

std::vector<std::uint8_t> WaveFormat::ToBytes() const {
    RecordWriter w;
    w.WriteUInt16(formatTag);
    w.WriteUInt16(channels);
    w.WriteUInt32(samplesPerSec);
    w.WriteUInt32(avgBytesPerSec);
    w.WriteUInt16(blockAlign);
    w.WriteUInt16(bitsPerSample);
    // The extra length goes into a 16-bit field written just before the extra bytes.
    w.WriteUInt16(static_cast<std::uint16_t>(extra.size()));
    Bytes out = std::move(w).take();
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

std::optional<WaveFormat> WaveFormat::FromBytes(std::span<const std::uint8_t> bytes) {
    // Sixteen bytes is the fixed part; anything shorter has no complete record.
    if (bytes.size() < 16)
        return std::nullopt;
    RecordReader r(bytes);
    WaveFormat f;
    f.formatTag = r.ReadUInt16();
    f.channels = r.ReadUInt16();
    f.samplesPerSec = r.ReadUInt32();
    f.avgBytesPerSec = r.ReadUInt32();
    f.blockAlign = r.ReadUInt16();
    f.bitsPerSample = r.ReadUInt16();
    // A 16- or 17-byte record has no extra-size field, and a 17th byte is ignored. With an extra
    // size of 12, at least 30 bytes are needed; any bytes past 18 + extraSize are ignored.
    if (bytes.size() >= 18) {
        const std::size_t extraSize = r.ReadUInt16();
        if (18 + extraSize > bytes.size())
            return std::nullopt;
        f.extra.assign(bytes.begin() + 18,
                       bytes.begin() + 18 + static_cast<std::ptrdiff_t>(extraSize));
    }
    // Checked after parsing, so a record that is well formed but holds zero channels or a zero
    // rate is still refused.
    if (f.channels == 0 || f.samplesPerSec == 0)
        return std::nullopt;
    return f;
}

std::optional<WaveFormat> DecodeWaveFormatText(std::string_view text) {
    const auto decoded =
        QByteArray::fromBase64Encoding(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray& raw = *decoded;
    return WaveFormat::FromBytes(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(raw.constData()),
                                      static_cast<std::size_t>(raw.size())));
}

std::string EncodeWaveFormatText(const WaveFormat& format) {
    const std::vector<std::uint8_t> bytes = format.ToBytes();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()))
        .toBase64()
        .toStdString();
}

WaveFormat ResolveWaveFormatText(std::string_view text) {
    // The fallback text goes through the same decoder. If it fails, or a given non-empty text
    // fails, the result is PCM 44100 Hz, 16 bits, 2 channels.
    if (text.empty())
        text = kNoFormatFallbackText;
    if (auto f = DecodeWaveFormatText(text))
        return *f;
    return WaveFormat::Pcm(44100, 16, 2);
}

}  // namespace zov::imc
