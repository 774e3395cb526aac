#pragma once
// Where pictures come from. A source delivers 24-bit bottom-up BGR pictures of
// the mode's size on its own thread; the camera lives in the UI layer, the
// moving test pattern and the video file source here.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/video/VideoFrame.h"

namespace zov::video {

class IVideoSource {
public:
    using PictureHandler = std::function<void(const std::uint8_t* picture, int size)>;
    virtual ~IVideoSource() = default;
    // Starts delivering pictures of the mode's size to the handler (on the
    // source's thread). False when the source cannot run: no video then.
    virtual bool Open(const VideoMode& mode, PictureHandler handler) = 0;
    // Stops; no handler call is running or follows once this returns.
    virtual void Close() = 0;
};

// Draws the moving test pattern of frame `index`: colour bars that scroll with
// the index, a moving square, and the index itself as 16 black/white blocks
// along the top rows (most significant bit on the left) for ReadPatternIndex.
void DrawTestPattern(std::uint8_t* bgr, int width, int height, std::uint32_t index);
// The index carried by a (possibly lossy) test pattern picture, or -1 when the
// blocks cannot be read.
int ReadPatternIndex(const std::uint8_t* bgr, int width, int height);
// Peak signal-to-noise ratio over all bytes (dB; 99 for equal pictures).
double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t size);

// A thread that produces pictures at a fixed rate until closed.
class PacedSource : public IVideoSource {
public:
    explicit PacedSource(int framesPerSecond) : framesPerSecond_(framesPerSecond) {}
    ~PacedSource() override;
    bool Open(const VideoMode& mode, PictureHandler handler) override;
    void Close() override;

protected:
    // Fills the picture of the next frame; false ends the stream.
    virtual bool Produce(std::uint8_t* bgr, const VideoMode& mode) = 0;
    virtual bool Prepare(const VideoMode&) { return true; }

private:
    void Run();

    int framesPerSecond_;
    VideoMode mode_{};
    PictureHandler handler_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
};

// The virtual camera: the moving test pattern, frame index 0, 1, 2, ...
class TestPatternSource final : public PacedSource {
public:
    explicit TestPatternSource(int framesPerSecond = 30) : PacedSource(framesPerSecond) {}
    ~TestPatternSource() override { Close(); }

protected:
    bool Produce(std::uint8_t* bgr, const VideoMode& mode) override;

private:
    std::uint32_t index_ = 0;
};

// A video file read with libavformat/libavcodec and scaled to the mode's size
// by libswscale; it loops at the end.
class VideoFileSource final : public PacedSource {
public:
    VideoFileSource(std::string path, int framesPerSecond = 8);
    ~VideoFileSource() override;

protected:
    bool Prepare(const VideoMode& mode) override;
    bool Produce(std::uint8_t* bgr, const VideoMode& mode) override;

private:
    struct Impl;
    std::string path_;
    std::unique_ptr<Impl> impl_;
};

// The core's sources: a file name picks the file; otherwise device index
// `realCameras` is the virtual camera when virtual devices are on. Null when
// nothing fits (the UI layer tries its cameras first).
std::unique_ptr<IVideoSource> MakeCoreVideoSource(int deviceIndex, int realCameras,
                                                  bool virtualDevices, const std::string& fileName);

}  // namespace zov::video
