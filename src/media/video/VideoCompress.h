#pragma once
// The sending side's encoder wrapper (TVideoCompress) and fragmenter
// (TVideoSplitPackage). Encode runs on the capture thread; the setters may run
// on the main thread meanwhile, so the compressor guards its state.

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

struct ZovH264Encoder;

namespace zov::video {

class TVideoCompress {
public:
    using TickSource = std::function<std::int64_t()>;

    explicit TVideoCompress(TickSource tick);
    ~TVideoCompress();
    TVideoCompress(const TVideoCompress&) = delete;
    TVideoCompress& operator=(const TVideoCompress&) = delete;

    // Closes, restarts frame numbers at 0 and creates the encoder for the
    // current size. A failure leaves the compressor closed: frames are skipped.
    void Open();
    void Close();
    // Mode index 0..4 (others are ignored): size and picture bytes from the table.
    void SetMode(int index);
    void SetCompressFrameRate(int framesPerSecond);
    void SetEncoderParameters(int keyInterval, int rateKBytes);

    // Encodes a raw frame (37-byte header, then the picture). Returns the size
    // of the compressed frame (header and data, at Output()) or -1 when the
    // frame was skipped (throttle, unknown size, short input, codec failure).
    // Output() stays valid until the next Encode.
    int Encode(const std::uint8_t* raw, int size);
    const std::uint8_t* Output() const { return output_.data(); }

    bool IsOpen() const;
    int Width() const;
    int Height() const;
    int NextFrameNumber() const;

private:
    void OpenLocked();
    void CloseLocked();

    TickSource tick_;
    mutable std::mutex mutex_;
    bool open_ = false;
    std::int32_t frameNumber_ = 0;
    std::int64_t lastEncodeTick_ = 0;
    bool encodedOnce_ = false;
    std::vector<std::uint8_t> output_;
    int modeIndex_ = 2;
    int width_ = 320;
    int height_ = 240;
    int pictureBytes_ = 320 * 240 * 3;
    int keyInterval_ = 10;
    int rateKBytes_ = 15;
    int compressFrameRate_ = 8;
    ZovH264Encoder* encoder_ = nullptr;
};

// Cuts a compressed frame into fragments of at most 1000 payload bytes, each
// behind a copy of the frame header with its fragment length set. A payload
// that is an exact multiple of 1000 bytes ends with a fragment of 0 bytes.
class TVideoSplitPackage {
public:
    TVideoSplitPackage();
    // Fragment k of the frame: false when there is none. On success the
    // fragment is at Fragment() with fragmentSize bytes; more tells whether
    // another fragment follows.
    bool Split(const std::uint8_t* frame, int size, int k, int& fragmentSize, bool& more);
    std::uint8_t* Fragment() { return buffer_.data(); }

private:
    std::vector<std::uint8_t> buffer_;
};

}  // namespace zov::video
