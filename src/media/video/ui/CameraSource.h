#pragma once
// Cameras as video sources (Qt Multimedia): QCamera + QMediaCaptureSession +
// QVideoSink. The camera format nearest the mode's size is chosen; each frame
// is cropped to the mode's shape, scaled and turned into bottom-up BGR with
// libswscale on the source's own converter thread (never the GUI thread).
// Cameras that do not offer 176 x 144 RGB24 are converted, not refused.

#include <QCameraDevice>
#include <QCameraFormat>
#include <QObject>
#include <QVideoFrame>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/video/VideoSource.h"

class QCamera;
class QMediaCaptureSession;
class QVideoSink;
struct SwsContext;

namespace zov::video {

// Converts one camera frame to a bottom-up BGR picture of the mode's size
// (crop to the mode's shape, centred; then scale). False for pixel formats
// libswscale is not given here or a frame that cannot be mapped.
class VideoFrameConverter {
public:
    VideoFrameConverter() = default;
    ~VideoFrameConverter();
    VideoFrameConverter(const VideoFrameConverter&) = delete;
    VideoFrameConverter& operator=(const VideoFrameConverter&) = delete;
    bool Convert(const QVideoFrame& frame, const VideoMode& mode, std::uint8_t* bgr);

private:
    SwsContext* sws_ = nullptr;
};

// The format of `formats` nearest `size` (smallest area difference, then the
// highest frame rate); an invalid format when the list is empty.
QCameraFormat NearestCameraFormat(const QList<QCameraFormat>& formats, QSize size);

class CameraVideoSource final : public IVideoSource {
public:
    explicit CameraVideoSource(QCameraDevice device);
    ~CameraVideoSource() override;
    // GUI thread.
    bool Open(const VideoMode& mode, PictureHandler handler) override;
    void Close() override;

private:
    void OnFrame(const QVideoFrame& frame);  // any thread: keep the newest
    void Run();

    QCameraDevice device_;
    std::unique_ptr<QCamera> camera_;
    std::unique_ptr<QMediaCaptureSession> session_;
    std::unique_ptr<QVideoSink> sink_;
    VideoMode mode_{};
    PictureHandler handler_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    QVideoFrame latest_;
    bool hasFrame_ = false;
    bool stop_ = true;
};

// The source of a device index: the cameras Qt lists first, then (with
// virtual devices on) the virtual camera; a file name picks the file source.
std::unique_ptr<IVideoSource> MakeVideoSource(int deviceIndex, const std::string& fileName,
                                              bool virtualDevices);
// The names of those devices in the same order, so a list position and a
// device index (AVSet.ini VideoDrvIndex) name the same camera in zovchat and
// in the set-up wizard.
inline constexpr const char* kVirtualCameraName = "virtual:pattern";
std::vector<std::string> VideoInputNames(bool virtualDevices);
// The system camera of a device index; a null device for the virtual
// camera or an index out of range.
QCameraDevice SystemCamera(int deviceIndex);

}  // namespace zov::video
