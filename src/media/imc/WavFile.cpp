/*
 * Reads and writes RIFF WAVE byte images. ParseWav walks the chunks after the 12-byte RIFF/WAVE
 * header: it takes the format record from "fmt ", the frame count from "fact" and the payload from
 * "data". BuildWav writes the chunks back in that order and patches the RIFF size in last.
 * ReadWavFile and WriteWavFile only move whole images between disk and these two functions.
 * PcmSamples and PcmBytes convert data bytes to 16-bit little-endian samples and back.
 */
#include "media/imc/WavFile.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "common/Bytes.h"

namespace zov::imc {
namespace {

bool HasTag(std::span<const std::uint8_t> bytes, std::size_t at, const char* tag) {
    // The bounds test comes first, so a tag that would run past the end reads as absent instead of
    // being compared out of range.
    return at + 4 <= bytes.size() && std::memcmp(bytes.data() + at, tag, 4) == 0;
}

// Little-endian, with no bounds check. ParseWav's callers guarantee four bytes: the loop needs at
// + 8 <= size, and the fact branch needs available >= 4.
std::uint32_t ReadU32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) |
           (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

void PutChunk(RecordWriter& w, const char* tag, const std::vector<std::uint8_t>& body) {
    w.WriteRaw(4, tag);
    w.WriteUInt32(static_cast<std::uint32_t>(body.size()));
    w.WriteRaw(body.size(),
               std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    // RIFF pads an odd body with one zero byte that the size field does not count. A 5-byte body
    // is declared as 5 but takes 6 bytes, and ParseWav skips the pad with size & 1.
    if (body.size() & 1)
        w.WriteUInt8(0);
}

}  // namespace

std::optional<WavFile> ParseWav(std::span<const std::uint8_t> bytes) {
    if (!HasTag(bytes, 0, "RIFF") || !HasTag(bytes, 8, "WAVE"))
        return std::nullopt;
    WavFile wav;
    bool haveFormat = false;
    bool haveData = false;
    std::size_t at = 12;
    // Each chunk needs an 8-byte tag and size header; fewer trailing bytes are ignored.
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = ReadU32(bytes, at + 4);
        const std::size_t body = at + 8;
        // A data chunk cut short (a file still being written) keeps what is there.
        const std::size_t available = std::min<std::size_t>(size, bytes.size() - body);
        // For example, a declared size of 1000 with 600 bytes left gives a 600-byte chunk, and the
        // loop then stops.
        const auto chunk = bytes.subspan(body, available);
        if (HasTag(bytes, at, "fmt ")) {
            // A bad format record rejects the whole file. A later fmt or data chunk replaces an
            // earlier one.
            auto f = WaveFormat::FromBytes(chunk);
            if (!f)
                return std::nullopt;
            wav.format = *f;
            haveFormat = true;
        } else if (HasTag(bytes, at, "fact") && available >= 4) {
            wav.sampleFrames = ReadU32(bytes, body);
        } else if (HasTag(bytes, at, "data")) {
            wav.data.assign(chunk.begin(), chunk.end());
            haveData = true;
        }
        // A shortened chunk can only be the last one, since nothing follows it in the buffer.
        if (available < size)
            break;
        // For example, with at = 12 and size = 17, the next chunk starts at 12 + 8 + 17 + 1 = 38.
        at = body + size + (size & 1);
    }
    // The fact chunk is optional; without it, sampleFrames stays 0.
    if (!haveFormat || !haveData)
        return std::nullopt;
    return wav;
}

std::vector<std::uint8_t> BuildWav(const WavFile& wav) {
    std::vector<std::uint8_t> fmt = wav.format.ToBytes();
    // ToBytes always emits the 18-byte form with the extra-size field. Plain PCM with no extra
    // bytes is cut back to the 16-byte record.
    if (wav.format.IsPcm() && wav.format.extra.empty())
        fmt.resize(16);
    RecordWriter w;
    w.WriteRaw(4, "RIFF");
    w.WriteUInt32(0);  // patched below
    w.WriteRaw(4, "WAVE");
    PutChunk(w, "fmt ", fmt);
    // The fact chunk is written for every non-PCM format, even when sampleFrames is 0.
    if (!wav.format.IsPcm()) {
        RecordWriter fact;
        fact.WriteUInt32(wav.sampleFrames);
        PutChunk(w, "fact", fact.bytes());
    }
    PutChunk(w, "data", wav.data);
    std::vector<std::uint8_t> out = std::move(w).take();
    // The RIFF size counts everything after the size field. For a 44-byte image it is 36, stored
    // little-endian in bytes 4..7.
    const auto riffSize = static_cast<std::uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; i++)
        out[4 + i] = static_cast<std::uint8_t>(riffSize >> (8 * i));
    return out;
}

std::optional<WavFile> ReadWavFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    return ParseWav(bytes);
}

bool WriteWavFile(const std::string& path, const WavFile& wav) {
    const std::vector<std::uint8_t> bytes = BuildWav(wav);
    // A failed open leaves the stream failed, so the write is skipped and the result is false.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<std::int16_t> PcmSamples(std::span<const std::uint8_t> bytes) {
    // A trailing odd byte is dropped: 5 bytes give 2 samples.
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); i++) {
        // The combined value is narrowed to 16 bits, so the bytes FF FF give 0xFFFF, which becomes
        // -1.
        samples[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return samples;
}

std::vector<std::uint8_t> PcmBytes(std::span<const std::int16_t> samples) {
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); i++) {
        // The cast to unsigned yields the two's-complement bits, so -1 is written as FF FF.
        const auto v = static_cast<std::uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<std::uint8_t>(v & 0xff);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    return bytes;
}

}  // namespace zov::imc
