/*
 * Builds the room's control bar from tool buttons, two volume sliders and a label, all placed by
 * hand in Layout. Setup fills the microphone menu once from BuildMicMenu, and ApplyMicRights later
 * only shows, hides, enables or disables those same actions by position, so both must see the
 * entries in the same order. SetDevices then brings the mixer, the capture inputs and the wizard
 * path; until then the sliders, "视频设置" and "音频设置" stay disabled. User actions reach the room
 * through the On... callbacks, each called only when set, while the Set... methods change the
 * widgets without raising them.
 */
#include "room/ZovControl.h"

#include <QAction>
#include <QBitmap>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QSlider>
#include <QToolButton>

#include "chat/KeyedPicture.h"
#include "media/devices/AudioInputSet.h"
#include "media/devices/ClientDevices.h"
#include "media/devices/DeviceLog.h"
#include "room/MicControlRules.h"
#include "session/SetSkin.h"

namespace zov {
namespace {

// Fixed sizes in pixels: Layout places two columns of 80-wide controls in the bar, and a picture
// plus its slider fill one column (20 + 60).
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 20;
constexpr int kPictureSize = 20;
constexpr int kSliderHeight = 24;
constexpr int kMenuImage = 16;
// Full mixer volume; both sliders run from 0 to this value and pass it unchanged to
// SetMixerVolume.
constexpr int kVolumeMax = 65535;

// The bar's 20 x 20 bitmaps stand on the fuchsia key colour, drawn
// transparent.
QPixmap LoadPicture(const QString& path) {
    // A missing or unreadable file gives a null image, and the caller gets a null pixmap.
    const QImage image(path);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(KeyedOut(image));
}

// The 16 x 16 images of a bitmap strip, the top-left pixel's colour
// transparent; none when the file is missing.
std::vector<QIcon> CutStrip(const QString& path) {
    std::vector<QIcon> icons;
    const QPixmap strip = LoadPicture(path);
    // A missing file or a strip shorter than one image gives no icons, so the menu entries stay
    // without pictures.
    if (strip.isNull() || strip.height() < kMenuImage) {
        return icons;
    }
    // The top-left pixel's colour is taken as the background of every cut image.
    const QColor transparent = strip.toImage().pixelColor(0, 0);
    // Only whole 16-pixel cells are cut: for a strip 50 wide the cells start at 0, 16 and 32, and
    // the last 2 columns are dropped.
    for (int x = 0; x + kMenuImage <= strip.width(); x += kMenuImage) {
        QPixmap image = strip.copy(x, 0, kMenuImage, kMenuImage);
        image.setMask(image.createMaskFromColor(transparent, Qt::MaskInColor));
        icons.emplace_back(image);
    }
    return icons;
}

}  // namespace

TzovControl::TzovControl(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("zovControl"));
    setWindowTitle(QStringLiteral("控制面板"));
    setFixedSize(kWidth, kHeight);

    // The microphone button only opens its menu; the menu's actions are added in Setup.
    btnMic_ = Button(QStringLiteral("btnMic"), QStringLiteral("上麦/下麦"));
    TSetSkin::SetSkinRole(btnMic_, QStringLiteral("buttonmic"));
    micMenu_ = new QMenu(btnMic_);
    micMenu_->setObjectName(QStringLiteral("popMic"));
    btnMic_->setMenu(micMenu_);
    btnMic_->setPopupMode(QToolButton::InstantPopup);

    btnMySelf_ = Button(QStringLiteral("btnMySelfMic"), QStringLiteral("我的私麦"));
    connect(btnMySelf_, &QToolButton::clicked, this, [this] {
        if (OnMySelfMic) {
            OnMySelfMic();
        }
    });

    btnRoomMng_ = Button(QStringLiteral("btnRoomMng"), QStringLiteral("房间管理"));
    auto* roomMenu = new QMenu(btnRoomMng_);
    connect(roomMenu->addAction(QStringLiteral("房间信息")), &QAction::triggered, this, [this] {
        if (OnRoomMng) {
            OnRoomMng();
        }
    });
    connect(roomMenu->addAction(QStringLiteral("用户管理")), &QAction::triggered, this, [this] {
        if (OnUserMng) {
            OnUserMng();
        }
    });
    btnRoomMng_->setMenu(roomMenu);
    btnRoomMng_->setPopupMode(QToolButton::InstantPopup);
    btnRoomMng_->setEnabled(false);  // the room settings wire it

