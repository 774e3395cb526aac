// Entry, presence and leaving of a room; the user model behind the tabs.

#include "RoomFixture.h"

namespace zov::testing {
namespace {

// Component tests that start a RoomSession from the fixture, feed it serialised server records
// through DeliverAndDrain, and then check what it produced: the fixture's log_ lines and closes,
// the records in wire_.sent, and the session's own accessors and signals. The three helpers build
// entry answers, user-entered records and user-left records. Tests that loop over cases set shared
// fixture fields such as room_ and self_ before each Start and reset session_ afterwards. Expected
// log lines are written in UTF-8 while nicknames in the model are compared in GBK, because the
// helpers convert before sending.
Bytes Entered(std::int32_t tokenA = 11, std::int16_t tokenB = 2) {
    RoomEnteredAnswer answer;
    // Tests that never read the tokens rely on these defaults; the escaping test passes 99 and 3
    // and reads them back through TokenA and TokenB.
    answer.tokenA = tokenA;
    answer.tokenB = tokenB;
    return answer.Write();
}

Bytes UserEntered(const TUserInfoUserMng& user) {
    UserEnteredRecord record;
    // The record carries the id twice, both taken from the same user, so the outer id and the
    // embedded one always agree.
    record.userId = user.userId;
    record.user = user;
    return record.Write();
}

Bytes UserLeft(std::int32_t id, const std::string& nickUtf8) {
    UserLeftRecord record;
    record.userId = id;
    // Converted to GBK the way the server sends it; the expected leave lines show the same
    // nickname back in UTF-8.
    record.nickName = Utf8ToGbk(nickUtf8);
    return record.Write();
}

using RoomPresenceTest = RoomFixture;

TEST_F(RoomPresenceTest, WelcomeLinesOnlyForNonEmptyTexts) {
    struct Case {
        std::array<std::string, 3> texts;
        std::size_t lines;
    };
    // A text made only of spaces counts as empty, so the first case expects no line at all and the
    // second expects one.
    const std::vector<Case> cases{
        {{"", "  ", ""}, 0},
        {{"", "second", ""}, 1},
        {{"a", "b", "c"}, 3},
    };
    for (const Case& c : cases) {
        // Cleared every round so each count covers only that round's entry.
        log_ = {};
        wire_.sent.clear();
        room_.welcomeTexts = {c.texts[0], c.texts[1], c.texts[2]};
        Start();
        DeliverAndDrain(Entered());
        EXPECT_EQ(log_.Matching("private-html").size(), c.lines);
        session_.reset();
    }
}

TEST_F(RoomPresenceTest, WelcomeLineEscapesTextAndDropsAnUnsafeStyle) {
    // The expected line shows tags removed with their inner text kept, & escaped to &amp;, and
    // everything from the CRLF on dropped.
    room_.welcomeTexts = {Utf8ToGbk("<b>欢迎</b> & <script>x</script>\r\nsecond line"), "", ""};
    room_.welcomeStyle = "color:red";
    RoomSession& s = Start();
    DeliverAndDrain(Entered(99, 3));
    EXPECT_EQ(s.TokenA(), 99);
    EXPECT_EQ(s.TokenB(), 3);
    EXPECT_TRUE(s.Entered());
    ASSERT_EQ(log_.lines.size(), 1u);
    EXPECT_EQ(log_.lines[0],
              "private-html <FONT STYLE=\"margin-left: 5px;display: block;color:red\">"
              "☆房间提示☆:欢迎 &amp; x</FONT><BR>");

    session_.reset();
    log_ = {};
    // A style containing a quote would close the STYLE attribute early, so the session drops the
    // whole style and keeps only its fixed prefix.
    room_.welcomeStyle = "color:red\"><img src=x onerror=alert(1)";
    Start();
    DeliverAndDrain(Entered());
    ASSERT_EQ(log_.lines.size(), 1u);
    EXPECT_EQ(log_.lines[0].find("onerror"), std::string::npos);
    EXPECT_NE(log_.lines[0].find("display: block;\">"), std::string::npos);
}

// The notice needs all three together: user type 2, manager kind 0 and a non-zero delay. Each
// other case breaks exactly one of these and expects no system line.
TEST_F(RoomPresenceTest, ChatRuleNoticeForRegisteredUsersAfterTheWelcome) {
    struct Case {
        std::int16_t type, kind;
        std::int32_t delay;
        bool notice;
    };
    for (const Case& c : std::vector<Case>{{2, 0, 30, true},
                                           {2, 0, 0, false},
                                           {1, 0, 30, false},
                                           {2, 1, 30, false},
                                           {3, 0, 30, false}}) {
        log_ = {};
        self_.UserType = c.type;
        self_.ManagerKind = c.kind;
        room_.registeredChatDelaySec = c.delay;
        room_.welcomeTexts = {"hello", "", ""};
        Start();
        DeliverAndDrain(Entered());
        const auto notices = log_.Matching("system");
        // The streamed values name the failing case inside the loop.
        ASSERT_EQ(notices.size(), c.notice ? 1u : 0u) << c.type << "/" << c.kind << "/" << c.delay;
        if (c.notice) {
            EXPECT_EQ(log_.lines.back(),
                      "system 2 0 【系统】:您是注册用户，您进房间30秒后才能发公聊信息，"
                      "公聊的间隔时间是30秒！");
            // The welcome line must come first and the rule notice last.
            EXPECT_EQ(log_.lines.front().rfind("private-html", 0), 0u);
        }
        session_.reset();
    }
}

TEST_F(RoomPresenceTest, UserListAnnouncesAndFillsTheModel) {
    RoomSession& s = Start();
    TUserInfoUserMng own = MakeUser(kOwnId, "我自己");
    // Only angle brackets are removed from nicknames, so this name is expected as b阿明/b.
    TUserInfoUserMng vip = MakeUser(2001, "<b>阿明</b>");
    TUserInfoUserMng noLevel = MakeUser(2002, "无级别");
    noLevel.levelName = "Unknown";
    TUserInfoUserMng onMic = MakeUser(2003, "麦上");
    onMic.micState = 1;
    onMic.micPanel = 2;
    TUserInfoUserMng badPanel = MakeUser(2004, "坏面板");
    badPanel.micState = 1;
    // Panel 7 gets no receive start and no PanelUser entry, yet the user still counts as a mic
    // holder; manager kind 3 adds them to TempManagers.
    badPanel.micPanel = 7;
    badPanel.managerKind = 3;
    std::vector<std::pair<int, std::int32_t>> started;
    s.OnStartRecvAV.Connect([&](int panel, const TUserInfoUserMng& u) {
        started.push_back({panel, u.userId});
    });
    DeliverAndDrain(UserList({own, vip, noLevel, onMic, badPanel}));

    EXPECT_EQ(s.Users().Model().GetCount(), 5);
    EXPECT_EQ(s.Users().Model().FindUser(2001)->nickName, Utf8ToGbk("b阿明/b"));
    EXPECT_EQ(log_.lines[0], "system 0 0 【系统】:您是会员,欢迎进入本房间！");
    EXPECT_EQ(log_.lines[1],
              "line-public <FONT STYLE=\"font: 10pt 宋体; COLOR: #DE3A32;height: 24px; "
              "line-height: 24px;\"><b>【提示】： 会员 b阿明/b(2001) 在房间<b></FONT>");
    // Four lines for five users: the own welcome, plus one each for vip, onMic and badPanel, and
    // none for noLevel.
    EXPECT_EQ(log_.lines.size(), 4u);  // nothing for the user without a level entry
    EXPECT_EQ(started, (std::vector<std::pair<int, std::int32_t>>{{2, 2003}}));
    EXPECT_EQ(s.PanelUser(2), 2003);
    EXPECT_EQ(s.MicHolders(), (std::set<std::int32_t>{2003, 2004}));
    EXPECT_EQ(s.TempManagers(), (std::set<std::int32_t>{2004}));
}

TEST_F(RoomPresenceTest, QuietBatchOnlyFillsTheModel) {
    RoomSession& s = Start();
    TUserInfoUserMng onMic = MakeUser(2003);
    onMic.micState = 1;
    onMic.micPanel = 0;
    // The quiet command only fills the model, so even a user on panel 0 gives no line and no mic
    // holder.
    DeliverAndDrain(UserList({MakeUser(2001), onMic}, roomcmd::kUserListQuiet));
    EXPECT_EQ(s.Users().Model().GetCount(), 2);
    EXPECT_TRUE(log_.lines.empty());
    EXPECT_TRUE(s.MicHolders().empty());
}

TEST_F(RoomPresenceTest, UserEnteringNowUsesTheLevelWelcomeFormat) {
    // With the picture file present, the entry line embeds it as a zovres: URL inside the level
    // format V[picture|level|link|nick(id)].
    WriteFile("Picture/Rate/VIP.gif", "GIF89a");
    RoomSession& s = Start();
    DeliverAndDrain(UserEntered(MakeUser(2001, "a&b")));
    ASSERT_EQ(log_.lines.size(), 1u);
    EXPECT_EQ(log_.lines[0],
              "line-public V[<img src=\"zovres:/Rate/VIP.gif\">|会员|link[ UserInfo:2001]|"
              "a&amp;b(2001)]");
    EXPECT_NE(s.Users().Model().FindUser(2001), nullptr);
}

TEST_F(RoomPresenceTest, LevelNamesThatAreNotPlainNamesGetNoPicture) {
    WriteFile("Picture/Rate/VIP.gif", "GIF89a");
    // The INI maps the level name ../VIP to its own X format. The picture slot stays empty even
    // though VIP.gif exists.
    WriteFile("UserLevel.ini", Utf8ToGbk("[UserInRoom]\r\n../VIP=X[%s|%s|%s|%s]\r\n"));
    // Rebuilt before Start so the new session reads this INI.
    typeCfg_ = std::make_unique<TzovTypeCFG>(config_.AppPath + QStringLiteral("UserLevel.ini"));
    Start();
    TUserInfoUserMng user = MakeUser(2001, "a");
    user.levelName = "../VIP";
    DeliverAndDrain(UserEntered(user));
    ASSERT_EQ(log_.lines.size(), 1u);
    EXPECT_EQ(log_.lines[0], "line-public X[|会员|link[ UserInfo:2001]|a(2001)]");
}

TEST_F(RoomPresenceTest, EnteringCases) {
    RoomSession& s = Start();
    TUserInfoUserMng noLevel = MakeUser(2002, "无级别");
    noLevel.levelName = "nothing";
    TUserInfoUserMng hidden = MakeUser(2003, "隐身");
    hidden.hidden = 1;
    // Records about the own user add nothing to the model and produce no line.
    DeliverAndDrain(UserEntered(MakeUser(kOwnId)));  // about the own user: nothing
    // A level with no format entry still gets the plain enter line.
    DeliverAndDrain(UserEntered(noLevel));
    DeliverAndDrain(UserEntered(hidden));
    // The hidden user gives no enter line and no leave line, and leaving removes them, so the
    // model ends with 2002 and 2005.
    DeliverAndDrain(UserLeft(2003, "隐身"));
    UserEnteredNotice notice;
    notice.user = MakeUser(2005, "通知");
    notice.userId = 2005;
    // The notice record also adds its user and logs an enter line.
    DeliverAndDrain(notice.Write());
    EXPECT_EQ(log_.lines, (std::vector<std::string>{"enter 2002 无级别", "enter 2005 通知"}));
    EXPECT_EQ(s.Users().Model().GetCount(), 2);
    EXPECT_EQ(s.Users().Model().FindUser(kOwnId), nullptr);
}

TEST_F(RoomPresenceTest, LeavingCleansUpEverywhere) {
    RoomSession& s = Start();
    TUserInfoUserMng onMic = MakeUser(2003, "麦上");
    onMic.micState = 1;
    onMic.micPanel = 1;
    DeliverAndDrain(UserList({onMic}));
    // Ignoring the user first shows that leaving also clears the ignore entry.
    s.ToggleChatIgnore(2003);
    std::vector<int> stopped;
    std::vector<std::int32_t> gone;
    s.OnStopRecvAV.Connect([&](int panel, std::int32_t) { stopped.push_back(panel); });
    s.OnUserGone.Connect([&](std::int32_t id) { gone.push_back(id); });
    // Cleared so that only the leave line is counted.
    log_ = {};
    DeliverAndDrain(UserLeft(2003, "麦上<x>"));
    EXPECT_EQ(log_.lines, std::vector<std::string>{"leave 2003 麦上x"});
    EXPECT_EQ(stopped, std::vector<int>{1});
    EXPECT_EQ(gone, std::vector<std::int32_t>{2003});
    EXPECT_FALSE(s.IsChatIgnored(2003));
    EXPECT_TRUE(s.MicHolders().empty());
    EXPECT_EQ(s.Users().Model().GetCount(), 0);
    // Someone not in the model leaving: no line, no crash.
    DeliverAndDrain(UserLeft(5555, "x"));
    // An unknown id in a plain leave record adds no line, so the count stays at one.
    EXPECT_EQ(log_.lines.size(), 1u);
    // The variant record logs a leave line even for id 6666, which is not in the model.
    UserLeftVariant variant;
    variant.userId = 6666;
    variant.nickName = "v";
    DeliverAndDrain(variant.Write());
    EXPECT_EQ(log_.lines.back(), "leave 6666 v");
}

TEST_F(RoomPresenceTest, RestartNoticeTexts) {
    Start();
    RoomRestartNotice empty;
    empty.reason = "   ";
    // A reason made only of spaces gives the generic text. A real reason is trimmed and placed
    // after 由于 and before a comma.
    DeliverAndDrain(empty.Write());
    RoomRestartNotice reason;
    reason.reason = Utf8ToGbk(" 维护 ");
    DeliverAndDrain(reason.Write());
    EXPECT_EQ(log_.lines,
              (std::vector<std::string>{"system 2 0 【系统】：10分钟之后房间重启！",
                                        "system 2 0 【系统】：由于维护,10分钟之后房间重启！"}));
}

TEST_F(RoomPresenceTest, PresenceEndsOnReasonsTenAndFourOnly) {
    struct Case {
        std::uint8_t reason;
        std::string line;
        bool closes;
    };
    for (const Case& c :
         std::vector<Case>{{10, "system 2 0 【系统】：你已在其它地方登录此房间", true},
                           {4, "system 2 0 【系统】： 房间关闭，请退出房间", true},
                           {1, "", false}}) {
        log_ = {};
        Start();
        KickAnswer answer;
        answer.reason = c.reason;
        DeliverAndDrain(answer.Write());
        // Only reasons 10 and 4 close the room; each logs its own system line and reports kRoomId,
        // while reason 1 closes nothing.
        EXPECT_EQ(log_.closes.size(), c.closes ? 1u : 0u);
        if (c.closes) {
            EXPECT_EQ(log_.lines, std::vector<std::string>{c.line});
            EXPECT_EQ(log_.closes[0], kRoomId);
        }
        session_.reset();
    }
}

TEST_F(RoomPresenceTest, ClosingOnAMicrophoneLeavesItOnceThenTheRoom) {
    RoomSession& s = Start();
    TUserInfoUserMng own = MakeUser(kOwnId);
    own.micState = 1;
    own.micPanel = 0;
    DeliverAndDrain(UserList({own}));
    wire_.sent.clear();
    // The second Close sends nothing more. The first sends a bare header to leave the mic, then
    // the leave-room request, then closes the wire.
    s.Close();
    s.Close();
    ASSERT_EQ(wire_.sent.size(), 2u);
    EXPECT_EQ(wire_.sent[0].command, roomcmd::kLeaveMic);
    EXPECT_EQ(wire_.sent[0].record.size(), RoomRequestHeader::kSize);
    EXPECT_EQ(wire_.sent[1].command, roomcmd::kLeaveRoom);
    EXPECT_EQ(wire_.sent[1].record.size(), LeaveRoomRequest::kSize);
    EXPECT_FALSE(wire_.open);
}

TEST_F(RoomPresenceTest, ClosingOffTheMicrophoneSendsOnlyLeaveRoom) {
    Start();
    wire_.sent.clear();
    // Destroying the session off the mic sends only the leave-room request, carrying the own id
    // and the fixture's ticket 4242.
    session_.reset();
    ASSERT_EQ(wire_.sent.size(), 1u);
    LeaveRoomRequest leave;
    ASSERT_TRUE(leave.Read(wire_.sent[0].record));
    EXPECT_EQ(leave.header.command, roomcmd::kLeaveRoom);
    EXPECT_EQ(leave.header.userId, kOwnId);
    EXPECT_EQ(leave.header.ticket, 4242);
}

TEST_F(RoomPresenceTest, ModifyUserInfoUpdatesOwnDataAndTheProcessWideUser) {
    RoomSession& s = Start();
    std::vector<std::int32_t> micRights;  // what the control bar is told
    s.OnMicRightsChanged.Connect([&micRights](std::int32_t word) { micRights.push_back(word); });
    TUserInfoUserMng own = MakeUser(kOwnId, "新名字");
    own.rights = 1 << 17;
    own.managerKind = 2;
    own.userType = 5;
    own.micRights = 0x3F;
    // A change for the own id returns true and updates both the session's own fields and the
    // process-wide myUser_.
    EXPECT_TRUE(s.ModifyUserInfo(own));
    EXPECT_EQ(s.OwnRights(), 1 << 17);
    EXPECT_EQ(s.OwnManagerKind(), 2);
    EXPECT_EQ(s.OwnMicRights(), 0x3F);
    EXPECT_EQ(myUser_.Rights, 1 << 17);
    EXPECT_EQ(myUser_.UserType, 5);
    EXPECT_EQ(myUser_.NickName, Utf8ToGbk("新名字"));
    EXPECT_TRUE(s.ModifyUserInfo(own));  // the same word again: nothing to pass on
    TUserInfoUserMng other = MakeUser(2001);
    other.micRights = 0x01;
    // Another user's id returns false and leaves myUser_ alone; only the first own change emits a
    // mic-rights signal.
    EXPECT_FALSE(s.ModifyUserInfo(other));
    EXPECT_EQ(myUser_.UserType, 5);
    EXPECT_EQ(micRights, (std::vector<std::int32_t>{0x3F}));
}

}  // namespace
}  // namespace zov::testing

namespace zov::testing {
namespace {

TEST_F(RoomPresenceTest, HiddenTabFollowsRightsBit9AtEntry) {
    // Only 0 and bit 9 are tried, so the test shows the tab follows that bit at entry and says
    // nothing about other bits.
    for (const std::int32_t rights : {0, 1 << 9}) {
        self_.Rights = rights;
        EXPECT_EQ(Start().ShowsHiddenTab(), rights != 0);
        session_.reset();
    }
}

}  // namespace
}  // namespace zov::testing
