// The paths a new user meets first, driven through the real windows against
// a real zovserver: nothing leaves the user stranded. Screenshots land in
// <build>/tests/firstrun-artifacts/.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <QWebEngineView>

#include "HallDriver.h"
#include "ServerProcess.h"
#include "UiTestSupport.h"
#include "hall/ClientRun.h"
#include "hall/HallRooms.h"
#include "hall/HallSession.h"
#include "hall/RoomHallForm.h"
#include "protocol/RoomSelfInfo.h"
#include "session/ChatConfig.h"
#include "session/Globals.h"
#include "session/KeyLibrary.h"
#include "session/LoginForm.h"
#include "session/PasswordVault.h"
#include "transport/Coding.h"

namespace zov {
namespace {

using uitest::ServerProcess;

// This folder name is given to SaveArtifact for every screenshot in the file.
const QString kArtifacts = QStringLiteral("firstrun");

// A loopback UDP port nobody listens on (free when it was asked for).
std::uint16_t UnusedUdpPort() {
    // Binding to port 0 lets the system pick a free port. The socket is closed on return, so
    // nothing listens there, and a failed bind yields 0, which callers check.
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// SetUp points the configuration at a fresh test installation and resets MyUser(), so no user
// carries over between tests. vault_ is built from config_, so it must stay declared after
// config_.
class FirstRunUi : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(install_.ok());
        config_.AppPath = install_.Path();
        config_.ApplicationTitle = QStringLiteral("聊天室");
        MyUser() = {};
    }

    uitest::TestInstallation install_{{QStringLiteral("Skin"), QStringLiteral("Picture")}};
    TzovChatCFG config_;
    PasswordVault vault_{config_};
};

TEST_F(FirstRunUi, RefusedLoginBringsTheLoginBoxBackFilledIn) {
    ServerProcess server;
    ASSERT_TRUE(server.Started()) << server.Output().toStdString();
    uitest::PointAtServer(config_, server);

    int boxes = 0;
    QStringList shown;
    QString number, password, reason;
    bool reasonVisible = false;
    ClientRunHooks hooks;
    hooks.OnLoginBox = [&](TfrmLogin& login) {
        ++boxes;
        // The timer gives the box time to show. first is captured by value when the box arrives:
        // the first box submits a wrong password, and the second one records what it shows and
        // then cancels.
        QTimer::singleShot(300, &login, [&, first = boxes == 1] {
            if (first) {
                login.edtUserID->setEditText(QStringLiteral("10004"));
                login.edtUserPwd->setText(QStringLiteral("not the password"));
                QTest::mouseClick(login.btnLogin, Qt::LeftButton);
                return;
            }
            number = login.edtUserID->currentText();
            password = login.edtUserPwd->text();
            reason = login.LabReason->text();
            reasonVisible = login.LabReason->isVisible();
            uitest::SaveArtifact(login, kArtifacts, QStringLiteral("login-box-after-refusal.png"));
            QTest::mouseClick(login.btnCancel, Qt::LeftButton);
        });
    };
    // Replacing ShowMessage records the refusal instead of opening a modal box, which would block
    // the run.
    hooks.OnHall = [&](TfrmRoomHall& hall) {
        hall.ShowMessage = [&](const QString& caption, const QString& text) {
            shown << caption + u'|' + text;
        };
    };
    // The program does not end on the refusal: the box comes back; its
    // cancel ends the run.
    EXPECT_EQ(RunClient(true, config_, MyUser(), vault_, hooks), 0);
    // Exactly two boxes are expected, the refused one and the refilled one, with a single message
    // whose body is the reason shown in the box.
    ASSERT_EQ(boxes, 2);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("提示|"))) << shown[0].toStdString();
    EXPECT_EQ(number, QStringLiteral("10004"));
    EXPECT_EQ(password, QStringLiteral("not the password"));
    EXPECT_TRUE(reasonVisible);
    EXPECT_EQ(QStringLiteral("提示|") + reason, shown[0]);
}

TEST_F(FirstRunUi, HallServerDownAtLoginThenRetryFindsItOnceItRuns) {
    // A port with no listener makes every search round time out.
    const std::uint16_t hallPort = UnusedUdpPort();
    ASSERT_NE(hallPort, 0);
    config_.HallServers = {ResolveIpv4("127.0.0.1")};
    config_.PortHall = hallPort;
    TfrmRoomHall hall(config_, MyUser(), vault_);
    QStringList shown;
    hall.ShowMessage = [&](const QString& caption, const QString& text) {
        shown << caption + u'|' + text;
    };
    int backs = 0;
    hall.BackToLogin = [&backs] { ++backs; };
    hall.show();
    // Three rounds from the start, 3 s apart, then the offer (its message box
    // comes on the next turn of the event loop).
    ASSERT_TRUE(
        uitest::WaitFor([&] { return hall.PnlRetry->isVisible() && !shown.isEmpty(); }, 15000));
    EXPECT_EQ(hall.StatusText(), QStringLiteral("连接超时！"));
    EXPECT_EQ(shown, QStringList{QStringLiteral("提示|连接超时！")});
    EXPECT_EQ(hall.btnRetry->text(), QStringLiteral("重试"));
    EXPECT_EQ(hall.btnBackToLogin->text(), QStringLiteral("返回登录"));
    uitest::SaveArtifact(hall, kArtifacts, QStringLiteral("hall-search-timeout.png"));

    // The server is started on the same port, so the retry finds it.
    ServerProcess server({}, hallPort);
    ASSERT_TRUE(server.Started()) << server.Output().toStdString();
    ASSERT_EQ(server.hallPort, hallPort);
    QSignalSpy loggedIn(&hall, &TfrmRoomHall::LoggedIn);
    QTest::mouseClick(hall.btnRetry, Qt::LeftButton);
    // The retry panel hides as soon as the button is clicked, before the login completes.
    EXPECT_FALSE(hall.PnlRetry->isVisible());
    ASSERT_TRUE(loggedIn.wait(5000)) << hall.StatusText().toStdString();
    EXPECT_EQ(hall.session().state(), HallSession::State::LoggedIn);
    EXPECT_EQ(backs, 0);
    hall.Rooms().ForceClose = true;
    hall.close();
}

