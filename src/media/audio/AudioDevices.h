#pragma once
// Choosing the audio devices: Config.ini [Media]
//   AudioIn=   empty: the system's default capture device; "virtual:SOURCE"
//              with SOURCE one of tone:HZ[:DBFS] | sweep | clicks:MS | wav:FILE;
//              any other text names a system device.
//   AudioOut=  empty: the system's default output; "virtual:null" or
//              "virtual:wav:FILE"; any other text names a system device.
//   VirtualDevices=1 lists the virtual devices beside the system ones.
// VirtualAudioDevices serves the virtual side (zovbot, tests, the client
// when asked); the Qt Multimedia side lives in the UI library.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/Clock.h"
#include "media/audio/AudioDevice.h"
#include "media/audio/VirtualAudio.h"

namespace zov {
class IniFile;
}

namespace zov::audio {

inline constexpr std::string_view kVirtualPrefix = "virtual:";

struct AudioDeviceSettings {
    std::string audioIn;
    std::string audioOut;
    bool virtualDevices = false;
};
AudioDeviceSettings ReadAudioDeviceSettings(const IniFile& config);

bool IsVirtualDevice(std::string_view name);
// The names the device lists show for the virtual devices.
std::vector<std::string> VirtualInputNames();
std::vector<std::string> VirtualOutputNames();

class VirtualAudioDevices final : public IAudioDevices {
public:
    // Choices without the "virtual:" prefix (it is accepted too): input "" (no
    // capture device), tone/sweep/clicks/wav; output "" or "null" (null
    // sink), "wav:FILE". paced: real-time input threads (false: Pump()).
    VirtualAudioDevices(const IClock& clock, std::string_view inputChoice,
                        std::string_view outputChoice, bool paced = true);

    std::unique_ptr<IAudioInput> CreateInput() override;
    std::unique_ptr<IAudioOutput> CreateOutput() override;
    bool HasInput() const override { return signal_ != nullptr; }
    std::vector<std::string> InputNames() const override { return VirtualInputNames(); }
    std::vector<std::string> OutputNames() const override { return VirtualOutputNames(); }

    // Why the input or output choice was refused (empty when both are fine).
    const std::string& Error() const { return error_; }
    ISignal* Signal() const { return signal_.get(); }
    // The input or output created last, while its owner keeps it.
    VirtualAudioInput* LastInput() const;
    VirtualAudioOutput* LastOutput() const;

private:
    const IClock& clock_;
    bool paced_;
    std::shared_ptr<ISignal> signal_;
    std::string outputPath_;
    std::string error_;
    mutable std::mutex lock_;  // guards the two pointers below
    VirtualAudioInput* lastInput_ = nullptr;
    VirtualAudioOutput* lastOutput_ = nullptr;
};

}  // namespace zov::audio
