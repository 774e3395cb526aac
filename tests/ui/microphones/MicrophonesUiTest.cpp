// A zovchat room window (the room's owner) and three zovbots in room 1001 on
// a real zovserver, microphones as the window's user sees them: the control
// bar by the microphone rights, the public panels' captions and countdown,
// the panel user menu, a queue reordering and a pull from the menus, the own
// private microphone with the one-to-one request dialog and "私麦管理".
// Screenshots land in <build>/tests/microphones-artifacts/.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <vector>

#include "BotProcess.h"
#include "RoomWindowTest.h"
#include "UiTestSupport.h"
#include "chat/ChatMng.h"
#include "chat/WebChat.h"
#include "hall/RoomHallForm.h"
#include "media/av/PanelRules.h"
#include "protocol/RoomSelfInfo.h"
#include "room/ChatMultiForm.h"
#include "room/ChatPnl.h"
#include "room/MicDialogs.h"
#include "room/MicPanels.h"
#include "room/RoomSession.h"
#include "room/UserManage.h"
#include "room/UserTreePanel.h"
#include "room/UserTreeView.h"
#include "room/ZovControl.h"
#include "room/ZovVideoRecv.h"
#include "session/ChatConfig.h"
#include "transport/Coding.h"

namespace zov {
namespace {

using uitest::BotProcess;
using uitest::EventMatch;
using uitest::Field;
using uitest::UserIds;
using uitest::WaitFor;

constexpr std::int32_t kRoom = 1001;
constexpr std::int32_t kOwner = 10002;   // 房主小明: the window's user, microphone rights 0x3F
constexpr std::int32_t kDeputy = 10003;  // 管理员小红
constexpr std::int32_t kQiang = 10004;   // 会员阿强: 10 minutes on the microphone
constexpr std::int32_t kLi = 10005;      // 注册小李: 5 minutes
const QString kArtifacts = QStringLiteral("microphones");

EventMatch State(int user, int state) {
    return [user, state](const QJsonObject& o) {
        return o.value(QStringLiteral("user")).toInt() == user &&
               o.value(QStringLiteral("state")).toInt() == state;
    };
}

EventMatch Off(int user, int reason) {
    return [user, reason](const QJsonObject& o) {
        return o.value(QStringLiteral("user")).toInt() == user &&
               o.value(QStringLiteral("reason")).toInt() == reason;
    };
}

EventMatch Queue(std::vector<int> users) {
    return [users](const QJsonObject& o) {
        const QJsonArray a = o.value(QStringLiteral("users")).toArray();
        if (a.size() != static_cast<qsizetype>(users.size())) {
            return false;
        }
        for (std::size_t i = 0; i < users.size(); ++i) {
            if (a[static_cast<qsizetype>(i)].toInt() != users[i]) {
                return false;
            }
        }
        return true;
    };
}

EventMatch Call(const QString& prefix) {
    return [prefix](const QJsonObject& o) {
        return o.value(QStringLiteral("call")).toString().startsWith(prefix);
    };
}

EventMatch Text(const QString& part) {
    return [part](const QJsonObject& o) {
        return o.value(QStringLiteral("text")).toString().contains(part);
    };
}

struct MenuLine {
    QString caption;
    bool enabled;
    bool operator==(const MenuLine&) const = default;
};

std::ostream& operator<<(std::ostream& out, const MenuLine& line) {
    return out << line.caption.toStdString() << (line.enabled ? "" : " (disabled)");
}

// Visible entries of a menu, separators as "-".
std::vector<MenuLine> VisibleLines(const QMenu* menu) {
    std::vector<MenuLine> lines;
    for (const QAction* action : menu->actions()) {
        if (action->isVisible()) {
            lines.push_back({action->isSeparator() ? QStringLiteral("-") : action->text(),
                             action->isSeparator() || action->isEnabled()});
        }
    }
    return lines;
}

QAction* MenuAction(const QMenu* menu, const QString& caption) {
    for (QAction* action : menu->actions()) {
        if (action->isVisible() && action->text() == caption) {
            return action;
        }
        if (QMenu* sub = action->menu()) {
            if (QAction* found = MenuAction(sub, caption)) {
                return found;
            }
        }
    }
    return nullptr;
}

// The seconds of a caption "nick   麦时:N秒"; -1 without a time.
int CaptionSeconds(const QString& caption) {
    static const QRegularExpression kTime(QStringLiteral("   麦时:(\\d+)秒$"));
    const QRegularExpressionMatch match = kTime.match(caption);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

std::vector<TfrmReqVideo*> OpenReqVideoDialogs() {
    std::vector<TfrmReqVideo*> dialogs;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<TfrmReqVideo*>(widget); dialog && dialog->isVisible()) {
            dialogs.push_back(dialog);
        }
    }
    return dialogs;
}

class MicrophonesUi : public uitest::RoomWindowTest {
protected:
    TfrmChatMulti* OpenRoomFromTheHall() {
        UseMediaService();  // the panels for real, as zovchat runs them
        return RoomWindowTest::OpenRoomFromTheHall(kOwner, "owner123", kRoom, {1100, 800});
    }
};

TEST_F(MicrophonesUi, PanelsBarMenusAndPrivateMicrophoneWithThreeBots) {
    ASSERT_NO_FATAL_FAILURE(
        StartServer({{QStringLiteral("mic_request_interval_ms"), QStringLiteral("0")}}));
    BotProcess& qiang = Bot(kQiang, QStringLiteral("member123"));
    BotProcess& li = Bot(kLi, QStringLiteral("user123"));
    BotProcess& deputy = Bot(kDeputy, QStringLiteral("manager123"));
    const std::vector<BotProcess*> bots{&qiang, &li, &deputy};
    for (BotProcess* bot : bots) {
        ASSERT_TRUE(bot->Enter(kRoom)) << bot->Log().toStdString();
    }
    TfrmChatMulti* window = OpenRoomFromTheHall();
    ASSERT_NE(window, nullptr);
    TRoomMicUi* mics = window->Microphones();
    TzovControl* bar = mics->ControlBar();
    TzovChatMng* chat = window->ChatPanel();
    TUserTreePanel* trees = window->UserPanel();
    const auto panel = [mics](int p) { return mics->Panel(p); };

    // The bar by the owner's microphone rights: every kind but the paid one
    // (it comes with the gifts) and the friends-only one (never shown).
    EXPECT_EQ(bar->size(), QSize(200, 100));
    EXPECT_EQ(VisibleLines(bar->MicMenu()), (std::vector<MenuLine>{{"公麦", true},
                                                                   {"私麦(所有人可连接)", true},
                                                                   {"私麦(需确认可连接)", true},
                                                                   {"私麦(嘉宾收费私麦)", false},
                                                                   {"排麦(排进麦序)", true},
                                                                   {"-", true},
                                                                   {"下麦", true}}));
    EXPECT_TRUE(bar->MySelfButton()->isEnabled());
    // The wizard and the send-audio switch work; the volumes and inputs wait
    // for the client's devices, which this test makes none of.
    for (QWidget* ready : {static_cast<QWidget*>(bar->SetAVButton()),
                           static_cast<QWidget*>(bar->SendAudioSwitch())}) {
        EXPECT_TRUE(ready->isVisible() && ready->isEnabled()) << ready->objectName().toStdString();
    }
    for (QWidget* waiting :
         {static_cast<QWidget*>(bar->RoomMngButton()), static_cast<QWidget*>(bar->AudioSetButton()),
          static_cast<QWidget*>(bar->ReceiveSlider()), static_cast<QWidget*>(bar->MicSlider())}) {
        EXPECT_TRUE(waiting->isVisible()) << waiting->objectName().toStdString();
        EXPECT_FALSE(waiting->isEnabled()) << waiting->objectName().toStdString();
    }
    EXPECT_FALSE(bar->EnableAudio());
    // What the member sees of the bar: no fuchsia around its pictures, and
    // every button tall enough for its caption.
    const QImage barShot = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int fuchsia = 0;
    for (int y = 0; y < barShot.height(); ++y) {
        for (int x = 0; x < barShot.width(); ++x) {
            fuchsia += barShot.pixel(x, y) == qRgb(255, 0, 255) ? 1 : 0;
        }
    }
    EXPECT_EQ(fuchsia, 0) << "key colour drawn in the control bar";
    for (QToolButton* button : bar->findChildren<QToolButton*>()) {
        if (button->toolButtonStyle() != Qt::ToolButtonIconOnly && button->isVisible()) {
            EXPECT_GE(button->height(), button->fontMetrics().height())
                << button->text().toStdString();
        }
    }
    uitest::SaveArtifact(*bar, kArtifacts, QStringLiteral("0-control-bar.png"));
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(panel(p)->objectName(), QStringLiteral("PubPanel%1").arg(p));
        EXPECT_EQ(panel(p)->Caption(), QStringLiteral("视频"));
    }
    // "下麦" and "我的私麦" while on no microphone: refused in the private pane.
    MenuAction(bar->MicMenu(), QStringLiteral("下麦"))->trigger();
    EXPECT_TRUE(
        uitest::WaitForPageText(chat->PrivatePane(), QStringLiteral("你没有上麦,不能下麦！")));
    QTest::mouseClick(bar->MySelfButton(), Qt::LeftButton);
    EXPECT_TRUE(uitest::WaitForPageText(chat->PrivatePane(), QStringLiteral("你没有上私麦！")));

