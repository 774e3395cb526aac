#pragma once
// The sending side: TVideoCaptureForm turns pictures of a source into raw
// frames at the capture rate; TzovVideoSend encodes them, hands each whole
// compressed frame to the local views and its fragments, each with its own
// timestamp, to the fragment handler (the sending link, channel 1).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/GetTick.h"
#include "media/video/VideoCompress.h"
#include "media/video/VideoSource.h"

namespace zov::video {

class TVideoCaptureForm {
public:
    using TickSource = std::function<std::int64_t()>;
    // The raw frame: 37-byte header, then the picture.
    using FrameHandler = std::function<void(const std::uint8_t* frame, int size)>;
    // Makes the source of a device index (and file name); null: no such device.
    using SourceFactory =
        std::function<std::unique_ptr<IVideoSource>(int deviceIndex, const std::string& file)>;

    TVideoCaptureForm(TickSource tick, SourceFactory factory);
    ~TVideoCaptureForm();

    void SetDeviceIndex(int index) { deviceIndex_ = index; }
    void SetFileName(std::string file) { fileName_ = std::move(file); }
    void SetMode(int index);
    void SetCaptureFrameRate(int framesPerSecond);
    void SetFrameHandler(FrameHandler handler) { handler_ = std::move(handler); }

    // Opens the source of the device index; false (and inactive) when there is
    // none, the index is negative or the source does not start.
    bool Open();
    // Stops the source: no frame handler call runs or follows.
    void Close();
    bool IsActive() const;

    // One picture of `size` bytes from the source (its thread): throttled to
    // the capture rate, wrapped in a raw frame header and handed on.
    void OnSample(const std::uint8_t* picture, int size);

private:
    TickSource tick_;
    SourceFactory factory_;
    std::unique_ptr<IVideoSource> source_;
    FrameHandler handler_;
    int deviceIndex_ = -1;
    std::string fileName_;
    VideoMode mode_ = kModes[3];  // guarded by mutex_
    mutable std::mutex mutex_;    // rate, last tick, active
    int captureFrameRate_ = 8;
    std::int64_t lastAccepted_ = 0;
    bool active_ = false;
    std::vector<std::uint8_t> buffer_;  // used on the source thread only
};

class TzovVideoSend {
public:
    using FragmentHandler = std::function<void(const std::uint8_t* fragment, int size)>;
    using LocalView = std::function<void(const std::uint8_t* frame, int size)>;
    using TickSource = std::function<std::int64_t()>;

    // tick: the millisecond clock of the throttles; stampSource: the clock of
    // the fragment timestamps (TGetTick makes it strictly increasing).
    TzovVideoSend(TickSource tick, TVideoCaptureForm::SourceFactory factory);
    ~TzovVideoSend();

    void SetVideoMode(int index);
    int VideoMode() const { return videoMode_; }
    void SetCaptureFrameRate(int framesPerSecond);
    void SetCompressFrameRate(int framesPerSecond);
    void SetFragmentHandler(FragmentHandler handler);

    // Keyed by an id so a view can be removed; an id is held once.
    void AddLocalView(const void* id, LocalView view);
    void RemoveLocalView(const void* id);

    void Start(int userId, const std::string& userName, const std::string& ip, int port,
               int deviceIndex, const std::string& fileName);
    void Stop();
    bool IsActive() const;
    bool IsCapturing() const { return capture_.IsActive(); }

    // A raw frame from the capture form (source thread).
    void OnRawFrame(const std::uint8_t* raw, int size);

    std::int64_t FramesSent() const;

private:
    TickSource tick_;
    TVideoCaptureForm capture_;
    TVideoCompress compress_;
    int videoMode_ = 3;
    int captureFrameRate_ = 8;
    int compressFrameRate_ = 8;

    mutable std::mutex mutex_;  // everything below, taken per frame
    bool active_ = false;
    std::unique_ptr<TVideoSplitPackage> split_;
    std::unique_ptr<TGetTick> stamps_;
    FragmentHandler fragmentHandler_;
    std::vector<std::pair<const void*, LocalView>> views_;
    std::int64_t framesSent_ = 0;
    int userId_ = 0;
    std::string userName_;
    std::string ip_;
    int port_ = 0;
};

}  // namespace zov::video
