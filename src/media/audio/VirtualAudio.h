#pragma once
// Virtual audio devices, for tests, zovbot and machines without a sound card
// (listed as devices when Config.ini [Media] VirtualDevices=1).
//
// Sources (16 kHz mono PCM generators):
// - "tone:HZ[:DBFS]"  a sine (default -12 dBFS);
// - "sweep"           a logarithmic sweep 100 Hz -> 7000 Hz over 4 s, repeated;
// - "clicks:MS"       a 10 ms 1 kHz burst every MS ms, each onset stamped on
//                     the monotonic clock;
// - "wav:FILE"        a PCM WAV file, looped, mixed to mono and resampled to
//                     16 kHz.
// Sinks: "wav:FILE" records what the virtual speaker played, block by block
// at the time it was handed out (gaps stay silent), "null" plays nothing.
//
// Threads: VirtualAudioInput paces itself on its own thread (chunk k is
// delivered when its 100 ms have passed, as a microphone does); unpaced
// (tests) it produces a chunk per Pump() on the caller's thread.
// VirtualAudioOutput is written on the play-out thread; its records are read
// after Close.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/Clock.h"
#include "media/audio/AudioDevice.h"

namespace zov::audio {

class ISignal {
public:
    virtual ~ISignal() = default;
    // The next `count` samples; `firstSample` is their index from the start.
    virtual void Fill(std::int16_t* out, std::size_t count, std::int64_t firstSample) = 0;
};

class ToneSignal final : public ISignal {
public:
    ToneSignal(double hz, double dbfs);
    void Fill(std::int16_t* out, std::size_t count, std::int64_t firstSample) override;

private:
    double step_;
    double amplitude_;
};

class SweepSignal final : public ISignal {
public:
    SweepSignal(double fromHz = 100, double toHz = 7000, double seconds = 4, double dbfs = -6);
    void Fill(std::int16_t* out, std::size_t count, std::int64_t firstSample) override;

private:
    double from_, to_, seconds_, amplitude_;
    double phase_ = 0;
};

class ClickSignal final : public ISignal {
public:
    explicit ClickSignal(int periodMs);
    void Fill(std::int16_t* out, std::size_t count, std::int64_t firstSample) override;
    // Sample index of each click onset produced so far.
    std::vector<std::int64_t> Onsets() const;
    int PeriodMs() const { return periodMs_; }
    // Called on the producing thread for each onset (sample index).
    std::function<void(std::int64_t onsetSample)> OnClick;

private:
    int periodMs_;
    mutable std::mutex lock_;  // guards onsets_
    std::vector<std::int64_t> onsets_;
};

class SampleLoopSignal final : public ISignal {
public:
    explicit SampleLoopSignal(std::vector<std::int16_t> samples);
    void Fill(std::int16_t* out, std::size_t count, std::int64_t firstSample) override;

private:
    std::vector<std::int16_t> samples_;
};

// Any 8/16-bit PCM, mono or more channels, any rate -> 16 kHz mono (linear
// interpolation after mixing the channels).
std::vector<std::int16_t> ToMono16k(const std::vector<std::int16_t>& interleaved, int channels,
                                    int rate);
// A WAV file (PCM 8 or 16 bits) as 16 kHz mono; empty on failure.
std::vector<std::int16_t> LoadWavAs16kMono(const std::string& path, std::string* error);

// "tone:440", "tone:1000:-3", "sweep", "clicks:500", "wav:/path/x.wav".
// Null and an error text for anything else.
std::unique_ptr<ISignal> CreateSignal(std::string_view source, std::string* error);

class VirtualAudioInput final : public IAudioInput {
public:
    // clock stamps the stream start (sample 0); paced runs its own thread.
    VirtualAudioInput(std::shared_ptr<ISignal> signal, const IClock& clock, bool paced);
    ~VirtualAudioInput() override;

    bool Open(int chunkSamples, ChunkHandler onChunk) override;
    void Close() override;
    bool IsOpen() const override;
    // Unpaced: produce one chunk now (on the caller's thread).
    void Pump();
    // The clock time of sample 0 of the current stream.
    std::int64_t StartMs() const { return startMs_; }
    ISignal& Signal() { return *signal_; }

private:
    void Produce();
    void Run();

    std::shared_ptr<ISignal> signal_;
    const IClock& clock_;
    const bool paced_;
    int chunk_ = 1600;
    ChunkHandler onChunk_;
    std::vector<std::int16_t> buffer_;
    std::int64_t position_ = 0;
    std::int64_t startMs_ = 0;

    mutable std::mutex lock_;  // guards open_ and stop_ for the pacing thread
    std::condition_variable wake_;
    bool open_ = false;
    bool stop_ = false;
    std::thread thread_;
};

class VirtualAudioOutput final : public IAudioOutput {
public:
    // A non-empty path makes it a WAV sink (written on Close), else a null sink.
    VirtualAudioOutput(const IClock& clock, std::string wavPath);
    ~VirtualAudioOutput() override;

    bool Open() override;
    void Close() override;
    bool IsOpen() const override;
    void Write(const std::int16_t* samples, std::size_t count) override;
    int QueuedMs() const override;
    std::int64_t DroppedBlocks() const override;

    struct Played {
        std::int64_t handOutMs = 0;    // clock time it started playing
        std::int64_t firstSample = 0;  // its place in the recording
        std::size_t samples = 0;
    };
    std::vector<Played> PlayedBlocks() const;
    // The recording so far (WAV sink only), sample 0 at OpenMs().
    std::vector<std::int16_t> Recording() const;
    std::int64_t OpenMs() const { return openMs_; }

private:
    struct Block {
        std::int64_t start = 0;  // in samples from open
        std::vector<std::int16_t> samples;
    };
    std::int64_t NowSample() const;
    void Settle(std::int64_t nowSample);
    void Commit(const Block& block);

    const IClock& clock_;
    const std::string path_;
    mutable std::mutex lock_;  // guards everything below
    bool open_ = false;
    std::int64_t openMs_ = 0;
    std::int64_t end_ = 0;  // in samples from open: where queued sound ends
    std::deque<Block> pending_;
    std::vector<std::int16_t> recording_;
    std::vector<Played> played_;
    std::int64_t dropped_ = 0;
};

}  // namespace zov::audio
