/*
 * Turns Qt camera frames into bottom-up BGR pictures of a video mode's size and delivers them from
 * a thread of its own. Open wires camera, capture session and sink. Each sink frame reaches
 * OnFrame directly on the emitting thread, which keeps only the newest frame under the mutex and
 * wakes Run. Run takes that frame out, converts it with its own VideoFrameConverter outside the
 * lock and calls the handler, so slow conversion drops frames instead of queuing them. Close must
 * end frame delivery and join the thread before the Qt objects go. The factory functions number
 * Qt's cameras first and hand other indices and file names to the core.
 */
#include "media/video/ui/CameraSource.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoSink>
#include <cstdlib>
#include <limits>

extern "C" {
#include <libswscale/swscale.h>
}

namespace zov::video {

namespace {

// How a Qt pixel format maps onto libswscale and how its planes are laid out, which Convert needs
// to move each plane's pointer to the crop origin.
struct PlaneLayout {
    AVPixelFormat av = AV_PIX_FMT_NONE;
    int bytesPerPixel = 0;   // packed formats; 0 for planar
    bool nv = false;         // a Y plane and an interleaved chroma plane at half height
    bool planar420 = false;  // three planes, chroma at half size
};

// Formats outside this switch give AV_PIX_FMT_NONE. Convert then refuses the frame, and
// NearestCameraFormat skips that camera format.
PlaneLayout LayoutOf(QVideoFrameFormat::PixelFormat format) {
    using F = QVideoFrameFormat;
    switch (format) {
        case F::Format_BGRX8888:
            return {AV_PIX_FMT_BGR0, 4};
        case F::Format_BGRA8888:
            return {AV_PIX_FMT_BGRA, 4};
        case F::Format_XRGB8888:
            return {AV_PIX_FMT_0RGB, 4};
        case F::Format_ARGB8888:
            return {AV_PIX_FMT_ARGB, 4};
        case F::Format_RGBX8888:
            return {AV_PIX_FMT_RGB0, 4};
        case F::Format_RGBA8888:
            return {AV_PIX_FMT_RGBA, 4};
        case F::Format_XBGR8888:
            return {AV_PIX_FMT_0BGR, 4};
        case F::Format_ABGR8888:
            return {AV_PIX_FMT_ABGR, 4};
        case F::Format_YUYV:
            return {AV_PIX_FMT_YUYV422, 2};
        case F::Format_UYVY:
            return {AV_PIX_FMT_UYVY422, 2};
        case F::Format_NV12:
            return {AV_PIX_FMT_NV12, 0, true};
        case F::Format_NV21:
            return {AV_PIX_FMT_NV21, 0, true};
        case F::Format_YUV420P:
            return {AV_PIX_FMT_YUV420P, 0, false, true};
        default:
            return {};
    }
}

}  // namespace

VideoFrameConverter::~VideoFrameConverter() {
    sws_freeContext(sws_);
}

bool VideoFrameConverter::Convert(const QVideoFrame& input, const VideoMode& mode,
                                  std::uint8_t* bgr) {
    const PlaneLayout layout = LayoutOf(input.pixelFormat());
    // Frames under 2 pixels in either direction are refused, because the even-rounded crop could
    // otherwise be 0 wide or high.
    if (layout.av == AV_PIX_FMT_NONE || input.width() < 2 || input.height() < 2) {
        return false;
    }
    QVideoFrame frame(input);
    if (!frame.map(QVideoFrame::ReadOnly)) {
        return false;
    }
    const int w = frame.width();
    const int h = frame.height();
    // The largest centred part with the mode's shape, on even coordinates.
    int cropW = w;
    int cropH = h;
    // Aspect ratios are compared by cross-multiplying in 64 bits, so nothing overflows. A 640 x
    // 480 frame for a 176 x 144 mode gives 92160 > 84480, so the width is cut to 480 * 176 / 144 =
    // 586 and the height is kept.
    if (static_cast<long long>(w) * mode.height > static_cast<long long>(h) * mode.width) {
        cropW = static_cast<int>(static_cast<long long>(h) * mode.width / mode.height);
    } else {
        cropH = static_cast<int>(static_cast<long long>(w) * mode.height / mode.width);
    }
    // Even sizes and origins keep the crop on whole chroma samples of the 4:2:2 and 4:2:0 layouts.
    // In the example, x0 is (640 - 586) / 2 = 27, rounded down to 26.
    cropW &= ~1;
    cropH &= ~1;
    const int x0 = ((w - cropW) / 2) & ~1;
    const int y0 = ((h - cropH) / 2) & ~1;
    const std::uint8_t* src[4] = {};
    int srcStride[4] = {};
    for (int p = 0; p < frame.planeCount() && p < 4; ++p) {
        srcStride[p] = frame.bytesPerLine(p);
        src[p] = frame.bits(p);
    }
    // Packed formats step x0 pixels of bytesPerPixel each. NV chroma rows hold interleaved pairs
    // at half width, so x0 bytes there is x0 / 2 samples. Planar 4:2:0 halves both offsets in its
    // chroma planes.
    if (layout.bytesPerPixel > 0) {
        src[0] += static_cast<std::ptrdiff_t>(y0) * srcStride[0] + x0 * layout.bytesPerPixel;
    } else if (layout.nv) {
        src[0] += static_cast<std::ptrdiff_t>(y0) * srcStride[0] + x0;
        src[1] += static_cast<std::ptrdiff_t>(y0 / 2) * srcStride[1] + x0;
    } else if (layout.planar420) {
        src[0] += static_cast<std::ptrdiff_t>(y0) * srcStride[0] + x0;
        src[1] += static_cast<std::ptrdiff_t>(y0 / 2) * srcStride[1] + x0 / 2;
        src[2] += static_cast<std::ptrdiff_t>(y0 / 2) * srcStride[2] + x0 / 2;
    }
    // The cached context is rebuilt only when the crop size, format or mode changes, so a steady
    // camera reuses one context per converter.
    sws_ = sws_getCachedContext(sws_, cropW, cropH, layout.av, mode.width, mode.height,
                                AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    bool ok = sws_ != nullptr;
    if (ok) {
        const int stride = mode.width * 3;
        // Output starts at the last row with a negative stride, so the top input row lands at the
        // bottom of the bottom-up picture. The scale counts as done only when all mode.height rows
        // came out.
        std::uint8_t* dst[4] = {bgr + static_cast<std::size_t>(mode.height - 1) * stride};
        const int dstStride[4] = {-stride};  // bottom-up rows
        ok = sws_scale(sws_, src, srcStride, 0, cropH, dst, dstStride) == mode.height;
    }
    frame.unmap();
    return ok;
}

// Example for 176 x 144 (area 25344): 160 x 120 differs by 6144 and beats 320 x 240 at 51456. An
// empty result means no listed format is convertible, and Open then leaves the camera's own
// format.
QCameraFormat NearestCameraFormat(const QList<QCameraFormat>& formats, QSize size) {
    QCameraFormat best;
    long long bestDiff = std::numeric_limits<long long>::max();
    for (const QCameraFormat& f : formats) {
        if (LayoutOf(f.pixelFormat()).av == AV_PIX_FMT_NONE) {
            continue;
        }
        const QSize r = f.resolution();
        const long long diff = std::llabs(static_cast<long long>(r.width()) * r.height() -
                                          static_cast<long long>(size.width()) * size.height());
        if (diff < bestDiff || (diff == bestDiff && f.maxFrameRate() > best.maxFrameRate())) {
            best = f;
            bestDiff = diff;
        }
    }
    return best;
}

CameraVideoSource::CameraVideoSource(QCameraDevice device) : device_(std::move(device)) {}

CameraVideoSource::~CameraVideoSource() {
    Close();
}

bool CameraVideoSource::Open(const VideoMode& mode, PictureHandler handler) {
    Close();
    if (device_.isNull() || !handler) {
        return false;
    }
    mode_ = mode;
    handler_ = std::move(handler);
    camera_ = std::make_unique<QCamera>(device_);
    session_ = std::make_unique<QMediaCaptureSession>();
    sink_ = std::make_unique<QVideoSink>();
    const QCameraFormat format =
        NearestCameraFormat(device_.videoFormats(), QSize(mode.width, mode.height));
    if (!format.isNull()) {
        camera_->setCameraFormat(format);
    }
    session_->setCamera(camera_.get());
    session_->setVideoSink(sink_.get());
    // With a direct connection, OnFrame runs on whatever thread emits the frame and never waits
    // for the GUI event loop.
    QObject::connect(
        sink_.get(), &QVideoSink::videoFrameChanged, sink_.get(),
        [this](const QVideoFrame& f) { OnFrame(f); }, Qt::DirectConnection);
    QObject::connect(
        camera_.get(), &QCamera::errorOccurred, camera_.get(),
        [](QCamera::Error, const QString& text) { qCWarning(lcVideo) << "camera:" << text; });
    {
        // stop_ is cleared before the thread and the camera start, so neither Run nor the first
        // OnFrame sees the stop of an earlier Close.
        std::lock_guard lock(mutex_);
        stop_ = false;
        hasFrame_ = false;
    }
    thread_ = std::thread([this] { Run(); });
    camera_->start();
    return true;
}

void CameraVideoSource::Close() {
    // Stopping and disconnecting end new OnFrame calls. Setting stop_ under the lock turns away
    // any call already under way.
    if (camera_) {
        camera_->stop();
    }
    if (sink_) {
        QObject::disconnect(sink_.get(), nullptr, nullptr, nullptr);
    }
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        latest_ = QVideoFrame();
        hasFrame_ = false;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    // The Qt objects go only after the join. The session was given raw pointers to the camera and
    // the sink, so it goes first.
    session_.reset();
    camera_.reset();
    sink_.reset();
}

void CameraVideoSource::OnFrame(const QVideoFrame& frame) {
    {
        std::lock_guard lock(mutex_);
        if (stop_) {
            return;
        }
        latest_ = frame;  // a frame not yet converted is replaced
        hasFrame_ = true;
    }
    wake_.notify_one();
}

void CameraVideoSource::Run() {
    VideoFrameConverter converter;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(mode_.PictureBytes()));
    for (;;) {
        QVideoFrame frame;
        {
            std::unique_lock lock(mutex_);
            // Stop wins over a waiting frame, so no handler call follows Close.
            wake_.wait(lock, [this] { return stop_ || hasFrame_; });
            if (stop_) {
                return;
            }
            frame = std::move(latest_);
            latest_ = QVideoFrame();
            hasFrame_ = false;
        }
        // Conversion and the handler run outside the lock, so OnFrame never waits on them. A frame
        // that fails to convert is skipped.
        if (converter.Convert(frame, mode_, picture.data())) {
            handler_(picture.data(), static_cast<int>(picture.size()));
        }
    }
}

std::unique_ptr<IVideoSource> MakeVideoSource(int deviceIndex, const std::string& fileName,
                                              bool virtualDevices) {
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    // Example with two cameras: indices 0 and 1 are cameras, and index 2 goes to the core with
    // realCameras 2, its virtual camera index. Any file name bypasses the cameras.
    if (fileName.empty() && deviceIndex >= 0 && deviceIndex < cameras.size()) {
        return std::make_unique<CameraVideoSource>(cameras[deviceIndex]);
    }
    return MakeCoreVideoSource(deviceIndex, static_cast<int>(cameras.size()), virtualDevices,
                               fileName);
}

// The order matches MakeVideoSource's indices, so the virtual camera's name sits at position
// cameras.size().
std::vector<std::string> VideoInputNames(bool virtualDevices) {
    std::vector<std::string> names;
    for (const QCameraDevice& camera : QMediaDevices::videoInputs()) {
        names.push_back(camera.description().toStdString());
    }
    if (virtualDevices) {
        names.emplace_back(kVirtualCameraName);
    }
    return names;
}

QCameraDevice SystemCamera(int deviceIndex) {
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    return deviceIndex >= 0 && deviceIndex < cameras.size() ? cameras[deviceIndex]
                                                            : QCameraDevice();
}

}  // namespace zov::video