TEST_F(FirstRunUi, SearchTimeoutOffersTheWayBackToTheLoginBox) {
    // With no hall servers the search can only time out. The loop runs once with a login box and
    // once without one.
    config_.HallServers = {};
    for (const bool withLoginBox : {true, false}) {
        TfrmRoomHall hall(config_, MyUser(), vault_);
        hall.ShowMessage = [](const QString&, const QString&) {};
        int backs = 0;
        if (withLoginBox) {
            hall.BackToLogin = [&backs] { ++backs; };
        }
        hall.show();
        ASSERT_TRUE(uitest::WaitFor([&] { return hall.PnlRetry->isVisible(); }, 15000));
        // Without a login box (a start by parameters) the way out ends the program.
        EXPECT_EQ(hall.btnBackToLogin->text(),
                  withLoginBox ? QStringLiteral("返回登录") : QStringLiteral("退出"));
        QTest::mouseClick(hall.btnBackToLogin, Qt::LeftButton);
        EXPECT_EQ(backs, withLoginBox ? 1 : 0);
        // With BackToLogin set the hall stays visible; without it, the click ends the hall itself.
        EXPECT_EQ(hall.isVisible(), withLoginBox);  // the caller hides it
        hall.Rooms().ForceClose = true;
        hall.close();
    }
}

TEST_F(FirstRunUi, RoomEntryWithoutAnAnswerSaysSoAndFreesThePlace) {
    ServerProcess server;
    ASSERT_TRUE(server.Started()) << server.Output().toStdString();
    uitest::PointAtServer(config_, server);
    const std::uint16_t silent = UnusedUdpPort();
    // All three room ports point to a socket nobody listens on, so room entry gets no answer.
    config_.PortRoom1 = config_.PortRoom2 = config_.PortRoom3 = silent;  // a wrong room port

    TfrmRoomHall hall(config_, MyUser(), vault_);
    QStringList shown;
    hall.ShowMessage = [&](const QString& caption, const QString& text) {
        shown << caption + u'|' + text;
    };
    QSignalSpy pageShown(&hall, &TfrmRoomHall::HallPageShown);
    hall.show();
    // The room links exist only after the hall page has shown, which can take up to 30 s.
    ASSERT_TRUE(pageShown.wait(30000)) << hall.StatusText().toStdString();
    QTest::qWait(HallRooms::kEntrySpacingMs);

    const QRect link = uitest::RoomLinkRect(hall.wbHall, 1001);
    ASSERT_FALSE(link.isEmpty());
    // The web view takes mouse input through its focus proxy, so the click is sent there at the
    // link's centre.
    QTest::mouseClick(hall.wbHall->focusProxy(), Qt::LeftButton, {}, link.center());
    ASSERT_TRUE(
        uitest::WaitFor([&] { return hall.StatusText() == QStringLiteral("正在进入房间…"); }, 5000))
        << hall.StatusText().toStdString();
    EXPECT_TRUE(hall.PnlLogin->isVisible());
    EXPECT_TRUE(hall.Rooms().IsPending(1001));
    uitest::SaveArtifact(hall, kArtifacts, QStringLiteral("room-entry-in-flight.png"));

    // The message appears once the entry attempt gives up; after it, the entry must no longer be
    // pending and no room may be open.
    ASSERT_TRUE(uitest::WaitFor([&] { return !shown.isEmpty(); }, 15000));
    EXPECT_EQ(shown, QStringList{QStringLiteral("进入房间|房间服务器没有应答，请稍后再试！")});
    EXPECT_FALSE(hall.Rooms().IsPending(1001));
    EXPECT_FALSE(hall.PnlLogin->isVisible());
    EXPECT_EQ(hall.Rooms().OpenRoomCount(), 0);
    // The short wait lets the event loop run before the test checks that no panel for room 1001
    // remains.
    QTest::qWait(50);
    EXPECT_EQ(hall.Panel(1001), nullptr);
    hall.Rooms().ForceClose = true;
    hall.close();
}

}  // namespace
}  // namespace zov

int main(int argc, char** argv) {
    // globals = true, unlike the device tests.
    return zov::uitest::RunUiTests(argc, argv, {.globals = true});
}
