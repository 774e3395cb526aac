// The video pipeline across its threads: the virtual camera's thread encodes,
// hands the own picture to a local panel (DirectDecode) and adds fragments to
// a watching panel's cache, while the main thread plays out, draws, and
// changes rates and local views; zovbot's link commands sending the pattern
// through the relay to a watcher writing frames. Built for ThreadSanitizer.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <map>

#include "BotLinks.h"
#include "BotVideo.h"
#include "OpenRelay.h"
#include "PollingScheduler.h"
#include "common/GetTick.h"
#include "media/video/VideoDisplay.h"
#include "media/video/VideoReceive.h"
#include "media/video/VideoSend.h"

namespace zov::video {
namespace {

// A real clock and the core video source drive capture on their own thread. The sender's fragments
// go to the remote cache and its pictures to the local cache's DirectDecode. Meanwhile the main
// thread polls the scheduler until both displays have drawn four new frames or 10000 passes.
TEST(VideoThreads, CaptureEncodeAndPlayOutOnTheirOwnThreads) {
    zov::testing::PollingScheduler scheduler;
    std::atomic<int> localDrawn{0};
    std::atomic<int> remoteDrawn{0};
    // Only draws that are not repaints count, so each count is a newly shown frame.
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
    // Only the remote cache is given a delay before play-out; the local cache is fed pictures that
    // skip fragmenting.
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
    // Device 0 must yield a capturing source before the loop can wait for frames.
    ASSERT_TRUE(send.IsCapturing());

    const bool done = scheduler.RunUntil(
        [&] {
            // Each poll flips the compression rate between 100 and 50, then adds and removes a
            // view. This changes the sender's settings and view list while the capture thread is
            // using them.
            send.SetCompressFrameRate(localDrawn % 2 == 0 ? 100 : 50);
            send.AddLocalView(&remote, [](const std::uint8_t*, int) {});
            send.RemoveLocalView(&remote);
            return localDrawn >= 4 && remoteDrawn >= 4;
        },
        10'000);
    send.Stop();
    EXPECT_TRUE(done) << localDrawn << " local, " << remoteDrawn << " remote";
    EXPECT_FALSE(send.IsCapturing());
    // The count taken after Stop must not grow over 50 more of scheduling, so no frame is sent
    // once Stop returns.
    const auto sent = send.FramesSent();
    scheduler.RunFor(50);
    EXPECT_EQ(send.FramesSent(), sent) << "nothing after Stop";
    // The caches are stopped only after the sender that feeds them.
    remote.Stop();
    local.Stop();
}

// The pattern sender feeds the watcher directly, and the watcher writes one PNG per shown frame.
// The file count must therefore equal shown, with no frame below goal, none lost and PSNR of at
// least 32.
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

    // The parser must refuse an empty spec, an unknown name, a file prefix without a path and a
    // known name with trailing text.
    for (const char* bad : {"", "camera", "file:", "patterns"}) {
        EXPECT_FALSE(zov::bot::ParseVideoSource(bad)) << bad;
    }
    const auto file = zov::bot::ParseVideoSource("file:/tmp/clip.mp4");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->file, "/tmp/clip.mp4");
    // A file spec parses, but Start fails when the file cannot be read.
    zov::bot::BotVideoSend missing(*file, [](const std::uint8_t*, int) {});
    EXPECT_FALSE(missing.Start(7)) << "a file that cannot be read sends nothing";
}

// zovbot's link-send --video pattern and link-watch --frames in one process:
// the capture thread sends through the sending link, the relay forwards on
// its thread, the receiving link's thread fills the watcher's cache and the
// main thread plays out and reports.
TEST(VideoThreads, BotLinksSendThePatternThroughTheRelayToAFramesWatcher) {
    constexpr std::int32_t kHolder = 100;
    // The relay's ticket map ties 111111111 to kHolder and 222222222 to 200. The sender uses the
    // first ticket; the watcher passes kHolder and the second ticket.
    const std::map<std::int32_t, std::int32_t> tickets = {{111111111, kHolder}, {222222222, 200}};
    zov::testing::PollingScheduler scheduler;
    zov::testing::OpenRelay relay(scheduler, scheduler, tickets);
    std::string error;
    ASSERT_TRUE(relay.Open(&error)) << error;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    std::vector<std::pair<QString, QJsonObject>> events;  // main thread only
    // Counts the collected events that have the given name.
    auto count = [&](const QString& name) {
        return std::count_if(events.begin(), events.end(),
                             [&](const auto& e) { return e.first == name; });
    };
    zov::bot::BotLinks links(scheduler, [&](const QString& name, QJsonObject fields) {
        events.emplace_back(name, std::move(fields));
    });
    links.Send(LoopbackIpv4(), relay.BoundPort(), 111111111, 50, 200,
               {zov::bot::ParseVideoSource(QStringLiteral("pattern"))});
    links.Watch(LoopbackIpv4(), relay.BoundPort(), kHolder, 222222222, {dir.path()});
    const bool enough = scheduler.RunUntil([&] { return count("link-frame") >= 8; }, 20'000);
    scheduler.RunFor(1100);  // one more report
    links.StopAll();
    relay.Close();
    ASSERT_TRUE(enough) << events.size() << " events";

    std::optional<QJsonObject> probes, video;
    // Every frame event must name a pattern index, reach PSNR 32 and point to a written file. For
    // stats, the last event on channel 1 is kept as video and the last on any other channel as
    // probes.
    for (const auto& [name, fields] : events) {
        if (name == QLatin1String("link-frame")) {
            EXPECT_GE(fields.value(QStringLiteral("pattern")).toInt(), 0);
            EXPECT_GE(fields.value(QStringLiteral("psnr")).toDouble(), 32.0);
            EXPECT_TRUE(QFile::exists(fields.value(QStringLiteral("file")).toString()));
        } else if (name == QLatin1String("link-stats")) {
            (fields.value(QStringLiteral("channel")).toInt() == 1 ? video : probes) = fields;
        }
    }
    ASSERT_TRUE(probes && video);
    // Probes show up in the stats of the non-video channel, while channel 1's stats show none.
    EXPECT_GT(probes->value(QStringLiteral("totalReceived")).toInteger(), 0)
        << "probes go on on channel 2";
    EXPECT_EQ(video->value(QStringLiteral("totalReceived")).toInteger(), 0)
        << "channel 1 carries the video, not probes";
    EXPECT_GE(count("link-video"), 1);
}

}  // namespace
}  // namespace zov::video
