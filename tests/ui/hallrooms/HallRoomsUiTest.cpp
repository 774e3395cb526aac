// The hall window and its rooms against a real zovserver, driven as a user
// would: real mouse clicks on the hall page's room links and on the tabs.
// Screenshots land in <build>/tests/hallrooms-artifacts/.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWebEngineView>

#include "BotProcess.h"
#include "HallDriver.h"
#include "ServerProcess.h"
#include "UiTestSupport.h"
#include "chat/ChatMng.h"
#include "chat/ChatWebProfile.h"
#include "chat/Emotion.h"
#include "chat/WebChat.h"
#include "common/Gbk.h"
#include "hall/HallDialogs.h"
#include "hall/HallRooms.h"
#include "hall/RoomHallForm.h"
#include "protocol/RoomInfo.h"
#include "protocol/RoomSelfInfo.h"
#include "room/ChatMultiForm.h"
#include "room/ChatPnl.h"
#include "room/NewsTicker.h"
#include "room/RoomSession.h"
#include "room/UserTreePanel.h"
#include "room/UserTreeView.h"
#include "session/ChatConfig.h"
#include "session/Globals.h"
#include "session/PasswordVault.h"
#include "transport/Coding.h"

namespace zov {
namespace {

using uitest::ServerProcess;

const QString kArtifacts = QStringLiteral("hallrooms");

class HallRoomsUi : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(install_.ok());
        config_.AppPath = install_.Path();
        config_.ApplicationTitle = QStringLiteral("聊天室");
    }

    uitest::TestInstallation install_{{QStringLiteral("Skin"), QStringLiteral("Picture")}};
    TzovChatCFG config_;
    PasswordVault vault_{config_};
};

