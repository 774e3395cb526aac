#pragma once
// The system's sound devices through Qt Multimedia (QMediaDevices,
// QAudioSource, QAudioSink): 16-bit mono 16 kHz, push mode, our own chunking.
// Devices named "virtual:..." in the settings come from VirtualAudioDevices.
//
// Threads: a QtAudioInput runs its QAudioSource on a thread of its own and
// delivers chunks there. A QtAudioOutput lives on the thread that opens it
// (the play-out thread); Write, QueuedMs and Close are called there, and it
// needs no event loop: each Write moves what fits from our queue into the
// sink. The sink buffer (200 ms asked; PulseAudio grants 120 ms) is more
// than the packet period, so the sink never runs dry between two writes
// while sound is queued; our queue in front of it keeps at most 300 ms in
// all and drops the oldest whole blocks beyond that (a sink that does not
// read yet, like PulseAudio's null sink finishing its idle block, loses all
// but the newest 300 ms).

#include <memory>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "media/audio/AudioDevice.h"
#include "media/audio/AudioDevices.h"

namespace zov::audio {

class QtAudioDevices final : public IAudioDevices {
public:
    QtAudioDevices(const IClock& clock, AudioDeviceSettings settings);
    ~QtAudioDevices() override;

    std::unique_ptr<IAudioInput> CreateInput() override;
    std::unique_ptr<IAudioOutput> CreateOutput() override;
    bool HasInput() const override;
    // System devices by description, then the virtual ones when
    // VirtualDevices=1.
    std::vector<std::string> InputNames() const override;
    std::vector<std::string> OutputNames() const override;

private:
    AudioDeviceSettings settings_;
    std::unique_ptr<VirtualAudioDevices> virtualIn_;
    std::unique_ptr<VirtualAudioDevices> virtualOut_;
};

}  // namespace zov::audio
