#pragma once
// TfrmAudio: the chat client's mixer volume operations, created at start-up
// and kept for the whole run. Kind 0 is the sound server's default output,
// kind 1 its default capture device; kinds 2 and 3 have no line there and
// stay inert (they read 0).
//
// SetMixerVolume thins out a stream of slider events: a change less than 30
// ms after the previous one is dropped. The time of the last change is kept
// whenever a sound server exists, also when the change itself failed.
// Errors are silent (logging category zov.devices); a failed read gives 0.
// The lines (PulseMixer) answer from their own thread with short time-outs,
// so no call stalls the caller. Main thread.

#include <cstdint>

#include "common/Clock.h"
#include "media/devices/MixerVolumes.h"

namespace zov::devices {

class TfrmAudio final : public IMixerVolumes {
public:
    static constexpr std::int64_t kThinningMs = 30;

    TfrmAudio(IVolumeLines& lines, const IClock& clock);

    void SetMixerVolume(int kind, int value) override;
    int GetMixerVolume(int kind) override;

private:
    IVolumeLines& lines_;
    const IClock& clock_;
    std::int64_t lastChange_;
};

}  // namespace zov::devices
