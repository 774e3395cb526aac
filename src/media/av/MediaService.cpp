/*
 * Builds the shared media core: a host clock adapter, the play-out thread with its output mixer
 * and mixed devices, and factories for sending and receiving components that fill in the service's
 * own defaults.
 */
#include "media/av/MediaService.h"

#include "common/GetTick.h"
#include "media/av/AVRecv.h"
#include "media/av/AVSend.h"

namespace zov::av {

namespace {

class SystemTickClock final : public IClock {
public:
    std::int64_t NowMs() const override { return TGetTick::SystemTickMs(); }
};

}  // namespace

const IClock& HostClock() {
    // A function-local static, built once on the first call and shared by every caller.
    static const SystemTickClock clock;
    return clock;
}

// With no tick given, the host's system tick drives the video throttles and stamps.
TMediaService::TMediaService(IScheduler& scheduler, std::unique_ptr<audio::IAudioDevices> devices,
                             video::TVideoCaptureForm::SourceFactory sources, std::string ticketKey,
                             TickSource tick)
    : scheduler_(scheduler),
      devices_(std::move(devices)),
      sources_(std::move(sources)),
      ticketKey_(std::move(ticketKey)),
      tick_(tick ? std::move(tick) : TickSource(&TGetTick::SystemTickMs)) {
    // The play-out thread starts before the mixer, whose timer is made on this thread's scheduler.
    playout_.Start();
    mixer_ = std::make_unique<OutputMixer>(playout_.Scheduler(), *devices_);
    mixed_ = std::make_unique<MixedAudioDevices>(*devices_, *mixer_);
}

// The mixer is reset on the play-out thread first, and only then is that thread stopped.
TMediaService::~TMediaService() {
    // The mixer's timer belongs to the play-out thread.
    playout_.Invoke([this] { mixer_.reset(); });
    playout_.Stop();
}

std::unique_ptr<TzovAVSend> TMediaService::CreateSender(const SendSources& sources) {
    // A copy, so the caller's SendSources stays unchanged; a null input or empty factory is
    // replaced by the service's own.
    SendSources chosen = sources;
    if (!chosen.audio) {
        chosen.audio = devices_.get();
    }
    if (!chosen.video) {
        chosen.video = sources_;
    }
    return std::make_unique<TzovAVSend>(*this, chosen);
}

std::unique_ptr<TzovAVRecv> TMediaService::CreateReceiver(video::TVideoPanelPicture& picture,
                                                          std::function<void(int)> onLevel) {
    return std::make_unique<TzovAVRecv>(*this, picture, std::move(onLevel));
}

}  // namespace zov::av
