/*
 * Builds, parses and patches the channel-2 audio packet: a 16-byte header of four int32 fields
 * followed by the encoded bytes. Every field is written and read one byte at a time, least
 * significant first, so the layout does not depend on the host's byte order.
 */
#include "media/audio/AudioPacket.h"

#include <cstring>

#include "media/audio/AudioLog.h"

namespace zov::audio {

namespace {
// Stores the value little-endian: 9990 (0x2706) is written as 06 27 00 00.
void PutI32(std::uint8_t* at, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    at[0] = static_cast<std::uint8_t>(u);
    at[1] = static_cast<std::uint8_t>(u >> 8);
    at[2] = static_cast<std::uint8_t>(u >> 16);
    at[3] = static_cast<std::uint8_t>(u >> 24);
}
std::int32_t GetI32(const std::uint8_t* at) {
    return static_cast<std::int32_t>(std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 |
                                     std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24);
}
}  // namespace

std::vector<std::uint8_t> BuildAudioPacket(std::int32_t number, std::int32_t timestamp,
                                           std::span<const std::uint8_t> encoded) {
    std::vector<std::uint8_t> packet(kAudioHeaderSize + encoded.size());
    PutI32(packet.data(), kAudioMagic);
    PutI32(packet.data() + 4, number);
    PutI32(packet.data() + 8, timestamp);
    PutI32(packet.data() + 12, static_cast<std::int32_t>(encoded.size()));
    // Copying is skipped for an empty span, so its data pointer never reaches memcpy and the
    // packet is just the 16-byte header with length 0.
    if (!encoded.empty())
        std::memcpy(packet.data() + kAudioHeaderSize, encoded.data(), encoded.size());
    return packet;
}

std::optional<AudioPacketHeader> ParseAudioPacket(std::span<const std::uint8_t> packet) {
    if (packet.size() < kAudioHeaderSize)
        return std::nullopt;
    AudioPacketHeader h;
    h.magic = GetI32(packet.data());
    h.number = GetI32(packet.data() + 4);
    h.timestamp = GetI32(packet.data() + 8);
    h.length = GetI32(packet.data() + 12);
    // The length is range-checked before the size comparison, so a negative field is never cast to
    // a huge size_t.
    if (h.length < 0 || h.length > kMaxAudioData)
        return std::nullopt;
    // Trailing or missing bytes reject the packet: a length field of 384 needs exactly 400 bytes.
    if (packet.size() != kAudioHeaderSize + static_cast<std::size_t>(h.length))
        return std::nullopt;
    return h;
}

void SetAudioPacketTimestamp(std::span<std::uint8_t> packet, std::int32_t timestamp) {
    // Blocks shorter than a header are left untouched.
    if (packet.size() >= kAudioHeaderSize)
        PutI32(packet.data() + 8, timestamp);
}

}  // namespace zov::audio
