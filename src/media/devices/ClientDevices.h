#pragma once
// ClientDevices: the chat client's device settings for its whole run, made
// at start-up by main(): the sound server's mixer (PulseMixer) and the
// volume operations over it (TfrmAudio). Rooms reach them through
// ClientDevices::Current() (null in programs and tests that made none).
// Main thread.

#include <memory>

#include "common/Clock.h"
#include "media/devices/FrmAudio.h"
#include "media/devices/PulseMixer.h"

namespace zov::devices {

class ClientDevices {
public:
    explicit ClientDevices(const IClock& clock);
    ~ClientDevices();
    ClientDevices(const ClientDevices&) = delete;
    ClientDevices& operator=(const ClientDevices&) = delete;

    IMixerVolumes& Mixer() { return audio_; }
    IInputPorts& InputPorts() { return *pulse_; }

    // The devices of this process while one exists.
    static ClientDevices* Current();

private:
    std::unique_ptr<PulseMixer> pulse_;
    TfrmAudio audio_;
};

}  // namespace zov::devices
