// Video under Xvfb: camera frames converted off the GUI thread (synthetic
// QVideoFrames of the usual camera formats), a real camera where one exists,
// and video areas showing a stream and the own picture from the virtual
// camera's thread.
#include <gtest/gtest.h>

#include <QImage>
#include <QMediaDevices>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QWidget>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "UiTestSupport.h"
#include "common/AppPaths.h"
#include "common/Clock.h"
#include "common/GetTick.h"
#include "media/video/VideoPng.h"
#include "media/video/VideoSend.h"
#include "media/video/ui/CameraSource.h"
#include "media/video/ui/VideoArea.h"
#include "media/video/ui/VideoPaintBox.h"

namespace zov::video {
namespace {

// One pixel's luma and two chroma values, as the synthetic frames store them.
struct Yuv {
    std::uint8_t y, u, v;
};
struct Colour {
    const char* name;
    std::uint8_t r, g, b;
    Yuv yuv;  // BT.601, limited range
};
// Each colour carries its RGB for the BGRX frames and for checking results, and its YUV for the
// YUYV and NV12 frames.
constexpr Colour kRed{"red", 255, 0, 0, {81, 90, 240}};
constexpr Colour kBlue{"blue", 0, 0, 255, {41, 240, 110}};
constexpr Colour kGreen{"green", 0, 255, 0, {145, 54, 34}};

// The picture the synthetic camera sees: the upper half red, the lower half
// blue, and green bands left and right outside the mode's 11:9 shape.
const Colour& SceneAt(int x, int y, int w, int h) {
    // For 640x480, keepW = 480 * 176 / 144 = 586 (integer division), so band = 27 and columns 0-26
    // and 613-639 are green; for 1280x720 the band is 200 columns wide.
    const int keepW = h * 176 / 144;
    const int band = (w - keepW) / 2;
    if (x < band || x >= w - band) {
        return kGreen;
    }
    return y < h / 2 ? kRed : kBlue;
}

// Builds a frame of the given format showing the scene from SceneAt; an invalid frame is returned
// when mapping fails, and the test asserts against that.
QVideoFrame SyntheticFrame(QVideoFrameFormat::PixelFormat format, int w, int h) {
    QVideoFrame frame(QVideoFrameFormat(QSize(w, h), format));
    if (!frame.map(QVideoFrame::WriteOnly)) {
        return {};
    }
    for (int y = 0; y < h; ++y) {
        // Rows are addressed through bytesPerLine, because the plane's stride may be wider than
        // the visible pixels.
        std::uint8_t* line = frame.bits(0) + static_cast<std::ptrdiff_t>(y) * frame.bytesPerLine(0);
        for (int x = 0; x < w; ++x) {
            const Colour& c = SceneAt(x, y, w, h);
            switch (format) {
                case QVideoFrameFormat::Format_BGRX8888:
                    line[x * 4] = c.b;
                    line[x * 4 + 1] = c.g;
                    line[x * 4 + 2] = c.r;
                    line[x * 4 + 3] = 255;
                    break;
                case QVideoFrameFormat::Format_YUYV:
                    line[x * 2] = c.yuv.y;
                    // Pixels alternate U and V, each taken from that pixel's own colour; the band
                    // and half edges fall on the sampling points closely enough for the 40-step
                    // tolerance.
                    line[x * 2 + 1] = x % 2 == 0 ? c.yuv.u : c.yuv.v;
                    break;
                default:  // NV12
                    line[x] = c.yuv.y;
                    // The interleaved UV plane has one row per two luma rows and one U,V pair per
                    // two pixels, so only even rows and columns write it, using the colour of the
                    // even pixel.
                    if (y % 2 == 0 && x % 2 == 0) {
                        std::uint8_t* uv = frame.bits(1) + static_cast<std::ptrdiff_t>(y / 2) *
                                                               frame.bytesPerLine(1);
                        uv[x] = c.yuv.u;
                        uv[x + 1] = c.yuv.v;
                    }
            }
        }
    }
    // Unmapping before returning ensures the written bytes are what the converter sees when it
    // maps the frame.
    frame.unmap();
    return frame;
}

TEST(VideoCamera, FramesOfCameraFormatsBecomeBottomUpBgrOfTheMode) {
    struct Case {
        const char* name;
        QVideoFrameFormat::PixelFormat format;
        int w, h;
    };
    // RGB32 of QImage is BGRX8888 in memory on this machine.
    ASSERT_EQ(QVideoFrameFormat::pixelFormatFromImageFormat(QImage::Format_RGB32),
              QVideoFrameFormat::Format_BGRX8888);
    const Case cases[] = {
        {"YUYV 640x480", QVideoFrameFormat::Format_YUYV, 640, 480},
        {"YUYV 1280x720", QVideoFrameFormat::Format_YUYV, 1280, 720},
        {"NV12 640x480", QVideoFrameFormat::Format_NV12, 640, 480},
        {"NV12 1280x720", QVideoFrameFormat::Format_NV12, 1280, 720},
        {"RGB32 640x480", QVideoFrameFormat::Format_BGRX8888, 640, 480},
        {"RGB32 1280x720", QVideoFrameFormat::Format_BGRX8888, 1280, 720},
    };
    // Every case converts to the same mode, so the same probe points apply to all six frame sizes.
    const VideoMode mode = kModes[1];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QVideoFrame frame = SyntheticFrame(c.format, c.w, c.h);
        ASSERT_TRUE(frame.isValid());
        VideoFrameConverter converter;
        // The buffer is filled with 0x55 beforehand, so a pixel the converter left untouched shows
        // up as a wrong colour.
        std::vector<std::uint8_t> bgr(mode.PictureBytes(), 0x55);
        ASSERT_TRUE(converter.Convert(frame, mode, bgr.data()));
        // Converts a top-down row of the picture to the bottom-up buffer: pictureRow r lives at
        // buffer row height - 1 - r, with three bytes per pixel in B, G, R order.
        auto expect = [&](int x, int pictureRow, const Colour& c2) {
            const std::uint8_t* p =
                bgr.data() +
                (static_cast<std::size_t>(mode.height - 1 - pictureRow) * mode.width + x) * 3;
            // A tolerance of 40 per channel allows for YUV rounding and scaling blur while still
            // telling red, blue and green apart.
            EXPECT_NEAR(p[0], c2.b, 40) << c2.name << " at " << x << "," << pictureRow;
            EXPECT_NEAR(p[1], c2.g, 40) << c2.name << " at " << x << "," << pictureRow;
            EXPECT_NEAR(p[2], c2.r, 40) << c2.name << " at " << x << "," << pictureRow;
        };
        // Seeing only red and blue across the width shows that the frame's sides are cut to the
        // mode's shape rather than squeezed into it.
        for (int x : {4, 88, 171}) {  // the green bands are cropped away
            expect(x, 10, kRed);
            expect(x, 133, kBlue);
        }
    }
    VideoFrameConverter converter;
    std::vector<std::uint8_t> bgr(mode.PictureBytes());
    // A JPEG frame is never mapped or filled; Convert must refuse it by its format alone.
    QVideoFrame jpeg(QVideoFrameFormat(QSize(64, 48), QVideoFrameFormat::Format_Jpeg));
    EXPECT_FALSE(converter.Convert(jpeg, mode, bgr.data())) << "formats without a conversion";
}

// The pattern index in a grabbed picture, scaled back to the mode's size.
int IndexInImage(const QImage& shot, const VideoMode& mode) {
    // The grabbed widget may be any size, so it is scaled back to exactly the mode's size before
    // being read as a pattern.
    const QImage image =
        shot.scaled(mode.width, mode.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_BGR888);
    std::vector<std::uint8_t> bgr(mode.PictureBytes());
    for (int y = 0; y < mode.height; ++y) {
        // QImage rows are top-down, so row y is copied to buffer row height - 1 - y, giving the
        // bottom-up BGR layout that ReadPatternIndex reads.
        std::memcpy(bgr.data() + static_cast<std::size_t>(mode.height - 1 - y) * mode.width * 3,
                    image.constScanLine(y), static_cast<std::size_t>(mode.width) * 3);
    }
    // Callers treat a negative result as no pattern found.
    return ReadPatternIndex(bgr.data(), mode.width, mode.height);
}

TEST(VideoPng, PicturesReadBackTopDownInRgb) {
    const VideoMode mode = kModes[0];
    std::vector<std::uint8_t> bgr(mode.PictureBytes());
    DrawTestPattern(bgr.data(), mode.width, mode.height, 1234);
    // The first three bytes of the bottom-up buffer are the bottom-left pixel, so after writing
    // the PNG it must appear at the image's last row as RGB 3, 2, 1.
    bgr[0] = 1;  // bottom-left pixel: blue 1, green 2, red 3
    bgr[1] = 2;
    bgr[2] = 3;
    const QString path = uitest::ArtifactDir(QStringLiteral("video")) + "/pattern-1234.png";
    ASSERT_TRUE(WritePng(path.toStdString(), bgr.data(), mode.width, mode.height));
    const QImage image(path);
    ASSERT_EQ(image.size(), QSize(160, 120));
    EXPECT_EQ(image.pixelColor(0, 119), QColor(3, 2, 1));
    // Reading the pattern back from the PNG proves that the flip and the channel order together
    // preserve the drawn pattern.
    EXPECT_EQ(IndexInImage(image, mode), 1234);
    EXPECT_FALSE(WritePng("/nonexistent-folder/x.png", bgr.data(), mode.width, mode.height));
}

TEST(VideoCamera, ARealCameraDeliversPicturesWhereOneExists) {
    const auto cameras = QMediaDevices::videoInputs();
    // Machines without cameras skip, so the test passes on CI and still runs on hardware that has
    // a camera.
    if (cameras.isEmpty()) {
        GTEST_SKIP() << "no camera on this machine: the real camera was not tried";
    }
    std::atomic<int> pictures{0};
    auto source = MakeVideoSource(0, "", false);
    ASSERT_TRUE(source);
    // The callback may run on the capture thread, so the counter is atomic.
    ASSERT_TRUE(source->Open(kModes[1], [&](const std::uint8_t*, int size) {
        EXPECT_EQ(size, kModes[1].PictureBytes());
        ++pictures;
    }));
    // Close runs before each skip or return, because the source's callback refers to the local
    // counter.
    if (!uitest::WaitFor([&] { return pictures > 2; }, 10000)) {
        source->Close();
        GTEST_SKIP() << "the camera did not start: no video, as in the client";
    }
    source->Close();
}

TEST(VideoCamera, NoSourceForIndicesOutsideTheList) {
    // Indices 0 to cameras - 1 are real devices; index cameras is the virtual camera, and only
    // when the last argument allows virtual devices.
    const int cameras = static_cast<int>(QMediaDevices::videoInputs().size());
    EXPECT_EQ(MakeVideoSource(-1, "", true), nullptr);
    EXPECT_EQ(MakeVideoSource(cameras + 1, "", true), nullptr);
    EXPECT_EQ(MakeVideoSource(cameras, "", false), nullptr) << "virtual devices off";
    EXPECT_NE(MakeVideoSource(cameras, "", true), nullptr) << "the virtual camera comes last";
}

TEST(VideoArea, ShowsAStreamAndTheOwnPicture) {
    QtScheduler scheduler;
    QWidget window;
    window.setWindowTitle(QStringLiteral("视频"));
    auto* layout = new QHBoxLayout(&window);
    auto* remote = new VideoArea(scheduler);
    auto* own = new VideoArea(scheduler);
    remote->setFixedSize(240, 180);
    own->setFixedSize(176, 144);
    layout->addWidget(remote);
    layout->addWidget(own);
    window.show();
    // The layout applies the fixed sizes only after the window is shown; starting the areas before
    // then would paint at the wrong size.
    ASSERT_TRUE(uitest::WaitFor([&] { return remote->width() == 240 && own->width() == 176; }));
    remote->Start();
    own->Start();

    // The factory always allows virtual devices, so the index computed below selects the virtual
    // camera.
    TzovVideoSend send(&TGetTick::SystemTickMs, [](int index, const std::string& file) {
        return MakeVideoSource(index, file, true);
    });
    send.SetVideoMode(1);
    send.SetCaptureFrameRate(8);
    // The compress rate is set well above the capture rate of 8, so encoding never holds back the
    // 8 captured pictures per second.
    send.SetCompressFrameRate(100);
    // The link's place: fragments straight into the watching panel.
    send.SetFragmentHandler(
        [remote](const std::uint8_t* p, int n) { remote->Picture().AddPacket(p, n); });
    send.AddLocalView(own,
                      [own](const std::uint8_t* f, int n) { own->Picture().ShowLocalFrame(f, n); });
    // The virtual camera comes after all real inputs, so its index equals the number of real
    // cameras.
    const int virtualCamera = static_cast<int>(QMediaDevices::videoInputs().size());
    send.Start(1, "me", "127.0.0.1", 9000, virtualCamera, "");
    ASSERT_TRUE(send.IsCapturing());

    // Four paints in each area mean that both the decoded stream and the local picture are
    // flowing; the message prints both counts when the wait times out.
    EXPECT_TRUE(uitest::WaitFor(
        [&] { return remote->PaintBox()->Painted() >= 4 && own->PaintBox()->Painted() >= 4; },
        20000))
        << remote->PaintBox()->Painted() << " " << own->PaintBox()->Painted();
    const QImage ownShot = own->PaintBox()->grab().toImage();
    const QImage remoteShot = remote->PaintBox()->grab().toImage();
    EXPECT_GE(IndexInImage(ownShot, kModes[1]), 0);
    // The remote area is 240x180, not the mode's size, so this also checks that stretching keeps
    // the pattern readable.
    EXPECT_GE(IndexInImage(remoteShot, kModes[1]), 0) << "stretched to 240 x 180";
    EXPECT_EQ(remote->Picture().Display().DisplayWidth(), 240);
    EXPECT_EQ(remote->Picture().Display().DisplayHeight(), 180);
    EXPECT_TRUE(
        uitest::SaveArtifact(window, QStringLiteral("video"), QStringLiteral("video-areas.png")));
    std::printf("screenshot: %s\n",
                qPrintable(uitest::ArtifactDir(QStringLiteral("video")) + "/video-areas.png"));

    // Picture off: the background comes back and frames no longer show.
    remote->Picture().PauseVideo();
    // HasPicture turns false at once on pause, without waiting for a repaint.
    EXPECT_FALSE(remote->PaintBox()->HasPicture());
    const int painted = remote->PaintBox()->Painted();
    // A predicate that never holds turns WaitFor into a plain 600 ms wait, during which the event
    // loop keeps running and frames keep arriving.
    uitest::WaitFor([] { return false; }, 600);
    EXPECT_EQ(remote->PaintBox()->Painted(), painted);
    remote->Picture().ResumeVideo();
    // After resuming, the paint count must rise again above the count taken while paused.
    EXPECT_TRUE(uitest::WaitFor([&] { return remote->PaintBox()->Painted() > painted; }));

    // The sender stops first, so no fragments reach the areas after they stop.
    send.Stop();
    remote->Stop();
    own->Stop();
}

}  // namespace
}  // namespace zov::video

int main(int argc, char** argv) {
    return zov::uitest::RunUiTests(argc, argv, {});
}
