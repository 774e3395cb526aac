#pragma once
// TfrmRoomHall: zovchat's main window. It owns the hall connection
// (HallSession) and shows its progress in the status panel PnlLogin; after
// the login it shows the operator's hall page wbHall, whose room links start
// room entries (HallRooms, the rules without widgets). Every open room lives
// in a host panel (TChatPnl) over the client area; the tool bar's tab buttons
// switch between the hall page and the rooms. Closing the window closes the
// room on show, or asks the exit question and ends the program.

#include <QMainWindow>
#include <QUrl>
#include <QWebEnginePage>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "chat/Emotion.h"
#include "hall/HallPageView.h"
#include "hall/HallRooms.h"
#include "transport/ControlLink.h"

class QLabel;
class QPushButton;
class QToolButton;
class QWebEngineView;
class QWidget;

namespace zov {

class HallSession;
class IScheduler;
class TChatPnl;
namespace av {
class TMediaService;
}

// The hall page: every navigation passes OnBeforeNavigate first, which
// keeps room links from navigating.
class THallWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit THallWebPage(QObject* parent = nullptr) : QWebEnginePage(parent) {}
    std::function<bool(const QUrl& url)> OnBeforeNavigate;  // false: cancel

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
};

class PasswordVault;
class TzovChatCFG;
struct TRoomSelfInfo;

class TfrmRoomHall : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kToolBarHeight = 30;
    static constexpr int kHallButtonWidth = 110;
    static constexpr int kRoomTabCount = 6;
    static constexpr int kRoomTabWidth = 100;
    static constexpr int kWidth = 1024;  // on a screen with room for it
    static constexpr int kHeight = 738;

    // Creates gTypeCFG, the hall connection and its timers; the search starts
    // when the window is shown. A null link is the real packet layer.
    TfrmRoomHall(TzovChatCFG& config, TRoomSelfInfo& myUser, PasswordVault& vault,
                 std::unique_ptr<IControlLink> link = nullptr, QWidget* parent = nullptr);
    ~TfrmRoomHall() override;  // logs out, frees gTypeCFG

    HallSession& session() { return *session_; }
    // The hall page address of the login (empty before, or when the server
    // gave no http(s) address).
    QString HallPageAddress() const { return hallPageAddress_; }
    QString StatusText() const;
    // "房间大厅(n)" or "房间大厅(游客登录)".
    QString HallTitle() const;

    // How the window shows its messages (caption, text): a skinned message
    // box by default; automation prints them instead.
    std::function<void(const QString& caption, const QString& text)> ShowMessage;
    // How the 11003 restart starts the program again (default: the program
    // file of the running executable in AppPath, detached).
    std::function<void()> StartAgain;

    // An OK/Cancel question (caption, text): true for OK.
    std::function<bool(const QString& caption, const QString& text)> AskQuestion;
    // Set when the login box started this window: a refused login and the
    // search time-out's "返回登录" come back to it instead of ending the
    // program (a start by parameters has no login box to go back to).
    std::function<void()> BackToLogin;

    // How operator pages are opened (only http and https reach it).
    std::function<void(const QUrl& url)> OpenUrl;

    HallRooms& Rooms() { return *rooms_; }
    TChatPnl* Panel(std::int32_t roomId) const;
    // The room tab buttons' room numbers (0 for a hidden tab).
    std::int32_t TabRoom(int index) const { return tabRooms_[static_cast<std::size_t>(index)]; }
    QString TabSkin(int index) const;
    // A room wants attention: its hall tab and its tab in every room window.
    void HighlightRoomTab(std::int32_t roomId);
    void ShowRoomTab(std::int32_t roomId);
    // Brings the hall page back (what WMSHOWHALL does).
    void WMShowHall();
    bool HallPageLoaded() const { return hallPageLoaded_; }

    THallPageView* wbHall = nullptr;
    THallWebPage* HallPage = nullptr;
    QLabel* PnlLogin = nullptr;
    // Under the status panel after a search time-out: "重试" searches again,
    // the other button goes back to the login box ("返回登录") or ends the
    // program ("退出") without one.
    QWidget* PnlRetry = nullptr;
    QPushButton* btnRetry = nullptr;
    QPushButton* btnBackToLogin = nullptr;
    QWidget* HallToolBar = nullptr;
    QToolButton* HallButton1 = nullptr;
    std::array<QToolButton*, kRoomTabCount> RoomTabs{};
    QWidget* bsknpnl1 = nullptr;
    const TEmotion& Emotion() const { return emotion_; }
    // The media service every room window's panels run on (the composition
    // root's; set before rooms open).
    void SetMediaService(av::TMediaService* media) { media_ = media; }

signals:
    void LoggedIn();
    void HallPageShown();
    void RoomOpened(int roomId);
    void RoomReleased(int roomId);
    // Refused login, search or silence time-out, restart: the reason shown.
    void Failed(const QString& reason);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void FormCreate();
    void WireSession();
    void SetStatus(const QString& text);
    void CloseWithoutQuestion();
    void ShowRetry();
    void RetryClick();
    void BackToLoginClick();
    void PlaceStatusPanel();
    void PlaceOnScreen();
    void WireRooms();
    void ProbeVideoDevice();
    void OpenHallPage();
    void ShowPanelOnly(std::int32_t roomId);
    void SetRoomTabs(const std::vector<OpenRoom>& rooms);
    bool OpenRoomPanel(const RoomEntry& entry);
    void ReleasePanel(std::int32_t roomId);
    void OpenPage(const QString& address);

    TzovChatCFG& config_;
    TRoomSelfInfo& myUser_;
    PasswordVault& vault_;
    std::unique_ptr<IScheduler> scheduler_;
    std::unique_ptr<HallSession> session_;
    std::unique_ptr<HallRooms> rooms_;
    QWidget* clientArea_ = nullptr;
    std::map<std::int32_t, TChatPnl*> panels_;
    std::array<std::int32_t, kRoomTabCount> tabRooms_{};
    TEmotion emotion_;
    av::TMediaService* media_ = nullptr;
    QString hallPageAddress_;
    bool searchStarted_ = false;
    bool hallPageLoaded_ = false;
};

}  // namespace zov
