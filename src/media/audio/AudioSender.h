#pragma once
// The sending side of the audio pipeline.
//
// TAudioSender: the capture chain (input device -> IMC encoder -> audio
// packet). Each PCM chunk (100 ms at 10 chunks per second) feeds the level
// meter and the encoder; the 6 or 7 whole IMC blocks it completes become one
// packet (9990, number from 0, tick, N, blocks), raised through OnAudioOut
// and the packet handler.
//
// TzovAudioSend: the component the room starts while its user holds a
// microphone. It overwrites each packet's timestamp from its own TGetTick and
// raises OnAudioData (the room sends it with SendPack(2, ...)); every 100 ms,
// once a packet went out, it hands the microphone level to its level views.
//
// Threads: Start, Stop, EnableCapture, the level views and the level timer
// belong to the thread of the scheduler given (the main thread). Capture,
// encoding, OnAudioOut, the packet handler and OnAudioData run on the input
// device's own thread, never the main thread; CloseCapture returns once that
// thread is out of them. Set the handlers before opening capture.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/GetTick.h"
#include "media/audio/AudioConfig.h"
#include "media/audio/AudioDevice.h"
#include "media/audio/AudioLevel.h"

namespace zov::audio {

class TzovAudioRecv;

// Shown when a chunk rate cannot be applied.
inline constexpr const char* kChunksPerSecondError = "SetChunksPerSecond 出错";

class TAudioSender {
public:
    using DataHandler = std::function<void(const std::uint8_t* data, std::size_t size)>;
    using PacketHandler = std::function<void(std::uint8_t* packet, std::size_t size)>;

    explicit TAudioSender(IAudioDevices& devices, TGetTick::TickSource tick = {});
    ~TAudioSender();
    TAudioSender(const TAudioSender&) = delete;
    TAudioSender& operator=(const TAudioSender&) = delete;

    // 0, or -1 when the format has no codec (the chain stays closed).
    int SetAudioFormat(std::string_view text);
    // -1 without a capture device or without a codec, else 0.
    int OpenCapture();
    void CloseCapture();
    bool IsCapturing() const;
    bool HasAudio() const { return devices_.HasInput(); }

    int ChunksPerSecond() const { return chunksPerSecond_; }
    // Rates that cut 16000 samples into whole chunks of at most 1 s and at
    // least 20 ms (1..50); anything else logs kChunksPerSecondError and
    // leaves the rate unchanged. Closes capture.
    bool SetChunksPerSecond(int rate);
    int FftLength() const { return fftLength_; }
    void SetFftLength(int length) { fftLength_ = length; }

    // -1 until a chunk was measured, else 0..100.
    int Level() const { return level_.Level(); }
    std::int32_t NextPacketNumber() const { return number_.load(); }
    const TAudioConfig& Config() const { return config_; }

    DataHandler OnAudioOut;
    PacketHandler OnPacket;

private:
    void OnChunk(const std::int16_t* samples, std::size_t count);
    void OnEncoded(const std::uint8_t* data, std::size_t size);

    IAudioDevices& devices_;
    TGetTick tick_;
    TAudioConfig config_;
    int chunksPerSecond_ = 10;
    int fftLength_ = 32;
    LevelMeter level_;
    std::atomic<std::int32_t> number_{0};
    // Capture thread only while open.
    std::unique_ptr<imc::WaveCodecStream> encoder_;
    std::unique_ptr<IAudioInput> input_;
};

class TzovAudioSend {
public:
    using AudioDataHandler = std::function<void(const std::uint8_t* packet, std::size_t size)>;

    TzovAudioSend(IScheduler& scheduler, IAudioDevices& devices, TGetTick::TickSource tick = {});
    ~TzovAudioSend();
    TzovAudioSend(const TzovAudioSend&) = delete;
    TzovAudioSend& operator=(const TzovAudioSend&) = delete;

    void Start(std::int32_t userId, std::string userName, std::uint32_t ip, std::uint16_t port);
    void Stop();
    bool Started() const { return sender_ != nullptr; }
    // The room's switch that allows or stops sending; nothing when stopped.
    void EnableCapture(bool on);

    void AddLevelView(TzovAudioRecv* view);
    void RemoveLevelView(TzovAudioRecv* view);

    std::int32_t UserID() const { return userId_; }
    bool HasAudio() const { return devices_.HasInput(); }
    TAudioSender* AudioSender() { return sender_.get(); }
    // The level timer's step (every 100 ms while started).
    void OnLevelTimer();

    // Capture thread; set before Start.
    AudioDataHandler OnAudioData;

private:
    IScheduler& scheduler_;
    IAudioDevices& devices_;
    TGetTick::TickSource tickSource_;
    std::int32_t userId_ = 0;
    std::string userName_;
    std::uint32_t ip_ = 0;
    std::uint16_t port_ = 0;
    std::unique_ptr<ITimer> levelTimer_;
    std::unique_ptr<TGetTick> tick_;
    std::unique_ptr<TAudioSender> sender_;
    std::vector<TzovAudioRecv*> levelViews_;
    std::atomic<bool> active_{false};
    std::atomic<bool> hasSent_{false};
};

}  // namespace zov::audio
