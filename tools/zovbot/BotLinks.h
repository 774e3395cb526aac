#pragma once
// zovbot's media link commands: link-send streams numbered, timed probes on
// channels 1 and 2 through a sending link; link-watch receives a user's
// stream through a receiving link and reports per second and channel what
// arrived; link-stop ends them all. Probes carry their number and the
// sender's monotonic tick, so latency is meaningful between bots on one host.
//
// With --video the sending link carries the test pattern or a file on
// channel 1 instead of probes (BotVideo.h), and a watcher given a frames
// folder plays channel 1 out through the receiving pipeline, reported per
// second as link-video and per shown frame as link-frame. With --audio the
// sending link carries a virtual sound source on channel 2 instead of probes,
// and a watcher given --audio-out records channel 2 (BotAudio.h).
//
// Threads: commands and the reporting timers on the main thread; probes are
// counted on each receiving link's media thread under the watcher's lock;
// video fragments are sent from the source's thread.

#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "BotAudio.h"
#include "BotVideo.h"
#include "common/Clock.h"
#include "media/link/MediaLinks.h"

namespace zov::bot {

// The probe payload: magic "ZPRB", int32 number, int64 send tick (ms), then
// filler up to the chosen size.
inline constexpr int kProbeHeader = 16;

class BotLinks {
public:
    using EmitFn = std::function<void(const QString&, QJsonObject)>;

    BotLinks(IScheduler& scheduler, EmitFn emitEvent);
    ~BotLinks();

    // What a sending link carries besides probes.
    struct SendMedia {
        std::optional<VideoSourceChoice> video;  // channel 1 (no probes there)
        QString audio;                           // channel 2 source (BotAudio.h), "" none
    };
    // What a watcher does besides counting probes.
    struct WatchMedia {
        std::optional<QString> frames;  // play channel 1 out, PNGs in this folder ("" none)
        QString audioOut;               // play channel 2 into this WAV file ("" none)
    };

    void Send(std::uint32_t address, std::uint16_t port, std::int32_t ticket, int rate, int size,
              const SendMedia& media = {});
    void Watch(std::uint32_t address, std::uint16_t port, std::int32_t user, std::int32_t ticket,
               const WatchMedia& media = {});
    void StopAll();

private:
    struct ChannelCount {
        std::uint64_t received = 0, duplicates = 0, late = 0, corrupt = 0;
        std::int64_t latencySum = 0, latencyMax = 0;
        std::int32_t highest = -1;
        std::vector<bool> seen;  // by probe number
    };
    struct Watcher {
        std::int32_t user = 0;
        std::unique_ptr<media::TzovRecvUDP> link;
        std::mutex lock;                     // guards counts and totals (media thread + report)
        std::map<int, ChannelCount> counts;  // per-second window
        std::map<int, ChannelCount> totals;
        media::TBufferUDP::Counters lastEndpoint;
        media::LinkState lastState = media::LinkState::Idle;
        std::unique_ptr<BotVideoWatch> video;  // set before the link starts
    };
    void OnProbe(Watcher& w, int channel, const std::uint8_t* data, int size);
    void SendTick();
    void Report();

    IScheduler& scheduler_;
    EmitFn emit_;
    std::unique_ptr<media::TzovSendUDP> sender_;
    std::unique_ptr<BotVideoSend> videoSend_;  // stopped before sender_ goes
    std::unique_ptr<ITimer> sendTimer_;
    std::unique_ptr<ITimer> reportTimer_;
    int probeSize_ = 200;
    int perTick_ = 1;
    std::int32_t nextProbe_ = 0;
    std::uint64_t sentWindow_ = 0;
    media::LinkState lastSendState_ = media::LinkState::Idle;
    std::vector<std::unique_ptr<Watcher>> watchers_;
    std::vector<std::uint8_t> probe_;
    BotAudio audio_;  // sends on sender_, fed by the watchers' links
};

}  // namespace zov::bot