    // Two bots take the first two positions: their captions count down.
    qiang.Command(QStringLiteral("mic %1 1").arg(kRoom));
    ASSERT_TRUE(WaitFor([&] { return panel(0)->UserID() == kQiang; })) << qiang.Log().toStdString();
    li.Command(QStringLiteral("mic %1 1").arg(kRoom));
    ASSERT_TRUE(WaitFor([&] { return panel(1)->UserID() == kLi; })) << li.Log().toStdString();
    ASSERT_TRUE(WaitFor([&] { return CaptionSeconds(panel(0)->Caption()) > 0; }, 5000));
    const int qiangStart = CaptionSeconds(panel(0)->Caption());
    EXPECT_TRUE(panel(0)->Caption().startsWith(QStringLiteral("会员阿强   麦时:")))
        << panel(0)->Caption().toStdString();
    EXPECT_GT(qiangStart, 590);
    EXPECT_LE(qiangStart, 600);
    ASSERT_TRUE(WaitFor([&] { return CaptionSeconds(panel(1)->Caption()) > 0; }, 5000));
    EXPECT_LE(CaptionSeconds(panel(1)->Caption()), 300);
    EXPECT_EQ(panel(0)->NickName(), QStringLiteral("会员阿强"));
    ASSERT_TRUE(WaitFor([&] { return CaptionSeconds(panel(0)->Caption()) < qiangStart; }, 5000))
        << panel(0)->Caption().toStdString();
    EXPECT_TRUE(uitest::WaitForPageText(chat->PublicPane(),
                                        QStringLiteral("会员阿强(10004) 由 不在麦 转为上 公麦")));

