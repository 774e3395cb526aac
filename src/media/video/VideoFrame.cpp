/*
 * Looks up video modes in the five-entry kModes table and converts FrameHeader to and from its
 * 37-byte little-endian layout. Conversion uses GetI32 and PutI32 at the offset constants.
 */
#include "media/video/VideoFrame.h"

namespace zov::video {

std::optional<VideoMode> ModeByIndex(int index) {
    // Linear search of the table; the found mode is returned by value.
    for (const VideoMode& m : kModes) {
        if (m.index == index) {
            return m;
        }
    }
    return std::nullopt;
}

std::optional<VideoMode> ModeBySize(int width, int height) {
    for (const VideoMode& m : kModes) {
        // Only an exact width and height match counts.
        if (m.width == width && m.height == height) {
            return m;
        }
    }
    return std::nullopt;
}

bool IsKnownMode(int index, int width, int height, int bits) {
    const auto mode = ModeByIndex(index);
    // All four must agree: index 2 with 320x240 and 24 bits passes, but 320x240 tagged with index
    // 0 fails.
    return mode && mode->width == width && mode->height == height && bits == kBitsPerPixel;
}

FrameHeader FrameHeader::Read(const std::uint8_t* p) {
    FrameHeader h;
    h.magic = GetI32(p + offset::kMagic);
    h.number = GetI32(p + offset::kNumber);
    h.mode = GetI32(p + offset::kMode);
    h.width = GetI32(p + offset::kWidth);
    h.height = GetI32(p + offset::kHeight);
    h.bits = GetI32(p + offset::kBits);
    // The stamp's four bytes are reinterpreted as unsigned.
    h.stamp = static_cast<std::uint32_t>(GetI32(p + offset::kStamp));
    // Flags take a single byte at offset 28, so total and fragment sit at the unaligned offsets 29
    // and 33.
    h.flags = p[offset::kFlags];
    h.total = GetI32(p + offset::kTotal);
    h.fragment = GetI32(p + offset::kFragment);
    return h;
}

void FrameHeader::Write(std::uint8_t* p) const {
    PutI32(p + offset::kMagic, magic);
    PutI32(p + offset::kNumber, number);
    PutI32(p + offset::kMode, mode);
    PutI32(p + offset::kWidth, width);
    PutI32(p + offset::kHeight, height);
    PutI32(p + offset::kBits, bits);
    PutI32(p + offset::kStamp, static_cast<std::int32_t>(stamp));
    p[offset::kFlags] = flags;
    PutI32(p + offset::kTotal, total);
    PutI32(p + offset::kFragment, fragment);
}

}  // namespace zov::video
