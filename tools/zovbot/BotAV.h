#pragma once
// zovbot's audio/video panels: the room's real media glue (RoomMedia) with
// headless panels, on the bot's media service (virtual devices).
//
// - Sending: what a microphone grant sends is set by `av ROOM send [--audio
//   SRC] [--video SRC]` (default tone:440 and the test pattern; --video none
//   is camera index -1: sound only). The send-audio switch starts off:
//   `av ROOM audio on|off`.
// - Watching: panels start receiving only after `av ROOM watch [--frames
//   DIR] [--audio-out FILE.wav]`; from then on every panel the microphones
//   show (public positions and floating panels, also those shown already)
//   runs its receiving link, and its shown frames (PNG, with the test
//   pattern's PSNR) and played sound (FILE-pP-USER.wav) are recorded.
// - `av ROOM switches P PICTURE SOUND` sets a public position's switches as
//   the panel's buttons do.
//
// Events: av-sending (own sending started: camera index, sound on/off),
// av-watching (a panel started: panel, user, local), av-watch (once a
// second per started panel: link running, picture and sound switches,
// frames shown, lowest PSNR, frames under 32 dB, sound heard in ms, level),
// av-stopped (a panel stopped, with its totals and the WAV written; or the
// own sending stopped).
//
// Main thread, except the recordings' sound, which arrives on the play-out
// thread.

#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "common/Clock.h"
#include "room/MicPanelView.h"
#include "room/MicrophoneMedia.h"

namespace zov {
class HeadlessPanelFactory;
class RoomMedia;
class RoomMicrophones;
namespace av {
class TMediaService;
}
namespace audio {
class VirtualAudioDevices;
}
}  // namespace zov

namespace zov::bot {

class PanelPictures;
class WatchGate;

class BotAV {
public:
    using EmitFn = std::function<void(const QString&, QJsonObject)>;

    BotAV(av::TMediaService& service, IScheduler& scheduler, std::int32_t roomId,
          std::function<std::int32_t()> mediaTicket, EmitFn emitEvent);
    ~BotAV();

    // What the room's microphones call (through the "media" log).
    IMicrophoneMedia& Media();

    // Commands; an error text when refused.
    QString SetSend(const QString& audioSource, const QString& videoSource);
    void Watch(const QString& framesDir, const QString& audioOut);
    bool Watching() const;
    // Closes every panel and stops the sending (before the room goes).
    void Close();

private:
    struct Recording;
    void PanelStarted(int panel, std::int32_t userId, bool local);
    void PanelStopped(int panel, std::int32_t userId);
    PanelPictures* PicturesOf(int panel, std::int32_t userId);
    void Report();
    QJsonObject Totals(int panel, std::int32_t userId, PanelPictures& pictures);

    av::TMediaService& service_;
    IScheduler& scheduler_;
    std::int32_t roomId_;
    EmitFn emit_;
    // By panel name; outlive the panels that draw into them.
    std::map<QString, std::unique_ptr<PanelPictures>> pictures_;
    std::unique_ptr<HeadlessPanelFactory> panels_;
    std::unique_ptr<ITimer> reportTimer_;
    std::unique_ptr<audio::VirtualAudioDevices> sendAudio_;
    QString videoSource_ = QStringLiteral("pattern");
    QString framesDir_;
    QString audioOut_;
    std::map<std::pair<int, std::int32_t>, std::unique_ptr<Recording>> recordings_;
    std::unique_ptr<RoomMedia> media_;
    std::unique_ptr<WatchGate> gate_;
};

}  // namespace zov::bot
