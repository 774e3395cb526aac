// 9005: a user kicked or removed from the room. About the own user it leaves
// the explanation for the hall and closes the room; about anybody else it is
// shown and takes the user out of the model, the trees and the room's sets.

#include "RoomFixture.h"

namespace zov::testing {
namespace {

// Tests how a session handles kick notices, built by Kick and delivered from the room server.
// StartWithUsers starts a session, logs three more signals, loads the own user, a target holding
// microphone panel 1 with manager kind 3, and a manager, then ignores the target and clears the
// log, so each case sees only the kick's effects. Own-user cases check the pending explanation and
// a single close. Other-user cases check the shown line and the target's removal everywhere.
constexpr std::int32_t kManagerId = 3001;
constexpr std::int32_t kTargetId = 2001;

// Nicks are converted to GBK, the form the record carries.
Bytes Kick(std::int32_t actor, const std::string& actorNickUtf8, std::uint8_t kind,
           std::int32_t target, const std::string& targetNickUtf8) {
    KickNotice notice;
    notice.actorId = actor;
    notice.actorNick = Utf8ToGbk(actorNickUtf8);
    notice.kind = kind;
    notice.targetId = target;
    notice.targetNick = Utf8ToGbk(targetNickUtf8);
    return notice.Write();
}

class RoomKickNoticeTest : public RoomFixture {
protected:
    RoomSession& StartWithUsers() {
        RoomSession& s = Start();
        // The fixture's Wire does not connect these three signals, so they are connected here
        // before the user list arrives.
        s.OnPendingMessage.Connect(
            [this](const QString& text) { log_.lines.push_back("pending " + text.toStdString()); });
        s.OnUserGone.Connect(
            [this](std::int32_t id) { log_.lines.push_back("gone " + std::to_string(id)); });
        s.OnStopRecvAV.Connect([this](int panel, std::int32_t id) {
            log_.lines.push_back("stop " + std::to_string(panel) + " " + std::to_string(id));
        });
        TUserInfoUserMng target = MakeUser(kTargetId, "目标");
        target.micState = 1;
        target.micPanel = 1;
        target.managerKind = 3;
        // Three users, so counts start at 3 and drop to 2 after a removal.
        DeliverAndDrain(UserList({MakeUser(kOwnId, "我自己"), target, MakeUser(kManagerId)}));
        // The target starts out ignored, so its removal can be seen clearing the ignore set.
        s.ToggleChatIgnore(kTargetId);
        log_ = {};
        return s;
    }
};

TEST_F(RoomKickNoticeTest, OwnUserRemovedLeavesTheExplanationAndClosesTheRoom) {
    struct Case {
        std::int32_t actor;
        std::string actorNick;
        std::string pending;  // empty: no explanation
    };
    // Actors -2, -3 and -4 are system removals: -2 leaves no explanation, while -3 and -4 give
    // fixed texts. A manager id names the actor, whose nick reaches both the pending text and
    // OnUserKicked without angle brackets and without anything from the line break on.
    const std::vector<Case> cases{
        {-2, "", ""},
        {-3, "", "由于房间关闭，你被系统请出测试房间房间！"},
        {-4, "", "你被系统强制请出测试房间房间！"},
        {kManagerId, "管<理>员\r\nx", "你被 管理员(3001) 踢出测试房间房间"},
    };
    for (const Case& c : cases) {
        RoomSession& s = StartWithUsers();
        std::vector<std::string> kicked;
        s.OnUserKicked.Connect([&](const KickNotice& notice, const QString& text) {
            kicked.push_back(notice.actorNick + "|" + text.toStdString());
        });
        DeliverAndDrain(Kick(c.actor, c.actorNick, 2, kOwnId, "我<自己>"));
        const std::vector<std::string> expected =
            c.pending.empty() ? std::vector<std::string>{}
                              : std::vector<std::string>{"pending " + c.pending};
        EXPECT_EQ(log_.lines, expected) << c.actor;
        EXPECT_EQ(log_.closes, std::vector<std::int32_t>{kRoomId}) << c.actor;
        ASSERT_EQ(kicked.size(), 1u);
        EXPECT_EQ(kicked[0].substr(0, kicked[0].find('|')),
                  Utf8ToGbk(c.actor == kManagerId ? "管理员" : ""));
        // The others stay listed until the room window goes.
        EXPECT_EQ(s.Users().Model().GetCount(), 3);
        // A second notice does not ask for a second close.
        DeliverAndDrain(Kick(c.actor, c.actorNick, 1, kOwnId, ""));
        EXPECT_EQ(log_.closes.size(), 1u);
        session_.reset();
    }
}

TEST_F(RoomKickNoticeTest, AnotherUserRemovedIsShownAndTakenOutEverywhere) {
    struct Case {
        std::int32_t actor;
        std::string actorNick;
        std::uint8_t kind;
        std::string line;  // empty: nothing shown
    };
    // Kind 1 is a plain kick, 2 adds a login ban and 3 an IP ban. The own user as actor puts the
    // line in pane 0, every other actor pane 1, and -2 removes silently. The target nick loses
    // only its angle brackets.
    const std::vector<Case> cases{
        {kOwnId, "我自己", 1, "system 2 0 【系统】：目b标(2001) 被 你 踢出房间"},
        {kManagerId, "管理员", 2,
         "system 2 1 【系统】：目b标(2001) 被 管理员(3001) 踢出房间并禁止登陆"},
        {0, "", 3, "system 2 1 【系统】：目b标(2001) 被 (0) 踢出房间并封闭IP"},
        {-3, "", 1, "system 2 1 【系统】：目b标(2001) 被 系统强制请出房间！踢出房间"},
        {-4, "", 3, "system 2 1 【系统】：目b标(2001) 被 系统强制请出房间！踢出房间并封闭IP"},
        {-2, "", 1, ""},
    };
    for (const Case& c : cases) {
        RoomSession& s = StartWithUsers();
        ASSERT_EQ(s.Users().View(UserTab::Users).NodeCount(), 3);
        ASSERT_EQ(s.Users().View(UserTab::Managers).NodeCount(), 1);
        DeliverAndDrain(Kick(c.actor, c.actorNick, c.kind, kTargetId, "目<b>标"));

        // Panel 1 stops receiving the target first, then he is reported gone, then any line is
        // shown.
        std::vector<std::string> expected{"stop 1 2001", "gone 2001"};
        if (!c.line.empty()) {
            expected.push_back(c.line);
        }
        EXPECT_EQ(log_.lines, expected) << c.actor;
        EXPECT_TRUE(log_.closes.empty());
        EXPECT_EQ(s.Users().Model().FindUser(kTargetId), nullptr);
        EXPECT_EQ(s.Users().Model().GetCount(), 2);
        EXPECT_EQ(s.Users().View(UserTab::Users).NodeCount(), 2);
        EXPECT_EQ(s.Users().View(UserTab::Managers).NodeCount(), 0);
        EXPECT_FALSE(s.IsChatIgnored(kTargetId));
        EXPECT_TRUE(s.MicHolders().empty());
        EXPECT_TRUE(s.TempManagers().empty());
        EXPECT_EQ(s.PanelUser(1), 0);
        session_.reset();
    }
}

TEST_F(RoomKickNoticeTest, AUserNotInTheModelStillLeavesTheIgnoreSet) {
    RoomSession& s = StartWithUsers();
    s.ToggleChatIgnore(4444);
    // 4444 is not in the model, yet the ignore set is still cleared and the line shown, with the
    // user count unchanged.
    DeliverAndDrain(Kick(kManagerId, "管理员", 1, 4444, "路人"));
    EXPECT_FALSE(s.IsChatIgnored(4444));
    EXPECT_EQ(log_.lines.back(), "system 2 1 【系统】：路人(4444) 被 管理员(3001) 踢出房间");
    EXPECT_EQ(s.Users().Model().GetCount(), 3);
}

TEST_F(RoomKickNoticeTest, AShortNoticeIsDropped) {
    RoomSession& s = StartWithUsers();
    Bytes shortNotice = Kick(kManagerId, "管理员", 1, kOwnId, "");
    // One byte short of the fixed size, so both notices, about the own user and about another,
    // must be dropped without effect.
    shortNotice.resize(KickNotice::kSize - 1);
    DeliverAndDrain(shortNotice);
    shortNotice = Kick(kManagerId, "管理员", 1, kTargetId, "");
    shortNotice.resize(KickNotice::kSize - 1);
    DeliverAndDrain(shortNotice);
    EXPECT_TRUE(log_.lines.empty());
    EXPECT_TRUE(log_.closes.empty());
    EXPECT_EQ(s.Users().Model().GetCount(), 3);
    EXPECT_TRUE(s.IsChatIgnored(kTargetId));
}

TEST_F(RoomKickNoticeTest, NoticeLayoutRoundTripsAtItsOffsets) {
    const Bytes bytes = Kick(-4, "系统", 3, 77, "目标");
    ASSERT_EQ(bytes.size(), KickNotice::kSize);
    RecordReader r(bytes);
    // Offset 4 holds the command, followed by the actor id; offset 47 holds the kind byte,
    // followed by the target id and a 30-byte target nick field.
    r.Seek(4);
    EXPECT_EQ(r.ReadInt32(), roomcmd::kUserKicked);
    EXPECT_EQ(r.ReadInt32(), -4);
    r.Seek(47);
    EXPECT_EQ(r.ReadUInt8(), 3);
    EXPECT_EQ(r.ReadInt32(), 77);
    EXPECT_EQ(r.ReadStr(30), Utf8ToGbk("目标"));
    KickNotice back;
    ASSERT_TRUE(back.Read(bytes));
    EXPECT_EQ(back.actorNick, Utf8ToGbk("系统"));
    EXPECT_EQ(back.targetId, 77);
}

}  // namespace
}  // namespace zov::testing
