#pragma once
// TzovAVRecv: the receiving side of one audio/video panel: a receiving link
// (TzovRecvUDP) for one watched user, the audio receiver (TzovAudioRecv,
// living on the media service's play-out thread) and the panel's picture
// pipeline (TVideoPanelPicture, owned by the panel).
//
// The link's payloads go, on its receive thread, channel 1 to the picture's
// AddPacket and channel 2 to the audio receiver's AddPacket; anything thrown
// there is swallowed (logged). The audio receiver's level reaches the panel
// on the main thread (onLevel).
//
// Start keeps the values, starts the picture, the audio receiver and, when
// the panel does not show the local user, the link (video and audio on).
// Stop: the link first (it returns once no payload is being handed over),
// then the audio receiver, then the picture. PauseAV stops the link and
// pauses picture and sound; ResumeAV resumes them and starts the link again
// with the kept values (when a user is set).
//
// Threads: main thread, except the routing described above.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/Clock.h"
#include "media/link/MediaLinks.h"

namespace zov::audio {
class TzovAudioRecv;
}
namespace zov::video {
class TVideoPanelPicture;
}

namespace zov::av {

class TMediaService;

class TzovAVRecv {
public:
    using StepHook = std::function<void(std::string_view step)>;

    TzovAVRecv(TMediaService& service, video::TVideoPanelPicture& picture,
               std::function<void(int)> onLevel);
    ~TzovAVRecv();
    TzovAVRecv(const TzovAVRecv&) = delete;
    TzovAVRecv& operator=(const TzovAVRecv&) = delete;

    void Start(std::int32_t userId, const std::string& nickName, bool local, std::uint32_t ip,
               std::uint16_t port, std::int32_t mediaTicket);
    void Stop();
    void PauseAV();
    void ResumeAV();
    void PauseAudio();
    void ResumeAudio();

    bool Active() const { return active_; }
    bool Local() const { return local_; }
    bool LinkRunning() const { return link_.Active(); }
    std::int32_t UserID() const { return userId_; }
    media::TzovRecvUDP& Link() { return link_; }
    audio::TzovAudioRecv& AudioRecv() { return *audio_; }
    video::TVideoPanelPicture& Picture() { return picture_; }
    // The decoded sound as it is played (play-out thread; zovbot records
    // it); null removes it, and once this returns no call runs any more.
    void SetOnAudioOut(std::function<void(const std::int16_t* pcm, std::size_t count)> handler);
    // Payloads whose routing threw (swallowed).
    std::int64_t RoutingFailures() const { return failures_.load(); }

    StepHook OnStep;

private:
    void Step(std::string_view step, bool starting);
    void Route(std::uint8_t channel, const std::uint8_t* data, int size);
    void StartLink();

    TMediaService& service_;
    video::TVideoPanelPicture& picture_;
    std::function<void(int)> onLevel_;
    media::TzovRecvUDP link_;
    std::unique_ptr<audio::TzovAudioRecv> audio_;  // lives on the play-out thread
    std::unique_ptr<IWaker> levelWaker_;
    std::atomic<int> level_{-1};
    std::atomic<std::int64_t> failures_{0};
    std::int32_t userId_ = 0;
    std::string nickName_;
    std::uint32_t ip_ = 0;
    std::uint16_t port_ = 0;
    std::int32_t ticket_ = 0;
    bool local_ = false;
    bool active_ = false;
};

}  // namespace zov::av
