#pragma once
// The audio packet of channel 2: a 16-byte header (int32 magic 9990, packet
// number, sender timestamp in ms, encoded length N) and N bytes of IMC audio
// (whole 64-byte blocks, 6 or 7 for a 100 ms chunk). Pure functions; any
// thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zov::audio {

inline constexpr std::int32_t kAudioMagic = 9990;
inline constexpr std::size_t kAudioHeaderSize = 16;
// The largest encoded part a channel payload can carry (2037 - 16).
inline constexpr std::int32_t kMaxAudioData = 2021;
inline constexpr std::size_t kImcBlockSize = 64;

struct AudioPacketHeader {
    std::int32_t magic = kAudioMagic;
    std::int32_t number = 0;
    std::int32_t timestamp = 0;
    std::int32_t length = 0;
};

std::vector<std::uint8_t> BuildAudioPacket(std::int32_t number, std::int32_t timestamp,
                                           std::span<const std::uint8_t> encoded);
// The header when the block is a well-formed packet: at least 16 bytes, the
// length field 0..2021 and the block exactly 16 + length. The magic is not
// checked (the cache never did).
std::optional<AudioPacketHeader> ParseAudioPacket(std::span<const std::uint8_t> packet);
// Rewrites the timestamp field of a packet of at least 16 bytes.
void SetAudioPacketTimestamp(std::span<std::uint8_t> packet, std::int32_t timestamp);

}  // namespace zov::audio
