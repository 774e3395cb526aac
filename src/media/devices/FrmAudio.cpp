/*
 * Maps mixer kinds onto the sound server's default sink or source and converts between the
 * 0..65535 mixer scale and the server's scale. TfrmAudio passes each accepted set or get to the
 * IVolumeLines it was given.
 */
#include "media/devices/FrmAudio.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "media/devices/DeviceLog.h"

namespace zov::devices {
namespace {

std::optional<VolumeLine> LineOfKind(int kind) {
    switch (kind) {
        case kMixerSpeakers:
            return VolumeLine{VolumeLine::Type::Sink, {}};
        case kMixerMicrophone:
            return VolumeLine{VolumeLine::Type::Source, {}};
        default:
            return std::nullopt;  // wave output, synthesizer: no such lines
    }
}

}  // namespace

std::uint32_t MixerToServerVolume(int value, std::uint32_t norm) {
    const double clamped = std::clamp(value, 0, kMixerVolumeMax);
    // Example with norm 65536: 65535 gives 65536 and 0 gives 0, while 70000 and -5 are first
    // clamped to 65535 and 0.
    return static_cast<std::uint32_t>(std::lround(clamped * norm / kMixerVolumeMax));
}

int ServerToMixerVolume(std::uint32_t volume, std::uint32_t norm) {
    if (norm == 0) {
        return 0;
    }
    // A boosted reading such as 98304 with norm 65536 is capped at norm and shows 65535.
    const double scaled = static_cast<double>(std::min(volume, norm)) * kMixerVolumeMax / norm;
    return static_cast<int>(std::lround(scaled));
}

TfrmAudio::TfrmAudio(IVolumeLines& lines, const IClock& clock)
    : lines_(lines), clock_(clock), lastChange_(clock.NowMs()) {}

void TfrmAudio::SetMixerVolume(int kind, int value) {
    const std::int64_t now = clock_.NowMs();
    // lastChange_ starts at construction time, so with changes at 0, 10 and 35 ms past it, only
    // the one at 35 passes.
    if (now - lastChange_ < kThinningMs) {
        return;
    }
    if (!lines_.Available()) {
        qCDebug(lcDevices) << "no sound server: volume" << kind << "not set";
        return;
    }
    if (const auto line = LineOfKind(kind)) {
        if (!lines_.SetVolume(*line, value)) {
            qCDebug(lcDevices) << "volume" << kind << "not set";
        }
    }
    lastChange_ = now;
}

int TfrmAudio::GetMixerVolume(int kind) {
    const auto line = LineOfKind(kind);
    if (!line) {
        return 0;
    }
    return lines_.GetVolume(*line).value_or(0);
}

}  // namespace zov::devices
