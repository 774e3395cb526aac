/*
 * Runs one sending session: Start brings up the link, then hooks the video and audio senders so
 * each fragment or packet they produce goes out through SendPack on its channel, and Stop tears
 * them down in reverse order. active_ makes Stop a no-op when nothing runs, which the destructor
 * relies on. The service's sender count rises and falls with each instance.
 */
#include "media/av/AVSend.h"

#include "media/av/MediaService.h"

namespace zov::av {

namespace {

// Channel numbers passed with every SendPack call; video fragments and audio packets travel on
// these.
constexpr int kVideoChannel = 1;
constexpr int kAudioChannel = 2;

}  // namespace

TzovAVSend::TzovAVSend(TMediaService& service, const SendSources& sources)
    : service_(service),
      link_(service.Scheduler()),
      video_(service.tick_, sources.video),
      audio_(service.Scheduler(), *sources.audio) {
    // Set once at construction, so every later Start uses the service's key.
    link_.SetTicketKey(service.TicketKey());
    ++service_.senders_;
}

TzovAVSend::~TzovAVSend() {
    // Returns at once when the sender was never started or already stopped.
    Stop();
    --service_.senders_;
}

void TzovAVSend::Step(std::string_view step, bool starting) {
    if (OnStep) {
        OnStep(std::string(starting ? "start " : "stop ") + std::string(step));
    }
}

void TzovAVSend::Start(std::int32_t userId, const std::string& userName, std::uint32_t ip,
                       std::uint16_t port, int deviceIndex, const std::string& fileName,
                       std::int32_t mediaTicket) {
    // A Start on a running sender first ends the previous session completely.
    Stop();
    link_.Start(userId, userName, ip, port, mediaTicket);
    Step("link", true);
    video_.SetFragmentHandler([this](const std::uint8_t* fragment, int size) {
        link_.SendPack(kVideoChannel, fragment, size);
    });
    Step("video-handler", true);
    video_.Start(userId, userName, std::string(), port, deviceIndex, fileName);
    Step("video", true);
    // Set before audio_.Start, so the first packet produced already has a route to the link.
    audio_.OnAudioData = [this](const std::uint8_t* packet, std::size_t size) {
        link_.SendPack(kAudioChannel, packet, static_cast<int>(size));
    };
    Step("audio-handler", true);
    audio_.Start(userId, userName, ip, port);
    Step("audio", true);
    active_ = true;
}

void TzovAVSend::Stop() {
    if (!active_) {
        return;
    }
    // Cleared first, so a second Stop returns at once.
    active_ = false;
    audio_.Stop();
    Step("audio", false);
    video_.Stop();
    Step("video", false);
    link_.Stop();
    Step("link", false);
}

void TzovAVSend::EnableCapture(bool on) {
    audio_.EnableCapture(on);
}

void TzovAVSend::AddLocalView(video::TVideoPanelPicture* picture) {
    // The lambda keeps the raw pointer, so RemoveLocalView must come before that picture is
    // destroyed.
    video_.AddLocalView(picture, [picture](const std::uint8_t* frame, int size) {
        picture->ShowLocalFrame(frame, size);
    });
}

void TzovAVSend::RemoveLocalView(video::TVideoPanelPicture* picture) {
    video_.RemoveLocalView(picture);
}

void TzovAVSend::AddLevelView(audio::TzovAudioRecv* receiver) {
    audio_.AddLevelView(receiver);
}

void TzovAVSend::RemoveLevelView(audio::TzovAudioRecv* receiver) {
    audio_.RemoveLevelView(receiver);
}

}  // namespace zov::av
