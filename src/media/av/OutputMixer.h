#pragma once
// OutputMixer: one output device shared by every receiving audio component
// of the process (all panels of all open rooms). Each component gets its
// own IAudioOutput (a stream); what the streams write is summed into one
// mix and handed to the real output.
//
// Timing: each stream keeps a cursor, the place in the mix where its next
// samples go, so a stream's blocks stay back to back as they would on a
// device of their own. The mix is handed to the device only as needed: at
// every 10 ms tick (and on each write) just enough that the device keeps
// the lead queued; the rest stays open for the other streams' blocks. A
// stream that fell behind what was handed out (its writes came late)
// starts again at the end of the handed-out part, as a device that ran dry
// would. A stream more than kMaxQueuedMs ahead drops the block it writes
// (counted). While any stream is open the device is fed (silence where no
// stream has sound); a tick that finds the device empty after it was fed
// counts an underrun (the play-out thread came late) and raises the lead by
// kLeadStepMs, up to kMaxLeadMs: the lead is what mixing adds to the delay,
// so it starts small and grows only on a machine that needs it.
//
// The device opens with the first stream and closes with the last one.
//
// Threads: streams are opened, written and closed on the play-out thread
// (AudioThread), where the ticks also run; Stats and QueuedMs from any
// thread (everything is under one lock).

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/Clock.h"
#include "media/audio/AudioDevice.h"

namespace zov::av {

class OutputMixer {
public:
    static constexpr int kTickMs = 10;
    static constexpr int kMinLeadMs = 20;
    static constexpr int kLeadStepMs = 10;
    static constexpr int kMaxLeadMs = 80;

    // devices: the real output comes from CreateOutput (null: no output, the
    // streams still take sound and drop it). playout: the play-out
    // thread's scheduler.
    OutputMixer(IScheduler& playout, audio::IAudioDevices& devices);
    ~OutputMixer();
    OutputMixer(const OutputMixer&) = delete;
    OutputMixer& operator=(const OutputMixer&) = delete;

    std::unique_ptr<audio::IAudioOutput> CreateStream();

    struct Stats {
        int streams = 0;
        bool deviceOpen = false;
        std::int64_t mixedMs = 0;        // handed to the device
        std::int64_t underruns = 0;      // ticks that found the device empty
        std::int64_t droppedBlocks = 0;  // streams' blocks beyond kMaxQueuedMs
        std::int64_t deviceDropped = 0;  // the device's own count
        int leadMs = kMinLeadMs;         // kept queued in the device now
    };
    Stats GetStats() const;

    // One tick (the timer runs it; tests call it).
    void Tick();

private:
    class Stream;
    friend class Stream;

    void OpenStream(Stream* stream);
    void CloseStream(Stream* stream);
    void WriteStream(Stream* stream, const std::int16_t* samples, std::size_t count);
    int StreamQueuedMs(const Stream* stream) const;
    bool StreamOpen(const Stream* stream) const;
    void FeedLocked();

    IScheduler& playout_;
    audio::IAudioDevices& devices_;
    std::unique_ptr<ITimer> timer_;  // play-out thread

    mutable std::mutex lock_;  // guards everything below
    std::unique_ptr<audio::IAudioOutput> device_;
    std::vector<Stream*> open_;
    std::vector<std::int32_t> mix_;  // samples from handedOut_ on
    std::int64_t handedOut_ = 0;     // samples handed to the device
    bool fed_ = false;
    Stats stats_;
};

// The process's devices as the receiving components see them: the input as
// given, each output a stream of the mixer.
class MixedAudioDevices final : public audio::IAudioDevices {
public:
    MixedAudioDevices(audio::IAudioDevices& devices, OutputMixer& mixer)
        : devices_(devices), mixer_(mixer) {}
    std::unique_ptr<audio::IAudioInput> CreateInput() override { return devices_.CreateInput(); }
    std::unique_ptr<audio::IAudioOutput> CreateOutput() override { return mixer_.CreateStream(); }
    bool HasInput() const override { return devices_.HasInput(); }
    std::vector<std::string> InputNames() const override { return devices_.InputNames(); }
    std::vector<std::string> OutputNames() const override { return devices_.OutputNames(); }

private:
    audio::IAudioDevices& devices_;
    OutputMixer& mixer_;
};

}  // namespace zov::av
