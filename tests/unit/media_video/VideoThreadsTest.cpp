// The video pipeline across its threads: the virtual camera's thread encodes,
// hands the own picture to a local panel (DirectDecode) and adds fragments to
// a watching panel's cache, while the main thread plays out, draws, and
// changes rates and local views. Built for ThreadSanitizer.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <atomic>

#include "BotVideo.h"
#include "PollingScheduler.h"
#include "common/GetTick.h"
#include "media/video/VideoDisplay.h"
#include "media/video/VideoReceive.h"
#include "media/video/VideoSend.h"

namespace zov::video {
namespace {

TEST(VideoThreads, CaptureEncodeAndPlayOutOnTheirOwnThreads) {
    zov::testing::PollingScheduler scheduler;
    std::atomic<int> localDrawn{0};
    std::atomic<int> remoteDrawn{0};
    TVideoDisplay localDisplay([&](const Dib&, int, int, bool repaint) {
        if (!repaint) {
            ++localDrawn;
        }
    });
    TVideoDisplay remoteDisplay([&](const Dib&, int, int, bool repaint) {
        if (!repaint) {
            ++remoteDrawn;
        }
    });
    localDisplay.SetAreaSize(176, 144);
    remoteDisplay.SetAreaSize(200, 160);
    localDisplay.Start();
    remoteDisplay.Start();
    TVideoCache local(scheduler);
    local.SetOnOutput([&](const std::uint8_t* f, int n) { localDisplay.ShowFrame(f, n); });
    local.Start();
    TVideoCache remote(scheduler);
    remote.SetDelay(100);
    remote.SetOnOutput([&](const std::uint8_t* f, int n) { remoteDisplay.ShowFrame(f, n); });
    remote.Start();

    TzovVideoSend send(&TGetTick::SystemTickMs,
                       [](int index, const std::string&) -> std::unique_ptr<IVideoSource> {
                           return MakeCoreVideoSource(index, 0, true, "");
                       });
    send.SetVideoMode(1);
    send.SetCaptureFrameRate(8);
    send.SetCompressFrameRate(100);
    send.SetFragmentHandler([&](const std::uint8_t* p, int n) { remote.Add(p, n); });
    send.AddLocalView(&local, [&](const std::uint8_t* f, int n) { local.DirectDecode(f, n); });
    send.Start(1, "bot", "127.0.0.1", 9000, 0, "");
    ASSERT_TRUE(send.IsCapturing());

    const bool done = scheduler.RunUntil(
        [&] {
            send.SetCompressFrameRate(localDrawn % 2 == 0 ? 100 : 50);
            send.AddLocalView(&remote, [](const std::uint8_t*, int) {});
            send.RemoveLocalView(&remote);
            return localDrawn >= 4 && remoteDrawn >= 4;
        },
        10'000);
    send.Stop();
    EXPECT_TRUE(done) << localDrawn << " local, " << remoteDrawn << " remote";
    EXPECT_FALSE(send.IsCapturing());
    const auto sent = send.FramesSent();
    scheduler.RunFor(50);
    EXPECT_EQ(send.FramesSent(), sent) << "nothing after Stop";
    remote.Stop();
    local.Stop();
}

TEST(VideoThreads, BotPatternSenderToAWatcherWritingItsFrames) {
    zov::testing::PollingScheduler scheduler;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    zov::bot::BotVideoWatch watch(scheduler, dir.path() + "/frames");
    watch.Start();
    const auto source = zov::bot::ParseVideoSource("pattern");
    ASSERT_TRUE(source);
    zov::bot::BotVideoSend send(*source, [&](const std::uint8_t* p, int n) { watch.Add(p, n); });
    ASSERT_TRUE(send.Start(7));
    const bool enough = scheduler.RunUntil([&] { return watch.GetReport().shown >= 6; }, 15'000);
    send.Stop();
    EXPECT_TRUE(enough) << watch.ReportLine().toStdString();
    const auto report = watch.GetReport();
    EXPECT_EQ(report.belowGoal, 0) << watch.ReportLine().toStdString();
    EXPECT_GE(report.minPsnr, 32.0);
    EXPECT_EQ(report.lost, 0);
    const QStringList files =
        QDir(dir.path() + "/frames").entryList({"shown-*-frame*-pattern*.png"});
    EXPECT_EQ(files.size(), report.shown);
    watch.Stop();

    for (const char* bad : {"", "camera", "file:", "patterns"}) {
        EXPECT_FALSE(zov::bot::ParseVideoSource(bad)) << bad;
    }
    const auto file = zov::bot::ParseVideoSource("file:/tmp/clip.mp4");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->file, "/tmp/clip.mp4");
    zov::bot::BotVideoSend missing(*file, [](const std::uint8_t*, int) {});
    EXPECT_FALSE(missing.Start(7)) << "a file that cannot be read sends nothing";
}

}  // namespace
}  // namespace zov::video
