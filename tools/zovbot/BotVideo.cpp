/*
 * Carries zovbot's video test path. ParseVideoSource turns the --video text into a source choice,
 * and BotVideoSend drives a TzovVideoSend from a virtual camera, handing each fragment to the
 * caller's sink. BotVideoWatch passes received fragments to a TVideoCache and checks each frame
 * the cache outputs against the test pattern, optionally saving it as a PNG and counting it. The
 * watcher's own counters change only in OnFrame; GetReport merges them with the cache's
 * statistics.
 */
#include "BotVideo.h"

#include <QDir>
#include <vector>

#include "common/GetTick.h"
#include "media/video/VideoPng.h"
#include "media/video/VideoSource.h"

namespace zov::bot {

using namespace zov::video;

// "pattern" yields the default choice (pattern true, no file). "file:" needs at least one
// character after the prefix, so "file:a.avi" gives file "a.avi" and "file:" alone gives none.
std::optional<VideoSourceChoice> ParseVideoSource(const QString& text) {
    if (text == QLatin1String("pattern")) {
        return VideoSourceChoice{};
    }
    if (text.startsWith(QLatin1String("file:")) && text.size() > 5) {
        return VideoSourceChoice{false, text.mid(5).toStdString()};
    }
    return std::nullopt;
}

// The sender takes the system tick as its clock and a factory for its source; the rates and the
// fragment handler are set here, so they are in place before any Start.
BotVideoSend::BotVideoSend(VideoSourceChoice source, FragmentSink sink)
    : source_(std::move(source)),
      send_(&TGetTick::SystemTickMs, [](int index, const std::string& file) {
          // zovbot has no cameras: device 0 is the virtual camera.
          return MakeCoreVideoSource(index, 0, true, file);
      }) {
    send_.SetVideoMode(1);
    send_.SetCaptureFrameRate(8);
    send_.SetCompressFrameRate(100);
    send_.SetFragmentHandler(std::move(sink));
}

// Stopping here ends capture before send_ and the sink it holds are destroyed.
BotVideoSend::~BotVideoSend() {
    Stop();
}

bool BotVideoSend::Start(int userId) {
    // A pattern source passes an empty file name. The result is whether capture actually began, so
    // a file that cannot be read returns false.
    send_.Start(userId, "", "", 0, 0, source_.pattern ? std::string() : source_.file);
    return send_.IsCapturing();
}

void BotVideoSend::Stop() {
    send_.Stop();
}

// The cache's output is routed to OnFrame. When a folder is given it is created up front, parents
// included.
BotVideoWatch::BotVideoWatch(IScheduler& scheduler, QString dir)
    : dir_(std::move(dir)), cache_(scheduler) {
    cache_.SetDelay(1000);
    cache_.SetOnOutput([this](const std::uint8_t* f, int n) { OnFrame(f, n); });
    if (!dir_.isEmpty()) {
        QDir().mkpath(dir_);
    }
}

void BotVideoWatch::Start() {
    cache_.Start();
}
void BotVideoWatch::Stop() {
    cache_.Stop();
}

// Fragments go straight to the cache; OnFrame runs later, from the cache's output.
void BotVideoWatch::Add(const std::uint8_t* fragment, int size) {
    cache_.Add(fragment, size);
}

void BotVideoWatch::OnFrame(const std::uint8_t* frame, int size) {
    // Null or header-short output is ignored and does not advance sequence_.
    if (frame == nullptr || size < kHeaderSize) {
        return;  // empty hand-outs: nothing new to show
    }
    const FrameHeader h = FrameHeader::Read(frame);
    const std::uint8_t* picture = frame + kHeaderSize;
    Shown shown;
    shown.number = h.number;
    shown.key = h.IsKey();
    shown.stamp = h.stamp;
    // When an index can be read, the same pattern is redrawn at the frame's size (3 bytes per
    // pixel) and compared over every byte. minPsnr_ starts at 99, so it stays 99 when no pattern
    // frame arrives.
    shown.pattern = ReadPatternIndex(picture, h.width, h.height);
    if (shown.pattern >= 0) {
        std::vector<std::uint8_t> source(static_cast<std::size_t>(h.width) * h.height * 3);
        DrawTestPattern(source.data(), h.width, h.height,
                        static_cast<std::uint32_t>(shown.pattern));
        shown.psnr = Psnr(picture, source.data(), source.size());
        minPsnr_ = std::min(minPsnr_, shown.psnr);
        if (shown.psnr < 32.0) {
            ++belowGoal_;
        }
    } else {
        ++unindexed_;
    }
    if (!dir_.isEmpty()) {
        // For example, sequence 7, frame 42 and pattern 3 give
        // "DIR/shown-000007-frame42-pattern3.png". The six-digit padding keeps files sorted in
        // display order, and an unreadable index writes "pattern-1".
        shown.file = QStringLiteral("%1/shown-%2-frame%3-pattern%4.png")
                         .arg(dir_)
                         .arg(sequence_, 6, 10, QLatin1Char('0'))
                         .arg(h.number)
                         .arg(shown.pattern);
        WritePng(shown.file.toStdString(), picture, h.width, h.height);
    }
    ++sequence_;
    if (onShown_) {
        onShown_(shown);
    }
}

BotVideoWatch::Report BotVideoWatch::GetReport() const {
    const auto stats = cache_.GetStats();
    Report r;
    r.shown = stats.shown;
    // Skipped adds key-frame waits and failed decodes from the cache's stats; minPsnr, belowGoal
    // and unindexed come from this watcher.
    r.skipped = stats.keyWaits + stats.failed;
    r.keyWaits = stats.keyWaits;
    r.lost = stats.lost;
    r.minPsnr = minPsnr_;
    r.belowGoal = belowGoal_;
    r.unindexed = unindexed_;
    return r;
}

QString BotVideoWatch::ReportLine() const {
    const Report r = GetReport();
    // minpsnr is printed with two decimals; unindexed is left out of the line.
    return QStringLiteral("video shown=%1 skipped=%2 keywait=%3 lost=%4 minpsnr=%5 below32=%6")
        .arg(r.shown)
        .arg(r.skipped)
        .arg(r.keyWaits)
        .arg(r.lost)
        .arg(r.minPsnr, 0, 'f', 2)
        .arg(r.belowGoal);
}

}  // namespace zov::bot
