// A zovchat room window sharing a room with three zovbots on a real
// zovserver, checked as its user sees it: the user trees, the search box,
// chat both ways through the panes and the editor, a bot leaving, a killed
// bot expiring, and the operation menu. The room is entered through the
// hall page as a user would. Screenshots land in
// <build>/tests/roomshare-artifacts/.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <map>
#include <memory>
#include <vector>

#include "BotProcess.h"
#include "RoomWindowTest.h"
#include "UiTestSupport.h"
#include "chat/ChatMng.h"
#include "chat/ChatWebProfile.h"
#include "chat/WebChat.h"
#include "chat/WebEdit.h"
#include "common/Gbk.h"
#include "hall/RoomHallForm.h"
#include "protocol/RoomSelfInfo.h"
#include "room/ChatMultiForm.h"
#include "room/ChatPnl.h"
#include "room/RoomSession.h"
#include "room/UserInfoForm.h"
#include "room/UserManage.h"
#include "room/UserTreePanel.h"
#include "room/UserTreeView.h"
#include "session/ChatConfig.h"
#include "session/Globals.h"
#include "session/SelfInfoForm.h"
#include "transport/Coding.h"

namespace zov {
namespace {

using uitest::BotProcess;
using uitest::Field;
using uitest::RowOf;
using uitest::UserIds;
using uitest::WaitFor;

constexpr std::int32_t kRoom = 1001;    // 欢乐大厅: open, chat free for everybody
constexpr std::int32_t kOwner = 10002;  // 房主小明, owner of the room: the window's user
const QString kArtifacts = QStringLiteral("roomshare");

struct Row {
    std::int32_t id;
    QString nick;
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.nick.toStdString() << '(' << row.id << ')';
}

std::vector<Row> Rows(const TUserTreeView* tree) {
    std::vector<Row> rows;
    for (int row = 0; row < tree->RowCount(); ++row) {
        const TUserInfoUserMng* user = tree->List()->Node(row);
        rows.push_back({user->userId, GbkToUnicode(user->nickName)});
    }
    return rows;
}

bool Lists(const TUserTreeView* tree, std::int32_t userId) {
    return RowOf(tree, userId) >= 0;
}

// Visible captions of a menu, separators as "-".
QStringList VisibleCaptions(const QMenu* menu) {
    QStringList captions;
    for (const QAction* action : menu->actions()) {
        if (action->isVisible()) {
            captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
    }
    return captions;
}

QAction* MenuAction(const QMenu* menu, const QString& caption) {
    for (QAction* action : menu->actions()) {
        if (action->isVisible() && action->text() == caption) {
            return action;
        }
    }
    return nullptr;
}

// The window's user, logged in through the hall and in the room through a
// click on the hall page's link.
class RoomShareUi : public uitest::RoomWindowTest {
protected:
    TfrmChatMulti* OpenRoomFromTheHall() {
        return RoomWindowTest::OpenRoomFromTheHall(kOwner, "owner123", kRoom, {1100, 760});
    }

    // Picks `caption` from the menu of the user's row in `users` (a right
    // click on the row); false when the row or an enabled item is missing.
    static bool ChooseFromRowMenu(TUserTreePanel* panel, TUserTreeView* users, std::int32_t userId,
                                  const QString& caption) {
        const int row = RowOf(users, userId);
        if (row < 0) {
            return false;
        }
        QTest::mouseClick(users->viewport(), Qt::RightButton, {}, users->RowRect(row).center());
        QAction* action = MenuAction(panel->Menu(), caption);
        const bool chosen = action != nullptr && action->isEnabled();
        if (chosen) {
            action->trigger();
        }
        panel->Menu()->hide();
        return chosen;
    }

    // Types a line into the window's editor and presses Enter, as a user does.
    static void TypeAndSend(TfrmChatMulti* window, const QString& text) {
        TzovWebEdit* editor = window->ChatPanel()->InputBox();
        editor->setFocus();
        editor->insertPlainText(text);  // as an input method commits it
        QTest::keyClick(editor, Qt::Key_Return);
    }
};

TEST_F(RoomShareUi, ThreeBotsAndTheWindowShareTreesChatAndLeave) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    BotProcess& member = Bot(10004, QStringLiteral("member123"));   // 会员阿强, type 3
    BotProcess& deputy = Bot(10003, QStringLiteral("manager123"));  // 管理员小红, deputy here
    BotProcess& guest = Bot(0);
    const int guestId = guest.Number();
    ASSERT_TRUE(member.Enter(kRoom)) << member.Log().toStdString();
    ASSERT_TRUE(deputy.Enter(kRoom)) << deputy.Log().toStdString();

    TfrmChatMulti* window = OpenRoomFromTheHall();
    ASSERT_NE(window, nullptr);
    TUserTreePanel* panel = window->UserPanel();
    TUserTreeView* users = panel->Tree(UserTab::Users);
    TzovChatMng* chat = window->ChatPanel();
    EXPECT_TRUE(users->isVisible());

    // The guest comes in while the window is open: an entry line and a row.
    ASSERT_TRUE(guest.Enter(kRoom)) << guest.Log().toStdString();
    ASSERT_TRUE(WaitFor([&] { return Lists(users, guestId); }));
    const QString guestNick = [&] {
        const int row = RowOf(users, guestId);
        return row < 0 ? QString() : GbkToUnicode(users->List()->Node(row)->nickName);
    }();
    EXPECT_FALSE(guestNick.isEmpty());
    EXPECT_TRUE(uitest::WaitForPageText(
        chat->PublicPane(), QStringLiteral("%1(%2) 进入本房间").arg(guestNick).arg(guestId)))
        << uitest::PageText(chat->PublicPane()).toStdString();

    // Users sort by the key of their level, higher levels first (gold 2,
    // silver 3, member 4, guest 6); managers by the rank of their kind,
    // higher first (owner, then deputy).
    const std::vector<Row> everybody{{kOwner, QStringLiteral("房主小明")},
                                     {10003, QStringLiteral("管理员小红")},
                                     {10004, QStringLiteral("会员阿强")},
                                     {guestId, guestNick}};
    EXPECT_EQ(Rows(users), everybody);
    EXPECT_EQ(UserIds(panel->Tree(UserTab::Managers)), (std::vector<std::int32_t>{kOwner, 10003}));
    QApplication::processEvents();
    EXPECT_EQ(panel->PageControl()->tabText(static_cast<int>(UserTab::Users)),
              QStringLiteral("用户 /4"));

    // The search box filters by nickname or number; clearing restores.
    // Rows whose nickname or number holds the text, in the tree's order.
    const auto matching = [&everybody](const QString& text) {
        std::vector<std::int32_t> ids;
        for (const Row& row : everybody) {
            if (row.nick.contains(text, Qt::CaseInsensitive) ||
                QString::number(row.id).contains(text)) {
                ids.push_back(row.id);
            }
        }
        return ids;
    };
    for (const QString& typed : {QStringLiteral("1000"), QString::number(guestId),
                                 QStringLiteral("小"), QStringLiteral("nobody"), QString()}) {
        panel->SearchBox()->clear();
        if (typed.isEmpty() || typed.at(0).unicode() < 0x80) {
            QTest::keyClicks(panel->SearchBox(), typed);  // key by key
        } else {
            panel->SearchBox()->insert(typed);  // as an input method commits it
        }
        EXPECT_EQ(UserIds(users), matching(typed)) << typed.toStdString();
    }

    // Bots' chat lands in the right pane. A whisper between two bots is not
    // for the owner's eyes and shows nowhere.
    member.Command(QStringLiteral("whisper %1 10003 只给小红").arg(kRoom));
    ASSERT_TRUE(deputy.Wait(QStringLiteral("chat"), Field("text", QStringLiteral("只给小红"))))
        << deputy.Log().toStdString();
    const struct {
        BotProcess* bot;
        QString command;
        QString text;
        bool privatePane;
    } incoming[] = {
        {&member, QStringLiteral("say %1 大家好"), QStringLiteral("大家好"), false},
        {&deputy, QStringLiteral("to %1 10004 阿强你好"), QStringLiteral("阿强你好"), false},
        {&deputy, QStringLiteral("to %1 10002 房主好"), QStringLiteral("房主好"), true},
        {&guest, QStringLiteral("whisper %1 10002 悄悄话"), QStringLiteral("悄悄话"), true},
    };
    for (const auto& line : incoming) {
        line.bot->Command(line.command.arg(kRoom));
        TzovWebChat* pane = line.privatePane ? chat->PrivatePane() : chat->PublicPane();
        TzovWebChat* other = line.privatePane ? chat->PublicPane() : chat->PrivatePane();
        EXPECT_TRUE(uitest::WaitForPageText(pane, line.text)) << line.text.toStdString();
        EXPECT_FALSE(uitest::PageText(other).contains(line.text)) << line.text.toStdString();
    }
    EXPECT_TRUE(uitest::PageText(chat->PublicPane()).contains(QStringLiteral("会员阿强(10004)")));
    for (TzovWebChat* pane : {chat->PublicPane(), chat->PrivatePane()}) {
        EXPECT_FALSE(uitest::PageText(pane).contains(QStringLiteral("只给小红")));
    }

    // A line typed in the editor goes to everybody.
    TypeAndSend(window, QStringLiteral("欢迎各位"));
    for (BotProcess* bot : {&member, &deputy, &guest}) {
        const auto got =
            bot->Wait(QStringLiteral("chat"), Field("text", QStringLiteral("欢迎各位")));
        ASSERT_TRUE(got) << bot->Log().toStdString();
        EXPECT_EQ(got->value(QStringLiteral("kind")).toString(), QStringLiteral("public"));
        EXPECT_EQ(got->value(QStringLiteral("sender")).toInt(), kOwner);
    }

    // A click on the member in the users tree makes them the chat target:
    // a whisper reaches only them, an addressed line reaches everybody.
    const int memberRow = RowOf(users, 10004);
    ASSERT_GE(memberRow, 0);
    QTest::mouseClick(users->viewport(), Qt::LeftButton, {}, users->RowRect(memberRow).center());
    EXPECT_EQ(chat->ChatTargetId(), 10004);
    ASSERT_TRUE(chat->WhisperBox()->isEnabled());
    chat->WhisperBox()->setChecked(true);
    TypeAndSend(window, QStringLiteral("私下说"));
    const auto whisper =
        member.Wait(QStringLiteral("chat"), Field("text", QStringLiteral("私下说")));
    ASSERT_TRUE(whisper) << member.Log().toStdString();
    EXPECT_EQ(whisper->value(QStringLiteral("kind")).toString(), QStringLiteral("whisper"));
    EXPECT_EQ(whisper->value(QStringLiteral("sender")).toInt(), kOwner);
    chat->WhisperBox()->setChecked(false);
    TypeAndSend(window, QStringLiteral("阿强看这里"));
    const auto addressed =
        member.Wait(QStringLiteral("chat"), Field("text", QStringLiteral("阿强看这里")));
    ASSERT_TRUE(addressed) << member.Log().toStdString();
    EXPECT_EQ(addressed->value(QStringLiteral("kind")).toString(), QStringLiteral("private"));
    EXPECT_EQ(addressed->value(QStringLiteral("receiver")).toInt(), 10004);
    ASSERT_TRUE(deputy.Wait(QStringLiteral("chat"), Field("text", QStringLiteral("阿强看这里"))));
    for (BotProcess* bot : {&deputy, &guest}) {
        EXPECT_TRUE(
            bot->None(QStringLiteral("chat"), Field("text", QStringLiteral("私下说")), 300));
    }

    // Right click on a bot opens the operation menu with what an owner may do;
    // none for the own row.
    const int deputyRow = RowOf(users, 10003);
    ASSERT_GE(deputyRow, 0);
    QTest::mouseClick(users->viewport(), Qt::RightButton, {}, users->RowRect(deputyRow).center());
    ASSERT_TRUE(WaitFor([&] { return panel->Menu()->isVisible(); }, 5000));
    EXPECT_EQ(panel->MenuUserId(), 10003);
    EXPECT_EQ(VisibleCaptions(panel->Menu()),
              (QStringList{QStringLiteral("选中聊天用户"), QStringLiteral("选中赠送用户"),
                           QStringLiteral("查看用户资料"), "-", QStringLiteral("屏蔽文字信息"), "-",
                           QStringLiteral("请求单连视频"), QStringLiteral("邀请用户上麦"),
                           QStringLiteral("麦序调整"), "-", QStringLiteral("添加管理"),
                           QStringLiteral("添加临时管理"), QStringLiteral("对其禁言"),
                           QStringLiteral("查看IP"), QStringLiteral("踢出房间"),
                           QStringLiteral("踢出房间且黑用户"), QStringLiteral("踢出房间且黑IP")}));
    uitest::SaveArtifact(*panel->Menu(), kArtifacts, QStringLiteral("1-operation-menu.png"));
    panel->Menu()->hide();
    EXPECT_FALSE(panel->OperateUser(kOwner, UserTab::Users, nullptr));

    // Items chosen from the menu act: "选中聊天用户" makes the deputy the
    // target; "屏蔽文字信息" hides the deputy's lines until "取消文字屏蔽".
    const auto choose = [&](std::int32_t userId, const QString& caption) {
        return ChooseFromRowMenu(panel, users, userId, caption);
    };
    ASSERT_TRUE(choose(10003, QStringLiteral("选中聊天用户")));
    EXPECT_EQ(chat->ChatTargetId(), 10003);
    ASSERT_TRUE(choose(10003, QStringLiteral("屏蔽文字信息")));
    deputy.Command(QStringLiteral("say %1 看不见我").arg(kRoom));
    // Once the member has it, the window has had it too; the member's line
    // comes after it.
    ASSERT_TRUE(member.Wait(QStringLiteral("chat"), Field("text", QStringLiteral("看不见我"))));
    member.Command(QStringLiteral("say %1 看得见我").arg(kRoom));
    EXPECT_TRUE(uitest::WaitForPageText(chat->PublicPane(), QStringLiteral("看得见我")));
    EXPECT_FALSE(uitest::PageText(chat->PublicPane()).contains(QStringLiteral("看不见我")));
    ASSERT_TRUE(choose(10003, QStringLiteral("取消文字屏蔽")));
    deputy.Command(QStringLiteral("say %1 又看得见了").arg(kRoom));
    EXPECT_TRUE(uitest::WaitForPageText(chat->PublicPane(), QStringLiteral("又看得见了")));

    // The guest leaves: its row goes and a leave line shows.
    guest.Command(QStringLiteral("leave %1").arg(kRoom));
    ASSERT_TRUE(guest.Wait(QStringLiteral("room-left"), Field("room", kRoom)));
    ASSERT_TRUE(WaitFor([&] { return !Lists(users, guestId); }));
    EXPECT_EQ(UserIds(users), (std::vector<std::int32_t>{kOwner, 10003, 10004}));
    EXPECT_TRUE(uitest::WaitForPageText(
        chat->PublicPane(), QStringLiteral("%1(%2) 退出房间").arg(guestNick).arg(guestId)))
        << uitest::PageText(chat->PublicPane()).toStdString();
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(u';').toStdString();
    uitest::SaveArtifact(*hall_, kArtifacts, QStringLiteral("2-room-window.png"));
}

TEST_F(RoomShareUi, AKilledBotExpiresFromTheTree) {
    // Room sessions end after 6 s without a record; the window keeps its own
    // alive by chatting every second (6 s leaves room for a loaded machine
    // stalling the window's event loop). The server tells of entries and
    // leavings with its other presence records (20016/20017) here.
    ASSERT_NO_FATAL_FAILURE(
        StartServer({{QStringLiteral("room_session_timeout_ms"), QStringLiteral("6000")},
                     {QStringLiteral("room_presence_variants"), QStringLiteral("1")}}));
    BotProcess& member = Bot(10004, QStringLiteral("member123"));
    TfrmChatMulti* window = OpenRoomFromTheHall();
    ASSERT_NE(window, nullptr);
    QTimer talk;
    QObject::connect(&talk, &QTimer::timeout, [window] {
        window->ChatPanel()->SendChatText(TChatFont{}, QStringLiteral("还在"), 0, 0, QString(),
                                          false);
    });
    talk.start(1000);
    TUserTreeView* users = window->UserPanel()->Tree(UserTab::Users);
    TzovWebChat* pane = window->ChatPanel()->PublicPane();
    ASSERT_TRUE(member.Enter(kRoom)) << member.Log().toStdString();
    ASSERT_TRUE(WaitFor([&] { return Lists(users, 10004); }));
    EXPECT_TRUE(uitest::WaitForPageText(pane, QStringLiteral("会员阿强(10004) 进入本房间")))
        << uitest::PageText(pane).toStdString();
    const int row = RowOf(users, 10004);
    QTest::mouseClick(users->viewport(), Qt::LeftButton, {}, users->RowRect(row).center());
    ASSERT_EQ(window->ChatPanel()->ChatTargetId(), 10004);

    member.KillHard();  // no leave record: the server has to notice
    EXPECT_TRUE(WaitFor([&] { return !Lists(users, 10004); }, 20000));
    EXPECT_TRUE(uitest::WaitForPageText(pane, QStringLiteral("会员阿强(10004) 退出房间")))
        << uitest::PageText(pane).toStdString();
    talk.stop();
    // The one who went stays the chat target until a line to them is
    // refused by the server; then the target list drops them.
    TzovChatMng* chat = window->ChatPanel();
    EXPECT_EQ(chat->ChatTargetId(), 10004);
    TypeAndSend(window, QStringLiteral("你还在吗"));
    EXPECT_TRUE(uitest::WaitForPageText(chat->PrivatePane(),
                                        QStringLiteral("用户已不在本房间,信息发送失败!")))
        << uitest::PageText(chat->PrivatePane()).toStdString();
    EXPECT_EQ(chat->ChatTargetId(), 0);
    EXPECT_EQ(chat->TargetSelector()->count(), 1);
    EXPECT_TRUE(window->Session().Entered());
    EXPECT_EQ(UserIds(users), (std::vector<std::int32_t>{kOwner}));
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join(u';').toStdString();
}

// The owner administers from the user menu: silences and releases, appoints
// a manager, reads a profile, looks up an address, kicks one bot and kicks
// and black-lists another (who cannot come back); then changes his own
// nickname from the profile button. Confirmations are answered OK.
TEST_F(RoomShareUi, TheOwnerAdministersFromTheMenu) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    BotProcess& member = Bot(10004, QStringLiteral("member123"));
    BotProcess& user = Bot(10005, QStringLiteral("user123"));
    BotProcess& guest = Bot(0);
    const int guestNumber = guest.Number();
    for (BotProcess* bot : {&member, &user, &guest}) {
        ASSERT_TRUE(bot->Enter(kRoom)) << bot->Log().toStdString();
    }
    TfrmChatMulti* window = OpenRoomFromTheHall();
    ASSERT_NE(window, nullptr);
    TUserTreePanel* panel = window->UserPanel();
    TUserTreeView* users = panel->Tree(UserTab::Users);
    ASSERT_TRUE(WaitFor([&] { return users->RowCount() == 4; }));
    QStringList confirmations;
    window->Confirm = [&](const QString& caption, const QString& text) {
        confirmations << caption + u'|' + text;
        return true;
    };
    std::vector<IpLookupResult> lookups;
    window->Session().Admin().IpLookedUp.Connect(
        [&](const IpLookupResult& result) { lookups.push_back(result); });
    const auto choose = [&](std::int32_t userId, const QString& caption) {
        return ChooseFromRowMenu(panel, users, userId, caption);
    };
    const TUserManage& model = window->Session().Users().Model();

