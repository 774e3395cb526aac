/*
 * Wraps an H.264 encoder for the sending side and cuts its output into fragments. A raw frame with
 * a 37-byte header goes through a frame-rate throttle and may reopen the encoder when its size
 * matches a different known mode. Its encoded bytes then land in output_ behind a newly written
 * header. All compressor state sits behind one mutex: the public Open and Close take it and call
 * the Locked variants, which Encode also calls while already holding it. TVideoSplitPackage then
 * copies fragment k of that output, one index per call, each fragment carrying the header with its
 * own payload length.
 */
#include "media/video/VideoCompress.h"

#include <algorithm>
#include <utility>

#include "libs/In/In.h"
#include "media/video/VideoFrame.h"

namespace zov::video {

// output_ is sized once for the header plus kCodecCapacity and never grows; Encode tells the codec
// it has exactly kCodecCapacity bytes behind the header.
TVideoCompress::TVideoCompress(TickSource tick)
    : tick_(std::move(tick)), output_(kHeaderSize + kCodecCapacity) {}

TVideoCompress::~TVideoCompress() {
    // Frees the encoder through the locking Close.
    Close();
}

void TVideoCompress::Open() {
    std::lock_guard lock(mutex_);
    OpenLocked();
}

void TVideoCompress::Close() {
    std::lock_guard lock(mutex_);
    CloseLocked();
}

void TVideoCompress::OpenLocked() {
    // Closing first frees any previous encoder, so a reopen after a size change never leaves the
    // old one allocated.
    CloseLocked();
    frameNumber_ = 0;
    // Takes size, key interval and rate from the fields, so SetMode and SetEncoderParameters only
    // take effect at the next Open or size-driven reopen.
    encoder_ = CreateH264Encoder(0, keyInterval_, width_, height_, rateKBytes_, 4);
    // While open_ is false, Encode returns -1 for every frame.
    open_ = encoder_ != nullptr;
    if (!open_) {
        qCWarning(lcVideo) << "video encoder could not be created for" << width_ << "x" << height_;
    }
}

void TVideoCompress::CloseLocked() {
    open_ = false;
    if (encoder_ != nullptr) {
        DeleteH264Encoder(encoder_);
        encoder_ = nullptr;
    }
}

void TVideoCompress::SetMode(int index) {
    // An unknown index returns before locking and leaves every field unchanged.
    const auto mode = ModeByIndex(index);
    if (!mode) {
        return;
    }
    std::lock_guard lock(mutex_);
    modeIndex_ = mode->index;
    width_ = mode->width;
    height_ = mode->height;
    pictureBytes_ = mode->PictureBytes();
}

void TVideoCompress::SetCompressFrameRate(int framesPerSecond) {
    std::lock_guard lock(mutex_);
    // Clamped to at least 1 so the throttle's 1000 / compressFrameRate_ never divides by zero; 0
    // or a negative rate becomes 1, a 1000 ms interval.
    compressFrameRate_ = std::max(1, framesPerSecond);
}

void TVideoCompress::SetEncoderParameters(int keyInterval, int rateKBytes) {
    std::lock_guard lock(mutex_);
    keyInterval_ = keyInterval;
    rateKBytes_ = rateKBytes;
}

bool TVideoCompress::IsOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}
int TVideoCompress::Width() const {
    std::lock_guard lock(mutex_);
    return width_;
}
int TVideoCompress::Height() const {
    std::lock_guard lock(mutex_);
    return height_;
}
int TVideoCompress::NextFrameNumber() const {
    std::lock_guard lock(mutex_);
    return frameNumber_;
}

