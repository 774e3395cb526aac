#pragma once
// PulseMixer: the sound server's output and capture volumes and the capture
// devices' inputs over libpulse (PulseAudio, or PipeWire's PulseAudio
// service). It runs its own threaded main loop: callers on the GUI thread
// ask and either return at once (SetVolume) or wait a short, bounded time
// for the answer (GetVolume, Inputs, SetActivePort: kAnswerMs). A failed or
// missing server is retried at most once a second, never blocking.
//
// Threads: every public method may be called from any thread. The watcher
// given to Watch runs on the server's loop thread; it must not touch
// widgets (forward to the GUI thread).

#include <functional>
#include <memory>
#include <string>

#include "media/devices/MixerVolumes.h"

namespace zov::devices {

class PulseMixer final : public IVolumeLines, public IInputPorts {
public:
    static constexpr int kAnswerMs = 250;
    static constexpr int kConnectMs = 250;

    // clientName: how the server lists this client.
    explicit PulseMixer(const std::string& clientName);
    ~PulseMixer() override;
    PulseMixer(const PulseMixer&) = delete;
    PulseMixer& operator=(const PulseMixer&) = delete;

    // IVolumeLines.
    bool Available() override;
    bool SetVolume(const VolumeLine& line, int value) override;
    std::optional<int> GetVolume(const VolumeLine& line) override;

    // IInputPorts.
    std::optional<CaptureInputs> Inputs(int index) override;
    bool SetActivePort(const std::string& deviceName, const std::string& port) override;

    // Volume changes of any sink or source, made by anyone (the line names
    // the device, never empty). Replaces the previous watcher; empty stops.
    using Watcher = std::function<void(const VolumeLine& line, int value)>;
    void Watch(Watcher watcher);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zov::devices
