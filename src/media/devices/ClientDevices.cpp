/*
 * Builds the PulseMixer first, since TfrmAudio is handed it, and records the newest instance as
 * current.
 */
#include "media/devices/ClientDevices.h"

namespace zov::devices {
namespace {
ClientDevices* gCurrent = nullptr;
}  // namespace

ClientDevices::ClientDevices(const IClock& clock)
    : pulse_(std::make_unique<PulseMixer>("zovchat")), audio_(*pulse_, clock) {
    gCurrent = this;
}

ClientDevices::~ClientDevices() {
    // When an older instance dies, a newer one stays current.
    if (gCurrent == this) {
        gCurrent = nullptr;
    }
}

ClientDevices* ClientDevices::Current() {
    return gCurrent;
}

}  // namespace zov::devices
