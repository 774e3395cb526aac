#pragma once
// The device seams of the chat client's settings:
//
// - IMixerVolumes: the mixer volume operations behind the control bar's
//   sliders (TfrmAudio). Kinds: 0 the speakers (the default output), 1 the
//   microphone (the default capture device), 2 the wave output and 3 the
//   synthesizer (no such lines on a sound server: inert, read 0). Volumes run
//   0..65535.
// - IVolumeLines: a sound server's output and capture volumes (PulseMixer;
//   fakes in tests). A line is a sink or a source by name, the default one
//   when the name is empty.
// - IInputPorts: the capture devices' inputs (ports) behind "音频设置"
//   (TAudioInputSet).
//
// Volumes map 0..65535 onto 0..PA_VOLUME_NORM (full scale is the server's
// 100%, never a boost).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zov::devices {

inline constexpr int kMixerVolumeMax = 65535;

enum MixerKind : int {
    kMixerSpeakers = 0,
    kMixerMicrophone = 1,
    kMixerWaveOut = 2,
    kMixerSynth = 3
};

class IMixerVolumes {
public:
    virtual ~IMixerVolumes() = default;
    virtual void SetMixerVolume(int kind, int value) = 0;
    // 0 when the volume cannot be read.
    virtual int GetMixerVolume(int kind) = 0;
};

struct VolumeLine {
    enum class Type { Sink, Source };
    Type type = Type::Sink;
    std::string name;  // empty: the server's default sink or source
    bool operator==(const VolumeLine&) const = default;
};

class IVolumeLines {
public:
    virtual ~IVolumeLines() = default;
    // A sound server is reachable.
    virtual bool Available() = 0;
    // Asks for the change and returns at once; false when it could not be
    // asked (no server).
    virtual bool SetVolume(const VolumeLine& line, int value) = 0;
    // Waits a short while for the answer; nothing when it cannot be read.
    virtual std::optional<int> GetVolume(const VolumeLine& line) = 0;
};

struct InputPort {
    std::string name;         // the server's port name (how it is chosen)
    std::string description;  // what the menu shows
    bool operator==(const InputPort&) const = default;
};

struct CaptureInputs {
    std::string deviceName;
    std::string deviceDescription;
    std::vector<InputPort> ports;
    std::string activePort;  // empty when the device has no ports
};

class IInputPorts {
public:
    virtual ~IInputPorts() = default;
    // The inputs of capture device `index` (capture devices in the server's
    // order, monitors left out; an index out of range means device 0).
    // Nothing when there is no capture device or no server.
    virtual std::optional<CaptureInputs> Inputs(int index) = 0;
    // Makes `port` the device's active input; false when refused.
    virtual bool SetActivePort(const std::string& deviceName, const std::string& port) = 0;
};

// 0..65535 <-> 0..norm, rounded; readings above norm show full scale.
std::uint32_t MixerToServerVolume(int value, std::uint32_t norm);
int ServerToMixerVolume(std::uint32_t volume, std::uint32_t norm);

}  // namespace zov::devices
