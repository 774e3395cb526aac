#pragma once
// Video frames and fragments on channel 1: a 37-byte header followed by the
// encoded bytes (a fragment carries at most 1000 of them), and the five video
// modes. Pictures everywhere are 24-bit bottom-up BGR rows of width x 3 bytes.
//
// Header (little-endian): 0 magic 9991, 4 frame number, 8 mode index (low
// byte), 12 width, 16 height, 20 bits per pixel, 24 timestamp (ms, one per
// fragment), 28 flags (0x02 always, 0x80 key frame), 29 total length of the
// encoded frame, 33 this fragment's payload length.

#include <cstdint>
#include <cstring>
#include <optional>

#include "media/link/MediaLog.h"

namespace zov::video {

// Video logs into the media category (zov.media).
inline const QLoggingCategory& lcVideo() {
    return zov::lcMedia();
}

inline constexpr int kHeaderSize = 37;
inline constexpr std::int32_t kMagic = 9991;
inline constexpr int kFragmentPayload = 1000;
inline constexpr int kMaxFragmentSize = kHeaderSize + kFragmentPayload;
// Room the encoder and decoder wrappers give the codec behind the header.
inline constexpr int kCodecCapacity = 921701;
// The reassembly buffer: header and payload of one frame.
inline constexpr int kCombineBufferSize = 100004;
inline constexpr std::uint8_t kFlagVideo = 0x02;
inline constexpr std::uint8_t kFlagKey = 0x80;
inline constexpr int kBitsPerPixel = 24;

namespace offset {
inline constexpr int kMagic = 0;
inline constexpr int kNumber = 4;
inline constexpr int kMode = 8;
inline constexpr int kWidth = 12;
inline constexpr int kHeight = 16;
inline constexpr int kBits = 20;
inline constexpr int kStamp = 24;
inline constexpr int kFlags = 28;
inline constexpr int kTotal = 29;
inline constexpr int kFragment = 33;
}  // namespace offset

struct VideoMode {
    int index;
    int width;
    int height;
    int PictureBytes() const { return width * height * 3; }
};

inline constexpr VideoMode kModes[] = {
    {0, 160, 120}, {1, 176, 144}, {2, 320, 240}, {3, 352, 288}, {4, 640, 480}};
inline constexpr int kMaxPictureBytes = 640 * 480 * 3;

// The mode of an index 0..4, or none.
std::optional<VideoMode> ModeByIndex(int index);
// The mode of exactly this size, or none.
std::optional<VideoMode> ModeBySize(int width, int height);
// A header naming one of the five modes: index, its exact size and 24 bits.
bool IsKnownMode(int index, int width, int height, int bits);

inline std::int32_t GetI32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}
inline void PutI32(std::uint8_t* p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    p[0] = static_cast<std::uint8_t>(u);
    p[1] = static_cast<std::uint8_t>(u >> 8);
    p[2] = static_cast<std::uint8_t>(u >> 16);
    p[3] = static_cast<std::uint8_t>(u >> 24);
}

// The fields of a header, read from or written to 37 bytes.
struct FrameHeader {
    std::int32_t magic = kMagic;
    std::int32_t number = 0;
    std::int32_t mode = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bits = kBitsPerPixel;
    std::uint32_t stamp = 0;
    std::uint8_t flags = 0;
    std::int32_t total = 0;
    std::int32_t fragment = 0;

    bool IsKey() const { return (flags & kFlagKey) != 0; }
    int ModeIndex() const { return mode & 0xFF; }

    static FrameHeader Read(const std::uint8_t* p);
    void Write(std::uint8_t* p) const;
};

}  // namespace zov::video
