/*
 * Receives one peer's audio and video: the link delivers payloads tagged by channel, and Route
 * hands video to the picture panel and audio to an audio receiver. Everything that creates,
 * starts, stops or destroys audio_ goes through Playout().Invoke, onto the play-out thread. Volume
 * levels travel the other way through an atomic and a waker on the service scheduler. Start always
 * stops first; Stop shuts down the link, then audio, then the picture. The service counts live
 * receivers.
 */
#include "media/av/AVRecv.h"

#include <exception>

#include "media/audio/AudioReceiver.h"
#include "media/av/AVSend.h"
#include "media/av/MediaService.h"
#include "media/link/MediaLog.h"
#include "media/video/VideoPanelPicture.h"

namespace zov::av {

namespace {

constexpr std::uint8_t kVideoChannel = 1;
constexpr std::uint8_t kAudioChannel = 2;

}  // namespace

TzovAVRecv::TzovAVRecv(TMediaService& service, video::TVideoPanelPicture& picture,
                       std::function<void(int)> onLevel)
    : service_(service),
      picture_(picture),
      onLevel_(std::move(onLevel)),
      link_(service.Scheduler()) {
    link_.SetTicketKey(service.TicketKey());
    // exchange with -1 means several Wakes before the callback runs deliver only the latest level,
    // once, and -1 marks that none is pending.
    levelWaker_ = service.Scheduler().CreateWaker([this] {
        const int level = level_.exchange(-1);
        if (level >= 0 && onLevel_) {
            onLevel_(level);
        }
    });
    service_.Playout().Invoke([this] {
        audio_ = std::make_unique<audio::TzovAudioRecv>(service_.Playout().Scheduler(),
                                                        service_.ReceiveDevices());
        // The play-out thread for received sound, the main thread for the
        // sending level of a local panel: either way a hand-over.
        audio_->OnVolumeChange = [this](audio::TzovAudioRecv&, int level) {
            level_.store(level);
            levelWaker_->Wake();
        };
    });
    link_.SetOnAVPack([this](media::TzovRecvUDP&, std::uint8_t channel, const std::uint8_t* data,
                             int size) { Route(channel, data, size); });
    // Paired with the decrement in the destructor.
    ++service_.receivers_;
}

// Stopping first ends the link's deliveries before audio_ is destroyed on the play-out thread; the
// waker goes after that, once nothing can call Wake.
TzovAVRecv::~TzovAVRecv() {
    Stop();
    service_.Playout().Invoke([this] { audio_.reset(); });
    levelWaker_.reset();
    --service_.receivers_;
}

void TzovAVRecv::Step(std::string_view step, bool starting) {
    if (OnStep) {
        OnStep(std::string(starting ? "start " : "stop ") + std::string(step));
    }
}

// Exceptions are caught and counted so that a bad payload never escapes into the link's callback;
// negative audio sizes and unknown channels are ignored.
void TzovAVRecv::Route(std::uint8_t channel, const std::uint8_t* data, int size) {
    try {
        if (channel == kVideoChannel) {
            picture_.AddPacket(data, size);
        } else if (channel == kAudioChannel && size >= 0) {
            audio_->AddPacket(data, static_cast<std::size_t>(size));
        }
    } catch (const std::exception& e) {
        failures_.fetch_add(1);
        qCWarning(lcMedia) << "a received payload could not be handed over:" << e.what();
    } catch (...) {
        failures_.fetch_add(1);
        qCWarning(lcMedia) << "a received payload could not be handed over";
    }
}

void TzovAVRecv::StartLink() {
    link_.Start(userId_, nickName_, ip_, port_, true, true, ticket_);
}

// The initial Stop makes a repeated Start a restart. A local panel starts no link, and ResumeAV
// keeps that rule.
void TzovAVRecv::Start(std::int32_t userId, const std::string& nickName, bool local,
                       std::uint32_t ip, std::uint16_t port, std::int32_t mediaTicket) {
    Stop();
    userId_ = userId;
    nickName_ = nickName;
    local_ = local;
    ip_ = ip;
    port_ = port;
    ticket_ = mediaTicket;
    picture_.Start();
    Step("picture", true);
    service_.Playout().Invoke([&] { audio_->Start(userId, nickName, local, ip, port); });
    Step("audio", true);
    if (!local) {
        StartLink();
        Step("link", true);
    }
    active_ = true;
}

// Resetting level_ to -1 makes a waker callback that is already scheduled deliver nothing.
void TzovAVRecv::Stop() {
    if (!active_) {
        return;
    }
    ip_ = 0;
    port_ = 0;
    active_ = false;
    // Once Stop returns no payload is being handed to the pipelines.
    link_.Stop();
    Step("link", false);
    service_.Playout().Invoke([this] { audio_->Stop(); });
    Step("audio", false);
    picture_.Stop();
    Step("picture", false);
    userId_ = 0;
    nickName_.clear();
    level_.store(-1);
}

// Both setting and clearing happen on the play-out thread. The handler is moved into a wrapper
// that drops the receiver's third argument.
void TzovAVRecv::SetOnAudioOut(
    std::function<void(const std::int16_t* pcm, std::size_t count)> handler) {
    service_.Playout().Invoke([this, &handler] {
        if (!handler) {
            audio_->OnAudioOut = nullptr;
            return;
        }
        audio_->OnAudioOut = [h = std::move(handler)](const std::int16_t* pcm, std::size_t count,
                                                      int) { h(pcm, count); };
    });
}

void TzovAVRecv::PauseAV() {
    picture_.PauseVideo();
    PauseAudio();
    link_.Stop();
}

// PauseAV stops the link unconditionally; here it restarts only for an active, remote stream with
// a user set.
void TzovAVRecv::ResumeAV() {
    picture_.ResumeVideo();
    ResumeAudio();
    if (active_ && userId_ != 0 && !local_) {
        StartLink();
    }
}

void TzovAVRecv::PauseAudio() {
    audio_->PauseAudio();
}

void TzovAVRecv::ResumeAudio() {
    audio_->ResumeAudio();
}

}  // namespace zov::av
