/*
 * Builds the media service from Config.ini. The audio settings are read once and used for the Qt
 * audio devices with the host clock. A camera factory captures the virtual-devices flag by value,
 * so every video source made later follows it. The relay ticket key comes from keys.
 */
#include "hall/ClientMedia.h"

#include "common/IniFile.h"
#include "media/audio/AudioDevices.h"
#include "media/audio/QtAudioDevices.h"
#include "media/av/MediaService.h"
#include "media/video/ui/CameraSource.h"

namespace zov {

std::unique_ptr<av::TMediaService> MakeClientMediaService(const QString& configPath,
                                                          const EnvelopeKeys& keys,
                                                          IScheduler& scheduler) {
    const audio::AudioDeviceSettings settings = audio::ReadAudioDeviceSettings(IniFile(configPath));
    const bool virtualDevices = settings.virtualDevices;
    return std::make_unique<av::TMediaService>(
        scheduler, std::make_unique<audio::QtAudioDevices>(av::HostClock(), settings),
        [virtualDevices](int index, const std::string& file) {
            return video::MakeVideoSource(index, file, virtualDevices);
        },
        keys.ticketKey);
}

}  // namespace zov