    ASSERT_TRUE(choose(10005, QStringLiteral("对其禁言")));
    const auto silenced = user.Wait(QStringLiteral("silence"));
    ASSERT_TRUE(silenced) << user.Log().toStdString();
    EXPECT_EQ(silenced->value(QStringLiteral("text")).toString(),
              QStringLiteral("提示：你被 房主小明(10002) 禁言30分钟"));
    ASSERT_TRUE(WaitFor([&] { return model.FindUser(10005)->silenced == 1; }));
    ASSERT_TRUE(choose(10005, QStringLiteral("解除禁言")));
    ASSERT_TRUE(WaitFor([&] { return model.FindUser(10005)->silenced == 0; }));

    ASSERT_TRUE(choose(10005, QStringLiteral("添加管理")));
    ASSERT_TRUE(user.Wait(QStringLiteral("manager"), Field("code", 9019)));
    TUserTreeView* managers = panel->Tree(UserTab::Managers);
    ASSERT_TRUE(WaitFor([&] { return Lists(managers, 10005); }));
    EXPECT_EQ(model.FindUser(10005)->managerKind, 1);

    ASSERT_TRUE(choose(10004, QStringLiteral("查看用户资料")));
    ASSERT_TRUE(WaitFor([&] { return window->UserInfoDialog(10004) != nullptr; }));
    TfrmUserInfo* info = window->UserInfoDialog(10004);
    EXPECT_EQ(info->windowTitle(), QStringLiteral("查看资料"));
    EXPECT_EQ(info->edtNickName->text(), QStringLiteral("会员阿强"));
    EXPECT_EQ(info->edtUserScore->text(), QStringLiteral("0"));
    EXPECT_EQ(info->edtUserLevel->text(), QStringLiteral("会员"));
    uitest::SaveArtifact(*info, kArtifacts, QStringLiteral("3-user-info.png"));
    // A second answer refills the same dialog.
    ASSERT_TRUE(choose(10004, QStringLiteral("查看用户资料")));
    QTest::qWait(500);
    EXPECT_EQ(window->UserInfoDialog(10004), info);
    info->close();
    ASSERT_TRUE(WaitFor([&] { return window->UserInfoDialog(10004) == nullptr; }));