TEST_F(HallRoomsUi, ThreeRoomsFromTheHallPageThenClosedOneByOne) {
    ServerProcess server;
    ASSERT_TRUE(server.Started()) << server.Output().toStdString();
    uitest::PointAtServer(config_, server);
    TRoomSelfInfo& me = MyUser();
    me = {};
    me.UserID = 10001;  // the site operator: five rooms
    me.PasswordDigest = MD5Hex("admin123");

    TfrmRoomHall hall(config_, me, vault_);
    QStringList messages, questions;
    hall.ShowMessage = [&](const QString& caption, const QString& text) {
        messages << caption + u'|' + text;
    };
    hall.AskQuestion = [&](const QString& caption, const QString& text) {
        questions << caption + u'|' + text;
        return true;
    };
    QSignalSpy pageShown(&hall, &TfrmRoomHall::HallPageShown);
    hall.show();
    ASSERT_TRUE(pageShown.wait(30000)) << hall.StatusText().toStdString();
    QTest::qWait(HallRooms::kEntrySpacingMs);
    uitest::SaveArtifact(hall, kArtifacts, QStringLiteral("1-hall-page.png"));

    const std::int32_t rooms[] = {1002, 1001, 1005};
    for (const std::int32_t room : rooms) {
        ASSERT_TRUE(uitest::ClickRoomLink(hall, room))
            << room << " " << messages.join(u';').toStdString();
        // Back to the page for the next link with the room's hall button (WMSHOWHALL).
        QTest::mouseClick(hall.Panel(room)->RoomWindow()->HallButton(), Qt::LeftButton);
        QTest::qWait(100);
        EXPECT_EQ(hall.Rooms().ShownRoom(), 0);
        EXPECT_FALSE(hall.Panel(room)->isVisible());
        EXPECT_TRUE(hall.HallToolBar->isVisible());
        QTest::qWait(HallRooms::kEntrySpacingMs + 100);
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u';').toStdString();
    ASSERT_EQ(hall.Rooms().OpenRoomCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(hall.RoomTabs[i]->isVisible());
        EXPECT_EQ(hall.TabRoom(i), rooms[i]);
    }
    EXPECT_FALSE(hall.RoomTabs[3]->isVisible());
    EXPECT_EQ(hall.RoomTabs[0]->text(), QStringLiteral("音乐之声"));
    TfrmChatMulti* window = hall.Panel(1005)->RoomWindow();
    ASSERT_NE(window, nullptr);
    // Its hall button turned every tab back to "toolbutton".
    EXPECT_EQ(window->TabSkin(2), QStringLiteral("toolbutton"));
    EXPECT_FALSE(window->TabButton(3)->isVisible());

    // Switch to the first room with its tab and chat there.
    QTest::mouseClick(hall.RoomTabs[0], Qt::LeftButton);
    QTest::qWait(200);
    EXPECT_TRUE(hall.Panel(1002)->isVisible());
    EXPECT_FALSE(hall.Panel(1001)->isVisible());
    EXPECT_TRUE(hall.windowTitle().contains(QStringLiteral("房间号:1002")));
    TfrmChatMulti* music = hall.Panel(1002)->RoomWindow();
    EXPECT_EQ(music->TabSkin(0), QStringLiteral("atroom"));
    QTest::qWait(1500);  // the room's own entry (20013/20111) settles
    EXPECT_TRUE(music->Session().Entered());
    EXPECT_GE(music->UserPanel()->Tree(UserTab::Users)->RowCount(), 1);  // the own user at least
    // The room sends it as 19012; the panel shows the own line in its private
    // pane (the server's relay of the own line is not shown again).
    music->ChatPanel()->SendChatText(TChatFont{}, QStringLiteral("大家好"), 0, 0, QString(), false);
    EXPECT_TRUE(
        uitest::WaitForPageText(music->ChatPanel()->PrivatePane(), QStringLiteral("大家好")))
        << uitest::PageText(music->ChatPanel()->PrivatePane()).toStdString();
    uitest::SaveArtifact(hall, kArtifacts, QStringLiteral("2-room-chat.png"));

    // One close closes the room on show, until none is left; then the exit question.
    QSignalSpy released(&hall, &TfrmRoomHall::RoomReleased);
    hall.close();
    EXPECT_TRUE(hall.isVisible());
    ASSERT_EQ(released.size(), 1);
    EXPECT_EQ(released.at(0).at(0).toInt(), 1002);
    EXPECT_EQ(hall.windowTitle(), QStringLiteral("房间大厅(10001)"));
    EXPECT_EQ(hall.RoomTabs[0]->text(), QStringLiteral("欢乐大厅"));
    EXPECT_EQ(hall.TabRoom(2), 0);
    EXPECT_TRUE(hall.Panel(1005)->isVisible());  // the last room left comes forward
    uitest::SaveArtifact(hall, kArtifacts, QStringLiteral("3-after-first-close.png"));
    hall.close();
    hall.close();
    ASSERT_EQ(released.size(), 3);
    EXPECT_EQ(released.at(1).at(0).toInt(), 1005);
    EXPECT_EQ(released.at(2).at(0).toInt(), 1001);
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(hall.isVisible());
    hall.close();
    EXPECT_EQ(questions, QStringList{QStringLiteral("退出程序|您确定退出聊天室吗？")});
    EXPECT_FALSE(hall.isVisible());
}

// A password box of the room the test has not answered yet, waiting up to
// 10 s. Answered boxes carry a mark (a new box may reuse a freed one's
// address, so pointers would not tell them apart).
constexpr const char* kAnsweredMark = "answeredByTest";
TPasswordMng* WaitPasswordBox(std::int32_t roomId) {
    for (int i = 0; i < 200; ++i) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<TPasswordMng*>(w);
            if (box != nullptr && box->isVisible() && box->RoomId() == roomId &&
                !box->property(kAnsweredMark).toBool()) {
                return box;
            }
        }
        QTest::qWait(50);
    }
    return nullptr;
}