    // The owner takes the third from the bar: his own panel, sending, no
    // time limit for a manager.
    MenuAction(bar->MicMenu(), QStringLiteral("公麦"))->trigger();
    ASSERT_TRUE(WaitFor([&] { return panel(2)->UserID() == kOwner; }));
    for (BotProcess* bot : bots) {
        EXPECT_TRUE(bot->Wait(QStringLiteral("mic-state"), State(kOwner, 1)))
            << bot->Log().toStdString();
    }
    EXPECT_TRUE(panel(2)->Local());
    EXPECT_TRUE(WaitFor([&] { return mics->Sending(); }));
    EXPECT_EQ(panel(2)->Caption(), QStringLiteral("房主小明"));
    EXPECT_TRUE(panel(2)->Sending());
    EXPECT_FALSE(panel(2)->MenuButton()->isEnabled());  // no menu on the own picture

    // The panel menu of a member by the owner's rights (the gift recipient
    // waits for the gifts). "添加麦时" adds five minutes.
    ASSERT_TRUE(panel(0)->MenuButton()->isEnabled());
    ASSERT_TRUE(panel(0)->PrepareUserMenu());
    EXPECT_EQ(VisibleLines(panel(0)->UserMenu()), (std::vector<MenuLine>{{"选中聊天用户", true},
                                                                         {"选中赠送用户", false},
                                                                         {"查看用户资料", true},
                                                                         {"-", true},
                                                                         {"抱用户下麦", true},
                                                                         {"添加麦时", true},
                                                                         {"对其禁言", true},
                                                                         {"踢出房间", true}}));
    panel(0)->UserMenu()->popup(panel(0)->MenuButton()->mapToGlobal(QPoint(4, 4)));
    ASSERT_TRUE(WaitFor([&] { return panel(0)->UserMenu()->isVisible(); }, 5000));
    uitest::SaveArtifact(*panel(0)->UserMenu(), kArtifacts, QStringLiteral("1-panel-menu.png"));
    MenuAction(panel(0)->UserMenu(), QStringLiteral("添加麦时"))->trigger();
    panel(0)->UserMenu()->hide();
    EXPECT_TRUE(uitest::WaitForPageText(chat->PublicPane(),
                                        QStringLiteral("你 给 会员阿强(10004) 增加5分钟麦时")));
    EXPECT_TRUE(WaitFor([&] { return CaptionSeconds(panel(0)->Caption()) > 600; }))
        << panel(0)->Caption().toStdString();
    ASSERT_TRUE(panel(0)->PrepareUserMenu());
    MenuAction(panel(0)->UserMenu(), QStringLiteral("选中聊天用户"))->trigger();
    EXPECT_EQ(chat->ChatTargetId(), kQiang);

