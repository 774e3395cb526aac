/*
 * Builds the hall main window and ties it to the network side. The window owns the scheduler, the
 * HallSession and the HallRooms, and turns their events into status text, message boxes, room
 * panels and tool-bar tabs. Construction runs in order: helper callbacks, widgets, session, rooms,
 * event wiring, then Start; the server search begins on the first show. Room panels live in
 * panels_ keyed by room number and share one grid cell with the hall page, and ShowPanelOnly picks
 * which one is visible. Teardown releases the panels first, then the rooms, then closes the
 * session.
 */
#include "hall/RoomHallForm.h"

#include <QCameraDevice>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <algorithm>

#include "common/Clock.h"
#include "common/Gbk.h"
#include "hall/HallDialogs.h"
#include "hall/HallSession.h"
#include "protocol/RoomSelfInfo.h"
#include "room/ChatPnl.h"
#include "room/RoomSession.h"
#include "session/ChatConfig.h"
#include "session/Globals.h"
#include "session/LoginIds.h"
#include "session/PasswordVault.h"
#include "session/PlainMessageBox.h"
#include "session/SelfInfoForm.h"
#include "session/SetSkin.h"
#include "session/WindowPlacement.h"
#include "transport/UdpException.h"

namespace zov {
namespace {

constexpr int kStatusWidth = 260;
constexpr int kStatusHeight = 40;
constexpr int kRetryGap = 6;

QString Utf8(const char* text) {
    return QString::fromUtf8(text);
}

QString Utf8(const std::string& text) {
    return QString::fromStdString(text);
}

// Returns the icon Picture/zovControl/<n>.png under AppPath (for n = 1, "1.png"), or an empty icon
// when that file does not exist.
QIcon ToolbarPicture(const QString& appPath, int n) {
    const QString path = appPath + QStringLiteral("Picture/zovControl/%1.png").arg(n);
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

}  // namespace

// A handler returning false blocks the navigation; with no handler set, the base page decides.
bool THallWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (OnBeforeNavigate && !OnBeforeNavigate(url)) {
        return false;
    }
    return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

// The message, question, browser and restart callbacks are set before anything can fire them. The
// session needs scheduler_, which the initialiser list creates, and the rooms need the session.
// Wiring happens before Start, so events raised during start-up reach the window.
TfrmRoomHall::TfrmRoomHall(TzovChatCFG& config, TRoomSelfInfo& myUser, PasswordVault& vault,
                           std::unique_ptr<IControlLink> link, QWidget* parent)
    : QMainWindow(parent),
      config_(config),
      myUser_(myUser),
      vault_(vault),
      scheduler_(std::make_unique<QtScheduler>()) {
    ShowMessage = [this](const QString& caption, const QString& text) {
        ShowPlainMessage(this, caption, text);
    };
    AskQuestion = [this](const QString& caption, const QString& text) {
        return AskPlainQuestion(this, caption, text);
    };
    OpenUrl = [this](const QUrl& url) { OpenInBrowser(this, url); };
    // Launches a detached copy of the running executable under the same file name from AppPath,
    // with AppPath as the working directory.
    StartAgain = [this] {
        const QString program =
            config_.AppPath + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        QProcess::startDetached(program, {}, config_.AppPath);
    };
    CreateTypeCFG();
    FormCreate();
    session_ =
        std::make_unique<HallSession>(*scheduler_, gEncrypt(), config_, myUser_, std::move(link));
    rooms_ = std::make_unique<HallRooms>(*scheduler_, *session_, config_, myUser_);
    WireSession();
    WireRooms();
    try {
        session_->Start();
    } catch (const TUDPException& error) {
        // A link that cannot open leaves the window constructed but unconnected; the message is
        // shown from the event loop after the constructor returns.
        QTimer::singleShot(0, this, [this, text = QString::fromUtf8(error.what())] {
            ShowMessage(Utf8(halltext::kCaption), text);
        });
    }
}

// Rooms leave first, then HallRooms is destroyed, and only then does the session log out with
// 11002.
TfrmRoomHall::~TfrmRoomHall() {
    // Every room leaves before the hall logs out; the panels free their windows.
    for (auto& [roomId, panel] : panels_) {
        panel->Release();
    }
    panels_.clear();
    rooms_.reset();
    session_->Close();
    DestroyTypeCFG();
}

void TfrmRoomHall::FormCreate() {
    setObjectName(QStringLiteral("TfrmRoomHall"));
    // rooms_ does not exist yet, so HallTitle falls back to the title built from the user number.
    setWindowTitle(HallTitle());

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    clientArea_ = new QWidget(central);
    // The grid holds the hall page and every room panel in cell 0,0. Showing, hiding and raising
    // decide which of them is visible.
    auto* stack = new QGridLayout(clientArea_);
    stack->setContentsMargins(0, 0, 0, 0);
    wbHall = new THallPageView(clientArea_);
    wbHall->setObjectName(QStringLiteral("wbHall"));
    HallPage = new THallWebPage(wbHall);
    wbHall->setPage(HallPage);
    // The frame around the operator's page (and all of it while the page
    // loads, under the status panel) takes the skin's page background.
    const auto skinHallFrame = [this] {
        const TSetSkin* skin = gSkin();
        const QColor background = skin != nullptr ? skin->PageBackground() : QColor();
        HallPage->setBackgroundColor(background.isValid() ? background : QColor(Qt::white));
    };
    skinHallFrame();
    if (TSetSkin* skin = gSkin()) {
        connect(skin, &TSetSkin::SkinChanged, this, skinHallFrame);
    }
    stack->addWidget(wbHall, 0, 0);
    column->addWidget(clientArea_, 1);

    HallToolBar = new QWidget(central);
    HallToolBar->setObjectName(QStringLiteral("HallToolBar"));
    HallToolBar->setFixedHeight(kToolBarHeight);
    HallToolBar->setAttribute(Qt::WA_StyledBackground, true);
    TSetSkin::SetSkinRole(HallToolBar, QStringLiteral("toolpanel"));
    auto* bar = new QHBoxLayout(HallToolBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(1);
    HallButton1 = new QToolButton(HallToolBar);
    HallButton1->setObjectName(QStringLiteral("HallButton1"));
    HallButton1->setText(QStringLiteral("  大厅"));
    HallButton1->setFixedSize(kHallButtonWidth, kToolBarHeight);
    HallButton1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    TSetSkin::SetSkinRole(HallButton1, QStringLiteral("toolbutton"));
    HallButton1->setIcon(ToolbarPicture(config_.AppPath, 0));
    connect(HallButton1, &QToolButton::clicked, this, [this] { WMShowHall(); });
    bar->addWidget(HallButton1);
    // All kRoomTabCount tabs are created hidden. Tab i opens tabRooms_[i], read at click time; an
    // unused slot holds 0, which ShowRoomTab ignores.
    for (int i = 0; i < kRoomTabCount; ++i) {
        auto* tab = new QToolButton(HallToolBar);
        tab->setObjectName(QStringLiteral("HallRoomTab%1").arg(i));
        tab->setText(QStringLiteral("  房间名"));
        tab->setFixedSize(kRoomTabWidth, kToolBarHeight);
        tab->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        tab->setIcon(ToolbarPicture(config_.AppPath, 1));
        TSetSkin::SetSkinRole(tab, QStringLiteral("toolbutton"));
        tab->hide();
        connect(tab, &QToolButton::clicked, this,
                [this, i] { ShowRoomTab(tabRooms_[static_cast<std::size_t>(i)]); });
        RoomTabs[static_cast<std::size_t>(i)] = tab;
        bar->addWidget(tab);
    }
    bsknpnl1 = new QWidget(HallToolBar);
    bsknpnl1->setObjectName(QStringLiteral("bsknpnl1"));
    bar->addWidget(bsknpnl1, 1);
    column->addWidget(HallToolBar);
    setCentralWidget(central);

    // PnlLogin and PnlRetry are in no layout; they float over the central widget at positions set
    // by PlaceStatusPanel.
    PnlLogin = new QLabel(Utf8(halltext::kPreparing), central);
    PnlLogin->setObjectName(QStringLiteral("PnlLogin"));
    PnlLogin->setAlignment(Qt::AlignCenter);
    PnlLogin->setTextFormat(Qt::PlainText);  // nicknames come from the network
    PnlLogin->setFixedSize(kStatusWidth, kStatusHeight);
    PnlLogin->setAttribute(Qt::WA_StyledBackground, true);
    PnlLogin->setFrameShape(QFrame::StyledPanel);
    TSetSkin::SetSkinRole(PnlLogin, QStringLiteral("expanel"));
    PnlLogin->raise();

    PnlRetry = new QWidget(central);
    PnlRetry->setObjectName(QStringLiteral("PnlRetry"));
    auto* retryRow = new QHBoxLayout(PnlRetry);
    retryRow->setContentsMargins(0, 0, 0, 0);
    btnRetry = new QPushButton(QStringLiteral("重试"), PnlRetry);
    btnRetry->setObjectName(QStringLiteral("btnRetry"));
    btnBackToLogin = new QPushButton(QStringLiteral("返回登录"), PnlRetry);
    btnBackToLogin->setObjectName(QStringLiteral("btnBackToLogin"));
    retryRow->addWidget(btnRetry);
    retryRow->addWidget(btnBackToLogin);
    PnlRetry->setFixedWidth(kStatusWidth);
    PnlRetry->adjustSize();
    PnlRetry->hide();
    connect(btnRetry, &QPushButton::clicked, this, &TfrmRoomHall::RetryClick);
    connect(btnBackToLogin, &QPushButton::clicked, this, &TfrmRoomHall::BackToLoginClick);
}

void TfrmRoomHall::ShowRetry() {
    // The second button goes back to login only when a BackToLogin handler is set; otherwise it
    // closes the window.
    btnBackToLogin->setText(BackToLogin ? QStringLiteral("返回登录") : QStringLiteral("退出"));
    SetStatus(Utf8(halltext::kConnectTimeout));
    PlaceStatusPanel();
    PnlRetry->show();
    PnlRetry->raise();
    btnRetry->setFocus();
}

void TfrmRoomHall::RetryClick() {
    // RetrySearch returns false while a search runs or after a server has answered, and the retry
    // panel then stays visible.
    if (session_->RetrySearch()) {
        PnlRetry->hide();
    }
}

void TfrmRoomHall::BackToLoginClick() {
    PnlRetry->hide();
    if (BackToLogin) {
        // ForceClose is set before leaving, so the close that follows does not ask the user.
        rooms_->ForceClose = true;
        BackToLogin();
    } else {
        CloseWithoutQuestion();
    }
}

void TfrmRoomHall::WireSession() {
    session_->OnStatus = [this](const std::string& text) {
        SetStatus(QString::fromStdString(text));
    };
    session_->OnSearchTimeout = [this] {
        // The window never stays on the search: it offers to search again or
        // to go back.
        ShowRetry();
        // Failed goes out at once. The message box waits for the event loop, so it does not block
        // inside the session's timer call.
        emit Failed(Utf8(halltext::kConnectTimeout));
        QTimer::singleShot(0, this, [this] {
            ShowMessage(Utf8(halltext::kCaption), Utf8(halltext::kConnectTimeout));
        });
    };
    session_->OnLoginRefused = [this](const std::string& errorGbk) {
        // The server text arrives as GBK and is converted before it is emitted and shown. After
        // the box is closed, the window goes back to login or closes.
        const QString text = GbkToUnicode(errorGbk);
        emit Failed(text);
        QTimer::singleShot(0, this, [this, text] {
            ShowMessage(Utf8(halltext::kCaption), text);
            if (BackToLogin) {
                rooms_->ForceClose = true;
                BackToLogin();
            } else {
                CloseWithoutQuestion();
            }
        });
    };
    session_->OnSilenceTimeout = [this] {
        emit Failed(Utf8(halltext::kSilenceTimeout));
        QTimer::singleShot(0, this, [this] {
            ShowMessage(Utf8(halltext::kCaption), Utf8(halltext::kSilenceTimeout));
            CloseWithoutQuestion();
        });
    };
    // Restart closes the window without asking, launches a new process and quits the application,
    // with no logout.
    session_->OnRestart = [this] {
        emit Failed(QStringLiteral("restart"));
        QTimer::singleShot(0, this, [this] {
            CloseWithoutQuestion();
            if (StartAgain) {
                StartAgain();
            }
            QCoreApplication::quit();
        });
    };
    // Adds the number to LoginInfo.dat under AppPath and stores the password in the vault; the
    // session passes an empty password when it is not to be remembered.
    session_->OnRememberLogin = [this](std::int32_t userId, const std::string& password) {
        AddLoginID(QString::number(userId), config_.AppPath + QStringLiteral("LoginInfo.dat"));
        vault_.WriteUserPwd(userId, password);
    };
    session_->OnLoggedIn = [this](const HallLoginAnswer&) {
        // BuildHallPageAddress gives an empty string when the base is not http or https, and
        // OpenHallPage then loads nothing.
        hallPageAddress_ = GbkToUnicode(BuildHallPageAddress(
            session_->HallPageBase(), myUser_.UserID, myUser_.PasswordDigest, myUser_.Rights));
        setWindowTitle(HallTitle());
        SetStatus(Utf8(halltext::kLoggedIn) + QStringLiteral("：") +
                  GbkToUnicode(myUser_.NickName) + QStringLiteral("(") +
                  QString::number(myUser_.UserID) + QStringLiteral(")"));
        ProbeVideoDevice();
        OpenHallPage();
        emit LoggedIn();
    };
    session_->OnOtherRecord = [this](const QueuedRecord& record) {
        // The own-profile answer goes to the profile dialog, if open.
        SelfInfoChangeAnswer profile;
        if (record.command == hallcmd::kSelfInfoChangeAnswer && profile.Read(record.record)) {
            TfrmSelfInfo::HandleAnswer(profile.result);
            return;
        }
        // Every other forwarded record, including 20008 and 20011, goes to the room rules.
        rooms_->HandleHallRecord(record);
    };
}

void TfrmRoomHall::WireRooms() {
    HallRooms& rooms = *rooms_;
    rooms.OnMessage = [this](const std::string& caption, const std::string& text) {
        // Shown after the current call chain (a network record or a click).
        QTimer::singleShot(0, this,
                           [this, c = Utf8(caption), t = Utf8(text)] { ShowMessage(c, t); });
    };
    rooms.OnAsk = [this](const std::string& caption, const std::string& text) {
        return AskQuestion(Utf8(caption), Utf8(text));
    };
    rooms.OnStatus = [this](const std::string& text) { SetStatus(Utf8(text)); };
    rooms.OnHideStatus = [this] { PnlLogin->hide(); };
    // Each new panel is hidden in the shared grid cell until the room opens. sendToHall reads
    // HallIP and HallPort at each send rather than when the panel is created.
    rooms.OnCreatePanel = [this](std::int32_t roomId) {
        ReleasePanel(roomId);  // a new attempt replaces an unfinished one
        RoomWindowContext context{&config_, &myUser_, &emotion_, this};
        context.media = media_;
        context.sendToHall = [this](const Bytes& record) {
            return session_->SendToHall(session_->HallIP(), session_->HallPort(), record);
        };
        auto* panel = new TChatPnl(context, clientArea_);
        static_cast<QGridLayout*>(clientArea_->layout())->addWidget(panel, 0, 0);
        panel->hide();
        panels_[roomId] = panel;
    };
    rooms.OnDropPanel = [this](std::int32_t roomId) { ReleasePanel(roomId); };
    rooms.OnOpenRoom = [this](const RoomEntry& entry) { return OpenRoomPanel(entry); };
    rooms.OnShowRoom = [this](std::int32_t roomId) { ShowPanelOnly(roomId); };
    rooms.OnShowHall = [this] {
        HallToolBar->show();
        ShowPanelOnly(0);
    };
    // The list of open rooms goes both to the hall's tabs and to every open room window, which
    // shows its own tabs.
    rooms.OnOpenRoomsChanged = [this](const std::vector<OpenRoom>& open) {
        SetRoomTabs(open);
        for (auto& [roomId, panel] : panels_) {
            if (TfrmChatMulti* window = panel->RoomWindow()) {
                window->SetOpenRooms(open);
            }
        }
    };
    rooms.OnReleaseRoom = [this](std::int32_t roomId) {
        ReleasePanel(roomId);
        emit RoomReleased(roomId);
    };
    rooms.OnAskPassword = [this](std::int32_t roomId, bool wrongPassword) {
        // A new box is created for each request, parented to the window. The entered password is
        // converted from UTF-8 to GBK before the room rules get it.
        auto* box = new TPasswordMng(roomId, this);
        if (wrongPassword) {
            box->ShowWrongPassword();
        }
        box->OnOk = [this](std::int32_t room, const QString& password) {
            rooms_->SubmitRoomPassword(room, Utf8ToGbk(password.toStdString()));
        };
        box->OnCancel = [this](std::int32_t room) { rooms_->CancelRoomPassword(room); };
        box->show();
    };
    rooms.OnLevelBox = [this](std::int32_t roomId) {
        auto* box = new TfrmShowMessage2(roomId, config_.PayPageUrl,
                                         [this](const QString& address) { OpenPage(address); });
        box->show();
    };
    rooms.OnTitle = [this](const std::string& title) { setWindowTitle(Utf8(title)); };
}

void TfrmRoomHall::ProbeVideoDevice() {
    // Runs at each login, so it uses the cameras present at that moment.
    rooms_->HasVideoDevice = !QMediaDevices::videoInputs().isEmpty();
}

// The loadFinished connection is added on every call; hallPageLoaded_ makes hiding the status
// panel and emitting HallPageShown happen once only. A failed load keeps the status panel visible.
void TfrmRoomHall::OpenHallPage() {
    if (hallPageAddress_.isEmpty()) {
        return;  // no http(s) page in the login answer: the status panel stays
    }
    HallPage->OnBeforeNavigate = [this](const QUrl& url) {
        // The navigation is blocked when the room rules report that they handled the address
        // themselves.
        return !rooms_->BeforeNavigate(url.toString().toStdString());
    };
    connect(wbHall, &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (!ok || hallPageLoaded_) {
            return;
        }
        hallPageLoaded_ = true;
        // The script runs in the application's isolated script world, which shares the page's DOM.
        HallPage->runJavaScript(QStringLiteral("document.body.style.border='none';"),
                                QWebEngineScript::ApplicationWorld);
        PnlLogin->hide();
        emit HallPageShown();
    });
    wbHall->load(QUrl(hallPageAddress_));
}

// Returns false when OnCreatePanel made no panel for the room, or when the room window cannot get
// its socket.
bool TfrmRoomHall::OpenRoomPanel(const RoomEntry& entry) {
    auto found = panels_.find(entry.roomId);
    if (found == panels_.end()) {
        return false;
    }
    TChatPnl* panel = found->second;
    panel->raise();
    // The room number is set before CreateRoomWindow, and the window's callbacks are set before
    // InitRoomWindow starts the room.
    panel->RoomID = entry.roomId;
    panel->CreateRoomWindow();
    TfrmChatMulti* window = panel->RoomWindow();
    window->OnTabClick = [this](std::int32_t roomId) { ShowRoomTab(roomId); };
    window->OnWantsAttention = [this](std::int32_t roomId) { HighlightRoomTab(roomId); };
    window->ShowMessage = [this](const QString& caption, const QString& text) {
        ShowMessage(caption, text);
    };
    window->OpenUrl = [this](const QUrl& url) { OpenUrl(url); };
    window->OnPendingMessage = [this](const QString& text) {
        rooms_->PendingMessage = text.toStdString();
    };
    panel->SetOnRoomClose([this](std::int32_t roomId) { rooms_->RoomClosed(roomId); });
    std::vector<OpenRoom> open = rooms_->OpenRooms();
    try {
        panel->InitRoomWindow(entry.self, entry.roomInfo, entry.serverAddress, open);
    } catch (const TUDPException& error) {
        // No socket for the room: the hall frees the room's place.
        ShowMessage(Utf8(halltext::kCaption), QString::fromUtf8(error.what()));
        return false;
    }
    emit RoomOpened(entry.roomId);
    return true;
}

// The panel leaves panels_ before it is released. The widget itself is deleted later from the
// event loop.
void TfrmRoomHall::ReleasePanel(std::int32_t roomId) {
    auto found = panels_.find(roomId);
    if (found == panels_.end()) {
        return;
    }
    TChatPnl* panel = found->second;
    panels_.erase(found);
    panel->Release();
    panel->deleteLater();
}

TChatPnl* TfrmRoomHall::Panel(std::int32_t roomId) const {
    const auto found = panels_.find(roomId);
    return found == panels_.end() ? nullptr : found->second;
}

// Room 0 means the hall: every panel is hidden, the hall tool bar shows and the page is raised. A
// room's panel shows only once IsInited is true.
void TfrmRoomHall::ShowPanelOnly(std::int32_t roomId) {
    for (auto& [id, panel] : panels_) {
        if (id == roomId && panel->IsInited()) {
            panel->show();
            panel->raise();
        } else {
            panel->hide();
        }
    }
    // A room brings its own tool bar with the tabs; the hall's comes back
    // with the hall page.
    HallToolBar->setVisible(roomId == 0);
    if (roomId == 0) {
        wbHall->raise();
    } else {
        for (auto& [id, panel] : panels_) {
            if (TfrmChatMulti* window = panel->RoomWindow()) {
                window->MarkTab(roomId);
            }
        }
    }
    // Raised last, so the status panel stays above whatever was just raised.
    PnlLogin->raise();
}

// The first kRoomTabCount open rooms fill the tabs in order; for example, two open rooms show tabs
// 0 and 1, and the rest are hidden and map to 0.
void TfrmRoomHall::SetRoomTabs(const std::vector<OpenRoom>& open) {
    for (int i = 0; i < kRoomTabCount; ++i) {
        QToolButton* tab = RoomTabs[static_cast<std::size_t>(i)];
        if (static_cast<std::size_t>(i) < open.size()) {
            tabRooms_[static_cast<std::size_t>(i)] = open[static_cast<std::size_t>(i)].roomId;
            tab->setText(GbkToUnicode(open[static_cast<std::size_t>(i)].roomNameGbk));
            tab->show();
        } else {
            tabRooms_[static_cast<std::size_t>(i)] = 0;
            tab->setText(QStringLiteral("房间名"));
            tab->hide();
        }
    }
}

QString TfrmRoomHall::TabSkin(int index) const {
    return RoomTabs[static_cast<std::size_t>(index)]->property(TSetSkin::kRoleProperty).toString();
}

// Opening a room through its tab sets the tab back to the normal role, which clears a highlight
// set by HighlightRoomTab.
void TfrmRoomHall::ShowRoomTab(std::int32_t roomId) {
    if (roomId == 0) {
        return;
    }
    rooms_->ShowRoomTab(roomId);
    for (int i = 0; i < kRoomTabCount; ++i) {
        if (tabRooms_[static_cast<std::size_t>(i)] == roomId) {
            TSetSkin::SetSkinRole(RoomTabs[static_cast<std::size_t>(i)],
                                  QStringLiteral("toolbutton"));
        }
    }
}

// Marks the room in the hall's tabs and in every open room window's tabs.
void TfrmRoomHall::HighlightRoomTab(std::int32_t roomId) {
    for (int i = 0; i < kRoomTabCount; ++i) {
        if (tabRooms_[static_cast<std::size_t>(i)] == roomId) {
            TSetSkin::SetSkinRole(RoomTabs[static_cast<std::size_t>(i)],
                                  QStringLiteral("roomnamebutton"));
        }
    }
    for (auto& [id, panel] : panels_) {
        if (TfrmChatMulti* window = panel->RoomWindow()) {
            window->HighlightTab(roomId);
        }
    }
}

void TfrmRoomHall::WMShowHall() {
    rooms_->ShowHall();
}

void TfrmRoomHall::OpenPage(const QString& address) {
    OpenOperatorPage(address, OpenUrl);
}

bool TfrmRoomHall::event(QEvent* event) {
    // A posted event of this custom type shows the hall, the same as the hall button.
    if (event->type() == ShowHallEventType()) {
        WMShowHall();
        return true;
    }
    return QMainWindow::event(event);
}

QString TfrmRoomHall::HallTitle() const {
    return Utf8(rooms_
                    ? rooms_->HallTitle()
                    : (myUser_.UserID == 0 ? std::string("房间大厅(游客登录)")
                                           : "房间大厅(" + std::to_string(myUser_.UserID) + ")"));
}

QString TfrmRoomHall::StatusText() const {
    return PnlLogin->text();
}

void TfrmRoomHall::SetStatus(const QString& text) {
    PnlLogin->setText(text);
    PnlLogin->show();
    PnlLogin->raise();
}

void TfrmRoomHall::PlaceStatusPanel() {
    QWidget* area = centralWidget();
    // The panel is centred across the width and in the height left above the tool bar. For an area
    // 1024 wide, x is (1024 - 260) / 2 = 382. The retry panel sits 6 px below it.
    PnlLogin->move((area->width() - PnlLogin->width()) / 2,
                   (area->height() - kToolBarHeight - PnlLogin->height()) / 2);
    PnlRetry->move(PnlLogin->x(), PnlLogin->y() + PnlLogin->height() + kRetryGap);
}

void TfrmRoomHall::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    PlaceStatusPanel();
}

void TfrmRoomHall::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The first show only: the window is placed and the emotions are loaded before the search
    // starts.
    if (!searchStarted_) {
        searchStarted_ = true;
        PlaceOnScreen();
        emotion_.Load(config_.AppPath);
        PlaceStatusPanel();
        session_->StartSearch();
    }
}

void TfrmRoomHall::PlaceOnScreen() {
    // 1024 x 738 where the screen has room for it (frame included), else as
    // much as it has; centred, so the title bar and the tool bar are on screen.
    FitAndPlaceWindow(*this, QSize(kWidth, kHeight));
}

void TfrmRoomHall::CloseWithoutQuestion() {
    // ForceClose is set before close(), so CloseQuery in closeEvent lets the window close without
    // asking.
    rooms_->ForceClose = true;
    close();
}

void TfrmRoomHall::closeEvent(QCloseEvent* event) {
    // The room rules decide; ignoring the event keeps the window open.
    if (rooms_->CloseQuery()) {
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace zov
