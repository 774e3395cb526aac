/*
 * Sends the local camera. TVideoCaptureForm takes pictures on the source's thread, drops those
 * that come sooner than the capture rate allows, and wraps each accepted one in a raw frame
 * header. TzovVideoSend encodes that raw frame in OnRawFrame and gives the compressed frame to
 * every local view. It then splits the frame into fragments and stamps each one before handing it
 * to the fragment handler. split_ and stamps_ exist only between Start and Stop, and frames
 * arriving without them are ignored.
 */
#include "media/video/VideoSend.h"

#include <algorithm>

namespace zov::video {

TVideoCaptureForm::TVideoCaptureForm(TickSource tick, SourceFactory factory)
    : tick_(std::move(tick)),
      factory_(std::move(factory)),
      buffer_(kHeaderSize + kMaxPictureBytes) {}

TVideoCaptureForm::~TVideoCaptureForm() {
    Close();
}

// An unknown index leaves the mode unchanged.
void TVideoCaptureForm::SetMode(int index) {
    if (const auto mode = ModeByIndex(index)) {
        std::lock_guard lock(mutex_);
        mode_ = *mode;
    }
}

void TVideoCaptureForm::SetCaptureFrameRate(int framesPerSecond) {
    std::lock_guard lock(mutex_);
    captureFrameRate_ = framesPerSecond;
}

// Closing first makes a reopen replace the source. active_ is set before the source starts, since
// pictures may arrive at once. lastAccepted_ is set to now, so the first picture is accepted only
// after one capture period.
bool TVideoCaptureForm::Open() {
    Close();
    if (deviceIndex_ < 0 && fileName_.empty()) {
        return false;
    }
    source_ = factory_ ? factory_(deviceIndex_, fileName_) : nullptr;
    if (!source_) {
        return false;
    }
    VideoMode mode;
    {
        std::lock_guard lock(mutex_);
        mode = mode_;
        lastAccepted_ = tick_();
        active_ = true;
    }
    if (!source_->Open(mode, [this](const std::uint8_t* p, int n) { OnSample(p, n); })) {
        qCDebug(lcVideo) << "video source" << deviceIndex_ << "did not start";
        std::lock_guard lock(mutex_);
        active_ = false;
        source_.reset();
        return false;
    }
    return true;
}

// active_ is cleared before the source closes, so pictures arriving in between are dropped.
void TVideoCaptureForm::Close() {
    {
        std::lock_guard lock(mutex_);
        active_ = false;
    }
    if (source_) {
        source_->Close();
        source_.reset();
    }
}

bool TVideoCaptureForm::IsActive() const {
    std::lock_guard lock(mutex_);
    return active_;
}

// mode is copied under the lock so a concurrent SetMode cannot tear it. lastAccepted_ advances
// even when the picture is then rejected for size.
void TVideoCaptureForm::OnSample(const std::uint8_t* picture, int size) {
    VideoMode mode;
    {
        std::lock_guard lock(mutex_);
        mode = mode_;
        if (!active_ || captureFrameRate_ <= 0) {
            return;
        }
        const std::int64_t now = tick_();
        // Fractional spacing: 125.0 ms at 8 frames a second.
        if (static_cast<double>(now - lastAccepted_) < 1000.0 / captureFrameRate_) {
            return;
        }
        lastAccepted_ = now;
    }
    if (picture == nullptr || size < 0 ||
        static_cast<std::size_t>(size) > buffer_.size() - kHeaderSize) {
        return;  // does not fit the raw frame buffer
    }
    FrameHeader h;
    h.number = 0;
    h.mode = mode.index;
    h.width = mode.width;
    h.height = mode.height;
    // The stamp is the low 32 bits of the tick.
    h.stamp = static_cast<std::uint32_t>(tick_());
    h.total = size;
    h.Write(buffer_.data());
    std::copy(picture, picture + size, buffer_.begin() + kHeaderSize);
    if (handler_) {
        handler_(buffer_.data(), kHeaderSize + size);
    }
}

// The default mode and rates are pushed down to both parts, and captured frames are routed to
// OnRawFrame.
TzovVideoSend::TzovVideoSend(TickSource tick, TVideoCaptureForm::SourceFactory factory)
    : tick_(tick), capture_(tick, std::move(factory)), compress_(tick) {
    compress_.SetEncoderParameters(10, 15);
    compress_.SetMode(videoMode_);
    capture_.SetMode(videoMode_);
    compress_.SetCompressFrameRate(compressFrameRate_);
    capture_.SetCaptureFrameRate(captureFrameRate_);
    capture_.SetFrameHandler([this](const std::uint8_t* p, int n) { OnRawFrame(p, n); });
}

TzovVideoSend::~TzovVideoSend() {
    Stop();
}

// The current or an unknown index is ignored. Otherwise encoder and capture form always get the
// same mode.
void TzovVideoSend::SetVideoMode(int index) {
    if (index == videoMode_ || !ModeByIndex(index)) {
        return;
    }
    videoMode_ = index;
    compress_.SetMode(index);
    capture_.SetMode(index);
}

void TzovVideoSend::SetCaptureFrameRate(int framesPerSecond) {
    if (framesPerSecond != captureFrameRate_) {
        captureFrameRate_ = framesPerSecond;
        capture_.SetCaptureFrameRate(framesPerSecond);
    }
}

void TzovVideoSend::SetCompressFrameRate(int framesPerSecond) {
    if (framesPerSecond != compressFrameRate_) {
        compressFrameRate_ = framesPerSecond;
        compress_.SetCompressFrameRate(framesPerSecond);
    }
}

void TzovVideoSend::SetFragmentHandler(FragmentHandler handler) {
    std::lock_guard lock(mutex_);
    fragmentHandler_ = std::move(handler);
}

void TzovVideoSend::AddLocalView(const void* id, LocalView view) {
    std::lock_guard lock(mutex_);
    const auto it =
        std::find_if(views_.begin(), views_.end(), [id](const auto& v) { return v.first == id; });
    if (it == views_.end()) {
        views_.emplace_back(id, std::move(view));
    }
}

void TzovVideoSend::RemoveLocalView(const void* id) {
    std::lock_guard lock(mutex_);
    std::erase_if(views_, [id](const auto& v) { return v.first == id; });
}

// Any earlier session is stopped first. compress_ opens before capture_ so the first raw frame
// finds an open encoder. A failed capture open leaves active_ true, but no frames flow.
void TzovVideoSend::Start(int userId, const std::string& userName, const std::string& ip, int port,
                          int deviceIndex, const std::string& fileName) {
    Stop();
    {
        std::lock_guard lock(mutex_);
        userId_ = userId;
        userName_ = userName;
        ip_ = ip;
        port_ = port;
        split_ = std::make_unique<TVideoSplitPackage>();
        stamps_ = std::make_unique<TGetTick>(tick_);
        active_ = true;
    }
    compress_.Open();
    capture_.SetDeviceIndex(deviceIndex);
    capture_.SetFileName(fileName);
    // No source (no camera, index -1 or beyond the list): no video, nothing said.
    capture_.Open();
}

// active_ goes false first so OnRawFrame returns early. capture_ is closed outside mutex_ because
// OnRawFrame takes mutex_ on the source thread, so a frame in progress can finish while the source
// shuts down.
void TzovVideoSend::Stop() {
    {
        std::lock_guard lock(mutex_);
        active_ = false;
    }
    capture_.Close();  // the source thread has ended once this returns
    {
        std::lock_guard lock(mutex_);
        split_.reset();
        stamps_.reset();
    }
    compress_.Close();
}

bool TzovVideoSend::IsActive() const {
    std::lock_guard lock(mutex_);
    return active_;
}

std::int64_t TzovVideoSend::FramesSent() const {
    std::lock_guard lock(mutex_);
    return framesSent_;
}

// The whole frame runs under mutex_, so Stop cannot reset split_ or stamps_ mid-frame. A negative
// encoder result skips the frame: nothing is sent and nothing is counted.
void TzovVideoSend::OnRawFrame(const std::uint8_t* raw, int size) {
    std::lock_guard lock(mutex_);
    if (!active_ || !split_ || !stamps_) {
        return;
    }
    const int frameSize = compress_.Encode(raw, size);
    if (frameSize < 0) {
        return;
    }
    const std::uint8_t* frame = compress_.Output();
    for (const auto& view : views_) {
        view.second(frame, frameSize);
    }
    int fragmentSize = 0;
    bool more = true;
    // Split fills fragment k and reports in more whether another follows. The loop ends after the
    // last fragment or when Split fails. Each fragment gets its own strictly increasing stamp, so
    // the receiving cache does not refuse them as duplicates.
    for (int k = 0; more && split_->Split(frame, frameSize, k, fragmentSize, more); ++k) {
        std::uint8_t* fragment = split_->Fragment();
        PutI32(fragment + offset::kStamp, stamps_->GetTick32());
        if (fragmentHandler_) {
            fragmentHandler_(fragment, fragmentSize);
        }
    }
    // Counted once per encoded frame, however many fragments were sent.
    ++framesSent_;
}

}  // namespace zov::video