    // The queue: the deputy joins it, then 注册小李 leaves his position for
    // it. The owner moves 注册小李 to the top from the queue tab's menu.
    // Two bot processes race to the server: 注册小李 asks only once the
    // deputy is queued, so the order is the one the checks expect.
    deputy.Command(QStringLiteral("mic %1 6").arg(kRoom));
    ASSERT_TRUE(deputy.Wait(QStringLiteral("mic-queue"), Queue({kDeputy})))
        << deputy.Log().toStdString();
    li.Command(QStringLiteral("mic %1 6").arg(kRoom));
    ASSERT_TRUE(deputy.Wait(QStringLiteral("mic-queue"), Queue({kDeputy, kLi})))
        << deputy.Log().toStdString();
    TUserTreeView* queue = trees->Tree(UserTab::MicQueue);
    ASSERT_TRUE(WaitFor([&] { return UserIds(queue) == std::vector<std::int32_t>{kDeputy, kLi}; }));
    EXPECT_TRUE(WaitFor([&] { return panel(1)->UserID() == 0; }));
    EXPECT_EQ(panel(1)->Caption(), QStringLiteral("视频"));
    QMenu* menu = RowMenu(trees, UserTab::MicQueue, kLi);
    ASSERT_NE(menu, nullptr);
    QAction* top = MenuAction(menu, QStringLiteral("顶级向上"));
    ASSERT_NE(top, nullptr);
    ASSERT_TRUE(top->isEnabled());
    top->trigger();
    menu->hide();
    for (BotProcess* bot : bots) {
        EXPECT_TRUE(bot->Wait(QStringLiteral("mic-queue"), Queue({kLi, kDeputy})))
            << bot->Log().toStdString();
    }
    EXPECT_TRUE(WaitFor([&] { return UserIds(queue) == std::vector<std::int32_t>{kLi, kDeputy}; }));
    EXPECT_TRUE(uitest::WaitForPageText(chat->PrivatePane(), QStringLiteral("调整麦序成功！")));

    // "抱用户下麦" on the first panel: the head of the queue is promoted onto
    // it with the room's queue time.
    ASSERT_TRUE(panel(0)->PrepareUserMenu());
    MenuAction(panel(0)->UserMenu(), QStringLiteral("抱用户下麦"))->trigger();
    EXPECT_TRUE(qiang.Wait(QStringLiteral("mic-off"), Off(kQiang, 3))) << qiang.Log().toStdString();
    ASSERT_TRUE(WaitFor([&] { return panel(0)->UserID() == kLi; })) << li.Log().toStdString();
    EXPECT_TRUE(WaitFor([&] {
        const int seconds = CaptionSeconds(panel(0)->Caption());
        return seconds > 0 && seconds <= 300;
    })) << panel(0)->Caption().toStdString();
    EXPECT_TRUE(panel(0)->Caption().startsWith(QStringLiteral("注册小李")));
    EXPECT_TRUE(WaitFor([&] { return UserIds(queue) == std::vector<std::int32_t>{kDeputy}; }));
    uitest::SaveArtifact(*hall_, kArtifacts, QStringLiteral("2-public-panels.png"));

