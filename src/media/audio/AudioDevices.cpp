/*
 * Reads the [Media] device settings and builds the virtual devices. The constructor parses the
 * input and output choices once into a shared signal and an output path, and records any refused
 * choice in error_. Each CreateInput or CreateOutput makes a new device and, under lock_,
 * remembers it for LastInput or LastOutput.
 */
#include "media/audio/AudioDevices.h"

#include "common/IniFile.h"

namespace zov::audio {

namespace {
// The prefix is optional: "virtual:tone:440" and "tone:440" both yield "tone:440".
std::string_view StripPrefix(std::string_view source) {
    return IsVirtualDevice(source) ? source.substr(kVirtualPrefix.size()) : source;
}
}  // namespace

AudioDeviceSettings ReadAudioDeviceSettings(const IniFile& config) {
    AudioDeviceSettings s;
    s.audioIn = config.ReadString("Media", "AudioIn").toStdString();
    s.audioOut = config.ReadString("Media", "AudioOut").toStdString();
    s.virtualDevices = config.ReadBool("Media", "VirtualDevices", false);
    return s;
}

bool IsVirtualDevice(std::string_view name) {
    return name.starts_with(kVirtualPrefix);
}

std::vector<std::string> VirtualInputNames() {
    return {"virtual:tone:440", "virtual:sweep", "virtual:clicks:500"};
}

std::vector<std::string> VirtualOutputNames() {
    return {"virtual:null"};
}

VirtualAudioDevices::VirtualAudioDevices(const IClock& clock, std::string_view inputChoice,
                                         std::string_view outputChoice, bool paced)
    : clock_(clock), paced_(paced) {
    inputChoice = StripPrefix(inputChoice);
    outputChoice = StripPrefix(outputChoice);
    if (!inputChoice.empty())
        signal_ = CreateSignal(inputChoice, &error_);
    // A bare "wav:" with no path fails the length test and is reported through the unknown-output
    // error.
    if (outputChoice.starts_with("wav:") && outputChoice.size() > 4)
        outputPath_ = std::string(outputChoice.substr(4));
    else if (!outputChoice.empty() && outputChoice != "null")
        error_ = "unknown audio output '" + std::string(outputChoice) + "' (null | wav:FILE)";
}

std::unique_ptr<IAudioInput> VirtualAudioDevices::CreateInput() {
    // When no input was chosen, or the signal could not be made, there is no capture device, and
    // HasInput reports false.
    if (!signal_)
        return nullptr;
    auto input = std::make_unique<VirtualAudioInput>(signal_, clock_, paced_);
    std::lock_guard guard(lock_);
    lastInput_ = input.get();
    return input;
}

std::unique_ptr<IAudioOutput> VirtualAudioDevices::CreateOutput() {
    auto output = std::make_unique<VirtualAudioOutput>(clock_, outputPath_);
    std::lock_guard guard(lock_);
    lastOutput_ = output.get();
    return output;
}

VirtualAudioInput* VirtualAudioDevices::LastInput() const {
    std::lock_guard guard(lock_);
    return lastInput_;
}

VirtualAudioOutput* VirtualAudioDevices::LastOutput() const {
    std::lock_guard guard(lock_);
    return lastOutput_;
}

}  // namespace zov::audio
