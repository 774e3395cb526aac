/*
 * Drives a room's user panel: the tabs of user trees over a TUserManage model, their order and
 * counted captions, the search box, mouse selection and hot tracking, the rights-dependent menu
 * with its actions, and the pixels rows paint. The fixture builds RoomUserTabs before the panel on
 * them. The context lambdas read the rights and blocked fields at call time, so assigning them
 * changes what the menu allows. Users arrive through Ingest as an encoded batch read back. The
 * last tests feed a RoomSession server records, and a scripted link captures the requests the menu
 * sends.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

#include "RoomWindowTest.h"
#include "ScriptedControlLink.h"
#include "UiTestSupport.h"
#include "common/Clock.h"
#include "common/Gbk.h"
#include "protocol/MicrophoneRecords.h"
#include "protocol/RoomCodes.h"
#include "protocol/RoomRecords.h"
#include "protocol/RoomSelfInfo.h"
#include "room/RoomSession.h"
#include "room/UserManage.h"
#include "room/UserTreeMenu.h"
#include "room/UserTreePanel.h"
#include "room/UserTreeView.h"
#include "session/ChatConfig.h"
#include "session/TypeConfig.h"
#include "transport/ControlLink.h"
#include "transport/Encrypt.h"

namespace zov {
namespace {

using uitest::UserIds;

// The own user's number. Both the tabs and the panel's context are given it.
constexpr std::int32_t kOwnId = 10001;

QString InstallDir() {
    // Prefers the built install named by ZOV_APP_DIR when it holds Picture/Resource, else the
    // data/install folder under ZOV_SOURCE_DIR.
    const QString built = QString::fromLocal8Bit(qgetenv("ZOV_APP_DIR"));
    if (!built.isEmpty() && QDir(built + "/Picture/Resource").exists()) {
        return built;
    }
    return QString::fromLocal8Bit(qgetenv("ZOV_SOURCE_DIR")) + "/data/install";
}

TUserInfoUserMng User(std::int32_t id, const QString& nick, std::uint8_t key = 2) {
    // Builds a registered user whose nickname and level name are GBK-encoded, as the wire carries
    // them. The head picture is the number modulo 40, so 30001 gives 1, and the sort key defaults
    // to 2.
    TUserInfoUserMng u;
    u.userId = id;
    u.nickName = UnicodeToGbk(nick);
    u.faceIndex = static_cast<std::int16_t>(id % 40);
    u.userType = 2;
    u.levelName = UnicodeToGbk(QStringLiteral("注册用户"));
    u.userColor = 0x000000;
    u.userSortKey = key;
    u.managerColor = 0x0000FF;
    return u;
}

// Users as the room server's 20121 batches carry them: encoded, then read
// back record by record into the model.
void Ingest(TUserManage& model, const std::vector<TUserInfoUserMng>& users) {
    // Writing and reading the batch back means the trees see only what the encoding keeps. The
    // function returns void because an ASSERT can only return from such a function.
    UserListBatch batch;
    batch.users = users;
    UserListBatch received;
    ASSERT_TRUE(received.Read(batch.Write()));
    for (const TUserInfoUserMng& user : received.users) {
        model.AddUser(user);
    }
}

void SendMouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, QPoint pos,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // For a move the buttons state is empty, since no button is held; for a press or release it is
    // the given button. sendEvent delivers the event at once, so the hot row is set before the
    // next line reads it.
    const Qt::MouseButtons buttons =
        type == QEvent::MouseMove ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, pos, target->mapToGlobal(pos), button, buttons, modifiers);
    QApplication::sendEvent(target, &event);
}

class UserTreesTest : public ::testing::Test {
protected:
    void SetUp() override {
        tabs = std::make_unique<RoomUserTabs>();
        tabs->SetOwnUserId(kOwnId);
        panel = std::make_unique<TUserTreePanel>(*tabs);
        TUserTreePanel::Context context;
        context.ownUserId = [] { return kOwnId; };
        context.ownRights = [this] { return rights; };
        context.isTextBlocked = [this](std::int32_t id) { return id == blocked; };
        panel->SetContext(context);
        panel->LoadPictures(InstallDir());
        panel->resize(240, 520);
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }
    void TearDown() override {
        panel.reset();  // before the tabs it shows
        tabs.reset();
    }
    TUserTreeView* Tree(UserTab tab) { return panel->Tree(tab); }
    QString TabText(UserTab tab) {
        QApplication::processEvents();  // the tab bar takes the latest captions
        return panel->PageControl()->tabText(static_cast<int>(tab));
    }
    // The centre of a row's rectangle, used as the point mouse events hit for that row.
    QPoint RowCentre(TUserTreeView* tree, int row) { return tree->RowRect(row).center(); }

    std::unique_ptr<RoomUserTabs> tabs;
    std::unique_ptr<TUserTreePanel> panel;
    // Both fields are read by the context on every call. 0 grants no rights, and a 0 in blocked
    // matches no user number used here.
    std::int32_t rights = 0;
    std::int32_t blocked = 0;
};

// Sort keys here: 40000 has 0, 20005 has 1, 30001 and 30002 share 3, 50000 has 4, the own user 5
// and 40001 9. Equal keys fall back to the number, so 30001 precedes 30002. The managers tree
// sorts by manager key instead, 10 before 40, which reverses the two managers. The hidden stranger
// is in no tree.
TEST_F(UserTreesTest, TreesSortByKeyThenNumberAndCaptionsCount) {
    auto own = User(kOwnId, QStringLiteral("我自己"), 5);
    auto a = User(30002, QStringLiteral("阿明"), 3);
    auto b = User(30001, QStringLiteral("Bob"), 3);
    auto c = User(20005, QStringLiteral("小红"), 1);
    auto mgrLow = User(40001, QStringLiteral("管理甲"), 9);
    mgrLow.managerKind = 2;
    mgrLow.managerSortKey = 10;
    auto mgrHigh = User(40000, QStringLiteral("管理乙"), 0);
    mgrHigh.managerKind = 6;
    mgrHigh.managerSortKey = 40;
    auto queued = User(50000, QStringLiteral("排麦的"), 4);
    queued.micState = 6;
    auto hiddenOther = User(60000, QStringLiteral("隐身别人"), 2);
    hiddenOther.hidden = 1;
    Ingest(tabs->Model(), {own, a, b, c, mgrLow, mgrHigh, queued, hiddenOther});

    // Key ascending, equal keys by number; a hidden stranger is in no tree.
    EXPECT_EQ(UserIds(Tree(UserTab::Users)),
              (std::vector<std::int32_t>{40000, 20005, 30001, 30002, 50000, kOwnId, 40001}));
    // The managers tree orders by the manager key of new and existing rows.
    EXPECT_EQ(UserIds(Tree(UserTab::Managers)), (std::vector<std::int32_t>{40001, 40000}));
    EXPECT_EQ(UserIds(Tree(UserTab::MicQueue)), (std::vector<std::int32_t>{50000}));
    EXPECT_TRUE(UserIds(Tree(UserTab::Hidden)).empty());
    // Each caption ends in "/" and the count of rows its tree holds.
    EXPECT_EQ(TabText(UserTab::Users), QStringLiteral("用户 /7"));
    EXPECT_EQ(TabText(UserTab::Managers), QStringLiteral("管理 /2"));
    EXPECT_EQ(TabText(UserTab::MicQueue), QStringLiteral("麦序 /1"));
    EXPECT_EQ(TabText(UserTab::Hidden), QStringLiteral("隐身 /0"));
    EXPECT_EQ(panel->PageControl()->currentIndex(), static_cast<int>(UserTab::Users));

    // Leaving updates every caption; a queue state changed in place stays
    // listed until the next recheck.
    tabs->Model().DelUser(30002);
    // Removing a user updates the captions at once. A queue state changed in place survives
    // RefreshViews, but RecheckViews drops the row and lowers its caption count.
    EXPECT_EQ(TabText(UserTab::Users), QStringLiteral("用户 /6"));
    tabs->Model().FindUser(50000)->micState = 0;
    tabs->Model().RefreshViews();
    EXPECT_EQ(Tree(UserTab::MicQueue)->RowCount(), 1);
    tabs->Model().RecheckViews();
    EXPECT_EQ(Tree(UserTab::MicQueue)->RowCount(), 0);
    EXPECT_EQ(TabText(UserTab::MicQueue), QStringLiteral("麦序 /0"));
}

TEST_F(UserTreesTest, HiddenTabListsOnlyTheOwnHiddenUserAndShowsByRight) {
    // The hidden tab starts out of view. The own user, hidden and a manager, is listed in the
    // hidden and managers trees and left out of the users tree. Showing the tab then reveals a
    // caption counting 1.
    EXPECT_FALSE(panel->HiddenTabVisible());
    auto own = User(kOwnId, QStringLiteral("巡查"));
    own.hidden = 1;
    own.managerKind = 20;
    Ingest(tabs->Model(), {own, User(30001, QStringLiteral("甲"))});
    EXPECT_EQ(UserIds(Tree(UserTab::Hidden)), (std::vector<std::int32_t>{kOwnId}));
    EXPECT_EQ(UserIds(Tree(UserTab::Managers)), (std::vector<std::int32_t>{kOwnId}));
    EXPECT_EQ(UserIds(Tree(UserTab::Users)), (std::vector<std::int32_t>{30001}));
    panel->SetHiddenTabVisible(true);
    EXPECT_TRUE(panel->HiddenTabVisible());
    EXPECT_EQ(TabText(UserTab::Hidden), QStringLiteral("隐身 /1"));
}

// The search matches a number or a nickname containing the trimmed text, ignoring case. "12" finds
// 31200 by number and 30002 by nickname "x12y"; " aBc " finds "abc" and "ABC大". Rows keep number
// order since all keys are 2, the caption counts only matches, and empty text restores all five.
TEST_F(UserTreesTest, SearchBoxFiltersByNicknameOrNumberAndClearingRestores) {
    Ingest(tabs->Model(),
           {User(30001, QStringLiteral("abc")), User(31200, QStringLiteral("甲")),
            User(30002, QStringLiteral("x12y")), User(30003, QStringLiteral("ABC大")),
            User(30004, QStringLiteral("乙"))});
    struct Case {
        QString typed;
        std::vector<std::int32_t> rows;
    };
    const std::vector<Case> cases{
        {QStringLiteral("12"), {30002, 31200}},
        {QStringLiteral(" aBc "), {30001, 30003}},
        {QStringLiteral("大"), {30003}},
        {QStringLiteral("nobody"), {}},
        {QString(), {30001, 30002, 30003, 30004, 31200}},
    };
    for (const Case& c : cases) {
        panel->SearchBox()->clear();
        // Key clicks are used only for ASCII text; other text is inserted as one commit, the way
        // an input method delivers it.
        bool ascii = true;
        for (QChar ch : c.typed) {
            ascii = ascii && ch.unicode() < 0x80;
        }
        if (ascii) {
            QTest::keyClicks(panel->SearchBox(), c.typed);  // typed key by key
        } else {
            panel->SearchBox()->insert(c.typed);  // as an input method commits it
        }
        EXPECT_EQ(UserIds(Tree(UserTab::Users)), c.rows) << c.typed.toStdString();
        EXPECT_EQ(TabText(UserTab::Users), QStringLiteral("用户 /%1").arg(c.rows.size()))
            << c.typed.toStdString();
    }
    EXPECT_EQ(panel->SearchLabel()->text(), QStringLiteral("查找用户"));
}

TEST_F(UserTreesTest, MouseSelectsRaisesEventsAndTracksTheHotRow) {
    // Keys 1, 2 and 3 put the own user on row 0, 30001 on row 1 and 30002 on row 2.
    Ingest(tabs->Model(),
           {User(kOwnId, QStringLiteral("我"), 1), User(30001, QStringLiteral("甲"), 2),
            User(30002, QStringLiteral("乙"), 3)});
    std::vector<std::int32_t> chatTargets;
    std::vector<std::int32_t> giftUsers;
    panel->OnSelectChatTarget = [&](std::int32_t id) { chatTargets.push_back(id); };
    panel->OnSelectGiftUser = [&](std::int32_t id) { giftUsers.push_back(id); };
    TUserTreeView* users = Tree(UserTab::Users);
    QWidget* vp = users->viewport();

    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, RowCentre(users, 1));
    EXPECT_EQ(users->SelectedUserId(), 30001);
    QTest::mouseDClick(vp, Qt::LeftButton, Qt::NoModifier, RowCentre(users, 1));
    // The own user is selected but never made a target.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, RowCentre(users, 0));
    // Clicking the own row selects it, but its double click raises no event.
    EXPECT_EQ(users->SelectedUserId(), kOwnId);
    QTest::mouseDClick(vp, Qt::LeftButton, Qt::NoModifier, RowCentre(users, 0));
    // A click with a modifier or below the rows does nothing.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ControlModifier, RowCentre(users, 2));
    // RowRect(3) lies below the last row, so this click hits no user. Neither it nor the Control
    // click changes the selection.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(10, users->RowRect(3).top() + 5));
    EXPECT_EQ(users->SelectedUserId(), kOwnId);
    ASSERT_FALSE(chatTargets.empty());
    // Chat-target events may come from both the click and the double click, so the check is that
    // every one names 30001. The gift event must come exactly once.
    EXPECT_EQ(std::count(chatTargets.begin(), chatTargets.end(), 30001),
              static_cast<long>(chatTargets.size()));
    EXPECT_EQ(giftUsers, (std::vector<std::int32_t>{30001}));

    // Right click opens the menu for another user, not for oneself.
    QTest::mouseClick(vp, Qt::RightButton, Qt::NoModifier, RowCentre(users, 2));
    // A right click also selects the row and remembers its user for the menu. OperateUser refuses
    // the own number and a number not in the room.
    EXPECT_EQ(users->SelectedUserId(), 30002);
    EXPECT_EQ(panel->MenuUserId(), 30002);
    EXPECT_TRUE(panel->Menu()->isVisible());
    panel->Menu()->hide();
    EXPECT_FALSE(panel->OperateUser(kOwnId, UserTab::Users, nullptr));
    EXPECT_FALSE(panel->OperateUser(99999, UserTab::Users, nullptr));

    // Hot tracking in the users tree, none in the queue tree.
    SendMouse(vp, QEvent::MouseMove, Qt::NoButton, RowCentre(users, 1));
    // Moving over row 1 makes it hot, and leaving the viewport resets it to -1. Hot tracking is on
    // in the users and managers trees only.
    EXPECT_EQ(users->HotRow(), 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(vp, &leave);
    EXPECT_EQ(users->HotRow(), -1);
    EXPECT_TRUE(users->HotTrack());
    EXPECT_TRUE(Tree(UserTab::Managers)->HotTrack());
    EXPECT_FALSE(Tree(UserTab::MicQueue)->HotTrack());
    EXPECT_FALSE(Tree(UserTab::Hidden)->HotTrack());
}

struct MenuView {
    QStringList visible;  // visible captions, separators as "-"
    QStringList enabled;  // visible and enabled, separators left out
    QStringList submenu;  // the queue reordering's entries when visible
};

// Hidden actions are skipped along with any submenu they hold. For a visible action, all of its
// submenu entries are listed, visible or not.
MenuView ReadMenu(QMenu* menu) {
    MenuView view;
    for (QAction* action : menu->actions()) {
        if (!action->isVisible()) {
            continue;
        }
        const QString caption = action->isSeparator() ? QStringLiteral("-") : action->text();
        view.visible << caption;
        if (!action->isSeparator() && action->isEnabled()) {
            view.enabled << caption;
        }
        if (action->menu() != nullptr) {
            for (QAction* entry : action->menu()->actions()) {
                view.submenu << entry->text();
            }
        }
    }
    return view;
}

// The base items appear whatever the rights, and each case's bits add the captions listed after
// them. The target's state picks the microphone item: micState 3 gives pull-off, 6 gives the
// invite. A silenced target gets the lifting caption instead of the silencing one.
TEST_F(UserTreesTest, MenuShowsTheItemsTheRightsAllow) {
    auto privateMic = User(30001, QStringLiteral("私麦"));
    privateMic.micState = 3;
    auto queued = User(30002, QStringLiteral("排麦"));
    queued.micState = 6;
    auto silenced = User(30003, QStringLiteral("禁言"));
    silenced.silenced = 1;
    Ingest(tabs->Model(), {User(kOwnId, QStringLiteral("我")), privateMic, queued, silenced});
    const QStringList base{QStringLiteral("选中聊天用户"), QStringLiteral("选中赠送用户"),
                           QStringLiteral("查看用户资料"), "-",
                           QStringLiteral("屏蔽文字信息"), "-",
                           QStringLiteral("请求单连视频")};
    // bit(n) is a 32-bit mask with only bit n set, so bit(4) | bit(3) is 24.
    auto bit = [](int n) { return std::int32_t(1) << n; };
    struct Case {
        const char* name;
        std::int32_t rights;
        std::int32_t target;
        QStringList visible;
    };
    const std::vector<Case> cases{
        {"no rights", 0, 30002, base + QStringList{"-"}},
        {"microphone on/off, private microphone", bit(11), 30001,
         base + QStringList{QStringLiteral("强制用户下麦"), "-"}},
        {"microphone on/off, queued", bit(11), 30002,
         base + QStringList{QStringLiteral("邀请用户上麦"), "-"}},
        {"queue order", bit(16), 30002, base + QStringList{QStringLiteral("麦序调整"), "-"}},
        {"managers", bit(4) | bit(3), 30002,
         base + QStringList{"-", QStringLiteral("添加管理"), QStringLiteral("添加临时管理")}},
        {"silence a silenced user", bit(12), 30003,
         base + QStringList{"-", QStringLiteral("解除禁言")}},
        {"silence", bit(12), 30002, base + QStringList{"-", QStringLiteral("对其禁言")}},
        {"address, kick, black lists", bit(15) | bit(10) | bit(8), 30002,
         base + QStringList{"-", QStringLiteral("查看IP"), QStringLiteral("踢出房间"),
                            QStringLiteral("踢出房间且黑用户"), QStringLiteral("踢出房间且黑IP")}},
    };
    for (const Case& c : cases) {
        rights = c.rights;
        ASSERT_TRUE(panel->OperateUser(c.target, UserTab::Users, nullptr)) << c.name;
        const MenuView view = ReadMenu(panel->Menu());
        EXPECT_EQ(view.visible, c.visible) << c.name;
        // Only what the room can do is enabled: the chat target and the
        // chat-ignore list.
        EXPECT_EQ(view.enabled,
                  (QStringList{QStringLiteral("选中聊天用户"), QStringLiteral("屏蔽文字信息")}))
            << c.name;
    }
    // With the queue-order right alone, the reordering submenu lists exactly MicOrderCaptions().
    rights = bit(16);
    panel->OperateUser(30002, UserTab::Users, nullptr);
    EXPECT_EQ(ReadMenu(panel->Menu()).submenu, MicOrderCaptions());

    // The chat-ignore toggle shows its other caption for a blocked user, and
    // an action the room makes available becomes enabled.
    blocked = 30002;
    // With 30002 blocked, the ignore item shows its other caption. Making AddCancelMic available
    // enables the invite item that the microphone right shows.
    panel->SetActionAvailable(SubMenuEnum::AddCancelMic, true);
    rights = bit(11);
    panel->OperateUser(30002, UserTab::Users, nullptr);
    const MenuView view = ReadMenu(panel->Menu());
    EXPECT_TRUE(view.visible.contains(QStringLiteral("取消文字屏蔽")));
    EXPECT_TRUE(view.enabled.contains(QStringLiteral("邀请用户上麦")));
}

// PopEvent checks a chosen item before acting. A guest (user type 1) cannot be made a manager or
// temporary manager whatever the rights, and without bits 4 and 3 neither item goes ahead. A
// refusal sends one system message and no action. Adding a registered user with those rights, or
// blocking chat with no rights at all, passes through as exactly one action.
TEST_F(UserTreesTest, ChosenItemsActOnlyOnPresentUsersAndRefuseAsTheRoomRules) {
    auto guest = User(900001, QStringLiteral("游客900001"));
    guest.userType = 1;
    Ingest(tabs->Model(),
           {User(kOwnId, QStringLiteral("我")), guest, User(30001, QStringLiteral("甲"))});
    QStringList messages;
    std::vector<std::pair<std::int32_t, SubMenuEnum>> actions;
    panel->OnSystemMessage = [&](const QString& text) { messages << text; };
    panel->OnMenuAction = [&](std::int32_t id, SubMenuEnum item) {
        actions.emplace_back(id, item);
    };
    panel->SetActionAvailable(SubMenuEnum::AddManager, true);
    panel->SetActionAvailable(SubMenuEnum::AddTempManager, true);
    const std::int32_t managerRights = (1 << 4) | (1 << 3);

    struct Case {
        std::int32_t rights;
        std::int32_t target;
        SubMenuEnum item;
        QString message;  // empty: the action goes ahead
    };
    const std::vector<Case> cases{
        {managerRights, 900001, SubMenuEnum::AddManager, QStringLiteral("游客不能被加管！")},
        {managerRights, 900001, SubMenuEnum::AddTempManager, QStringLiteral("游客不能被加临管！")},
        {0, 30001, SubMenuEnum::AddManager, QStringLiteral("您没有添加管理员的权限！")},
        {0, 30001, SubMenuEnum::AddTempManager, QStringLiteral("您没有添加临时管理员的权限！")},
        {managerRights, 30001, SubMenuEnum::AddManager, QString()},
        {0, 30001, SubMenuEnum::DisableChat, QString()},
    };
    for (const Case& c : cases) {
        messages.clear();
        actions.clear();
        rights = c.rights;
        panel->PopEvent(c.target, c.item);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(messages.isEmpty());
            ASSERT_EQ(actions.size(), 1u);
            EXPECT_EQ(actions[0], std::make_pair(c.target, c.item));
        } else {
            EXPECT_EQ(messages, QStringList{c.message});
            EXPECT_TRUE(actions.empty());
        }
    }
    // Choosing from the real menu; nothing once the user has left, nothing
    // for an item the room cannot carry out.
    actions.clear();
    // The first menu action is the chat-target item and reports selectUse. PopEvent with dispInfo
    // adds no action. Once 30001 has left, triggering the same action adds none either, so the
    // count stays at 1.
    rights = 0;
    ASSERT_TRUE(panel->OperateUser(30001, UserTab::Users, nullptr));
    QAction* selectUse = panel->Menu()->actions().at(0);
    selectUse->trigger();
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].second, SubMenuEnum::selectUse);
    panel->PopEvent(30001, SubMenuEnum::dispInfo);
    tabs->Model().DelUser(30001);
    selectUse->trigger();
    EXPECT_EQ(actions.size(), 1u);
}

TEST_F(UserTreesTest, QueueMenuRemembersUserAndRowForReordering) {
    auto q1 = User(30001, QStringLiteral("一"));
    q1.micState = 6;
    auto q2 = User(30002, QStringLiteral("二"));
    q2.micState = 6;
    Ingest(tabs->Model(), {User(kOwnId, QStringLiteral("我")), q1, q2});
    rights = 1 << 16;
    std::vector<std::pair<std::int32_t, QString>> reorders;
    panel->OnMicOrderMenu = [&](std::int32_t id, const QString& caption) {
        reorders.emplace_back(id, caption);
    };
    // The menu is opened from the queue tab's tree, in an active window with focus. Right-clicking
    // row 1 remembers 30002 and row 1, and the submenu's second entry reports that user with its
    // caption.
    panel->PageControl()->setCurrentIndex(static_cast<int>(UserTab::MicQueue));
    TUserTreeView* queue = Tree(UserTab::MicQueue);
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    queue->setFocus();
    QTest::mouseClick(queue->viewport(), Qt::RightButton, Qt::NoModifier, RowCentre(queue, 1));
    panel->Menu()->hide();
    EXPECT_EQ(panel->MicOrderUserId(), 30002);
    EXPECT_EQ(panel->MicOrderRow(), 1);
    for (QAction* action : panel->Menu()->actions()) {
        if (action->menu() != nullptr) {
            action->menu()->actions().at(1)->trigger();
        }
    }
    ASSERT_EQ(reorders.size(), 1u);
    EXPECT_EQ(reorders[0], std::make_pair(std::int32_t(30002), QStringLiteral("向上")));
}

// Each channel is compared separately. (255,128,0) and (230,110,10) differ by at most 25, so they
// match at tolerance 40 but not at the default 8.
bool Near(QColor a, QColor b, int tolerance = 8) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST_F(UserTreesTest, RowsPaintBackgroundsPicturesAndColours) {
    // Keys 1 to 5 order the rows gold, guest, strange, manager, own. Row 2 is clicked to select it
    // and row 3 hovered to make it hot. Rows 5 and 6 lie in the empty area below the users and
    // must continue the stripes.
    auto gold = User(30001, QStringLiteral("金色会员"), 1);
    gold.levelName = UnicodeToGbk(QStringLiteral("黄金会员"));
    gold.userColor = 0x0080FF;  // orange in Windows colour order
    gold.micState = 1;
    gold.faceIndex = 999;  // beyond the strip: picture 0
    auto guest = User(900002, QStringLiteral("游客900002"), 2);
    guest.levelName = UnicodeToGbk(QStringLiteral("游客"));
    guest.silenced = 1;
    guest.faceIndex = 3;
    auto strange = User(30003, QStringLiteral("怪名"), 3);
    strange.levelName = "../../x";  // never used as a path
    auto mgr = User(40000, QStringLiteral("房主"), 4);
    mgr.managerKind = 20;
    mgr.managerPicture = "mgr20";
    mgr.managerSortKey = 50;
    Ingest(tabs->Model(), {gold, guest, strange, mgr, User(kOwnId, QStringLiteral("我"), 5)});
    TUserTreeView* users = Tree(UserTab::Users);
    QTest::mouseClick(users->viewport(), Qt::LeftButton, Qt::NoModifier, RowCentre(users, 2));
    SendMouse(users->viewport(), QEvent::MouseMove, Qt::NoButton, RowCentre(users, 3));
    QApplication::processEvents();

    const QImage shot = users->viewport()->grab().toImage();
    const QString path = QCoreApplication::applicationDirPath() + "/usertrees-users.png";
    shot.save(path);
    std::printf("screenshot: %s\n", qPrintable(path));
    panel->grab().save(QCoreApplication::applicationDirPath() + "/usertrees-panel.png");

    const int w = users->viewport()->width();
    // Reads the shot at an offset inside a row's rectangle, so the checks follow the rows wherever
    // they sit.
    auto pixel = [&](int row, int x, int y) {
        const QRect r = users->RowRect(row);
        return shot.pixelColor(r.left() + x, r.top() + y);
    };
    // Backgrounds: even rows grey, odd white, selected, hot; the empty area
    // keeps the stripes.
    EXPECT_EQ(pixel(0, w / 2, 2), TUserTreeView::WinColour(TUserTreeView::kEvenRowColour));
    EXPECT_EQ(pixel(1, w / 2, 2), TUserTreeView::WinColour(TUserTreeView::kOddRowColour));
    EXPECT_EQ(pixel(2, w / 2, 2), TUserTreeView::WinColour(TUserTreeView::kSelectedColour));
    EXPECT_EQ(pixel(3, w / 2, 2), TUserTreeView::WinColour(TUserTreeView::kHotColour));
    EXPECT_EQ(pixel(5, w / 2, 2), TUserTreeView::WinColour(TUserTreeView::kOddRowColour));
    EXPECT_EQ(pixel(6, w / 2, 2), TUserTreeView::WinColour(TUserTreeView::kEvenRowColour));

    // Head pictures: an index beyond the strip shows picture 0.
    TUserTreeImageList heads;
    // Heads are 32 px pictures drawn 1 px in from the row's corner, so row point (17,21) matches
    // picture point (16,20). The gold user's index 999 must show picture 0, and the guest's index
    // 3 picture 3.
    ASSERT_TRUE(heads.LoadFromFile(InstallDir() + "/Picture/Resource/ImgsHead32.bmp"));
    const QImage face0 = heads.Picture(0).toImage();
    const QImage face3 = heads.Picture(3).toImage();
    EXPECT_EQ(pixel(0, 1 + 16, 1 + 20), face0.pixelColor(16, 20));
    EXPECT_EQ(pixel(1, 1 + 16, 1 + 20), face3.pixelColor(16, 20));

    // Microphone picture (public microphone: picture 2) at the right.
    TUserTreeImageList mics;
    // The microphone picture sits 17 px in from the right edge of the row inset by 1 px, at half
    // the row height less 1. Only its fully opaque pixels are compared, and more than 30 of the
    // 256 must match.
    ASSERT_TRUE(mics.LoadFromFile(InstallDir() + "/Picture/Resource/ImgsMicType.bmp"));
    const QImage mic2 = mics.Picture(2).toImage();
    const QRect r0 = users->RowRect(0).adjusted(1, 1, -1, -1);
    const int micX = r0.left() + r0.width() - 17;
    const int micY = r0.top() + users->RowHeight() / 2 - 1;
    int micPixels = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            if (mic2.pixelColor(x, y).alpha() == 255 &&
                shot.pixelColor(micX + x, micY + y) == mic2.pixelColor(x, y)) {
                ++micPixels;
            }
        }
    }
    EXPECT_GT(micPixels, 30);

    // Level picture beside it: something other than the background; none
    // for a name that is not a plain file name.
    auto hasArt = [&](int row) {
        // The level picture's 16 px square sits 34 px in from the right. Pixels differing from the
        // row's background sample are counted: over 60 for the gold user's level, none for the
        // level named "../../x".
        const QRect r = users->RowRect(row).adjusted(1, 1, -1, -1);
        const QColor bg = pixel(row, w / 2, 2);
        int count = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                count += shot.pixelColor(r.left() + r.width() - 34 + x,
                                         r.top() + users->RowHeight() / 2 - 1 + y) != bg;
            }
        }
        return count;
    };
    EXPECT_GT(hasArt(0), 60);
    EXPECT_EQ(hasArt(2), 0);

    // The nickname in the user's colour.
    int orange = 0;
    // 0x0080FF in Windows colour order is red FF, green 80, blue 00. The scan of the name area
    // allows 40 per channel for anti-aliased text and needs more than 5 hits.
    for (int y = 1; y < 17; ++y) {
        for (int x = 38; x < 120; ++x) {
            orange += Near(pixel(0, x, y), QColor(0xFF, 0x80, 0x00), 40);
        }
    }
    EXPECT_GT(orange, 5);

    // The managers tree shows the manager picture and colour.
    panel->PageControl()->setCurrentIndex(static_cast<int>(UserTab::Managers));
    // Only the manager has a manager kind, so it is row 0 of the managers tree. Its mgr20 badge is
    // drawn in the level picture's column, 16 px down, and must show the badge's pixel (8,8).
    QApplication::processEvents();
    TUserTreeView* managers = Tree(UserTab::Managers);
    const QImage mshot = managers->viewport()->grab().toImage();
    mshot.save(QCoreApplication::applicationDirPath() + "/usertrees-managers.png");
    const QRect m0 = managers->RowRect(0).adjusted(1, 1, -1, -1);
    QImage badge;
    ASSERT_TRUE(badge.load(InstallDir() + "/Picture/Resource/mgr20.bmp"));
    EXPECT_EQ(mshot.pixelColor(m0.left() + m0.width() - 34 + 8, m0.top() + 16 + 8),
              badge.pixelColor(8, 8));
}

// The microphone controls load these pictures by their installed names.
TEST(MicrophoneArt, InstalledPicturesLoadWithTheirSizes) {
    // Each picture must load with its given size. Bitmaps carry fuchsia (255,0,255) as the
    // see-through key in their corner. Icons carry alpha instead, with a clear corner and an
    // opaque point at (9,9).
    const QString picture = InstallDir() + "/Picture/";
    struct Case {
        const char* file;
        QSize size;
        bool alpha;  // an icon with see-through pixels (else a fuchsia-keyed bitmap)
    };
    const std::vector<Case> cases{
        {"Resource/ImgsUserMng.bmp", {96, 16}, false},
        {"zovControl/RecVolume.bmp", {20, 20}, false},
        {"zovControl/Audio1.bmp", {20, 20}, false},
        {"zovControl/Audio0.bmp", {20, 20}, false},
        {"zovControl/tiaojieyinliang.bmp", {20, 20}, false},
        {"zovControl/quxiaoyinliang.bmp", {20, 20}, false},
        {"Resource/VideoRecv/2.ico", {18, 18}, true},
        {"Resource/VideoRecv/12.ico", {18, 18}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QImage image;
        ASSERT_TRUE(image.load(picture + c.file));
        EXPECT_EQ(image.size(), c.size);
        const QColor corner = image.pixelColor(0, 0);
        if (c.alpha) {
            EXPECT_EQ(corner.alpha(), 0);
            EXPECT_EQ(image.pixelColor(9, 9).alpha(), 255);
        } else {
            EXPECT_EQ(corner, QColor(255, 0, 255));
        }
    }
    // The bar's menu pictures of kinds 1..6 are the trees' pictures 2..7.
    TUserTreeImageList menu, trees;
    // The menu strip is 96 by 16, six pictures. Its picture kind−1 must equal the trees' picture
    // kind+1, so kind 1 pairs menu picture 0 with tree picture 2.
    ASSERT_TRUE(menu.LoadFromFile(picture + "Resource/ImgsUserMng.bmp"));
    ASSERT_TRUE(trees.LoadFromFile(picture + "Resource/ImgsMicType.bmp"));
    ASSERT_EQ(menu.Count(), 6);
    for (int kind = 1; kind <= 6; ++kind) {
        EXPECT_EQ(menu.Picture(kind - 1).toImage(), trees.Picture(kind + 1).toImage()) << kind;
    }
}

TEST_F(UserTreesTest, ManyUsersScrollAndAMissingPictureFolderPaintsPlainRows) {
    // 200 users with keys cycling 0 to 6. The scroll range is all rows' height less the
    // viewport's, e.g. 200 rows of 20 px in a 500 px viewport give 3500. Scrolled to the end, a
    // point 5 px above the bottom hits row 199, and clicking it selects that node of the list.
    // Rows must still paint after pictures are loaded from a folder that does not exist.
    std::vector<TUserInfoUserMng> many;
    for (int i = 0; i < 200; ++i) {
        many.push_back(
            User(30000 + i, QStringLiteral("用户%1").arg(i), static_cast<std::uint8_t>(i % 7)));
    }
    Ingest(tabs->Model(), many);
    TUserTreeView* users = Tree(UserTab::Users);
    EXPECT_EQ(users->RowCount(), 200);
    QApplication::processEvents();
    QScrollBar* bar = users->verticalScrollBar();
    EXPECT_EQ(bar->maximum(), 200 * users->RowHeight() - users->viewport()->height());
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    const QPoint lastRow(20, users->viewport()->height() - 5);
    EXPECT_EQ(users->RowAt(lastRow), 199);
    QTest::mouseClick(users->viewport(), Qt::LeftButton, Qt::NoModifier, lastRow);
    EXPECT_EQ(users->SelectedUserId(), users->List()->Node(199)->userId);

    panel->LoadPictures(QStringLiteral("/nonexistent"));
    users->viewport()->grab();  // paints without pictures
    SUCCEED();
}

// A link that opens and closes nothing and reports every send as done. It is used where the
// session's requests are not checked.
class NullLink final : public IControlLink {
public:
    void Open(PacketHandler) override {}
    void Close() override {}
    bool Send(std::uint32_t, std::uint16_t, const Bytes&) override { return true; }
};

// A room session with no server behind its link, in room `roomId` as the
// own user with `rights` and `micRights`; the test feeds it the records a
// room server sends.
struct SessionInRoom {
    // The config points into a temporary folder. session is declared last, so it is built after
    // everything handed to it and destroyed before it. InitRoom puts the own user into the room
    // with the given rights and microphone rights.
    SessionInRoom(std::unique_ptr<IControlLink> link, std::int32_t roomId, std::int32_t rights,
                  std::int32_t micRights = 0) {
        config.AppPath = dir.path() + QStringLiteral("/");
        session = std::make_unique<RoomSession>(scheduler, encrypt, config, myUser, &typeCfg,
                                                std::move(link));
        session->SetAdapterAddress("");
        TRoomInfo room;
        room.roomId = roomId;
        TRoomSelfInfo self;
        self.UserID = kOwnId;
        self.Rights = rights;
        self.MicRights = micRights;
        session->InitRoom(room, self, 0x0100007F);
    }

    ManualScheduler scheduler;
    TEncrypt encrypt;
    TzovChatCFG config;
    TRoomSelfInfo myUser;
    QTemporaryDir dir;
    TzovTypeCFG typeCfg{QString()};
    std::unique_ptr<RoomSession> session;
};

// Shows a session's panel with the installed pictures; true once exposed.
bool ShowSessionPanel(TUserTreePanel& panel) {
    panel.LoadPictures(InstallDir());
    panel.resize(240, 400);
    panel.show();
    return QTest::qWaitForWindowExposed(&panel);
}

// The one record sent with `command`, read into `record`.
template <class Record>
::testing::AssertionResult OnlySent(const testing::ScriptedControlLink::Wire& wire,
                                    std::int32_t command, Record& record) {
    // Succeeds only when exactly one record was sent with the command and that record reads into
    // record. On failure the text gives the count or says the record does not read. Counts are
    // kept per command, so sends of other commands do not disturb the check.
    const std::vector<testing::SentRecord> sent = wire.SentWith(command);
    if (sent.size() != 1u) {
        return ::testing::AssertionFailure() << sent.size() << " records " << command << " sent";
    }
    if (!record.Read(sent[0].record)) {
        return ::testing::AssertionFailure() << "record " << command << " does not read";
    }
    return ::testing::AssertionSuccess();
}

// A room session fed the records a room server sends; the panel shows its
// users and reads its own number, rights and chat-ignore list.
TEST(UserTreesSession, PanelFollowsARoomSession) {
    // Rights bits 9 and 4. The panel uses the session's user model and context and shows the
    // hidden tab as the session decides. The own user is hidden, so it appears only in the hidden
    // tree. 20000 with key 1 leads, then 30001 and 30002, which share key 2, by number. A leave
    // record then removes 30001, and the caption follows.
    SessionInRoom rig(std::make_unique<NullLink>(), 1, (1 << 9) | (1 << 4));
    RoomSession& session = *rig.session;

    TUserTreePanel panel(session.Users());
    panel.SetContext(TUserTreePanel::SessionContext(session));
    panel.SetHiddenTabVisible(session.ShowsHiddenTab());
    ASSERT_TRUE(ShowSessionPanel(panel));

    auto own = User(kOwnId, QStringLiteral("我"), 3);
    own.hidden = 1;
    UserListBatch batch;
    batch.users = {own, User(30002, QStringLiteral("乙"), 2), User(30001, QStringLiteral("甲"), 2)};
    session.DispatchRecord(batch.Write());
    UserEnteredRecord entered;
    entered.userId = 20000;
    entered.user = User(20000, QStringLiteral("新来的"), 1);
    session.DispatchRecord(entered.Write());
    QApplication::processEvents();

    EXPECT_TRUE(panel.HiddenTabVisible());
    EXPECT_EQ(UserIds(panel.Tree(UserTab::Users)),
              (std::vector<std::int32_t>{20000, 30001, 30002}));
    EXPECT_EQ(UserIds(panel.Tree(UserTab::Hidden)), (std::vector<std::int32_t>{kOwnId}));
    EXPECT_EQ(panel.PageControl()->tabText(0), QStringLiteral("用户 /3"));

    UserLeftRecord left;
    left.userId = 30001;
    left.nickName = UnicodeToGbk(QStringLiteral("甲"));
    session.DispatchRecord(left.Write());
    QApplication::processEvents();
    EXPECT_EQ(UserIds(panel.Tree(UserTab::Users)), (std::vector<std::int32_t>{20000, 30002}));
    EXPECT_EQ(panel.PageControl()->tabText(0), QStringLiteral("用户 /2"));

    // The menu reads the session's rights and chat-ignore list.
    panel.OnMenuAction = [&session](std::int32_t id, SubMenuEnum item) {
        // Blocking is wired to the session's ignore list, so the changed caption on the next menu
        // shows the panel reads that list. With these rights the menu offers adding a manager but
        // not kicking.
        if (item == SubMenuEnum::DisableChat) {
            session.ToggleChatIgnore(id);
        }
    };
    ASSERT_TRUE(panel.OperateUser(30002, UserTab::Users, nullptr));
    const MenuView before = ReadMenu(panel.Menu());
    EXPECT_TRUE(before.visible.contains(QStringLiteral("添加管理")));
    EXPECT_FALSE(before.visible.contains(QStringLiteral("踢出房间")));
    panel.PopEvent(30002, SubMenuEnum::DisableChat);
    EXPECT_TRUE(session.IsChatIgnored(30002));
    panel.OperateUser(30002, UserTab::Users, nullptr);
    EXPECT_TRUE(ReadMenu(panel.Menu()).visible.contains(QStringLiteral("取消文字屏蔽")));
}

// Shown pixels of microphone picture `picture` on a row (its see-through
// pixels left out).
int MicPixels(TUserTreeView* tree, const QImage& shot, int row, int picture) {
    // Returns -1 if the strip cannot load. Otherwise it counts the opaque pixels of the picture
    // that match the shot at the row's microphone spot.
    TUserTreeImageList mics;
    if (!mics.LoadFromFile(InstallDir() + "/Picture/Resource/ImgsMicType.bmp")) {
        return -1;
    }
    const QImage mic = mics.Picture(picture).toImage();
    const QRect r = tree->RowRect(row).adjusted(1, 1, -1, -1);
    const int x0 = r.left() + r.width() - 17;
    const int y0 = r.top() + tree->RowHeight() / 2 - 1;
    int same = 0;
    for (int y = 0; y < mic.height(); ++y) {
        for (int x = 0; x < mic.width(); ++x) {
            same += mic.pixelColor(x, y).alpha() == 255 &&
                    shot.pixelColor(x0 + x, y0 + y) == mic.pixelColor(x, y);
        }
    }
    return same;
}

QAction* FindAction(QMenu* menu, const QString& caption) {
    // Depth-first search by caption through the menu and its submenus in menu order; returns
    // nullptr when nothing matches.
    for (QAction* action : menu->actions()) {
        if (action->text() == caption) {
            return action;
        }
        if (action->menu() != nullptr) {
            if (QAction* inner = FindAction(action->menu(), caption)) {
                return inner;
            }
        }
    }
    return nullptr;
}

// The room's microphones in its trees: the "麦序" tab in the server's order,
// each row's microphone picture, and the menu's microphone items enabled and
// sending the room's requests.
TEST(UserTreesSession, MicrophoneQueueTabPicturesAndMenuItems) {
    // The scripted link records every request in wire. The queue list sets the order 30003, 30001,
    // 30002 as the server gives it, regardless of sort keys, and a state change gives 30004 a
    // private microphone.
    testing::ScriptedControlLink::Wire wire;
    // Rights: microphones on and off, the queue's order.
    SessionInRoom rig(std::make_unique<testing::ScriptedControlLink>(wire), 1001,
                      (1 << 11) | (1 << 16), 0x3F);
    RoomSession& session = *rig.session;

    TUserTreePanel panel(session.Users());
    panel.SetContext(TUserTreePanel::SessionContext(session));
    panel.ConnectMicrophoneMenu(session.Microphones());
    ASSERT_TRUE(ShowSessionPanel(panel));

    UserListBatch batch;
    batch.users = {User(kOwnId, QStringLiteral("我"), 1), User(30001, QStringLiteral("甲"), 2),
                   User(30002, QStringLiteral("乙"), 3), User(30003, QStringLiteral("丙"), 4),
                   User(30004, QStringLiteral("丁"), 5)};
    session.DispatchRecord(batch.Write());
    MicQueueList queue;
    queue.users = {30003, 30001, 30002};
    session.DispatchRecord(queue.Write());
    MicStateChange privateMic;
    privateMic.subjectId = privateMic.actorId = 30004;
    privateMic.subjectNick = privateMic.actorNick = "d";
    privateMic.newState = 2;  // private, anyone may connect
    session.DispatchRecord(privateMic.Write());
    QApplication::processEvents();

    TUserTreeView* queueTree = panel.Tree(UserTab::MicQueue);
    EXPECT_EQ(UserIds(queueTree), (std::vector<std::int32_t>{30003, 30001, 30002}));
    EXPECT_EQ(panel.PageControl()->tabText(static_cast<int>(UserTab::MicQueue)),
              QStringLiteral("麦序 /3"));

    // Pictures: the queue (7) and the private microphone (3) in the users
    // tree, sorted by key: own user, 30001, 30002, 30003, 30004.
    TUserTreeView* users = panel.Tree(UserTab::Users);
    const QImage shot = users->viewport()->grab().toImage();
    shot.save(QCoreApplication::applicationDirPath() + "/usertrees-microphones.png");
    // Row 1 (30001, queued) must show picture 7. Row 4 (30004) must show picture 3, and more of it
    // than of picture 7.
    EXPECT_GT(MicPixels(users, shot, 1, 7), 30);
    EXPECT_GT(MicPixels(users, shot, 4, 3), 30);
    EXPECT_LT(MicPixels(users, shot, 4, 7), MicPixels(users, shot, 4, 3));
    panel.PageControl()->setCurrentIndex(static_cast<int>(UserTab::MicQueue));
    QApplication::processEvents();
    queueTree->viewport()->grab().save(QCoreApplication::applicationDirPath() +
                                       "/usertrees-queue.png");

    // The private holder's menu: pulled off, asked one to one; he has no
    // place in the queue to move.
    ASSERT_TRUE(panel.OperateUser(30004, UserTab::Users, nullptr));
    // The private holder can be pulled off and asked one to one. The reordering item is shown but
    // disabled, since he has no place in the queue. Each trigger must send exactly one request
    // naming him.
    MenuView view = ReadMenu(panel.Menu());
    EXPECT_TRUE(view.enabled.contains(QStringLiteral("强制用户下麦")));
    EXPECT_TRUE(view.enabled.contains(QStringLiteral("请求单连视频")));
    EXPECT_TRUE(view.visible.contains(QStringLiteral("麦序调整")));
    EXPECT_FALSE(view.enabled.contains(QStringLiteral("麦序调整")));
    FindAction(panel.Menu(), QStringLiteral("强制用户下麦"))->trigger();
    FindAction(panel.Menu(), QStringLiteral("请求单连视频"))->trigger();
    MicUserRequest off;
    ASSERT_TRUE(OnlySent(wire, roomcmd::kPullOffMic, off));
    EXPECT_EQ(off.targetId, 30004);
    OneToOneRequest ask;
    ASSERT_TRUE(OnlySent(wire, roomcmd::kOneToOneRequest, ask));
    EXPECT_EQ(ask.userId, 30004);

    // A queued user's menu: invited on, moved up from his row.
    ASSERT_TRUE(panel.OperateUser(30001, UserTab::Users, nullptr));
    view = ReadMenu(panel.Menu());
    EXPECT_TRUE(view.enabled.contains(QStringLiteral("邀请用户上麦")));
    EXPECT_TRUE(view.enabled.contains(QStringLiteral("麦序调整")));
    FindAction(panel.Menu(), QStringLiteral("邀请用户上麦"))->trigger();
    // FindAction reaches the up entry inside the reordering submenu. 30001 is row 1 of the queue,
    // so the request carries row 1 and direction 1.
    FindAction(panel.Menu(), QStringLiteral("向上"))->trigger();
    PullOntoMicRequest on;
    ASSERT_TRUE(OnlySent(wire, roomcmd::kPullOntoMic, on));
    EXPECT_EQ(on.targetId, 30001);
    SetMicOrderRequest order;
    ASSERT_TRUE(OnlySent(wire, roomcmd::kSetMicOrder, order));
    EXPECT_EQ(order.targetId, 30001);
    EXPECT_EQ(order.row, 1);
    EXPECT_EQ(order.direction, 1);

    // The server's reorder notice puts the tab in its new order.
    MicOrderAdjusted moved;
    // The notice carries the new order in users, and the queue tree must take it as given.
    moved.actorId = kOwnId;
    moved.userId = 30001;
    moved.oldRow = 1;
    moved.newRow = 0;
    moved.direction = 1;
    moved.users = {30001, 30003, 30002};
    session.DispatchRecord(moved.Write());
    QApplication::processEvents();
    EXPECT_EQ(UserIds(queueTree), (std::vector<std::int32_t>{30001, 30003, 30002}));
}

}  // namespace
}  // namespace zov

int main(int argc, char** argv) {
    return zov::uitest::RunUiTests(argc, argv, {});
}