    ASSERT_TRUE(choose(10004, QStringLiteral("查看IP")));
    ASSERT_TRUE(WaitFor([&] { return !lookups.empty(); }, 10000));
    EXPECT_EQ(lookups[0].text, QStringLiteral("用户10004的IP:127.0.0.1 地址:本机"));

    ASSERT_TRUE(choose(guestNumber, QStringLiteral("踢出房间")));
    ASSERT_TRUE(guest.Wait(QStringLiteral("room-closed"))) << guest.Log().toStdString();
    ASSERT_TRUE(WaitFor([&] { return !Lists(users, guestNumber); }));
    ASSERT_TRUE(choose(10004, QStringLiteral("踢出房间且黑用户")));
    ASSERT_TRUE(member.Wait(QStringLiteral("room-closed"), Field("kind", 2)))
        << member.Log().toStdString();
    ASSERT_TRUE(WaitFor([&] { return !Lists(users, 10004); }));
    EXPECT_EQ(confirmations,
              (QStringList{QStringLiteral("踢出房间|确定将此用户踢出房间？"),
                           QStringLiteral("踢出房间且黑用户|确定将此用户踢出房间且黑掉该用户？")}));
    ASSERT_TRUE(member.Wait(QStringLiteral("room-left")));
    member.Command(QStringLiteral("enter %1").arg(kRoom));
    const auto barred = member.Wait(QStringLiteral("room-refused"));
    ASSERT_TRUE(barred) << member.Log().toStdString();
    EXPECT_EQ(barred->value(QStringLiteral("text")).toString(),
              QStringLiteral("您已被禁止进入该房间"));
    uitest::SaveArtifact(*hall_, kArtifacts, QStringLiteral("4-after-kicks.png"));

