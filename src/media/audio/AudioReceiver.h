#pragma once
// The receiving side of the audio pipeline.
//
// TAudioReceive: the playback chain (IMC decoder -> output device).
// PlayPacket decodes the whole 64-byte blocks of a packet (a remainder is
// dropped) and writes the PCM to the output, which keeps at most 300 ms
// queued.
//
// TzovAudioRecv: the component of each audio/video panel. AddPacket copies
// each channel-2 payload into its TAudioCache; the cache plays one packet per
// 10 ms tick, one second behind the sender; every 100 ms a panel that does
// not show the local user gets the playback level through OnVolumeChange,
// once something played.
//
// Threads: AddPacket runs on the media link's receive thread (guarded by
// `cacheGuard_`). Everything else (Start, Stop, Pause/Resume, the cache's
// play-out, decoding, writing, the level timer and its OnVolumeChange,
// OnAudioOut, OnLost) runs on the play-out thread: the thread of the
// scheduler given. The client gives it a dedicated audio thread
// (AudioThread) so that a busy window never starves the speaker; level
// values cross to the panels through their own queued hand-over. ShowLevel
// (the sending component's level) is called on the sending component's
// scheduler thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/Clock.h"
#include "media/audio/AudioCache.h"
#include "media/audio/AudioConfig.h"
#include "media/audio/AudioDevice.h"
#include "media/audio/AudioLevel.h"

namespace zov::audio {

class TAudioReceive {
public:
    using PcmHandler = std::function<void(const std::int16_t* samples, std::size_t count)>;

    explicit TAudioReceive(IAudioDevices& devices);
    ~TAudioReceive();
    TAudioReceive(const TAudioReceive&) = delete;
    TAudioReceive& operator=(const TAudioReceive&) = delete;

    // 0, or -1 when the format has no codec (the chain stays closed).
    int SetAudioFormat(std::string_view text);
    // -1 when already open, without a codec or without an output device.
    int OpenPlayback();
    // -1 when not open.
    int ClosePlayback();
    bool AudioActive() const { return decoder_ != nullptr; }
    void SetPlayingAllowed(bool allowed) { playingAllowed_ = allowed; }
    void PlayPacket(const std::uint8_t* packet, std::size_t size);

    int Level() const { return level_.Level(); }
    IAudioOutput* Output() { return output_.get(); }
    const TAudioConfig& Config() const { return config_; }
    std::int64_t DroppedRemainderBytes() const { return droppedRemainder_; }

    PcmHandler OnPcm;

private:
    void OnDecoded(const std::uint8_t* data, std::size_t size);

    IAudioDevices& devices_;
    TAudioConfig config_;
    bool playingAllowed_ = false;
    LevelMeter level_;
    std::unique_ptr<imc::WaveCodecStream> decoder_;
    std::unique_ptr<IAudioOutput> output_;
    std::int64_t droppedRemainder_ = 0;
};

class TzovAudioRecv {
public:
    using AudioOutHandler =
        std::function<void(const std::int16_t* data, std::size_t count, int volume)>;
    using VolumeHandler = std::function<void(TzovAudioRecv& sender, int volume)>;
    using LostHandler = std::function<void(std::int32_t number, std::int32_t count)>;

    TzovAudioRecv(IScheduler& playout, IAudioDevices& devices);
    ~TzovAudioRecv();
    TzovAudioRecv(const TzovAudioRecv&) = delete;
    TzovAudioRecv& operator=(const TzovAudioRecv&) = delete;

    void Start(std::int32_t userId, std::string userName, bool local, std::uint32_t ip,
               std::uint16_t port);
    void Stop();
    void PauseAudio() { active_.store(false); }
    void ResumeAudio() { active_.store(true); }
    // Link receive thread: copies the packet into the cache while Active.
    void AddPacket(const std::uint8_t* packet, std::size_t size);

    int MaxCacheTick() const { return maxCacheTick_; }
    void SetMaxCacheTick(int ms);

    bool Active() const { return active_.load(); }
    bool HasAudioData() const { return hasAudioData_; }
    bool Local() const { return local_; }
    std::int32_t UserID() const { return userId_; }
    TAudioCache* Cache() { return cache_.get(); }
    TAudioReceive* AudioReceive() { return receive_.get(); }
    // The level timer's step (every 100 ms while started).
    void OnLevelTimer();
    // The sending component's level for a panel that shows the local user.
    void ShowLevel(int level);

    AudioOutHandler OnAudioOut;
    VolumeHandler OnVolumeChange;
    LostHandler OnLost;

private:
    void Play(const std::uint8_t* packet, std::size_t size);

    IScheduler& playout_;
    IAudioDevices& devices_;
    std::int32_t userId_ = 0;
    std::string userName_;
    bool local_ = false;
    std::uint32_t ip_ = 0;
    std::uint16_t port_ = 0;
    int maxCacheTick_ = 0;
    std::unique_ptr<ITimer> levelTimer_;
    std::unique_ptr<TAudioReceive> receive_;
    std::mutex cacheGuard_;  // guards cache_ (created and freed here, used by AddPacket)
    std::unique_ptr<TAudioCache> cache_;
    std::atomic<bool> active_{false};
    bool hasAudioData_ = false;
};

}  // namespace zov::audio