    btnSetAV_ = Button(QStringLiteral("btnSetAV"), QStringLiteral("视频设置"));
    // The wizard is started before OnSetAV is raised; when no wizard path is set, StartWizard does
    // nothing and only the event is raised.
    connect(btnSetAV_, &QToolButton::clicked, this, [this] {
        StartWizard();
        if (OnSetAV) {
            OnSetAV();
        }
    });
    btnAudioSet_ = Button(QStringLiteral("btnAudioSet"), QStringLiteral("音频设置"));
    btnAudioSet_->setPopupMode(QToolButton::InstantPopup);

    recvPicture_ = new QLabel(this);
    recvPicture_->setObjectName(QStringLiteral("RecVolume"));
    recvPicture_->setToolTip(QStringLiteral("调节接收音量"));
    recvPicture_->setAlignment(Qt::AlignCenter);
    sliderRece_ = new QSlider(Qt::Horizontal, this);
    sliderRece_->setObjectName(QStringLiteral("VolumeRece"));
    sliderRece_->setRange(0, kVolumeMax);
    sliderRece_->setToolTip(QStringLiteral("调节接收音量"));
    // Moving the slider sets the speaker volume first and then reports it; SetVolumeRece blocks
    // this signal, so moves made in code reach neither.
    connect(sliderRece_, &QSlider::valueChanged, this, [this](int value) {
        VolumeMoved(devices::kMixerSpeakers, value);
        if (OnVolumeRece) {
            OnVolumeRece(value);
        }
    });
    btnSendAudio_ = Button(QStringLiteral("btnSendAudio"), QString());
    btnSendAudio_->setAutoRaise(true);
    connect(btnSendAudio_, &QToolButton::clicked, this, [this] { ClickSendAudio(); });
    sliderSend_ = new QSlider(Qt::Horizontal, this);
    sliderSend_->setObjectName(QStringLiteral("VolumeSend"));
    sliderSend_->setRange(0, kVolumeMax);
    sliderSend_->setToolTip(QStringLiteral("调节麦克音量"));
    connect(sliderSend_, &QSlider::valueChanged, this, [this](int value) {
        VolumeMoved(devices::kMixerMicrophone, value);
        if (OnVolumeSend) {
            OnVolumeSend(value);
        }
    });
    // SetDevices brings the volumes, the wizard and the input menu.
    for (QWidget* waiting :
         {static_cast<QWidget*>(sliderRece_), static_cast<QWidget*>(sliderSend_),
          static_cast<QWidget*>(btnSetAV_), static_cast<QWidget*>(btnAudioSet_)}) {
        waiting->setEnabled(false);
    }
    // The switch starts with the off picture; Setup redraws it from the picture folder.
    ShowSendAudioPicture(QStringLiteral("Audio0.bmp"), QStringLiteral("音关"));
    btnSendAudio_->setToolTip(QStringLiteral("允许发送音频"));
    Layout();
}

ControlBarDevices ClientControlBarDevices(const QString& appPath) {
    ControlBarDevices devices;
    // Without current client devices, mixer and inputPorts stay null, and SetDevices leaves the
    // sliders and the input menu disabled.
    if (devices::ClientDevices* client = devices::ClientDevices::Current()) {
        devices.mixer = &client->Mixer();
        devices.inputPorts = &client->InputPorts();
    }
    // A relative appPath is resolved against the working directory here, so the stored path is
    // absolute as StartWizard requires.
    devices.wizardProgram = QFileInfo(appPath + QStringLiteral("Tunivo")).absoluteFilePath();
    return devices;
}

void TzovControl::SetDevices(const ControlBarDevices& devices) {
    devices_ = devices;
    if (devices_.mixer) {
        // Reading the mixer's volumes through the blocking setters keeps them from being written
        // straight back to the mixer.
        SetVolumeRece(devices_.mixer->GetMixerVolume(devices::kMixerSpeakers));
        SetVolumeSend(devices_.mixer->GetMixerVolume(devices::kMixerMicrophone));
    }
    sliderRece_->setEnabled(devices_.mixer != nullptr);
    sliderSend_->setEnabled(devices_.mixer != nullptr);
    btnSetAV_->setEnabled(!devices_.wizardProgram.isEmpty());
    // Any earlier input menu is freed before a new one is made, so repeated calls leave one menu.
    // With no input ports the button gets no menu and stays disabled.
    delete audioInputs_;
    audioInputs_ = nullptr;
    if (devices_.inputPorts) {
        // The menu is a child of the "音频设置" button.
        audioInputs_ = new devices::TAudioInputSet(*devices_.inputPorts, btnAudioSet_);
    }
    btnAudioSet_->setMenu(audioInputs_);
    btnAudioSet_->setEnabled(audioInputs_ != nullptr);
}

