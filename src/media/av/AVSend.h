#pragma once
// TzovAVSend: a room's own sending while its user holds a microphone: the
// sending link (TzovSendUDP), the video sender (TzovVideoSend, fragments on
// channel 1) and the audio sender (TzovAudioSend, packets on channel 2).
//
// Start, in this order: the link; the video fragment handler set to
// SendPack(1, ...); the video; the audio handler set to SendPack(2, ...);
// the audio; active. Stop: inactive; audio; video; link, so no capture
// thread hands a packet to a link that is gone. EnableCapture is the room's
// send-audio switch (the audio sender's; nothing while stopped).
//
// Local views: the panel showing the own user gets every captured picture
// (AddLocalView) and the sending level (AddLevelView of its audio receiver).
//
// Threads: main thread, except the handlers, which run on the capture
// threads (SendPack is safe there).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/Clock.h"
#include "media/audio/AudioSender.h"
#include "media/link/MediaLinks.h"
#include "media/video/VideoPanelPicture.h"
#include "media/video/VideoSend.h"

namespace zov::audio {
class TzovAudioRecv;
}

namespace zov::av {

class TMediaService;
struct SendSources;

class TzovAVSend {
public:
    // Each step of Start and Stop by name ("link", "video-handler",
    // "video", "audio-handler", "audio"); for tests and the log.
    using StepHook = std::function<void(std::string_view step)>;

    TzovAVSend(TMediaService& service, const SendSources& sources);
    ~TzovAVSend();
    TzovAVSend(const TzovAVSend&) = delete;
    TzovAVSend& operator=(const TzovAVSend&) = delete;

    void SetVideoMode(int mode) { video_.SetVideoMode(mode); }
    void SetCaptureFrameRate(int fps) { video_.SetCaptureFrameRate(fps); }
    void SetCompressFrameRate(int fps) { video_.SetCompressFrameRate(fps); }

    // deviceIndex -1 (or a camera that does not open): sound only.
    void Start(std::int32_t userId, const std::string& userName, std::uint32_t ip,
               std::uint16_t port, int deviceIndex, const std::string& fileName,
               std::int32_t mediaTicket);
    void Stop();
    bool Active() const { return active_; }
    void EnableCapture(bool on);

    void AddLocalView(video::TVideoPanelPicture* picture);
    void RemoveLocalView(video::TVideoPanelPicture* picture);
    void AddLevelView(audio::TzovAudioRecv* receiver);
    void RemoveLevelView(audio::TzovAudioRecv* receiver);

    media::TzovSendUDP& Link() { return link_; }
    video::TzovVideoSend& Video() { return video_; }
    audio::TzovAudioSend& Audio() { return audio_; }
    bool Capturing() const { return video_.IsCapturing(); }

    StepHook OnStep;

private:
    void Step(std::string_view step, bool starting);

    TMediaService& service_;
    media::TzovSendUDP link_;
    video::TzovVideoSend video_;
    audio::TzovAudioSend audio_;
    bool active_ = false;
};

}  // namespace zov::av