TEST_F(HallRoomsUi, PasswordLevelAndClosedRoomsThroughTheHallPage) {
    ServerProcess server;
    ASSERT_TRUE(server.Started()) << server.Output().toStdString();
    uitest::PointAtServer(config_, server);
    TRoomSelfInfo& me = MyUser();
    me = {};
    me.UserID = 10005;  // a registered user: one room at a time
    config_.PayPageUrl = QString::fromLatin1(TzovChatCFG::kDefaultPayPageUrl);
    me.PasswordDigest = MD5Hex("user123");

    TfrmRoomHall hall(config_, me, vault_);
    QStringList messages;
    hall.ShowMessage = [&](const QString& caption, const QString& text) {
        messages << caption + u'|' + text;
    };
    QStringList opened;
    hall.OpenUrl = [&](const QUrl& url) { opened << url.toString(); };
    QSignalSpy pageShown(&hall, &TfrmRoomHall::HallPageShown);
    hall.show();
    ASSERT_TRUE(pageShown.wait(30000)) << hall.StatusText().toStdString();
    QTest::qWait(HallRooms::kEntrySpacingMs);

    // A closed room: the hall server's refusal.
    const QRect closed = uitest::RoomLinkRect(hall.wbHall, 1006);
    ASSERT_FALSE(closed.isEmpty());
    QTest::mouseClick(hall.wbHall->focusProxy(), Qt::LeftButton, {}, closed.center());
    uitest::WaitFor([&] { return !messages.isEmpty(); }, 5000);
    EXPECT_EQ(messages, QStringList{QStringLiteral("提示|房间服务器关闭！")});
    QTest::qWait(HallRooms::kEntrySpacingMs);

    // Members only: the level box, whose button opens the pay page for the room.
    const QRect vip = uitest::RoomLinkRect(hall.wbHall, 1004);
    QTest::mouseClick(hall.wbHall->focusProxy(), Qt::LeftButton, {}, vip.center());
    TfrmShowMessage2* level = nullptr;
    for (int i = 0; i < 200 && level == nullptr; ++i) {
        QTest::qWait(50);
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<TfrmShowMessage2*>(w); box && box->isVisible()) {
                level = box;
            }
        }
    }
    ASSERT_NE(level, nullptr);
    QTest::mouseClick(level->btnOK, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].endsWith(QStringLiteral("?RooomID=1004"))) << opened[0].toStdString();
    QTest::qWait(HallRooms::kEntrySpacingMs);

    // Password room: a wrong password twice opens two boxes in turn, then the right one.
    const QRect radio = uitest::RoomLinkRect(hall.wbHall, 1003);
    QTest::mouseClick(hall.wbHall->focusProxy(), Qt::LeftButton, {}, radio.center());
    int answered = 0;
    for (const char* typed : {"1111", "2222", "8888"}) {
        TPasswordMng* box = WaitPasswordBox(1003);
        ASSERT_NE(box, nullptr) << typed;
        box->setProperty(kAnsweredMark, true);
        ++answered;
        EXPECT_EQ(box->EdtPsd->echoMode(), QLineEdit::Password);
        // The first box asks; the ones after a typed password say it was wrong.
        EXPECT_EQ(box->LabWrong->isVisible(), answered > 1) << typed;
        if (answered == 2) {
            uitest::SaveArtifact(*box, kArtifacts, QStringLiteral("wrong-room-password.png"));
        }
        QTest::keyClicks(box->EdtPsd, QString::fromLatin1(typed));
        QTest::mouseClick(box->BtnPsdMng, Qt::LeftButton);
    }
    QSignalSpy roomOpened(&hall, &TfrmRoomHall::RoomOpened);
    ASSERT_TRUE(roomOpened.wait(10000));
    EXPECT_EQ(roomOpened.at(0).at(0).toInt(), 1003);
    EXPECT_EQ(answered, 3);
    hall.Rooms().ForceClose = true;
    hall.close();
}

