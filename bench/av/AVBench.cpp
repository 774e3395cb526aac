// The audio/video panels' load on one client core, in processor time and
// resident memory, each beside the same client idle, measured in one run:
// - the client: the media service (one play-out thread, one mixed null
//   output, virtual devices), five rooms (RoomMedia with headless panels);
// - idle: nothing shown; loaded: the three public panels of every room
//   receive a sender's tone and test pattern (15 streams) through the relay,
//   and the client sends its own (virtual camera and tone);
// - the streams and the relay run in a second process (this program with
//   --feed), so they do not count;
// - reference: bench/video's fifteen received streams, run as its own
//   program when it was built beside this one.
// Goals: beyond idle at most 10% of one core and 60 MB; no output underrun.
//
//   av_bench [--seconds N]   (each phase N seconds, default 300)
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "BenchFigures.h"
#include "OpenRelay.h"
#include "PollingScheduler.h"
#include "media/audio/AudioDevices.h"
#include "media/av/MediaService.h"
#include "media/video/VideoSource.h"
#include "room/HeadlessPanels.h"
#include "room/RoomMedia.h"
#include "transport/EnvelopeKeys.h"
#include "transport/Udp.h"

using namespace zov;

namespace {

// Five rooms with three panels each give fifteen streams, one sender per panel, so kStreams is 5 ×
// 3 = 15.
constexpr int kRooms = 5;
constexpr int kPanels = 3;
constexpr int kStreams = kRooms * kPanels;
// Sender user ids run from 101 to 115. Feed maps ticket 1000 + i to user 101 + i, and main shows
// user 101 + r × 3 + p in room r, panel p. For example, room 2, panel 1 receives user 108, which
// is sent with ticket 1007.
constexpr std::int32_t kFirstSender = 101;
constexpr std::int32_t kSenderTicketBase = 1000;
// The viewer and own-sending tickets appear in Feed's ticket map as users 200 and 300.
constexpr std::int32_t kViewerTicket = 200;
constexpr std::int32_t kOwnTicket = 300;
// Each measured stretch is preceded by 3 s of unmeasured running, so start-up work is not counted.
constexpr int kWarmMs = 3000;

// This is the processor time of the whole process, all threads included, so the play-out thread's
// work counts as well as the scheduler's.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Both processes build the service the same way: virtual audio devices given "tone:440" as input
// and "null" as output, and a video source factory that passes the index and file through.
std::unique_ptr<av::TMediaService> MakeService(IScheduler& scheduler) {
    return std::make_unique<av::TMediaService>(
        scheduler,
        std::make_unique<audio::VirtualAudioDevices>(av::HostClock(), "tone:440", "null"),
        [](int index, const std::string& file) {
            return video::MakeCoreVideoSource(index, 0, true, file);
        },
        std::string(kDefaultTicketKey));
}

// The send settings point at the relay on the loopback address with the given port and ticket,
// with audio on. Every other field keeps its default.
MicSendSettings Grant(std::uint16_t port, std::int32_t ticket) {
    MicSendSettings s;
    s.relayIp = LoopbackIpv4();
    s.relayPort = port;
    s.mediaTicket = ticket;
    s.sendAudio = true;
    return s;
}

// The second process: the relay and fifteen holders sending tone and
// pattern, until this program's standard input closes.
int Feed() {
    // One polling scheduler drives both the relay and all fifteen senders, so nothing in this
    // process moves except inside RunFor.
    zov::testing::PollingScheduler scheduler;
    // The ticket map goes from ticket to user id, and the relay is built with it.
    std::map<std::int32_t, std::int32_t> tickets{{kViewerTicket, 200}, {kOwnTicket, 300}};
    for (int i = 0; i < kStreams; ++i) {
        tickets[kSenderTicketBase + i] = kFirstSender + i;
    }
    zov::testing::OpenRelay relay(scheduler, scheduler, tickets);
    std::string error;
    if (!relay.Open(&error)) {
        std::fprintf(stderr, "av_bench --feed: %s\n", error.c_str());
        return 1;
    }
    auto service = MakeService(scheduler);
    std::vector<std::unique_ptr<av::TzovAVSend>> senders;
    for (int i = 0; i < kStreams; ++i) {
        auto sender = service->CreateSender();
        sender->SetVideoMode(MicSendSettings::kVideoMode);
        sender->SetCaptureFrameRate(MicSendSettings::kFramesPerSecond);
        sender->SetCompressFrameRate(MicSendSettings::kCompression);
        sender->Start(0, "0", LoopbackIpv4(), relay.BoundPort(), 0, "", kSenderTicketBase + i);
        sender->EnableCapture(true);
        senders.push_back(std::move(sender));
    }
    // This line is the handshake main waits for: main checks the "relay " prefix and reads the
    // port after it. The flush is needed because standard output is a pipe here and would
    // otherwise stay buffered, so main's 60 s wait would fail.
    std::printf("relay %u\n", relay.BoundPort());
    std::fflush(stdout);
    // Runs until the parent closes our input (or ends).
    std::atomic<bool> done{false};
    // read returns 0 at end of input, once the parent closes its write channel, or a negative
    // value on error. Either way `done` is set, and the loop below notices within one 100 ms
    // slice.
    std::thread watch([&] {
        char c = 0;
        while (::read(0, &c, 1) > 0) {
        }
        done = true;
    });
    while (!done) {
        scheduler.RunFor(100);
    }
    watch.join();
    // The senders are destroyed before the relay they send to is closed.
    senders.clear();
    relay.Close();
    return 0;
}

// A Phase holds the processor seconds of the measured stretch and the resident size sampled at its
// end.
struct Phase {
    double cpuSeconds = 0;
    long rssKiB = 0;
};

// This helper is used for the idle phase only. The loaded phase repeats the same warm-then-measure
// steps inline so it can read the mixer statistics between them.
Phase Measure(zov::testing::PollingScheduler& scheduler, int ms) {
    scheduler.RunFor(kWarmMs);
    const double cpu0 = CpuSeconds();
    scheduler.RunFor(ms);
    return {CpuSeconds() - cpu0, bench::OwnResidentKiB()};
}

void ReferenceVideoBench(const QString& self) {
    // video_bench is looked for beside this executable. It gets up to 10 minutes (600,000 ms), and
    // only its line for fifteen received streams is printed.
    const QString program = QFileInfo(self).absolutePath() + QStringLiteral("/video_bench");
    if (!QFileInfo::exists(program)) {
        std::printf("reference: %s was not built\n", qPrintable(program));
        return;
    }
    QProcess video;
    video.start(program, {});
    if (!video.waitForFinished(600'000)) {
        std::printf("reference: video_bench did not finish\n");
        return;
    }
    for (const QByteArray& line : video.readAllStandardOutput().split('\n')) {
        if (line.startsWith("receiving, 15 streams")) {
            std::printf("reference (bench/video, same run): %s\n", line.constData());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int seconds = 300;
    // Arguments are scanned in order, and --feed returns at once wherever it appears.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--feed") == 0) {
            return Feed();
        }
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            // The phase length is clamped to at least 5 s. For example, "--seconds 2" gives 5, and
            // a non-number gives atoi's 0, which also becomes 5.
            seconds = std::max(5, std::atoi(argv[++i]));
        }
    }
    std::printf("av_bench: %d s per phase; load average %s\n", seconds,
                bench::LoadAverageText().c_str());

    QProcess feed;
    feed.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--feed")});
    if (!feed.waitForReadyRead(60'000)) {
        std::fprintf(stderr, "av_bench: the feeding process did not start\n");
        return 1;
    }
    const QByteArray first = feed.readLine().trimmed();
    // mid(6) skips "relay ", so "relay 40123" gives 40123. A wrong prefix or a port that fails to
    // parse, which toUInt returns as 0, ends the run.
    const std::uint16_t port = static_cast<std::uint16_t>(first.mid(6).toUInt());
    if (!first.startsWith("relay ") || port == 0) {
        std::fprintf(stderr, "av_bench: unexpected %s\n", first.constData());
        return 1;
    }

    zov::testing::PollingScheduler scheduler;
    auto service = MakeService(scheduler);
    // A single counter is shared by the draw callbacks of all panels in all five rooms.
    std::atomic<std::int64_t> drawn{0};
    std::vector<std::unique_ptr<HeadlessPanelFactory>> panels;
    std::vector<std::unique_ptr<RoomMedia>> rooms;
    for (int r = 0; r < kRooms; ++r) {
        // Each panel gets a callback that ignores its name and the picture and only counts the
        // draw.
        panels.push_back(std::make_unique<HeadlessPanelFactory>(scheduler, [&](const QString&) {
            return [&](const video::Dib&) { drawn.fetch_add(1); };
        }));
        rooms.push_back(std::make_unique<RoomMedia>(
            *service, *panels.back(), [] { return kViewerTicket; }, [] { return 0; }));
    }
    // The resident size before the idle phase is printed beside the size after it.
    const long rssStart = bench::OwnResidentKiB();
    const Phase idle = Measure(scheduler, seconds * 1000);

    for (int r = 0; r < kRooms; ++r) {
        for (int p = 0; p < kPanels; ++p) {
            MicPanelUser user;
            // Panel p of room r shows user 101 + r × 3 + p, whose stream Feed sends with ticket
            // 1000 + r × 3 + p.
            user.userId = kFirstSender + r * kPanels + p;
            user.nickName = QStringLiteral("sender%1").arg(user.userId);
            user.relayIp = LoopbackIpv4();
            user.relayPort = port;
            rooms[static_cast<std::size_t>(r)]->ShowUser(p, user, {});
        }
    }
    // Only room 0 sends the client's own stream, using ticket 300.
    rooms[0]->StartSending(Grant(port, kOwnTicket));
    // Mixer statistics are read three times: before warm-up, after warm-up and after the measure.
    // Underruns during warm-up are printed apart and are left out of the goal.
    const auto mixerBefore = service->Mixer().GetStats();
    scheduler.RunFor(kWarmMs);
    const std::int64_t drawnBefore = drawn.load();
    const auto mixerWarm = service->Mixer().GetStats();
    const double cpu0 = CpuSeconds();
    scheduler.RunFor(seconds * 1000);
    const Phase loaded{CpuSeconds() - cpu0, bench::OwnResidentKiB()};
    const auto mixerAfter = service->Mixer().GetStats();
    const std::int64_t pictures = drawn.load() - drawnBefore;

    // Processor seconds over wall seconds give a share of one core. For example, 6 s of processor
    // time over 300 s is 2%.
    const double idleShare = idle.cpuSeconds / seconds * 100;
    const double loadedShare = loaded.cpuSeconds / seconds * 100;
    const double addedShare = loadedShare - idleShare;
    // Memory beyond idle is the resident size after the loaded phase minus the size after the idle
    // phase. For example, a difference of 61,440 kB is 60.0 MB.
    const double addedMb = static_cast<double>(loaded.rssKiB - idle.rssKiB) / 1024.0;
    std::printf("idle client (5 rooms, nothing shown): %.2f%% of one core, RSS %ld -> %ld kB\n",
                idleShare, rssStart, idle.rssKiB);
    std::printf(
        "loaded (%d panels receiving tone and pattern, own sending): %.2f%% of one core, "
        "RSS %ld kB\n",
        kStreams, loadedShare, loaded.rssKiB);
    // The expected picture rate is fifteen streams at 8 frames per second, which is 120 per
    // second. The mixed milliseconds should come close to the phase's seconds × 1000.
    std::printf(
        "pictures drawn %.1f per second (%d streams at 8 fps = %d), sound mixed %lld ms "
        "of %d s, underruns %lld (before the measure %lld), mixing lead %d ms, blocks dropped "
        "%lld\n",
        static_cast<double>(pictures) / seconds, kStreams, kStreams * 8,
        static_cast<long long>(mixerAfter.mixedMs - mixerWarm.mixedMs), seconds,
        static_cast<long long>(mixerAfter.underruns - mixerWarm.underruns),
        static_cast<long long>(mixerWarm.underruns - mixerBefore.underruns), mixerAfter.leadMs,
        static_cast<long long>(mixerAfter.droppedBlocks));
    std::printf(
        "beyond idle: %.2f%% of one core (goal <= 10%%), %.1f MB (goal <= 60 MB); "
        "%s\n",
        addedShare, addedMb,
        addedShare <= 10.0 && addedMb <= 60.0 && mixerAfter.underruns == mixerWarm.underruns
            ? "goals met"
            : "goals NOT met");
    std::printf("load average after: %s\n", bench::LoadAverageText().c_str());

    // Rooms go first, then the panel factories and the service they were built on. Closing the
    // feed's input then ends Feed's loop, and the feed is killed if it has not exited within 30 s.
    rooms.clear();
    panels.clear();
    service.reset();
    feed.closeWriteChannel();
    if (!feed.waitForFinished(30'000)) {
        feed.kill();
        feed.waitForFinished();
    }
    // The reference runs only after the feeding process has ended, so the two do not compete for
    // the processor.
    ReferenceVideoBench(QCoreApplication::applicationFilePath());
    return 0;
}
