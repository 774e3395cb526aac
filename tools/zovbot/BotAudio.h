#pragma once
// zovbot's audio: `link-send ... --audio SOURCE` captures a virtual source
// (tone:HZ[:DBFS] | sweep | clicks:MS | wav:FILE) through TzovAudioSend with
// capture on and hands every packet to the sending link's channel 2;
// `link-watch ... --audio-out FILE.wav` plays a watched user's channel-2
// payloads through TzovAudioRecv into the WAV sink (written by link-stop).
//
// Events: `audio-send` when sending starts (`startMs`: when sample 0 was
// captured); once a second: `audio-click` for each click onset produced since
// the last one (`ms` on the host's monotonic clock, so that bots on one host
// compare), `audio-sent` (packets handed to the link), `audio-watch` per
// watched user (packets taken and the lowest and highest number among them,
// cache restarts, OnLost gaps and the packets
// they miss, duplicates and refused packets, blocks the output dropped, the
// first and last play times and the WAV's start on the same clock);
// `audio-saved` when a recording was written.
//
// Threads: commands, reports and play-out on the bot's main thread (its
// scheduler); capture, encoding and SendPack on the virtual source's own
// thread; AddPacket on the receiving link's media thread.

#include <QJsonObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "common/Clock.h"

namespace zov::audio {
class TzovAudioRecv;
class TzovAudioSend;
class VirtualAudioDevices;
}  // namespace zov::audio

namespace zov::bot {

class BotAudio {
public:
    using EmitFn = std::function<void(const QString&, QJsonObject)>;
    // Capture thread: one audio packet for channel 2; true when it went out.
    using SendPackFn = std::function<bool(const std::uint8_t* packet, std::size_t size)>;

    BotAudio(IScheduler& scheduler, EmitFn emitEvent);
    ~BotAudio();
    BotAudio(const BotAudio&) = delete;
    BotAudio& operator=(const BotAudio&) = delete;

    // Starts sending the source; an error text when the source is refused.
    QString StartSend(const QString& source, SendPackFn sendPack);
    // Returns once no packet is being handed out any more.
    void StopSend();
    bool Sending() const { return sending_.load(); }
    // Starts playing a watched user's audio into a WAV file.
    void StartWatch(std::int32_t user, const QString& wavPath);
    // Whether that user's audio is recorded (any thread).
    bool Watching(std::int32_t user);
    // A channel-2 payload of a watched user (media thread).
    void AddPacket(std::int32_t user, const std::uint8_t* packet, std::size_t size);
    // Stops sending and watching; the recordings are written.
    void StopAll();

private:
    struct Watch;
    void Report();
    void EnsureReporting();

    IScheduler& scheduler_;
    EmitFn emit_;
    std::unique_ptr<ITimer> reportTimer_;
    std::unique_ptr<audio::VirtualAudioDevices> sendDevices_;
    std::unique_ptr<audio::TzovAudioSend> send_;
    std::atomic<bool> sending_{false};
    std::atomic<std::int64_t> sent_{0};
    std::mutex clickLock_;        // guards clicks_ (capture thread + report)
    std::vector<double> clicks_;  // onsets not yet reported, monotonic ms
    std::mutex watchLock_;        // guards watches_ against AddPacket
    std::map<std::int32_t, std::unique_ptr<Watch>> watches_;
};

}  // namespace zov::bot