TEST_F(HallRoomsUi, HallPageKeepsItsCountsFreshAndHasOurMenu) {
    ServerProcess server(std::map<QString, QString>{
        {QStringLiteral("hall_page_refresh_ms"), QStringLiteral("300")}});
    ASSERT_TRUE(server.Started()) << server.Output().toStdString();
    uitest::PointAtServer(config_, server);
    TRoomSelfInfo& me = MyUser();
    me = {};
    me.UserID = 10005;
    me.PasswordDigest = MD5Hex("user123");
    TfrmRoomHall hall(config_, me, vault_);
    QSignalSpy pageShown(&hall, &TfrmRoomHall::HallPageShown);
    hall.show();
    ASSERT_TRUE(pageShown.wait(30000)) << hall.StatusText().toStdString();
    const auto usersOf1001 = [&] {
        return uitest::EvalScript(hall.wbHall,
                                  QStringLiteral("document.querySelector('a[data-room=\"1001\"]')"
                                                 ".getAttribute('data-users')"))
            .toString();
    };
    EXPECT_EQ(usersOf1001(), QStringLiteral("0"));

    // Someone enters: the page shows it without reloading itself.
    QSignalSpy loads(hall.wbHall, &QWebEngineView::loadStarted);
    uitest::BotProcess bot(server, 0);
    ASSERT_NE(bot.Login(), 0) << bot.Log().toStdString();
    ASSERT_TRUE(bot.Enter(1001)) << bot.Log().toStdString();
    EXPECT_TRUE(uitest::WaitFor([&] { return usersOf1001() == QStringLiteral("1"); }, 10000));
    EXPECT_TRUE(uitest::WaitForPageText(hall.wbHall, QStringLiteral("在线 1 人"), 5000));
    EXPECT_EQ(loads.count(), 0);

    // A right click opens our Chinese menu, not the browser's.
    const QRect room = uitest::RoomLinkRect(hall.wbHall, 1002);
    ASSERT_FALSE(room.isEmpty());
    QTest::mouseClick(hall.wbHall->focusProxy(), Qt::RightButton, {}, room.center());
    ASSERT_TRUE(uitest::WaitFor(
        [&] { return QApplication::activePopupWidget() == hall.wbHall->ContextMenu(); }, 5000));
    QStringList captions;
    for (QAction* a : hall.wbHall->ContextMenu()->actions())
        captions << a->text();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("刷新(&R)"), QStringLiteral("复制(&C)")}));
    EXPECT_FALSE(hall.wbHall->CopyAction()->isEnabled());  // nothing selected
    uitest::SaveArtifact(hall, kArtifacts, QStringLiteral("hall-page-menu.png"));
    hall.wbHall->ContextMenu()->close();

    // 刷新 loads the page again; the hall stays shown (no status panel).
    QSignalSpy finished(hall.wbHall, &QWebEngineView::loadFinished);
    hall.wbHall->ReloadAction()->trigger();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_TRUE(uitest::WaitForPageText(hall.wbHall, QStringLiteral("在线 1 人"), 5000));
    EXPECT_EQ(pageShown.count(), 1);
    hall.Rooms().ForceClose = true;
    hall.close();
}

TEST(RoomWindowShell, OperatorPagesOpenOnlyOverHttp) {
    const struct {
        const char* address;
        bool opens;
    } cases[] = {{"http://127.0.0.1:8080/pay", true},
                 {"https://pay.example.com/recharge?pay=1,2,abc", true},
                 {"file:///etc/passwd", false},
                 {"/usr/bin/xterm", false},
                 {"C:\\pay.exe", false},
                 {"javascript:alert(1)", false},
                 {"", false}};
    for (const auto& c : cases) {
        QStringList opened;
        EXPECT_EQ(OpenOperatorPage(QString::fromLatin1(c.address),
                                   [&](const QUrl& url) { opened << url.toString(); }),
                  c.opens)
            << c.address;
        EXPECT_EQ(opened.size(), c.opens ? 1 : 0) << c.address;
    }
}

TEST(RoomWindowShell, RoomAddressNamesThePortOfTheLine) {
    const QString host = QStringLiteral("http://rooms.example.com/");
    EXPECT_EQ(
        TfrmChatMulti::RoomPageAddress(host, 1003, 2),
        QStringLiteral("http://rooms.example.com/vemro_web_/index.htm?RoomID=1003&vpport=20022"));
    EXPECT_TRUE(
        TfrmChatMulti::RoomPageAddress(host, 1001, 1).endsWith(QStringLiteral("&vpport=20011")));
    EXPECT_TRUE(
        TfrmChatMulti::RoomPageAddress(host, 1005, 3).endsWith(QStringLiteral("&vpport=20011")));
}

TEST(RoomWindowShell, TickerStepsLeftAndWrapsToTheRightEdge) {
    struct Case {
        int left, textWidth, stripWidth, next;
    };
    const int step = TNewsTicker::kStepPx;
    for (const Case& c : std::vector<Case>{
             {0, 100, 500, -step},  // a new text starts at the left edge
             {500, 100, 500, 500 - step},
             {-98, 100, 500, -98 - step},  // its last pixel still shows
             {-99, 100, 500, 500},         // gone on the left: back on the right
             {700, 100, 500, 500 - step},  // the strip narrowed to its left
             {0, 0, 500, 500},
         }) {
        EXPECT_EQ(TNewsTicker::NextLeft(c.left, c.textWidth, c.stripWidth), c.next)
            << c.left << ' ' << c.textWidth << ' ' << c.stripWidth;
    }
}

