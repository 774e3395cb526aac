#pragma once
// zovbot's video: `link-send ... --video pattern|file:PATH` sends 176 x 144
// at the room's rates (mode 1, capture 8, compression 100) through
// TzovVideoSend; `link-watch ... --frames DIR` runs the receiving pipeline and
// writes each shown frame as a PNG named with its frame number and the test
// pattern's index, and reports shown, skipped and key-frame waits.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/Clock.h"
#include "media/video/VideoReceive.h"
#include "media/video/VideoSend.h"

namespace zov::bot {

// The source named by --video: "pattern" or "file:PATH"; none for anything else.
struct VideoSourceChoice {
    bool pattern = true;
    std::string file;
};
std::optional<VideoSourceChoice> ParseVideoSource(const QString& text);

class BotVideoSend {
public:
    using FragmentSink = std::function<void(const std::uint8_t* fragment, int size)>;
    BotVideoSend(VideoSourceChoice source, FragmentSink sink);
    ~BotVideoSend();
    // False when the source did not start (a file that cannot be read).
    bool Start(int userId);
    void Stop();
    std::int64_t FramesSent() const { return send_.FramesSent(); }
    // The sending core, for local views (set before Start).
    video::TzovVideoSend& Sender() { return send_; }

private:
    VideoSourceChoice source_;
    video::TzovVideoSend send_;
};

class BotVideoWatch {
public:
    struct Report {
        std::int64_t shown = 0;
        std::int64_t skipped = 0;   // complete frames not shown (key-frame wait or a failed decode)
        std::int64_t keyWaits = 0;  // of them, while waiting for a key frame
        std::int64_t lost = 0;      // frame numbers that never came
        double minPsnr = 0;         // over the shown test pattern frames (99 when none)
        std::int64_t belowGoal = 0;  // shown pattern frames under 32 dB
        std::int64_t unindexed = 0;  // shown frames whose pattern index could not be read
    };
    // One shown frame, as the watcher saw it.
    struct Shown {
        std::int32_t number = 0;
        int pattern = -1;  // the test pattern's index, -1 when unreadable
        double psnr = 0;   // against the pattern of that index (0 when unreadable)
        bool key = false;
        std::uint32_t stamp = 0;  // the sender's tick (ms) in the frame header
        QString file;             // the PNG written ("" when none)
    };
    using ShownHandler = std::function<void(const Shown&)>;
    // dir: where the PNG files go (empty: none written).
    BotVideoWatch(IScheduler& scheduler, QString dir);
    // Each shown frame (the scheduler's thread); set before Start.
    void SetOnShown(ShownHandler handler) { onShown_ = std::move(handler); }
    void Start();
    void Stop();
    // A channel-1 payload from the receiving link (any thread).
    void Add(const std::uint8_t* fragment, int size);
    Report GetReport() const;
    // One line: "video shown=N skipped=N keywait=N lost=N minpsnr=X below32=N".
    QString ReportLine() const;

private:
    void OnFrame(const std::uint8_t* frame, int size);

    QString dir_;
    video::TVideoCache cache_;
    std::int64_t sequence_ = 0;
    double minPsnr_ = 99.0;
    std::int64_t belowGoal_ = 0;
    std::int64_t unindexed_ = 0;
    ShownHandler onShown_;
};

}  // namespace zov::bot
