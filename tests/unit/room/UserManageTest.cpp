// The room's user model and the lists behind its four tabs.

#include <gtest/gtest.h>

#include "common/Gbk.h"
#include "room/UserManage.h"

namespace zov {
namespace {

// Builds a registered user (type 2) whose manager key is 255 minus its user key, so the two sort
// orders run opposite ways; the nickname is given in UTF-8 and stored converted to GBK.
TUserInfoUserMng User(std::int32_t id, std::uint8_t key, const std::string& nickUtf8 = "nick") {
    TUserInfoUserMng u;
    u.userId = id;
    u.userSortKey = key;
    u.managerSortKey = static_cast<std::uint8_t>(255 - key);
    u.nickName = Utf8ToGbk(nickUtf8);
    u.userType = 2;
    return u;
}

// Lists a view's user ids in row order, so expectations compare plain vectors.
std::vector<std::int32_t> Rows(const TUserListView& view) {
    std::vector<std::int32_t> ids;
    for (int i = 0; i < view.NodeCount(); ++i) {
        ids.push_back(view.Node(i)->userId);
    }
    return ids;
}

// A second AddUser with id 5 returns null and keeps the first record, so its key stays 1, not 9.
// GetUser indexes in order of addition: deleting 3 moves 9 from index 2 to 1, and a second delete
// of 3 returns false.
TEST(UserManage, AddKeepsTheFirstRecordAndTheOrderOfAddition) {
    TUserManage model;
    EXPECT_NE(model.AddUser(User(5, 1)), nullptr);
    TUserInfoUserMng again = User(5, 9);
    again.micState = 1;
    EXPECT_EQ(model.AddUser(again), nullptr);
    EXPECT_EQ(model.FindUser(5)->userSortKey, 1);
    model.AddUser(User(3, 1));
    model.AddUser(User(9, 1));
    EXPECT_EQ(model.GetUser(0)->userId, 5);
    EXPECT_EQ(model.GetUser(2)->userId, 9);
    EXPECT_TRUE(model.DelUser(3));
    EXPECT_FALSE(model.DelUser(3));
    EXPECT_EQ(model.GetCount(), 2);
    EXPECT_EQ(model.GetUser(1)->userId, 9);
    EXPECT_EQ(model.FindUser(3), nullptr);
}

TEST(UserManage, MicStateGuestAndRegistered) {
    TUserManage model;
    TUserInfoUserMng first = User(1, 0);
    first.micState = 6;
    model.AddUser(first);
    EXPECT_EQ(model.GetMicState(1), 6);  // the first user reports its real state
    // An id that is not in the model reports state 0.
    EXPECT_EQ(model.GetMicState(2), 0);
    TUserInfoUserMng guest = User(2, 0);
    guest.userType = 1;
    model.AddUser(guest);
    TUserInfoUserMng guestManager = User(3, 0);
    guestManager.userType = 1;
    guestManager.managerKind = 1;
    model.AddUser(guestManager);
    // Type 1 alone marks a guest; a manager kind lifts that, and an absent id is not registered.
    EXPECT_TRUE(model.IsGuest(2));
    EXPECT_FALSE(model.IsGuest(3));
    EXPECT_TRUE(model.IsRegistered(1));
    EXPECT_FALSE(model.IsRegistered(99));
}

TEST(UserTabs, SortedByKeyThenNumberManagersByTheirOwnKey) {
    RoomUserTabs tabs;
    // Rows sort by user key, then by number: key 2 gives 20, key 5 gives 10 then 30, key 9 gives
    // 5. The caption counts the rows.
    tabs.Model().AddUser(User(30, 5));
    tabs.Model().AddUser(User(10, 5));
    tabs.Model().AddUser(User(20, 2));
    tabs.Model().AddUser(User(5, 9));
    EXPECT_EQ(Rows(tabs.View(UserTab::Users)), (std::vector<std::int32_t>{20, 10, 30, 5}));
    EXPECT_EQ(tabs.Caption(UserTab::Users).toStdString(), "用户 /4");

    RoomUserTabs managers;
    // Manager keys become 250, 250 and 253, so 10 and 30 tie and sort by number, ahead of 20.
    for (auto [id, key] :
         std::vector<std::pair<std::int32_t, std::uint8_t>>{{30, 5}, {10, 5}, {20, 2}}) {
        TUserInfoUserMng u = User(id, key);
        u.managerKind = 1;
        managers.Model().AddUser(u);
    }
    // The manager key is 255 - user key here: the order turns round.
    EXPECT_EQ(Rows(managers.View(UserTab::Managers)), (std::vector<std::int32_t>{10, 30, 20}));
    EXPECT_EQ(managers.Caption(UserTab::Managers).toStdString(), "管理 /3");
}

TEST(UserTabs, RecordsChangedInPlaceStayWhereTheyAre) {
    RoomUserTabs tabs;
    tabs.Model().AddUser(User(1, 1));
    tabs.Model().AddUser(User(2, 2));
    // The key is changed through FindUser's pointer, so no add or delete tells the views;
    // RefreshViews alone keeps 1 above 2 even with key 9.
    tabs.Model().FindUser(1)->userSortKey = 9;
    tabs.Model().RefreshViews();
    EXPECT_EQ(Rows(tabs.View(UserTab::Users)), (std::vector<std::int32_t>{1, 2}));
}

TEST(UserTabs, SearchByNicknameOrNumberAndClearing) {
    RoomUserTabs tabs;
    tabs.Model().AddUser(User(512, 1, "Anna"));
    tabs.Model().AddUser(User(7, 1, "Bob12"));
    tabs.Model().AddUser(User(8, 1, "小明"));
    // Surrounding spaces are trimmed, and "12" matches Bob12 by nickname and 512 by number; both
    // have key 1, so 7 comes first. The caption counts only the matches.
    tabs.SetSearchText(QStringLiteral(" 12 "));
    EXPECT_EQ(Rows(tabs.View(UserTab::Users)), (std::vector<std::int32_t>{7, 512}));
    EXPECT_EQ(tabs.Caption(UserTab::Users).toStdString(), "用户 /2");
    // Matching ignores case, and a Chinese character is found in the GBK nickname.
    tabs.SetSearchText(QStringLiteral("ANN"));
    EXPECT_EQ(Rows(tabs.View(UserTab::Users)), (std::vector<std::int32_t>{512}));
    tabs.SetSearchText(QStringLiteral("明"));
    EXPECT_EQ(Rows(tabs.View(UserTab::Users)), (std::vector<std::int32_t>{8}));
    tabs.SetSearchText(QString());
    EXPECT_EQ(Rows(tabs.View(UserTab::Users)).size(), 3u);
    EXPECT_EQ(tabs.Caption(UserTab::Users).toStdString(), "用户 /3");
}

TEST(UserTabs, SearchMatchesWholeCharactersOnly) {
    // A trail byte that is an ASCII letter must not match a typed letter:
    // "A" (0x41) is the trail byte of the GBK character 0x8141.
    const std::string gbk = std::string("\x81\x41", 2);
    EXPECT_FALSE(GbkContainsNoCase(gbk, "a"));
    // Once "A" stands as a character of its own, it matches, and an empty search text matches
    // anything.
    EXPECT_TRUE(GbkContainsNoCase(gbk + "A", "a"));
    EXPECT_TRUE(GbkContainsNoCase("anything", ""));
}

TEST(UserTabs, HiddenUsersOnlyInTheHiddenTabAndOnlyThemselves) {
    RoomUserTabs tabs;
    // The own id is set before adding, because it decides which hidden user stays visible: only
    // user 1 shows in the Hidden and Managers tabs, and neither hidden user shows under Users.
    tabs.SetOwnUserId(1);
    TUserInfoUserMng me = User(1, 1);
    me.hidden = 1;
    me.managerKind = 2;
    TUserInfoUserMng other = User(2, 1);
    other.hidden = 1;
    other.managerKind = 2;
    tabs.Model().AddUser(me);
    tabs.Model().AddUser(other);
    EXPECT_TRUE(Rows(tabs.View(UserTab::Users)).empty());
    EXPECT_EQ(Rows(tabs.View(UserTab::Hidden)), std::vector<std::int32_t>{1});
    EXPECT_EQ(Rows(tabs.View(UserTab::Managers)), std::vector<std::int32_t>{1});
    EXPECT_EQ(tabs.Caption(UserTab::Hidden).toStdString(), "隐身 /1");
}

TEST(UserTabs, QueueTabListsState6UntilTheNextRecheck) {
    RoomUserTabs tabs;
    TUserInfoUserMng queued = User(4, 1);
    queued.micState = 6;
    tabs.Model().AddUser(queued);
    tabs.Model().AddUser(User(5, 1));
    EXPECT_EQ(Rows(tabs.View(UserTab::MicQueue)), std::vector<std::int32_t>{4});
    EXPECT_EQ(tabs.Caption(UserTab::MicQueue).toStdString(), "麦序 /1");
    // Leaving state 6 is not enough: RefreshViews keeps the row, and only RecheckViews drops it
    // and resets the caption to 0.
    tabs.Model().FindUser(4)->micState = 1;
    tabs.Model().RefreshViews();
    EXPECT_EQ(Rows(tabs.View(UserTab::MicQueue)), std::vector<std::int32_t>{4});
    tabs.Model().RecheckViews();
    EXPECT_TRUE(Rows(tabs.View(UserTab::MicQueue)).empty());
    EXPECT_EQ(tabs.Caption(UserTab::MicQueue).toStdString(), "麦序 /0");
}

TEST(UserTabs, RemovingAnAbsentUserStillRefreshesCaptions) {
    RoomUserTabs tabs;
    std::vector<std::string> captions;
    tabs.OnCaptionChanged = [&](UserTab, const QString& c) { captions.push_back(c.toStdString()); };
    tabs.Model().AddUser(User(1, 1));
    // Captions from the add are cleared, so only the ones caused by the delete of the absent 999
    // remain.
    captions.clear();
    tabs.View(UserTab::Users).DelUserNode(999);
    EXPECT_EQ(captions, std::vector<std::string>{"用户 /1"});
}

}  // namespace
}  // namespace zov
