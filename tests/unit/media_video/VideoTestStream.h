#pragma once
// Test streams: the moving test pattern encoded by TVideoCompress at a video
// mode, frame by frame, with the source pictures kept for PSNR, and helpers
// that cut frames into fragments the way the sender does.

#include <cstdint>
#include <vector>

#include "media/video/VideoCompress.h"
#include "media/video/VideoFrame.h"
#include "media/video/VideoSource.h"

namespace zov::video::testing {

struct EncodedFrame {
    std::vector<std::uint8_t> bytes;    // header and payload
    std::vector<std::uint8_t> picture;  // the source picture
    int number = 0;
    bool key = false;
};

// A raw frame (header and picture) as the capture form builds it.
inline std::vector<std::uint8_t> RawFrame(const VideoMode& mode, const std::uint8_t* picture) {
    std::vector<std::uint8_t> raw(kHeaderSize + mode.PictureBytes());
    FrameHeader h;
    h.mode = mode.index;
    h.width = mode.width;
    h.height = mode.height;
    h.total = mode.PictureBytes();
    h.Write(raw.data());
    std::copy(picture, picture + mode.PictureBytes(), raw.begin() + kHeaderSize);
    return raw;
}

// `count` frames of the pattern starting at pattern index `first`, 125 ms apart.
inline std::vector<EncodedFrame> EncodePattern(const VideoMode& mode, int count, int first = 0) {
    std::int64_t now = 1'000'000;
    TVideoCompress compress([&now] { return now; });
    compress.SetEncoderParameters(10, 15);
    compress.SetMode(mode.index);
    compress.Open();
    std::vector<EncodedFrame> frames;
    std::vector<std::uint8_t> picture(mode.PictureBytes());
    for (int i = 0; i < count; ++i) {
        DrawTestPattern(picture.data(), mode.width, mode.height, first + i);
        const auto raw = RawFrame(mode, picture.data());
        const int size = compress.Encode(raw.data(), static_cast<int>(raw.size()));
        if (size > 0) {
            EncodedFrame f;
            f.bytes.assign(compress.Output(), compress.Output() + size);
            f.picture = picture;
            const FrameHeader h = FrameHeader::Read(f.bytes.data());
            f.number = h.number;
            f.key = h.IsKey();
            frames.push_back(std::move(f));
        }
        now += 125;
    }
    return frames;
}

// The fragments of a frame, stamped from `stamp` on (one ms apart).
inline std::vector<std::vector<std::uint8_t>> Fragments(const std::vector<std::uint8_t>& frame,
                                                        std::uint32_t& stamp) {
    TVideoSplitPackage split;
    std::vector<std::vector<std::uint8_t>> out;
    int size = 0;
    bool more = true;
    for (int k = 0;
         more && split.Split(frame.data(), static_cast<int>(frame.size()), k, size, more); ++k) {
        PutI32(split.Fragment() + offset::kStamp, static_cast<std::int32_t>(stamp++));
        out.emplace_back(split.Fragment(), split.Fragment() + size);
    }
    return out;
}

}  // namespace zov::video::testing