TEST(RoomWindowShell, TabsTickerAndHighlight) {
    TzovChatCFG config;
    config.AppPath = qEnvironmentVariable("ZOV_APP_DIR") + u'/';
    TRoomSelfInfo me;
    me.UserID = 10004;
    TEmotion emotion;
    RoomWindowContext context{&config, &me, &emotion, nullptr};
    std::vector<OpenRoom> rooms = {{1001, "A", 10004}, {1002, "B", 10004}, {1003, "C", 10004}};

    TfrmChatMulti quiet(context);
    TRoomInfo room;
    room.roomId = 1003;
    room.roomName = "C";
    quiet.InitRoom(me, room, 0x0100007F, rooms);  // nobody answers on this port: fine
    EXPECT_TRUE(quiet.Ticker()->Text().isEmpty());
    EXPECT_FALSE(quiet.Ticker()->Running());
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(quiet.TabButton(i)->isHidden());
        EXPECT_EQ(quiet.TabRoom(i), rooms[static_cast<std::size_t>(i)].roomId);
    }
    EXPECT_EQ(quiet.TabSkin(2), QStringLiteral("atroom"));
    EXPECT_EQ(quiet.TabSkin(0), QStringLiteral("toolbutton"));
    for (int i = 3; i < TfrmChatMulti::kTabCount; ++i) {
        EXPECT_TRUE(quiet.TabButton(i)->isHidden());
    }
    quiet.HighlightTab(1001);
    quiet.HighlightTab(1003);  // on show: stays
    EXPECT_EQ(quiet.TabSkin(0), QStringLiteral("roomnamebutton"));
    EXPECT_EQ(quiet.TabSkin(2), QStringLiteral("atroom"));
    quiet.MarkTab(1002);
    EXPECT_EQ(quiet.TabSkin(1), QStringLiteral("atroom"));
    EXPECT_EQ(quiet.TabSkin(2), QStringLiteral("toolbutton"));
    EXPECT_EQ(quiet.TabSkin(0), QStringLiteral("roomnamebutton"));  // still wants attention

    TfrmChatMulti news(context);
    room.description = Utf8ToGbk("<b>新歌</b>上线");
    news.InitRoom(me, room, 0x0100007F, rooms);
    EXPECT_EQ(news.Ticker()->Text(), QStringLiteral("新歌上线"));
    EXPECT_TRUE(news.Ticker()->Running());

    // Shown, the news moves left on screen; hidden (another room or the hall
    // page in front), it stays where it stopped until the room shows again.
    news.resize(1000, 700);
    news.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&news));
    const TNewsTicker* ticker = news.Ticker();
    const auto onScreen = [ticker] {
        const QPoint at = ticker->mapToGlobal(QPoint(0, 0));
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, at.x(), at.y(), ticker->width(), ticker->height())
            .toImage();
    };
    // Pixels of the strip that differ from the background at its right end.
    const auto textPixels = [](const QImage& strip) {
        int count = 0;
        for (int y = 0; y < strip.height(); ++y) {
            for (int x = 0; x < strip.width() - 1; ++x) {
                count += strip.pixel(x, y) != strip.pixel(strip.width() - 1, y) ? 1 : 0;
            }
        }
        return count;
    };
    ASSERT_TRUE(uitest::WaitFor([&] { return textPixels(onScreen()) > 20; }, 3000));
    const QImage first = onScreen();
    int x = news.Ticker()->TextLeft();
    ASSERT_TRUE(uitest::WaitFor([&] { return news.Ticker()->TextLeft() != x; }, 3000));
    EXPECT_TRUE(uitest::WaitFor([&] { return onScreen() != first; }, 3000));
    news.hide();
    QTest::qWait(100);
    x = news.Ticker()->TextLeft();
    QTest::qWait(800);
    EXPECT_EQ(news.Ticker()->TextLeft(), x);
    EXPECT_TRUE(news.Ticker()->Running());
    news.show();
    EXPECT_TRUE(uitest::WaitFor([&] { return news.Ticker()->TextLeft() != x; }, 3000));
}

}  // namespace
}  // namespace zov

int main(int argc, char** argv) {
    return zov::uitest::RunUiTests(argc, argv, {.chatPanes = true, .globals = true});
}
