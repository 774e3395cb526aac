#include "hall/RoomHallForm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/Clock.h"
#include "common/Gbk.h"
#include "hall/HallSession.h"
#include "session/ChatConfig.h"
#include "session/Globals.h"
#include "session/LoginIds.h"
#include "session/PasswordVault.h"
#include "session/RoomSelfInfo.h"
#include "session/SetSkin.h"
#include "transport/UdpException.h"

namespace zov {
namespace {

constexpr int kStatusWidth = 260;
constexpr int kStatusHeight = 40;

QString Utf8(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace

TfrmRoomHall::TfrmRoomHall(TzovChatCFG& config, TRoomSelfInfo& myUser, PasswordVault& vault,
                           std::unique_ptr<IHallLink> link, QWidget* parent)
    : QMainWindow(parent),
      config_(config),
      myUser_(myUser),
      vault_(vault),
      scheduler_(std::make_unique<QtScheduler>()) {
    ShowMessage = [this](const QString& caption, const QString& text) {
        QMessageBox::information(this, caption, text);
    };
    StartAgain = [this] {
        const QString program =
            config_.AppPath + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        QProcess::startDetached(program, {}, config_.AppPath);
    };
    CreateTypeCFG();
    FormCreate();
    session_ =
        std::make_unique<HallSession>(*scheduler_, gEncrypt(), config_, myUser_, std::move(link));
    WireSession();
    try {
        session_->Start();
    } catch (const TUDPException& error) {
        QTimer::singleShot(0, this, [this, text = QString::fromUtf8(error.what())] {
            ShowMessage(Utf8(halltext::kCaption), text);
        });
    }
}

TfrmRoomHall::~TfrmRoomHall() {
    session_->Close();
    DestroyTypeCFG();
}

void TfrmRoomHall::FormCreate() {
    setObjectName(QStringLiteral("TfrmRoomHall"));
    setWindowTitle(HallTitle());

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    HallPage = new QWidget(central);
    HallPage->setObjectName(QStringLiteral("wbHall"));
    column->addWidget(HallPage, 1);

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
    bar->addWidget(HallButton1);
    bar->addStretch(1);
    column->addWidget(HallToolBar);
    setCentralWidget(central);

    PnlLogin = new QLabel(Utf8(halltext::kPreparing), central);
    PnlLogin->setObjectName(QStringLiteral("PnlLogin"));
    PnlLogin->setAlignment(Qt::AlignCenter);
    PnlLogin->setTextFormat(Qt::PlainText);  // nicknames come from the network
    PnlLogin->setFixedSize(kStatusWidth, kStatusHeight);
    PnlLogin->setAttribute(Qt::WA_StyledBackground, true);
    PnlLogin->setFrameShape(QFrame::StyledPanel);
    TSetSkin::SetSkinRole(PnlLogin, QStringLiteral("expanel"));
    PnlLogin->raise();
}

void TfrmRoomHall::WireSession() {
    session_->OnStatus = [this](const std::string& text) {
        SetStatus(QString::fromStdString(text));
    };
    session_->OnSearchTimeout = [this] {
        emit Failed(Utf8(halltext::kConnectTimeout));
        QTimer::singleShot(0, this, [this] {
            ShowMessage(Utf8(halltext::kCaption), Utf8(halltext::kConnectTimeout));
        });
    };
    session_->OnLoginRefused = [this](const std::string& errorGbk) {
        const QString text = GbkToUnicode(errorGbk);
        emit Failed(text);
        QTimer::singleShot(0, this, [this, text] {
            ShowMessage(Utf8(halltext::kCaption), text);
            CloseWithoutQuestion();
        });
    };
    session_->OnSilenceTimeout = [this] {
        emit Failed(Utf8(halltext::kSilenceTimeout));
        QTimer::singleShot(0, this, [this] {
            ShowMessage(Utf8(halltext::kCaption), Utf8(halltext::kSilenceTimeout));
            CloseWithoutQuestion();
        });
    };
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
    session_->OnRememberLogin = [this](std::int32_t userId, const std::string& password) {
        AddLoginID(QString::number(userId), config_.AppPath + QStringLiteral("LoginInfo.dat"));
        vault_.WriteUserPwd(userId, password);
    };
    session_->OnLoggedIn = [this](const HallLoginAnswer&) {
        hallPageAddress_ = GbkToUnicode(BuildHallPageAddress(
            session_->HallPageBase(), myUser_.UserID, myUser_.PasswordDigest, myUser_.Rights));
        setWindowTitle(HallTitle());
        SetStatus(Utf8(halltext::kLoggedIn) + QStringLiteral("：") +
                  GbkToUnicode(myUser_.NickName) + QStringLiteral("(") +
                  QString::number(myUser_.UserID) + QStringLiteral(")"));
        emit LoggedIn();
    };
}

QString TfrmRoomHall::HallTitle() const {
    const QString who =
        myUser_.UserID == 0 ? QStringLiteral("游客登录") : QString::number(myUser_.UserID);
    return QStringLiteral("房间大厅(") + who + QStringLiteral(")");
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
    PnlLogin->move((area->width() - PnlLogin->width()) / 2,
                   (area->height() - kToolBarHeight - PnlLogin->height()) / 2);
}

void TfrmRoomHall::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    PlaceStatusPanel();
}

void TfrmRoomHall::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!searchStarted_) {
        searchStarted_ = true;
        // (1, 1) to (1024, 738).
        setGeometry(1, 1, 1024, 738);
        PlaceStatusPanel();
        session_->StartSearch();
    }
}

void TfrmRoomHall::CloseWithoutQuestion() {
    ForceClose = true;
    close();
}

void TfrmRoomHall::closeEvent(QCloseEvent* event) {
    if (ForceClose) {
        event->accept();
        return;
    }
    if (!CloseAsks) {
        event->ignore();
        return;
    }
    const QString question =
        QStringLiteral("您确定退出") + config_.ApplicationTitle + QStringLiteral("吗？");
    const auto answer =
        QMessageBox::question(this, QStringLiteral("退出程序"), question,
                              QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer == QMessageBox::Ok) {
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace zov
