#pragma once
// The room window's microphone widgets until the audio/video panels exist:
//
// - TMicPanel: a stand-in audio/video panel. It shows who holds its place
//   (caption with the nickname cut to 12 bytes and the remaining microphone
//   time, the user's name and number in its body), its picture and sound
//   switches, the user menu by the own rights and the home or close button.
//   It shows no picture and plays no sound.
// - TRoomMicUi: the window's side of the microphones. It implements the media
//   seam (IMicrophoneMedia) over the three public panels PubPanel0..2 and the
//   floating panels of private microphones (170 x 164), owns the control bar
//   (TzovControl), the one-to-one dialogs (TfrmReqVideo) and "私麦管理"
//   (TfrmPriMicMng), and wires all of them to the room's RoomMicrophones.
//
// Main thread only.

#include <QFrame>
#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "common/Event.h"
#include "room/MicDialogs.h"
#include "room/MicrophoneMedia.h"
#include "room/RoomMicrophones.h"
#include "room/UserTreeMenu.h"

class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace zov {

class RoomSession;
class TzovControl;

class TMicPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int kFloatingWidth = 170;
    static constexpr int kFloatingHeight = 164;

    // position: public position 0..2, or -1 for a floating panel.
    // pictureFolder: "Picture/" of the installation (the panel's icons are
    // "Resource/VideoRecv/2.ico" and "12.ico" under it).
    TMicPanel(int position, std::uint8_t micType, const QString& pictureFolder,
              QWidget* parent = nullptr);

    void Start(const MicPanelUser& user, bool local, const MicPanelRights& rights);
    void Stop();
    void SetMicCanUser(std::int64_t remainingMs);
    // A position's remembered switches, applied without raising an event.
    void SetSwitches(bool picture, bool sound);
    // The own sending runs from this panel's place.
    void SetSending(bool sending);

    int MicPosition() const { return position_; }
    std::uint8_t InMicType() const { return micType_; }
    std::int32_t UserID() const { return userId_; }
    QString NickName() const { return nickName_; }
    bool Local() const { return local_; }
    std::int64_t MicCanUser() const { return micCanUser_; }
    bool PictureOn() const { return pictureOn_; }
    bool SoundOn() const { return soundOn_; }
    QString Caption() const;
    QString BodyText() const;
    QToolButton* CloseButton() const { return btnClose_; }
    QToolButton* MenuButton() const { return btnMenu_; }
    QToolButton* PictureSwitch() const { return btnPicture_; }
    QToolButton* SoundSwitch() const { return btnSound_; }
    QMenu* UserMenu() const { return menu_; }
    // Fills the user menu for the panel's user (what the menu button does
    // before it pops the menu up); false while the menu is not offered.
    bool PrepareUserMenu();

    // Events.
    // The menu query (OnPopupMenu): the room's answer about a user.
    std::function<MicPanelMenuState(std::int32_t userId)> OnPopupMenu;
    std::function<std::set<SubMenuEnum>()> AvailableItems;
    std::function<void(std::int32_t userId, SubMenuEnum item)> OnMenuItem;
    std::function<void(TMicPanel* panel, std::int32_t userId)> OnCloseVideo;
    std::function<void(TMicPanel* panel)> OnHomeVideo;
    std::function<void(TMicPanel* panel, bool enable)> OnVideoSwitch;
    std::function<void(TMicPanel* panel, bool enable)> OnAudioSwitch;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void ShowSwitches();
    void ShowBody();
    void CloseClicked();

    int position_;
    std::uint8_t micType_;
    std::int32_t userId_ = 0;
    QString nickName_;
    bool local_ = false;
    bool sending_ = false;
    MicPanelRights rights_;
    std::int64_t micCanUser_ = -1;
    bool pictureOn_ = true;
    bool soundOn_ = true;
    QPoint dragOffset_;

    QLabel* caption_ = nullptr;
    QToolButton* btnClose_ = nullptr;
    QLabel* body_ = nullptr;
    QToolButton* btnPicture_ = nullptr;
    QToolButton* btnSound_ = nullptr;
    QToolButton* btnMenu_ = nullptr;
    QMenu* menu_ = nullptr;
};

class TRoomMicUi final : public QObject, public IMicrophoneMedia {
    Q_OBJECT
public:
    // appPath: the installation folder (ends with '/'). floatingHost: the
    // widget the floating panels live on (the room window).
    TRoomMicUi(RoomSession& session, const QString& appPath, QWidget* floatingHost);
    ~TRoomMicUi() override;

    // Puts PubPanel0..2 and the control bar into the window's media column.
    void AddTo(QVBoxLayout* column, QWidget* parent);
    // After the room is known: the control bar's user, rights and room type.
    void InitRoom();
    // Where the first floating panel goes, in floatingHost's coordinates.
    std::function<QPoint()> FloatingOrigin;
    // Items of the panels' user menu the window carries out (selectUse,
    // dispInfo, ForbidChatMenu, smeDropUser ...), by OnMenuAction.
    void SetActionAvailable(SubMenuEnum item, bool available);
    std::function<void(std::int32_t userId, SubMenuEnum item)> OnMenuAction;
    // The microphones want attention: highlight the tab, flash when true.
    std::function<void(bool flash)> OnAttention;

    TMicPanel* PublicPanel(int position) const;
    TMicPanel* FloatingPanel(std::int32_t userId) const;
    std::vector<TMicPanel*> FloatingPanels() const;
    TzovControl* ControlBar() const { return bar_; }
    TfrmReqVideo* ReqVideoDialog(std::int32_t requesterId) const;
    TfrmPriMicMng* PriMicDialog() const { return priMicMng_.data(); }
    bool Sending() const { return sending_; }

    // IMicrophoneMedia.
    void ShowUser(int panel, const MicPanelUser& user, const MicPanelRights& rights) override;
    void ShowLocalUser(int panel, const MicPanelUser& self, const MicPanelRights& rights) override;
    void StopPanel(int panel) override;
    void ApplySwitches(int panel, bool picture, bool sound) override;
    void SetMicCanUser(int panel, std::int64_t remainingMs) override;
    void StartSending(const MicSendSettings& settings) override;
    void StopSending() override;
    void SetSendAudio(bool on) override;
    void OpenFloating(const MicPanelUser& owner, std::uint8_t micType, bool local,
                      const MicPanelRights& rights) override;
    void CloseFloating(std::int32_t userId) override;

private:
    void WirePanel(TMicPanel* panel);
    void AskOneToOne(std::int32_t requesterId, const QString& nickName);
    void ShowPrivateMicManager(const QStringList& lines);
    QStringList ViewerLines() const;
    void MarkSendingPanel();

    RoomSession& session_;
    RoomMicrophones& mic_;
    QString appPath_;
    QWidget* floatingHost_;
    std::array<TMicPanel*, 3> public_{};
    std::map<std::int32_t, QPointer<TMicPanel>> floating_;
    TzovControl* bar_ = nullptr;
    std::map<std::int32_t, QPointer<TfrmReqVideo>> asking_;
    QPointer<TfrmPriMicMng> priMicMng_;
    std::set<SubMenuEnum> available_{SubMenuEnum::selectUse, SubMenuEnum::AddCancelMic,
                                     SubMenuEnum::AddMicTime};
    bool sending_ = false;
    bool sendAudio_ = false;
    std::vector<ScopedConnection> connections_;
};

}  // namespace zov
