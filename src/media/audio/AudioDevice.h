#pragma once
// The two device interfaces of the audio chain. PCM is always 16-bit mono
// 16 kHz (the PCM side of the IMC codec format).
//
// - IAudioInput delivers captured PCM in chunks of the asked size (1600
//   samples = 100 ms at 10 chunks per second) on the device's own thread.
//   Close() returns only once no chunk handler runs any more.
// - IAudioOutput takes PCM written by the play-out thread and says how much
//   is queued. Every output keeps at most kMaxQueuedMs queued and drops the
//   oldest whole blocks beyond that, counted: the cache plays every late
//   packet in turn, so after a network stall, or with the sender's and our
//   sound cards' clocks drifting apart, the delay would otherwise grow for
//   good.
// - IAudioDevices picks the devices (system, Qt Multimedia, virtual).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zov::audio {

inline constexpr int kSampleRate = 16000;
inline constexpr int kMaxQueuedMs = 300;

class IAudioInput {
public:
    using ChunkHandler = std::function<void(const std::int16_t* samples, std::size_t count)>;
    virtual ~IAudioInput() = default;
    // Starts capturing; chunks of chunkSamples reach onChunk on the device's
    // thread. False when the device cannot be opened.
    virtual bool Open(int chunkSamples, ChunkHandler onChunk) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
};

class IAudioOutput {
public:
    virtual ~IAudioOutput() = default;
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // One decoded block or chunk; called on the play-out thread.
    virtual void Write(const std::int16_t* samples, std::size_t count) = 0;
    // Milliseconds of sound written and not yet played.
    virtual int QueuedMs() const = 0;
    // Whole blocks dropped because more than kMaxQueuedMs were queued.
    virtual std::int64_t DroppedBlocks() const = 0;
    // What a writer must keep queued for the device to play without running
    // dry (its own buffer: a PulseAudio stream plays only while its buffer
    // is kept near full); 0 for devices without such a need.
    virtual int MinQueuedMs() const { return 0; }
};

class IAudioDevices {
public:
    virtual ~IAudioDevices() = default;
    // Null when there is no such device (no sound card).
    virtual std::unique_ptr<IAudioInput> CreateInput() = 0;
    virtual std::unique_ptr<IAudioOutput> CreateOutput() = 0;
    // At least one capture device exists.
    virtual bool HasInput() const = 0;
    // Names for a device list.
    virtual std::vector<std::string> InputNames() const { return {}; }
    virtual std::vector<std::string> OutputNames() const { return {}; }
};

// Milliseconds of `samples` at 16 kHz.
inline int SamplesToMs(std::int64_t samples) {
    return static_cast<int>(samples * 1000 / kSampleRate);
}

}  // namespace zov::audio
