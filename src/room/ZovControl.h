#pragma once
// TzovControl: the room's control bar (200 x 100): the microphone menu by
// the microphone rights, "我的私麦", "房间管理", the receive and microphone
// volume sliders, the send-audio switch, "视频设置" and "音频设置". Pictures
// come from the picture folder given to Setup ("Picture/zovControl/"); a
// missing picture leaves a plain text button. The devices come through
// SetDevices: the sliders set the speaker (kind 0) and microphone (kind 1)
// volumes through the mixer and start at its volumes, "视频设置" starts the
// set-up wizard Tunivo (by absolute path, no arguments, not waited for) and
// "音频设置" pops up the inputs of capture device 0 (TAudioInputSet); each
// stays disabled while its device part is missing. "房间管理" waits for the
// room settings. Main thread only.

#include <QWidget>
#include <cstdint>
#include <functional>

#include "media/devices/MixerVolumes.h"

class QLabel;
class QMenu;
class QSlider;
class QToolButton;

namespace zov {

namespace devices {
class TAudioInputSet;
}

// What the bar needs of the devices.
struct ControlBarDevices {
    devices::IMixerVolumes* mixer = nullptr;
    devices::IInputPorts* inputPorts = nullptr;
    QString wizardProgram;  // absolute path of the set-up wizard
};
// The chat client's devices (ClientDevices::Current(), when main() made
// them) and appPath + "Tunivo".
ControlBarDevices ClientControlBarDevices(const QString& appPath);

class TzovControl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 200;
    static constexpr int kHeight = 100;

    explicit TzovControl(QWidget* parent = nullptr);

    // Keeps the user, applies the microphone rights, loads the pictures and
    // leaves sending audio off (raising no event).
    void Setup(std::int32_t userId, const QString& nickName, std::int32_t micRights,
               std::int16_t roomType, const QString& pictureFolder);
    // A new microphone rights word (ModifyUserInfo).
    void SetMicRight(std::int32_t micRights);
    std::int32_t MicRight() const { return micRights_; }
    // Whether the paid private microphone can be asked for (its fee dialog).
    void SetPaidMicAvailable(bool available);

    // The mixer, input menu and wizard; reads the two volumes into the
    // sliders (raising no event). Call after Setup.
    void SetDevices(const ControlBarDevices& devices);

    bool EnableAudio() const { return enableAudio_; }
    // Updates the switch without raising OnEnableAudio.
    void SetEnableAudio(bool on);
    int VolumeSend() const;
    int VolumeRece() const;
    // Move the sliders without raising events or changing the mixer.
    void SetVolumeSend(int volume);
    void SetVolumeRece(int volume);

    QToolButton* MicButton() const { return btnMic_; }
    QMenu* MicMenu() const { return micMenu_; }
    QToolButton* MySelfButton() const { return btnMySelf_; }
    QToolButton* RoomMngButton() const { return btnRoomMng_; }
    QToolButton* SetAVButton() const { return btnSetAV_; }
    QToolButton* AudioSetButton() const { return btnAudioSet_; }
    QToolButton* SendAudioSwitch() const { return btnSendAudio_; }
    QSlider* ReceiveSlider() const { return sliderRece_; }
    QSlider* MicSlider() const { return sliderSend_; }
    devices::TAudioInputSet* AudioInputMenu() const { return audioInputs_; }

    // Events.
    std::function<void(std::uint8_t kind)> OnReqMic;
    std::function<void()> OnMySelfMic;
    std::function<void()> OnRoomMng;
    std::function<void()> OnUserMng;
    std::function<void()> OnSetAV;
    std::function<void(bool on)> OnEnableAudio;
    std::function<void(int volume)> OnVolumeSend;
    std::function<void(int volume)> OnVolumeRece;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ApplyMicRights();
    void ClickSendAudio();
    void StartWizard();
    void VolumeMoved(int kind, int value);
    void ShowSendAudioPicture(const QString& file, const QString& fallback);
    void Layout();
    QToolButton* Button(const QString& name, const QString& text);

    std::int32_t userId_ = 0;
    QString nickName_;
    std::int32_t micRights_ = 0;
    std::int16_t roomType_ = 0;
    bool paidMicAvailable_ = false;
    bool enableAudio_ = false;
    QString pictureFolder_;
    ControlBarDevices devices_;

    QToolButton* btnMic_ = nullptr;
    QMenu* micMenu_ = nullptr;
    QToolButton* btnMySelf_ = nullptr;
    QToolButton* btnRoomMng_ = nullptr;
    QToolButton* btnSetAV_ = nullptr;
    QToolButton* btnAudioSet_ = nullptr;
    QLabel* recvPicture_ = nullptr;
    QSlider* sliderRece_ = nullptr;
    QToolButton* btnSendAudio_ = nullptr;
    QSlider* sliderSend_ = nullptr;
    devices::TAudioInputSet* audioInputs_ = nullptr;
};

}  // namespace zov
