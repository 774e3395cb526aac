#pragma once
// TfrmChatMulti: one open room's window. It owns the room's core
// (RoomSession: channel, presence, users, chat on the wire) and shows it:
// the user column on the right (the user trees of TUserTreePanel with their
// search box, the loudspeaker and balance strips), the chat panel in the
// middle, the audio/video column on the left, and the bottom tool bar with
// the hall button, the tabs of every open room, the news ticker and the
// recharge button. Controls of features built later keep their place and are
// disabled.
//
// The hall owns the window through its host panel (TChatPnl) and decides
// which room is shown; the window reports tab clicks, wanted attention and
// its wish to close through On... events. Main thread only.

#include <QEvent>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "hall/HallRooms.h"
#include "room/UserTreeMenu.h"

class QLabel;
class QMenu;
class QToolButton;

namespace zov {

class TfrmUserInfo;
struct UserInfoRecord;

class IScheduler;
class RoomSession;

class TEmotion;
class TNewsTicker;
class TzovChatCFG;
class TzovChatMng;
class TUserTreePanel;
class TRoomMicUi;
namespace av {
class TMediaService;
}
struct TRoomInfo;
struct TRoomSelfInfo;

// The window message a room window posts to the hall to bring the hall page
// back (no parameters).
inline constexpr int WMSHOWHALL = 1929;
inline QEvent::Type ShowHallEventType() {
    return static_cast<QEvent::Type>(QEvent::User + WMSHOWHALL);
}

// What every room window needs from the hall.
struct RoomWindowContext {
    TzovChatCFG* config = nullptr;
    TRoomSelfInfo* myUser = nullptr;  // the signed-in user (process-wide)
    const TEmotion* emotion = nullptr;
    QObject* hall = nullptr;  // receives WMSHOWHALL
    // Sends a record to the hall server over the hall window's connection
    // (the own-profile change); unset: the profile button does nothing.
    std::function<bool(const Bytes& record)> sendToHall;
    // The process-wide media service (play-out thread, devices, links) the
    // room's audio/video panels run on; null: the panels show and send
    // nothing.
    av::TMediaService* media = nullptr;
};

// Opens an operator page (pay, recharge) with the system's browser; only
// http and https addresses are opened. False when refused.
bool OpenOperatorPage(const QString& address, const std::function<void(const QUrl&)>& open);

class TfrmChatMulti : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTabCount = 6;
    static constexpr int kToolBarHeight = 30;

    TfrmChatMulti(const RoomWindowContext& context, QWidget* parent = nullptr);
    ~TfrmChatMulti() override;  // the room session leaves the room

    // Takes the room (entry answer), opens the room's channel and shows the
    // room. Once only.
    void InitRoom(const TRoomSelfInfo& self, const TRoomInfo& room, std::uint32_t serverAddress,
                  const std::vector<OpenRoom>& openRooms);
    // Tab bar refresh: the open rooms in order, the newest marked "atroom".
    void SetOpenRooms(const std::vector<OpenRoom>& openRooms);
    // After a tab click: this room's tab "atroom", the others (unless they
    // want attention) "toolbutton".
    void MarkTab(std::int32_t roomId);
    // A room wants attention: its tab gets "roomnamebutton" unless on show.
    void HighlightTab(std::int32_t roomId);
    QString TabSkin(int index) const;
    std::int32_t TabRoom(int index) const { return tabRooms_[static_cast<std::size_t>(index)]; }

    // The room page address of this room (clipboard): host + path + room
    // number + the port of its line.
    static QString RoomPageAddress(const QString& host, std::int32_t roomId, int lineNumber);
    QString RechargeAddress() const;

    // Commands of the window's controls.
    void bsSkinSpeedButtonHallClick();
    void btnMoneyButtonClick();
    void btnPayClick();
    // The own profile (TfrmSelfInfo), sent through the hall.
    void btnSelfInfoClick();
    void zovChatMngBtnCopyRoom();
    void btnSetSkin(int x, int y);

    RoomSession& Session() { return *session_; }
    std::int32_t RoomId() const;
    TzovChatMng* ChatPanel() const { return chat_; }
    QToolButton* HallButton() const { return hallButton_; }
    QToolButton* TabButton(int index) const { return tabs_[static_cast<std::size_t>(index)]; }
    QToolButton* RechargeButton() const { return rechargeButton_; }
    TNewsTicker* Ticker() const { return ticker_; }
    TUserTreePanel* UserPanel() const { return userPanel_; }
    // The microphone panels, the control bar and their dialogs.
    TRoomMicUi* Microphones() const { return mics_.get(); }
    QMenu* SkinMenu() const { return skinMenu_; }
    QToolButton* SelfInfoButton() const { return btnSelfInfo_; }
    // The open profile dialog of a user (one per user), or null.
    TfrmUserInfo* UserInfoDialog(std::int32_t userId) const;
    // Asks before a kick (caption, text) -> OK; a skinned OK/Cancel box by
    // default; replaceable by automation and tests.
    std::function<bool(const QString& caption, const QString& text)> Confirm;

    // Events.
    std::function<void(std::int32_t roomId)> OnRoomClose;
    // Why the own user's presence ended (removed from the room), for the hall
    // to show once the room has closed.
    std::function<void(const QString& text)> OnPendingMessage;
    std::function<void(std::int32_t roomId)> OnTabClick;
    std::function<void(std::int32_t roomId)> OnWantsAttention;
    // How messages are shown (caption, text) and pages opened; replaceable
    // by automation and tests.
    std::function<void(const QString& caption, const QString& text)> ShowMessage;
    std::function<void(const QUrl& url)> OpenUrl;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildLayout();
    QWidget* BuildUserColumn();
    QWidget* BuildMiddle();
    QWidget* BuildMediaColumn();
    QWidget* BuildToolBar();
    void BuildSkinMenu();
    void WireSession();
    void WireMicrophones();
    // The public audio/video panels at their homes in the media column.
    void LayoutMicPanels();
    void RefreshBalance();
    // The users tree's pick and the menu's "选中聊天用户": the chat target.
    void SelectChatTarget(std::int32_t userId);
    // A chosen item of the user operation menu (the panel has checked it).
    void OnUserMenuAction(std::int32_t userId, SubMenuEnum item);
    void SetTabSkin(int index, const QString& skin);
    void WireAdmin();
    void ShowUserInfo(const UserInfoRecord& info);

    RoomWindowContext context_;
    std::unique_ptr<IScheduler> scheduler_;
    std::unique_ptr<RoomSession> session_;
    std::unique_ptr<TRoomMicUi> mics_;  // goes before the session
    int lineNumber_ = 1;
    bool inited_ = false;

    TzovChatMng* chat_ = nullptr;
    QWidget* middle_ = nullptr;
    QWidget* mediaColumn_ = nullptr;
    QToolButton* hallButton_ = nullptr;
    std::array<QToolButton*, kTabCount> tabs_{};
    std::array<std::int32_t, kTabCount> tabRooms_{};
    QToolButton* rechargeButton_ = nullptr;
    TNewsTicker* ticker_ = nullptr;
    TUserTreePanel* userPanel_ = nullptr;  // deleted first in the destructor
    QLabel* coinLabel_ = nullptr;
    QLabel* pointsLabel_ = nullptr;
    QMenu* skinMenu_ = nullptr;
    QToolButton* btnSelfInfo_ = nullptr;
    std::map<std::int32_t, QPointer<TfrmUserInfo>> userInfoDialogs_;
};

}  // namespace zov
