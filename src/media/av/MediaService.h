#pragma once
// TMediaService: the process-wide part of the audio/video panels. It owns
// the play-out thread (AudioThread) on which every receiving audio
// component of every open room lives, the devices (input and output; the
// output is shared by all receivers through the OutputMixer), the video
// sources, and hands every room its sending and receiving components. Five
// open rooms therefore share one play-out thread and one output device.
//
// The application's composition root builds it (Qt devices, or the virtual
// ones by Config.ini [Media]) and gives it to each room; zovbot builds it
// with virtual devices. It outlives every component it made: the rooms go
// first.
//
// Threads: made and used on the main thread (the scheduler given);
// Playout() runs the receiving audio components.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/Clock.h"
#include "media/audio/AudioDevice.h"
#include "media/audio/AudioThread.h"
#include "media/av/AVRecv.h"
#include "media/av/AVSend.h"
#include "media/av/OutputMixer.h"
#include "media/video/VideoSend.h"

namespace zov::video {
class TVideoPanelPicture;
}

namespace zov::av {

// The host's monotonic clock (TGetTick::SystemTickMs) as an IClock, for the
// virtual devices, so that times compare between processes on one host.
const IClock& HostClock();

// Where a sending component's sound and pictures come from.
struct SendSources {
    audio::IAudioDevices* audio = nullptr;          // its input
    video::TVideoCaptureForm::SourceFactory video;  // by device index and file name
};

class TMediaService {
public:
    using TickSource = std::function<std::int64_t()>;

    // devices: the system's (or virtual) devices; sources: the cameras and
    // the virtual camera by device index; ticketKey: the relay ticket key
    // (Config.ini). tick: the clock of the video throttles and stamps.
    TMediaService(IScheduler& scheduler, std::unique_ptr<audio::IAudioDevices> devices,
                  video::TVideoCaptureForm::SourceFactory sources, std::string ticketKey,
                  TickSource tick = {});
    ~TMediaService();
    TMediaService(const TMediaService&) = delete;
    TMediaService& operator=(const TMediaService&) = delete;

    IScheduler& Scheduler() { return scheduler_; }
    audio::AudioThread& Playout() { return playout_; }
    // The receivers' devices: the input, and outputs that are mixer streams.
    audio::IAudioDevices& ReceiveDevices() { return *mixed_; }
    OutputMixer& Mixer() { return *mixer_; }
    const std::string& TicketKey() const { return ticketKey_; }
    // The sources a room's sending component uses unless told otherwise.
    SendSources DefaultSources() { return {devices_.get(), sources_}; }

    std::unique_ptr<TzovAVSend> CreateSender(const SendSources& sources);
    std::unique_ptr<TzovAVSend> CreateSender() { return CreateSender(DefaultSources()); }
    // picture: the panel's picture pipeline; onLevel: the panel's level
    // (0..100, main thread).
    std::unique_ptr<TzovAVRecv> CreateReceiver(video::TVideoPanelPicture& picture,
                                               std::function<void(int)> onLevel);

    // Live components (for reports and the benchmark).
    int Senders() const { return senders_; }
    int Receivers() const { return receivers_; }

private:
    friend class TzovAVRecv;
    friend class TzovAVSend;

    IScheduler& scheduler_;
    std::unique_ptr<audio::IAudioDevices> devices_;
    video::TVideoCaptureForm::SourceFactory sources_;
    std::string ticketKey_;
    TickSource tick_;
    audio::AudioThread playout_;
    std::unique_ptr<OutputMixer> mixer_;  // lives on the play-out thread
    std::unique_ptr<MixedAudioDevices> mixed_;
    int senders_ = 0;
    int receivers_ = 0;
};

}  // namespace zov::av