    // The own profile: a new nickname through the hall.
    QTest::mouseClick(window->SelfInfoButton(), Qt::LeftButton);
    TfrmSelfInfo* self = TfrmSelfInfo::Instance();
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->windowTitle(), QStringLiteral("个人资料"));
    EXPECT_EQ(self->edtUserID->text(), QStringLiteral("10002"));
    EXPECT_EQ(self->lbRefresh->text(), QStringLiteral("重新进入才能刷新"));
    QStringList boxes;
    self->ShowMessage = [&](const QString&, const QString& text) { boxes << text; };
    self->edtNickName->setText(QStringLiteral("新房主"));
    self->edtpwd_old->setText(QStringLiteral("wrong"));
    QTest::mouseClick(self->btnOK, Qt::LeftButton);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("旧登录密码输入错误!")});
    uitest::SaveArtifact(*self, kArtifacts, QStringLiteral("5-self-info.png"));
    self->edtpwd_old->clear();
    QTest::mouseClick(self->btnOK, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return boxes.size() == 2; }));
    EXPECT_EQ(boxes[1], QStringLiteral("修改个人信息成功!"));
    EXPECT_EQ(GbkToUnicode(MyUser().NickName), QStringLiteral("新房主"));
    ASSERT_TRUE(WaitFor([] { return TfrmSelfInfo::Instance() == nullptr; }));
}

}  // namespace
}  // namespace zov

int main(int argc, char** argv) {
    return zov::uitest::RunUiTests(argc, argv, {.chatPanes = true, .globals = true});
}