    // The owner opens a private microphone that needs confirmation: his
    // public place goes, a floating panel shows him.
    MenuAction(bar->MicMenu(), QStringLiteral("私麦(需确认可连接)"))->trigger();
    ASSERT_TRUE(WaitFor([&] { return mics->FloatingPanel(kOwner) != nullptr; }));
    TzovVideoRecv* own = mics->FloatingPanel(kOwner);
    // Asked for at 170 x 164; the smallest panel of the layout holds the
    // smallest video area, 176 x 144.
    EXPECT_EQ(own->size(), av::LayoutPanel(0, PanelSkinExtras()).panel);
    EXPECT_EQ(own->AreaSize(), QSize(176, 144));
    EXPECT_TRUE(own->Local());
    EXPECT_EQ(own->Caption(), QStringLiteral("房主小明"));
    EXPECT_EQ(own->CloseButton()->toolTip(), QStringLiteral("关闭视频"));
    EXPECT_TRUE(WaitFor([&] { return panel(2)->UserID() == 0; }));

    // The deputy asks to connect: one dialog on top that blocks nothing.
    deputy.Command(QStringLiteral("video %1 %2").arg(kRoom).arg(kOwner));
    ASSERT_TRUE(WaitFor([&] { return mics->ReqVideoDialog(kDeputy) != nullptr; }))
        << deputy.Log().toStdString();
    TfrmReqVideo* ask = mics->ReqVideoDialog(kDeputy);
    EXPECT_EQ(ask->Question(), QStringLiteral("管理员小红(10003)请求连接你的视频"));
    EXPECT_TRUE(ask->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(ask->isModal());
    EXPECT_EQ(OpenReqVideoDialogs().size(), 1u);
    EXPECT_TRUE(window->isEnabled());
    uitest::SaveArtifact(*ask, kArtifacts, QStringLiteral("3-request-dialog.png"));
    QTest::mouseClick(ask->OkButton(), Qt::LeftButton);
    EXPECT_TRUE(deputy.Wait(QStringLiteral("media"), Call(QStringLiteral("float 10002 type=4 "))))
        << deputy.Log().toStdString();
    EXPECT_TRUE(WaitFor([&] { return OpenReqVideoDialogs().empty(); }));

    // "私麦管理" lists the viewer; "删除" forbids him.
    ASSERT_TRUE(WaitFor([&] { return window->Session().Microphones().IsViewer(kDeputy); }));
    QTest::mouseClick(bar->MySelfButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return mics->PriMicDialog() && mics->PriMicDialog()->isVisible(); }));
    TfrmPriMicMng* manage = mics->PriMicDialog();
    EXPECT_EQ(manage->windowTitle(), QStringLiteral("私麦管理"));
    EXPECT_EQ(manage->Lines(), QStringList{QStringLiteral("10003 管理员小红")});
    uitest::SaveArtifact(*manage, kArtifacts, QStringLiteral("4-private-manager.png"));
    manage->List()->item(0)->setSelected(true);
    QTest::mouseClick(manage->DeleteButton(), Qt::LeftButton);
    EXPECT_TRUE(deputy.Wait(QStringLiteral("media"), Call(QStringLiteral("close-float 10002"))))
        << deputy.Log().toStdString();
    EXPECT_TRUE(deputy.Wait(QStringLiteral("system"), Text(QStringLiteral("禁止你观看"))));
    EXPECT_TRUE(manage->Lines().isEmpty());
    EXPECT_FALSE(window->Session().Microphones().IsViewer(kDeputy));

    // Closing the own floating panel leaves the microphone.
    QTest::mouseClick(own->CloseButton(), Qt::LeftButton);
    EXPECT_TRUE(li.Wait(QStringLiteral("mic-off"), [](const QJsonObject& o) {
        return o.value(QStringLiteral("user")).toInt() == kOwner;
    })) << li.Log().toStdString();
    EXPECT_TRUE(WaitFor([&] { return mics->FloatingPanel(kOwner) == nullptr; }));
    EXPECT_FALSE(mics->Sending());
    EXPECT_EQ(window->Session().OwnMicState(), 0);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(u';').toStdString();
}

}  // namespace
}  // namespace zov

int main(int argc, char** argv) {
    return zov::uitest::RunUiTests(argc, argv, {.chatPanes = true, .globals = true});
}
