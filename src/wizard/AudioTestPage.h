#pragma once
// The wizard's sound test page "ATest": the loopback from the chosen
// microphone to the chosen speaker with the two level meters, and the
// microphone and speaker volume sliders on those devices' sound-server
// volumes. A volume changed elsewhere (another mixer, pactl) moves its
// slider without being written back. Main thread.

#include <QWidget>
#include <memory>
#include <optional>

#include "media/audio/AudioDevice.h"
#include "media/devices/MixerVolumes.h"
#include "wizard/LoopbackTest.h"

class QSlider;

namespace zov::devices {
class PulseMixer;
}

namespace zov::wizard {

class TLevelMeter;

// The devices the test runs on; a missing device is null / no line.
struct SoundTestDevices {
    std::unique_ptr<audio::IAudioInput> input;
    std::unique_ptr<audio::IAudioOutput> output;
    std::optional<devices::VolumeLine> micLine;
    std::optional<devices::VolumeLine> speakerLine;
};

class TAudioTestPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSliderStep = 2000;

    // mixer may be null (no sound server): the sliders then stay where they are.
    TAudioTestPage(devices::PulseMixer* mixer, QWidget* parent = nullptr);
    ~TAudioTestPage() override;

    // Arriving: sliders enabled by the chosen devices, volumes read in,
    // meters cleared, loopback started.
    void StartTest(bool micChosen, bool speakerChosen, SoundTestDevices devices);
    // The common step of every page change: loopback and mixer closed.
    void StopTest();

    QSlider* SliderMic() const { return sliderMic_; }
    QSlider* SliderSpk() const { return sliderSpk_; }
    TLevelMeter* MicMeter() const { return pbMic_; }
    TLevelMeter* SpeakerMeter() const { return pbVol_; }
    bool Testing() const { return loopback_.Running(); }

private:
    void MoveSlider(QSlider* slider, int value);
    void SliderMoved(const std::optional<devices::VolumeLine>& line, int value);
    void VolumeChangedElsewhere(const devices::VolumeLine& line, int value);

    devices::PulseMixer* mixer_;
    LoopbackTest loopback_;
    std::optional<devices::VolumeLine> micLine_;
    std::optional<devices::VolumeLine> speakerLine_;
    bool updating_ = false;
    QSlider* sliderMic_ = nullptr;
    QSlider* sliderSpk_ = nullptr;
    TLevelMeter* pbMic_ = nullptr;
    TLevelMeter* pbVol_ = nullptr;
};

}  // namespace zov::wizard
