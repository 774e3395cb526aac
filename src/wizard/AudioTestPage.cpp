/*
 * Builds the sound test page and ties its two sliders to the mixer's volumes and both meters to
 * the loopback's levels. StartTest always stops first. It then enables the sliders for the chosen
 * devices and, when a mixer exists, registers a watcher and reads the current volumes into the
 * sliders. Last, it starts the loopback. StopTest removes the watcher and forgets both volume
 * lines. The updating_ flag marks slider moves made by code, so SliderMoved does not write them
 * back to the mixer.
 */
#include "wizard/AudioTestPage.h"

#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QVBoxLayout>

#include "media/devices/PulseMixer.h"
#include "wizard/LevelMeter.h"
#include "wizard/LevelMeterRule.h"
#include "wizard/WizardLabels.h"

namespace zov::wizard {

TAudioTestPage::TAudioTestPage(devices::PulseMixer* mixer, QWidget* parent)
    : QWidget(parent), mixer_(mixer) {
    setObjectName(QStringLiteral("ATest"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 4);
    column->setSpacing(2);
    column->addWidget(PageLabel(QStringLiteral("调节麦克风和扬声器音量大小至您需要的大小。")));
    column->addWidget(
        NoteLabel({QStringLiteral("说明："), QStringLiteral("假如回声很大或没有声音请看帮助，"),
                   QStringLiteral("帮助中有详细的设置说明。")}));
    // Adds the caption, the given meter and a new disabled slider from 0 to kMixerVolumeMax in
    // kSliderStep steps. The slider is stored through the reference so the connects below see it.
    const auto addVolume = [&](const QString& caption, TLevelMeter* meter, QSlider*& slider,
                               const QString& name) {
        column->addSpacing(4);
        column->addWidget(PageLabel(caption));
        column->addWidget(meter);
        slider = new QSlider(Qt::Horizontal, this);
        slider->setObjectName(name);
        slider->setProperty(kSkinRoleProperty, QStringLiteral("slider"));
        slider->setRange(0, devices::kMixerVolumeMax);
        slider->setSingleStep(kSliderStep);
        slider->setPageStep(kSliderStep);
        slider->setFixedWidth(kMeterWidth);
        slider->setEnabled(false);
        column->addWidget(slider);
    };
    pbMic_ = new TLevelMeter(true, this);
    pbMic_->setObjectName(QStringLiteral("pb_mic"));
    pbVol_ = new TLevelMeter(false, this);
    pbVol_->setObjectName(QStringLiteral("pb_vol"));
    addVolume(QStringLiteral("麦克风音量:"), pbMic_, sliderMic_, QStringLiteral("SliderMic"));
    addVolume(QStringLiteral("扬声器音量:"), pbVol_, sliderSpk_, QStringLiteral("SliderSpk"));
    column->addStretch(1);

    // The line is read when the slider moves, so it is whatever StartTest last set, or no line
    // after StopTest.
    connect(sliderMic_, &QSlider::valueChanged, this,
            [this](int value) { SliderMoved(micLine_, value); });
    connect(sliderSpk_, &QSlider::valueChanged, this,
            [this](int value) { SliderMoved(speakerLine_, value); });
    // Both meters show the same level, the peak of the latest input chunk.
    loopback_.OnLevel = [this](int level) {
        pbMic_->SetLevel(level);
        pbVol_->SetLevel(level);
    };
}

TAudioTestPage::~TAudioTestPage() {
    StopTest();
}

void TAudioTestPage::StartTest(bool micChosen, bool speakerChosen, SoundTestDevices devices) {
    // Stopping first drops any previous watcher and loopback, so a second StartTest does not leave
    // two running.
    StopTest();
    sliderMic_->setEnabled(micChosen);
    sliderSpk_->setEnabled(speakerChosen);
    micLine_ = devices.micLine;
    speakerLine_ = devices.speakerLine;
    if (mixer_) {
        // Changes made elsewhere come on the sound server's thread: over to
        // this one, and only while this page still exists.
        QPointer<TAudioTestPage> self(this);
        mixer_->Watch([self](const devices::VolumeLine& line, int value) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, line, value] {
                    if (self) {
                        self->VolumeChangedElsewhere(line, value);
                    }
                },
                Qt::QueuedConnection);
        });
        // Goes through MoveSlider so the initial setValue is not written back. A line whose volume
        // the mixer can't read leaves its slider where it was.
        for (const auto& [line, slider] :
             {std::pair{micLine_, sliderMic_}, {speakerLine_, sliderSpk_}}) {
            if (line) {
                if (const auto volume = mixer_->GetVolume(*line)) {
                    MoveSlider(slider, *volume);
                }
            }
        }
    }
    pbMic_->SetLevel(0);
    pbVol_->SetLevel(0);
    loopback_.Start(std::move(devices.input), std::move(devices.output));
}

void TAudioTestPage::StopTest() {
    loopback_.Stop();
    if (mixer_) {
        // Callbacks already queued still run, but they find no line after the resets below and
        // change nothing.
        mixer_->Watch(nullptr);
    }
    micLine_.reset();
    speakerLine_.reset();
}

void TAudioTestPage::MoveSlider(QSlider* slider, int value) {
    // setValue emits valueChanged synchronously here because the slot is a direct connection on
    // the same thread, so SliderMoved sees the flag set.
    updating_ = true;
    slider->setValue(value);
    updating_ = false;
}

void TAudioTestPage::SliderMoved(const std::optional<devices::VolumeLine>& line, int value) {
    // Ignores moves made by code, a missing mixer and a device without a volume line.
    if (updating_ || !mixer_ || !line) {
        return;
    }
    mixer_->SetVolume(*line, value);
}

void TAudioTestPage::VolumeChangedElsewhere(const devices::VolumeLine& line, int value) {
    for (const auto& [own, slider] :
         {std::pair{micLine_, sliderMic_}, {speakerLine_, sliderSpk_}}) {
        // A slider the user holds keeps following the hand.
        if (own && *own == line && !slider->isSliderDown() && slider->value() != value) {
            MoveSlider(slider, value);
        }
    }
}

}  // namespace zov::wizard