int TVideoCompress::Encode(const std::uint8_t* raw, int size) {
    if (raw == nullptr || size < kHeaderSize) {
        return -1;
    }
    std::lock_guard lock(mutex_);
    // The first frame always passes because encodedOnce_ is false; lastEncodeTick_ moves only on
    // success, so skipped frames do not push the window forward.
    const std::int64_t now = tick_();
    // Integer division: 125 ms at 8 frames a second, 10 ms at 100.
    if (encodedOnce_ && now - lastEncodeTick_ < 1000 / compressFrameRate_) {
        return -1;
    }
    const FrameHeader in = FrameHeader::Read(raw);
    if (in.width != width_ || in.height != height_) {
        // Only the five mode sizes reopen the encoder.
        if (!IsKnownMode(in.ModeIndex(), in.width, in.height, in.bits)) {
            qCDebug(lcVideo) << "raw frame of unknown size dropped" << in.width << in.height;
            return -1;
        }
        // A reopen restarts frame numbers at 0; pictureBytes_ equals the mode's PictureBytes
        // because IsKnownMode confirmed the size, e.g. 640x480 gives 921600.
        modeIndex_ = in.ModeIndex();
        width_ = in.width;
        height_ = in.height;
        pictureBytes_ = in.width * in.height * 3;
        OpenLocked();
    }
    // The header must announce at least a full picture and the buffer must hold it; mode 2 needs
    // total >= 230400 and size >= 230437.
    if (!open_ || in.total < pictureBytes_ || size - kHeaderSize < pictureBytes_) {
        return -1;
    }
    std::fill(output_.begin(), output_.begin() + kHeaderSize, 0);
    // In: room for the codec; out: the encoded byte count.
    std::int32_t length = kCodecCapacity;
    std::uint8_t key = 0;
    const std::int32_t rc = EncodeH264Data(encoder_, raw + kHeaderSize, pictureBytes_,
                                           output_.data() + kHeaderSize, &length, &key);
    // frameNumber_ advances only below, so a refused frame leaves no gap in the numbering.
    if (rc != ZOV_H264_ENC_OK || length <= 0 || length > kCodecCapacity) {
        if (rc != ZOV_H264_ENC_OK) {
            qCDebug(lcVideo) << "video encoder refused a frame:" << rc;
        }
        return -1;
    }
    FrameHeader out;
    out.number = frameNumber_++;
    out.mode = modeIndex_;
    out.width = width_;
    out.height = height_;
    out.bits = kBitsPerPixel;
    // Always 0x02, plus 0x80 for a key frame, giving 0x82.
    out.flags = static_cast<std::uint8_t>(kFlagVideo | (key != 0 ? kFlagKey : 0));
    out.total = length;
    out.Write(output_.data());
    lastEncodeTick_ = now;
    encodedOnce_ = true;
    return kHeaderSize + length;
}

TVideoSplitPackage::TVideoSplitPackage() : buffer_(kMaxFragmentSize) {}

bool TVideoSplitPackage::Split(const std::uint8_t* frame, int size, int k, int& fragmentSize,
                               bool& more) {
    if (frame == nullptr || size < kHeaderSize || k < 0) {
        return false;
    }
    const std::int64_t payload = size - kHeaderSize;
    // 64-bit so k * 1000 cannot overflow for large k.
    const std::int64_t start = static_cast<std::int64_t>(k) * kFragmentPayload;
    // Equivalent to start > payload, so k with start == payload still passes: payload 2000 gives
    // k=0 and k=1 of 1000 bytes with more true, k=2 of 0 bytes with more false, and k=3 fails;
    // payload 2500 ends at k=2 with 500 bytes.
    if (start + kHeaderSize > size) {
        return false;
    }
    std::int64_t f = kFragmentPayload;
    more = start + kFragmentPayload <= payload;
    if (!more) {
        f = payload - start;
    }
    // The copied header keeps the frame's total; only its fragment field is overwritten with f.
    std::fill(buffer_.begin(), buffer_.end(), 0);
    std::copy(frame, frame + kHeaderSize, buffer_.begin());
    PutI32(buffer_.data() + offset::kFragment, static_cast<std::int32_t>(f));
    std::copy(frame + kHeaderSize + start, frame + kHeaderSize + start + f,
              buffer_.begin() + kHeaderSize);
    fragmentSize = kHeaderSize + static_cast<int>(f);
    return true;
}

}  // namespace zov::video
