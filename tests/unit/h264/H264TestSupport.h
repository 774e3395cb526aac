// Helpers for driving libIn/libOut through their C functions the way the
// client does: one handle, the client's argument values, capacity in/size out.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "In.h"
#include "Out.h"
#include "TestScenes.h"

namespace zov::h264::test {

// Default capacity for both the encode output buffer and the decode output buffer; callers can
// pass a smaller capacity instead.
constexpr int32_t kClientCapacity = 921701;  // the client's buffer behind its header

// The deleters let unique_ptr release each handle through the library's own delete function, so a
// handle is freed exactly once when its pointer goes out of scope.
struct EncoderDeleter {
    void operator()(ZovH264Encoder* e) const { DeleteH264Encoder(e); }
};
struct DecoderDeleter {
    void operator()(ZovH264Decoder* d) const { DeleteH264Decoder(d); }
};
using EncoderPtr = std::unique_ptr<ZovH264Encoder, EncoderDeleter>;
using DecoderPtr = std::unique_ptr<ZovH264Decoder, DecoderDeleter>;

// The client's arguments: 0, 10, width, height, 15, 4.
inline EncoderPtr ClientEncoder(int width, int height) {
    // The arguments are passed in the client's order; only width and height vary between tests.
    return EncoderPtr(CreateH264Encoder(0, 10, width, height, 15, 4));
}

struct Compressed {
    std::vector<uint8_t> bytes;
    bool key = false;
    int32_t result = 0;
};

// Length goes in as the buffer capacity and comes back as the byte count written, and the vector
// is trimmed to that count. Key starts at the nonzero 0xee, so a call that never writes the flag
// leaves c.key true.
inline Compressed EncodePicture(ZovH264Encoder* encoder, const std::vector<uint8_t>& picture,
                                int32_t capacity = kClientCapacity) {
    std::vector<uint8_t> out(static_cast<std::size_t>(capacity));
    int32_t length = capacity;
    uint8_t key = 0xee;
    Compressed c;
    c.result = EncodeH264Data(encoder, picture.data(), static_cast<int32_t>(picture.size()),
                              out.data(), &length, &key);
    out.resize(static_cast<std::size_t>(length));
    c.bytes = std::move(out);
    c.key = key != 0;
    return c;
}

// Frames 0..count-1 of a scene, with their source pictures.
struct Clip {
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<Compressed> frames;
};

// Draws and encodes frames in order on one encoder, so frame i is coded after frames 0..i-1 and
// pictures[i] is always the source of frames[i].
inline Clip EncodeClip(ZovH264Encoder* encoder, Scene scene, int width, int height, int count) {
    Clip clip;
    for (int i = 0; i < count; ++i) {
        clip.pictures.push_back(DrawScene(scene, i, width, height));
        clip.frames.push_back(EncodePicture(encoder, clip.pictures.back()));
    }
    return clip;
}

struct Decoded {
    int32_t result = 0;
    int32_t size = 0;
    std::vector<uint8_t> picture;  // `size` bytes
};

// Mirrors EncodePicture: size goes in as capacity and comes back as the output byte count, and the
// zero-filled buffer is trimmed to it.
inline Decoded DecodeFrame(ZovH264Decoder* decoder, const std::vector<uint8_t>& frame,
                           int32_t rowOrder = ZOV_H264_ROWS_BOTTOM_UP,
                           int32_t capacity = kClientCapacity) {
    Decoded d;
    d.picture.assign(static_cast<std::size_t>(capacity), 0);
    d.size = capacity;
    d.result = DecodeH264Data(decoder, frame.data(), static_cast<int32_t>(frame.size()),
                              d.picture.data(), &d.size, rowOrder);
    d.picture.resize(static_cast<std::size_t>(d.size));
    return d;
}

}  // namespace zov::h264::test