int TzovControl::VolumeSend() const {
    return sliderSend_->value();
}

int TzovControl::VolumeRece() const {
    return sliderRece_->value();
}

void TzovControl::SetVolumeSend(int volume) {
    // QSignalBlocker keeps valueChanged from firing, so neither VolumeMoved nor OnVolumeSend runs
    // for this change.
    const QSignalBlocker blocker(sliderSend_);
    sliderSend_->setValue(volume);
}

void TzovControl::SetVolumeRece(int volume) {
    const QSignalBlocker blocker(sliderRece_);
    sliderRece_->setValue(volume);
}

void TzovControl::VolumeMoved(int kind, int value) {
    if (devices_.mixer) {
        devices_.mixer->SetMixerVolume(kind, value);
    }
}

void TzovControl::StartWizard() {
    const QString& program = devices_.wizardProgram;
    // With no program set, nothing starts and nothing is logged.
    if (program.isEmpty()) {
        return;
    }
    // By absolute path, without a shell or arguments, not waited for.
    if (!QFileInfo(program).isAbsolute() ||
        !QProcess::startDetached(program, {}, QFileInfo(program).absolutePath())) {
        qCWarning(devices::lcDevices) << "the set-up wizard" << program << "could not be started";
    }
}

QToolButton* TzovControl::Button(const QString& name, const QString& text) {
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

void TzovControl::Setup(std::int32_t userId, const QString& nickName, std::int32_t micRights,
                        std::int16_t roomType, const QString& pictureFolder) {
    userId_ = userId;
    nickName_ = nickName;
    micRights_ = micRights;
    roomType_ = roomType;
    pictureFolder_ = pictureFolder;
    // The sliders stay at zero until SetDevices reads the mixer, which is why SetDevices must come
    // after Setup.
    SetVolumeRece(0);
    SetVolumeSend(0);
    enableAudio_ = true;

    // Earlier entries are removed, so calling Setup again rebuilds the menu instead of adding to
    // it.
    micMenu_->clear();
    // The strip sits in the Resource folder beside the picture folder: for "Picture/zovControl/",
    // cleanPath gives "Picture/Resource/ImgsUserMng.bmp".
    const std::vector<QIcon> images =
        CutStrip(QDir::cleanPath(pictureFolder + QStringLiteral("/../Resource/ImgsUserMng.bmp")));
    // Built from default input so that every entry exists as an action; ApplyMicRights then
    // decides which ones are visible and enabled.
    for (const MicMenuEntry& entry : BuildMicMenu({})) {
        if (entry.separator) {
            micMenu_->addSeparator();
            continue;
        }
        QAction* action = micMenu_->addAction(entry.caption);
        action->setData(entry.kind);
        // Kind 0 maps past the end and gets no icon; kind k uses image k - 1, so kind 3 takes the
        // cell at x 32.
        const std::size_t image = entry.kind == 0 ? images.size() : entry.kind - 1u;
        if (image < images.size()) {
            action->setIcon(images[image]);
        }
        // The kind is copied into the lambda so that each action reports its own entry.
        const std::uint8_t kind = entry.kind;
        connect(action, &QAction::triggered, this, [this, kind] {
            if (OnReqMic) {
                OnReqMic(kind);
            }
        });
    }
    const QPixmap receive = LoadPicture(pictureFolder + QStringLiteral("RecVolume.bmp"));
    if (receive.isNull()) {
        // Without the picture, the label shows a text mark instead.
        recvPicture_->setText(QStringLiteral("听"));
    } else {
        recvPicture_->setPixmap(receive);
    }
    ApplyMicRights();
    // Sending audio starts off: one click before the room's handlers exist.
    const auto handler = std::move(OnEnableAudio);
    OnEnableAudio = nullptr;
    ClickSendAudio();
    OnEnableAudio = handler;
}

void TzovControl::SetMicRight(std::int32_t micRights) {
    micRights_ = micRights;
    ApplyMicRights();
}

void TzovControl::SetPaidMicAvailable(bool available) {
    paidMicAvailable_ = available;
    ApplyMicRights();
}

void TzovControl::ApplyMicRights() {
    MicMenuInput input;
    input.micRights = micRights_;
    input.roomType = roomType_;
    input.paidMicAvailable = paidMicAvailable_;
    const std::vector<MicMenuEntry> entries = BuildMicMenu(input);
    const QList<QAction*> actions = micMenu_->actions();
    // Actions and entries are matched by position; any surplus on either side is left unchanged.
    for (int i = 0; i < actions.size() && i < static_cast<int>(entries.size()); ++i) {
        const MicMenuEntry& entry = entries[static_cast<std::size_t>(i)];
        actions[i]->setVisible(entry.visible);
        actions[i]->setEnabled(entry.enabled);
    }
}

void TzovControl::ClickSendAudio() {
    // Each click flips the state, redraws the switch and then reports the new state.
    enableAudio_ = !enableAudio_;
    if (enableAudio_) {
        ShowSendAudioPicture(QStringLiteral("Audio1.bmp"), QStringLiteral("音开"));
        btnSendAudio_->setToolTip(QStringLiteral("停止发送音频"));
    } else {
        ShowSendAudioPicture(QStringLiteral("Audio0.bmp"), QStringLiteral("音关"));
        btnSendAudio_->setToolTip(QStringLiteral("允许发送音频"));
    }
    if (OnEnableAudio) {
        OnEnableAudio(enableAudio_);
    }
}

void TzovControl::SetEnableAudio(bool on) {
    enableAudio_ = on;
    // Uses its own pair of pictures and does not raise OnEnableAudio.
    ShowSendAudioPicture(
        on ? QStringLiteral("tiaojieyinliang.bmp") : QStringLiteral("quxiaoyinliang.bmp"),
        on ? QStringLiteral("音开") : QStringLiteral("音关"));
}

void TzovControl::ShowSendAudioPicture(const QString& file, const QString& fallback) {
    const QPixmap picture = LoadPicture(pictureFolder_ + file);
    // With no picture, the button falls back to the caption text in text-only style so it stays
    // usable.
    if (picture.isNull()) {
        btnSendAudio_->setIcon(QIcon());
        btnSendAudio_->setText(fallback);
        btnSendAudio_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    } else {
        btnSendAudio_->setIcon(QIcon(picture));
        btnSendAudio_->setIconSize(QSize(kPictureSize, kPictureSize));
        btnSendAudio_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
}

void TzovControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

void TzovControl::Layout() {
    constexpr int t = 0;  // no caption band: the bar is a frameless child
    // Spacing comes from the bar size: at 200 x 100, g is (200 - 160) / 3 = 13 and v is (100 - 80)
    // / 5 = 4, so the second column starts at 13 + 80 + 13 = 106.
    const int g = (width() - 160) / 3;
    const int v = (height() - t - 4 * kButtonHeight) / 5;
    const int columnB = g + kButtonWidth + g;
    btnMic_->setGeometry(g, t + 6, kButtonWidth, kButtonHeight);
    recvPicture_->setGeometry(columnB, t, kPictureSize, kPictureSize);
    const int sliderWidth = kButtonWidth - kPictureSize;
    // The slider starts right after the picture (x 126) and is raised 2 px, so its 24 px height
    // centres on the 20 px picture.
    sliderRece_->setGeometry(recvPicture_->geometry().right() + 1, t - 2, sliderWidth,
                             kSliderHeight);
    // With the numbers above, the send switch sits at y 24, its slider at y 22, the third row at y
    // 50 and the fourth at y 76.
    btnSendAudio_->setGeometry(columnB, recvPicture_->geometry().bottom() + 1 + v, kPictureSize,
                               kPictureSize);
    sliderSend_->setGeometry(btnSendAudio_->geometry().right() + 1, btnSendAudio_->y() - 2,
                             sliderWidth, kSliderHeight);
    const int row3 = sliderSend_->geometry().bottom() + 1 + v;
    btnMySelf_->setGeometry(g, row3, kButtonWidth, kButtonHeight);
    btnRoomMng_->setGeometry(columnB, row3, kButtonWidth, kButtonHeight);
    const int row4 = btnMySelf_->geometry().bottom() + 1 + v + 2;
    btnSetAV_->setGeometry(g, row4, kButtonWidth, kButtonHeight);
    // As tall as its neighbour: at 10 px its caption was cut in half.
    btnAudioSet_->setGeometry(columnB, row4, kButtonWidth, kButtonHeight);
}

}  // namespace zov
