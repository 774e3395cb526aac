#pragma once
// TfrmRoomHall: zovchat's main window. It owns the hall connection
// (HallSession) and shows its progress in the status panel PnlLogin; closing
// it asks the exit question and ends the program. The hall web page and the
// room tabs live in this window too (hall page issue); here the page address
// is built after the login but not opened yet.

#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <memory>

#include "hall/HallLink.h"

class QLabel;
class QToolButton;
class QWidget;

namespace zov {

class HallSession;
class IScheduler;
class PasswordVault;
class TzovChatCFG;
struct TRoomSelfInfo;

class TfrmRoomHall : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kToolBarHeight = 30;
    static constexpr int kHallButtonWidth = 110;

    // Creates gTypeCFG, the hall connection and its timers; the search starts
    // when the window is shown. A null link is the real packet layer.
    TfrmRoomHall(TzovChatCFG& config, TRoomSelfInfo& myUser, PasswordVault& vault,
                 std::unique_ptr<IHallLink> link = nullptr, QWidget* parent = nullptr);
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

    bool CloseAsks = true;
    bool ForceClose = false;

    QWidget* HallPage = nullptr;  // where the hall page goes
    QLabel* PnlLogin = nullptr;
    QWidget* HallToolBar = nullptr;
    QToolButton* HallButton1 = nullptr;

signals:
    void LoggedIn();
    // Refused login, search or silence time-out, restart: the reason shown.
    void Failed(const QString& reason);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormCreate();
    void WireSession();
    void SetStatus(const QString& text);
    void CloseWithoutQuestion();
    void PlaceStatusPanel();

    TzovChatCFG& config_;
    TRoomSelfInfo& myUser_;
    PasswordVault& vault_;
    std::unique_ptr<IScheduler> scheduler_;
    std::unique_ptr<HallSession> session_;
    QString hallPageAddress_;
    bool searchStarted_ = false;
};

}  // namespace zov
