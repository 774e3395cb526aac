// Administration in one room: the user menu's actions with their rights
// checks and confirmations, the silence and manager notices with their texts
// seen as target, actor or bystander, profiles and address look-ups.

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "RoomFixture.h"
#include "protocol/AdminRecords.h"
#include "protocol/RoomRights.h"
#include "room/IpLocator.h"

namespace zov::testing {
namespace {

constexpr std::int32_t kManagerId = 3001;
constexpr std::int32_t kTargetId = 2001;
constexpr std::int32_t kGuestId = 900001;
// ORs the six RightMask bits that the admin actions below check. StartWith(kAllRights) therefore
// grants every one of them.
constexpr std::int32_t kAllRights =
    RightMask(RoomRight::TempManagers) | RightMask(RoomRight::Managers) |
    RightMask(RoomRight::BlackLists) | RightMask(RoomRight::Kick) | RightMask(RoomRight::Silence) |
    RightMask(RoomRight::LookUpAddress);

// Answers at once with a fixed location, or keeps the request for later.
class FakeLocator final : public IIpLocator {
public:
    explicit FakeLocator(std::vector<std::pair<QString, Done>>& asked) : asked_(asked) {}
    // Never answers by itself. Each call only stores the address and its callback, so a test
    // answers later by calling the stored Done, at a moment it chooses.
    void Locate(const QString& dotted, Done done) override {
        asked_.emplace_back(dotted, std::move(done));
    }

private:
    std::vector<std::pair<QString, Done>>& asked_;
};

class RoomAdminTest : public RoomFixture {
protected:
    // Own rights are set before Start, so the session starts with them. The admin's locator and
    // confirmation box are then replaced. Confirm logs "confirm caption text" and returns
    // confirmAnswer_, so a test cancels by setting that flag to false.
    RoomSession& StartWith(std::int32_t rights) {
        self_.Rights = rights;
        RoomSession& s = Start();
        s.Admin().SetIpLocator(std::make_unique<FakeLocator>(located_));
        s.Admin().Confirm = [this](const QString& caption, const QString& text) {
            log_.lines.push_back("confirm " + caption.toStdString() + " " + text.toStdString());
            return confirmAnswer_;
        };
        TUserInfoUserMng guest = MakeUser(kGuestId, "游客");
        // Only the guest has userType 1. The cases below refuse guest targets that other users
        // with the same rights pass.
        guest.userType = 1;
        DeliverAndDrain(UserList({MakeUser(kOwnId, "我自己"), MakeUser(kTargetId, "目标"),
                                  MakeUser(kManagerId, "管理员"), guest}));
        // Clearing both after the user list leaves each caller seeing only what its own actions
        // produce.
        log_ = {};
        wire_.sent.clear();
        return s;
    }

    // One entry per Locate call, in call order: the dotted address and the callback that delivers
    // the location.
    std::vector<std::pair<QString, IIpLocator::Done>> located_;
    bool confirmAnswer_ = true;
};

TEST_F(RoomAdminTest, ActionsCheckTheOwnRightsAndConfirmBeforeSending) {
    using Action = void (RoomAdmin::*)(std::int32_t);
    // Each case runs in a fresh session. `expected` must be the single logged line, and `sentCode`
    // the request left pending for the target.
    struct Case {
        const char* name;
        Action action;
        std::int32_t target;
        std::int32_t rights;
        std::string expected;   // the only line logged
        std::int32_t sentCode;  // 0: nothing sent
    };
    const int none = 0;
    // Black user with only Kick is refused, while BlackLists alone reaches the confirmation. A
    // guest target is refused for black user, add temp and add manager even with kAllRights, but
    // black address on a guest goes through. Silencing 4444, absent from the list, is refused with
    // every right.
    const std::vector<Case> cases{
        {"kick", &RoomAdmin::OnDropUser, kTargetId, none, "system 1 0 【系统】：您没有踢人的权限！",
         0},
        {"kick", &RoomAdmin::OnDropUser, kTargetId, RightMask(RoomRight::Kick),
         "confirm 踢出房间 确定将此用户踢出房间？", roomcmd::kKick},
        {"black user", &RoomAdmin::OnDropUserAndBlackUser, kGuestId, kAllRights,
         "system 1 0 【系统】：游客不能被黑用户！", 0},
        {"black user", &RoomAdmin::OnDropUserAndBlackUser, kTargetId, RightMask(RoomRight::Kick),
         "system 1 0 【系统】：您的权限不够！", 0},
        {"black user", &RoomAdmin::OnDropUserAndBlackUser, kTargetId,
         RightMask(RoomRight::BlackLists),
         "confirm 踢出房间且黑用户 确定将此用户踢出房间且黑掉该用户？", roomcmd::kKick},
        {"black address", &RoomAdmin::OnDropUserAndBlackIP, kTargetId, none,
         "system 1 0 【系统】：您的权限不够！", 0},
        {"black address", &RoomAdmin::OnDropUserAndBlackIP, kGuestId,
         RightMask(RoomRight::BlackLists),
         "confirm 踢出房间且黑IP 确定将此用户踢出房间并且黑掉其IP？", roomcmd::kKick},
        {"silence", &RoomAdmin::OnForbidChat, 4444, kAllRights,
         "system 2 0 【系统】：你要禁言的用户已经不在本房间！", 0},
        {"silence", &RoomAdmin::OnForbidChat, kTargetId, none,
         "system 1 0 【系统】：你没有禁言该用户的权限！", 0},
        {"add temp", &RoomAdmin::SendAddTempManager, kGuestId, kAllRights,
         "system 1 0 【系统】：游客不能被加临管！", 0},
        {"add temp", &RoomAdmin::SendAddTempManager, kTargetId, none,
         "system 1 0 【系统】：您没有添加临时管理员的权限！", 0},
        {"add manager", &RoomAdmin::SendAddManager, kGuestId, kAllRights,
         "system 1 0 【系统】：游客不能被加管！", 0},
        {"add manager", &RoomAdmin::SendAddManager, kTargetId, RightMask(RoomRight::TempManagers),
         "system 1 0 【系统】：您没有添加管理员的权限！", 0},
    };
    for (const Case& c : cases) {
        RoomSession& s = StartWith(c.rights);
        (s.Admin().*c.action)(c.target);
        EXPECT_EQ(log_.lines, std::vector<std::string>{c.expected}) << c.name << " " << c.rights;
        // confirmAnswer_ is true here, so a confirmed action sends exactly one record and a
        // refused one sends nothing.
        EXPECT_EQ(wire_.sent.size(), c.sentCode ? 1u : 0u) << c.name;
        if (c.sentCode) {
            // Index 0 means the request is first in the pending list, matched by code and target.
            EXPECT_EQ(s.PendingRequests().IndexOfEvent(c.sentCode, c.target), 0) << c.name;
        }
        // Drops the session so the next StartWith builds a new one with the next case's rights.
        session_.reset();
    }
}

TEST_F(RoomAdminTest, RequestsCarryTheirFieldsAndWaitForTheirAnswers) {
    RoomSession& s = StartWith(kAllRights);
    s.Admin().OnDropUserAndBlackIP(kTargetId);
    // The flag stays false for the rest of the test. The seven expected codes below include every
    // action after the cancelled kick.
    confirmAnswer_ = false;
    s.Admin().OnDropUser(kManagerId);  // cancelled: nothing sent
    // Marks the target silenced before OnForbidChat. The silence record then carries 1, as checked
    // below.
    s.Users().Model().FindUser(kTargetId)->silenced = 1;
    s.Admin().OnForbidChat(kTargetId);
    s.Admin().SendAddTempManager(kTargetId);
    s.Admin().SendAddManager(kManagerId);
    s.Admin().OnForbidUserPriMic(kTargetId);
    s.Admin().RequestUserInfo(777);  // any number, present or not
    s.Admin().LookUpIP(kTargetId);

    std::vector<std::int32_t> codes;
    for (const SentRecord& sent : wire_.sent) {
        // Every sent record is expected to carry a readable command code.
        codes.push_back(*RecordCommand(sent.record));
    }
    EXPECT_EQ(codes,
              (std::vector<std::int32_t>{
                  roomcmd::kKick, roomcmd::kSilence, roomcmd::kAddTempManager, roomcmd::kAddManager,
                  roomcmd::kForbidPrivateMic, roomcmd::kUserInfoRequest, roomcmd::kIpLookup}));
    // Record 0 is the black-address kick. Its header carries own id and ticket 4242, and its size
    // must be exactly KickRequest::kSize.
    KickRequest kick;
    ASSERT_TRUE(kick.Read(wire_.sent[0].record));
    EXPECT_EQ(wire_.sent[0].record.size(), KickRequest::kSize);
    EXPECT_EQ(kick.kind, KickRequest::kKickAndBlackAddress);
    EXPECT_EQ(kick.targetId, kTargetId);
    EXPECT_EQ(kick.header.userId, kOwnId);
    EXPECT_EQ(kick.header.ticket, 4242);
    SilenceRequest silence;
    ASSERT_TRUE(silence.Read(wire_.sent[1].record));
    EXPECT_EQ(silence.silenced, 1);  // the target's flag: asks to release
    UserTargetRequest manager;
    // Record 3 is the add-manager request, aimed at the manager id rather than the target.
    ASSERT_TRUE(manager.Read(wire_.sent[3].record));
    EXPECT_EQ(manager.targetId, kManagerId);
    // Only the private-microphone request's size is checked.
    EXPECT_EQ(wire_.sent[4].record.size(), ForbidPrivateMicRequest::kSize);
    IpLookupRequest lookup;
    ASSERT_TRUE(lookup.Read(wire_.sent[6].record));
    EXPECT_EQ(wire_.sent[6].record.size(), IpLookupRequest::kSize);
    EXPECT_EQ(lookup.userId, kOwnId);
    EXPECT_EQ(lookup.roomId, kRoomId);
    EXPECT_EQ(lookup.ticket, 4242);
    EXPECT_EQ(lookup.targetId, kTargetId);

    // 19003, 19111, 19001 and 19009 wait; unanswered, they time out.
    EXPECT_EQ(s.PendingRequests().Count(), 4u);
    // The pending-request time-out falls between 9990 and 10050 ms (see RoomChannelTest).
    // Advancing 11000 ms expires all four at once, each logging a time-out line.
    scheduler_.Advance(11000);
    EXPECT_EQ(s.PendingRequests().Count(), 0u);
    EXPECT_EQ(log_.Matching("system 2 0 【系统】：网络超时").size(), 4u);
}

// The notice's nicknames differ from the user list's: one has angle brackets, the other a CR LF
// and a second line. The expected lines show neither, and give ids in parentheses.
Bytes Silence(std::int32_t actor, std::uint8_t op, std::int32_t target) {
    SilenceNotice notice;
    notice.actorId = actor;
    notice.actorNick = Utf8ToGbk(actor == kOwnId ? "我自己" : "管<理>员");
    notice.operation = op;
    notice.targetId = target;
    notice.targetNick = Utf8ToGbk(target == kOwnId ? "我自己" : "目标\r\n第二行");
    return notice.Write();
}

TEST_F(RoomAdminTest, SilenceNoticesAsTargetActorOrBystander) {
    struct Case {
        std::int32_t actor;
        std::uint8_t op;
        std::int32_t target;
        std::string line;
    };
    // The line's second number is 1 only when neither the actor nor the target is own id. For
    // example, manager silences target gives "system 1 1", while any case with own id gives
    // "system 1 0". Actor 0 with op 1 uses the expiry text.
    const std::vector<Case> cases{
        {kManagerId, 0, kOwnId, "system 1 0 【系统】：提示：你被 管理员(3001) 禁言30分钟"},
        {kOwnId, 0, kTargetId, "system 1 0 【系统】：提示：目标(2001) 被 你 禁言30分钟!"},
        {kManagerId, 0, kTargetId,
         "system 1 1 【系统】：提示：目标(2001) 被 管理员(3001) 禁言30分钟!"},
        {kManagerId, 1, kOwnId, "system 1 0 【系统】：提示：你被 管理员(3001) 解除禁言"},
        {0, 1, kOwnId, "system 1 0 【系统】：提示：你因为禁言时间过期而被系统解除禁言"},
        {kOwnId, 1, kTargetId, "system 1 0 【系统】：提示：目标(2001) 被 你 解除禁言!"},
        {kManagerId, 1, kTargetId,
         "system 1 1 【系统】：提示：目标(2001) 被 管理员(3001) 解除禁言!"},
        {0, 1, kTargetId,
         "system 1 1 【系统】：提示：目标(2001) 因为禁言时间过期而被系统解除禁言!"},
    };
    for (const Case& c : cases) {
        RoomSession& s = StartWith(kAllRights);
        // Release notices are tested from a silenced target, so the flag is set first. Otherwise
        // the check below could not tell a release from no change.
        if (c.op == 1) {
            s.Users().Model().FindUser(c.target)->silenced = 1;
        }
        DeliverAndDrain(Silence(c.actor, c.op, c.target));
        EXPECT_EQ(log_.lines, std::vector<std::string>{c.line}) << c.actor << " " << int(c.op);
        // Op 0 leaves the target silenced (1), and op 1 leaves it released (0).
        EXPECT_EQ(s.Users().Model().FindUser(c.target)->silenced, c.op == 0 ? 1 : 0);
        session_.reset();
    }
}

TEST_F(RoomAdminTest, SilenceAndManagerAnswersShowTheirResults) {
    struct Case {
        Bytes record;
        std::string line;  // empty: nothing shown
    };
    const auto answer = [](std::int32_t result, std::uint8_t op) {
        SilenceAnswer a;
        a.result = result;
        a.operation = op;
        a.targetId = kTargetId;
        return a.Write();
    };
    const auto refused = [](std::int32_t result) {
        ManagerChangeRefused r;
        r.result = result;
        return r.Write();
    };
    // Silence result 9 and refusal 0 must log nothing. Every other result has a fixed text.
    const std::vector<Case> cases{
        {answer(0, 0), "system 2 0 【系统】：禁言操作成功！"},
        {answer(0, 1), "system 2 0 【系统】：解禁操作成功！"},
        {answer(1, 0), "system 2 0 【系统】：你要禁言的用户已经不在房间"},
        {answer(2, 0), "system 2 0 【系统】： 禁言操作失败，你没有禁该用户的权限"},
        {answer(9, 0), ""},
        {refused(1), "system 1 0 【系统】：提示：隐身用户不能添加或者删除管理员, 操作失败！"},
        {refused(2), "system 1 0 【系统】：提示：您没有添加或者删除管理员权限，操作失败！"},
        {refused(3), "system 1 0 【系统】：提示：游客不能被加管，操作失败！"},
        {refused(4), "system 1 0 【系统】：提示：被操作用户已经是管理员，操作失败！"},
        {refused(0), ""},
    };
    // All answers go to one session after one silence request. After them, no request is left
    // pending.
    RoomSession& s = StartWith(kAllRights);
    s.Admin().OnForbidChat(kTargetId);
    for (const Case& c : cases) {
        // Cleared per case, so each expectation sees only this record's line.
        log_ = {};
        DeliverAndDrain(c.record);
        EXPECT_EQ(log_.lines,
                  c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
    }
    EXPECT_EQ(s.PendingRequests().Count(), 0u);
}

Bytes Manager(std::int32_t code, std::int32_t actor, std::int32_t target, std::int16_t kind,
              std::int32_t rights) {
    // The caller picks the command code, the target's manager kind and rights. The other user
    // fields are fixed.
    ManagerNotice notice;
    notice.command = code;
    notice.actorId = actor;
    notice.actorNick = Utf8ToGbk(actor == kOwnId ? "我自己" : "管理员");
    notice.user = MakeUser(target, target == kOwnId ? "我自己" : "目标");
    notice.user.managerKind = kind;
    notice.user.rights = rights;
    notice.user.micRights = 0x3F;
    notice.user.managerPicture = "mgr";
    notice.user.managerSortKey = 1;
    notice.user.queuePosition = 4;
    return notice.Write();
}

Bytes ManagerChanged(std::int16_t op, std::int32_t actor, std::int32_t target) {
    ManagerChangeNotice notice;
    notice.actorId = actor;
    notice.actorNick = Utf8ToGbk(actor == kOwnId ? "我自己" : "管理员");
    notice.operation = op;
    notice.user = MakeUser(target, target == kOwnId ? "我自己" : "目标");
    // Op 1 gives kind 1 with rights 0x1D0C. Any other op gives kind 0 and rights 0.
    notice.user.managerKind = op == 1 ? 1 : 0;
    notice.user.rights = op == 1 ? 0x1D0C : 0;
    return notice.Write();
}

TEST_F(RoomAdminTest, ManagerNoticesAsTargetActorOrBystander) {
    struct Case {
        Bytes record;
        std::int32_t target;
        std::string line;
        std::int16_t kind;  // the target's manager kind afterwards
        bool listedAsManager;
        bool temporary;
    };
    // The rights given to added managers and temporary managers in the cases below.
    const std::int32_t r = 0x1C00;
    // From the cases: 9019 yields kind 1, 9018 yields kind 3 and temporary, and 8028 yields kind 0
    // and unlisted. ManagerChanged op 1 yields kind 1 and op 2 yields kind 0.
    const std::vector<Case> cases{
        {Manager(9019, kManagerId, kOwnId, 1, r), kOwnId,
         "system 2 0 【系统】：你被 管理员(3001) 加为本房间的管理员!", 1, true, false},
        {Manager(9019, kOwnId, kTargetId, 1, r), kTargetId,
         "system 2 0 【系统】：目标(2001) 被 你 加为本房间的管理员!", 1, true, false},
        {Manager(9019, kManagerId, kTargetId, 1, r), kTargetId,
         "system 2 1 【系统】：目标(2001) 被 管理员(3001) 加为本房间的管理员!", 1, true, false},
        {Manager(9018, kManagerId, kOwnId, 3, r), kOwnId,
         "system 1 0 【系统】：你被 管理员(3001) 加为本房间的临时管理员!", 3, true, true},
        {Manager(9018, kOwnId, kTargetId, 3, r), kTargetId,
         "system 1 0 【系统】：目标(2001) 被 你 加为本房间的临时管理员!", 3, true, true},
        {Manager(9018, kManagerId, kTargetId, 3, r), kTargetId,
         "system 1 1 【系统】：目标(2001) 被 管理员(3001) 加为本房间的临时管理员!", 3, true, true},
        {Manager(8028, kManagerId, kOwnId, 3, 0), kOwnId,
         "system 1 0 【系统】：你被 管理员(3001) 取消临时管理员身份！", 0, false, false},
        {Manager(8028, kOwnId, kTargetId, 3, 0), kTargetId,
         "system 1 0 【系统】：目标(2001) 被你取消临时管理员身份！", 0, false, false},
        {Manager(8028, kManagerId, kTargetId, 3, 0), kTargetId,
         "system 1 1 【系统】：目标(2001) 被 管理员(3001) 取消临时管理员身份！", 0, false, false},
        {ManagerChanged(1, kManagerId, kOwnId), kOwnId,
         "system 1 0 【系统】：提示：你被 管理员(3001) 加为本房间的管理员", 1, true, false},
        {ManagerChanged(1, kOwnId, kTargetId), kTargetId,
         "system 1 0 【系统】：提示：目标(2001) 被 你 加为本房间的管理员!", 1, true, false},
        {ManagerChanged(1, kManagerId, kTargetId), kTargetId,
         "system 1 1 【系统】：提示：目标(2001) 被 管理员(3001) 加为本房间的管理员!", 1, true,
         false},
        {ManagerChanged(2, kManagerId, kOwnId), kOwnId,
         "system 1 0 【系统】：提示：你被 管理员(3001) 取消管理员身份!", 0, false, false},
        {ManagerChanged(2, kOwnId, kTargetId), kTargetId,
         "system 1 0 【系统】：提示：目标(2001) 被 你 取消管理员身份!", 0, false, false},
        {ManagerChanged(2, kManagerId, kTargetId), kTargetId,
         "system 1 1 【系统】：提示：目标(2001) 被 管理员(3001) 取消管理员身份!", 0, false, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        RoomSession& s = StartWith(kAllRights);
        std::vector<ManagerChange> changes;
        s.Admin().ManagerChanged.Connect([&](const ManagerChange& m) { changes.push_back(m); });
        // Removals find the target listed as what they remove.
        const bool removal = !c.listedAsManager;
        // Cases below index 9 are Manager records, so removal cases 6 to 8 first receive a 9018
        // temp appointment. Cases 12 to 14 first receive ManagerChanged(1). The log is then
        // cleared, so only the removal's line is checked.
        if (removal) {
            DeliverAndDrain(i < 9 ? Manager(9018, kManagerId, c.target, 3, r)
                                  : ManagerChanged(1, kManagerId, c.target));
            log_ = {};
        }
        DeliverAndDrain(c.record);
        EXPECT_EQ(log_.lines, std::vector<std::string>{c.line}) << i;
        const TUserInfoUserMng* user = s.Users().Model().FindUser(c.target);
        EXPECT_EQ(user->managerKind, c.kind) << i;
        // Managers and temporary managers are both listed in the Managers tab. Only temporary ones
        // are in TempManagers().
        EXPECT_EQ(s.Users().View(UserTab::Managers).HasUser(c.target), c.listedAsManager) << i;
        EXPECT_EQ(s.TempManagers().count(c.target) != 0, c.temporary) << i;
        // Every notice emits ManagerChanged, and the last emission names this case's target.
        ASSERT_FALSE(changes.empty());
        EXPECT_EQ(changes.back().targetId, c.target);
        if (c.target == kOwnId) {
            // For own id, the session's kind and rights follow the updated user record.
            EXPECT_EQ(s.OwnManagerKind(), c.kind) << i;
            EXPECT_EQ(s.OwnRights(), user->rights) << i;
        }
        session_.reset();
    }
}

TEST_F(RoomAdminTest, OwnRecordChangesKeepTheHallBitsOfTheLogin) {
    const std::int32_t hall = kHallRightsMask;
    struct Case {
        std::int32_t loginRights;
        std::int32_t roomRights;  // received, with or without the hall bits
    };
    // In the second case the room sends hall bits that the login lacked. They are dropped, so the
    // expected rights become 0x1C00 & ~hall.
    const std::vector<Case> cases{{hall, 0x1C00}, {0, 0x1C00 | hall}, {1, 0x20 | 0x400}};
    for (const Case& c : cases) {
        myUser_.Rights = c.loginRights;
        RoomSession& s = StartWith(kAllRights);
        DeliverAndDrain(Manager(9019, kManagerId, kOwnId, 1, c.roomRights));
        // Hall bits come only from the login rights, and every other bit comes from the room's
        // record.
        EXPECT_EQ(myUser_.Rights, (c.roomRights & ~hall) | (c.loginRights & hall));
        EXPECT_EQ(myUser_.ManagerKind, 1);
        // The session keeps the room's value unmasked, hall bits included.
        EXPECT_EQ(s.OwnRights(), c.roomRights);  // the room's own word as sent
        session_.reset();
    }
}

TEST_F(RoomAdminTest, ProfileAnswersAreHandedOnEachTime) {
    RoomSession& s = StartWith(0);
    std::vector<UserInfoRecord> shown;
    s.Admin().UserInfo.Connect([&](const UserInfoRecord& info) { shown.push_back(info); });
    s.Admin().RequestUserInfo(kTargetId);
    UserInfoAnswer answer;
    answer.info.userId = kTargetId;
    answer.info.nickName = Utf8ToGbk("<b>目标</b>");
    answer.info.note = Utf8ToGbk("备注 <i>x</i>");
    // Sending the same answer twice, once with a changed age, shows that the second answer is
    // handed on too.
    answer.info.hidden = 1;
    DeliverAndDrain(answer.Write());
    answer.info.age = 30;
    DeliverAndDrain(answer.Write());
    ASSERT_EQ(shown.size(), 2u);
    // The nickname loses its angle brackets ("<b>目标</b>" becomes "b目标/b"), while the note keeps
    // its markup.
    EXPECT_EQ(shown[0].nickName, Utf8ToGbk("b目标/b"));
    EXPECT_EQ(shown[1].age, 30);
    EXPECT_EQ(shown[1].note, Utf8ToGbk("备注 <i>x</i>"));  // plain text for the dialog
    EXPECT_EQ(s.PendingRequests().Count(), 0u);
    // A record cut short is dropped.
    Bytes shortRecord = answer.Write();
    // One byte short of UserInfoAnswer::kSize, so no handler sees it.
    shortRecord.resize(UserInfoAnswer::kSize - 1);
    DeliverAndDrain(shortRecord);
    EXPECT_EQ(shown.size(), 2u);
}

TEST_F(RoomAdminTest, AddressLookUpShowsTheResultWithTheLocationWhenItComes) {
    const auto answer = [](std::int32_t result) {
        IpLookupAnswer a;
        a.targetId = kTargetId;
        a.address = WireIpv4(0xC0A80105);  // 192.168.1.5
        a.result = result;
        return a.Write();
    };
    RoomSession& s = StartWith(kAllRights);
    std::vector<IpLookupResult> results;
    s.Admin().IpLookedUp.Connect([&](const IpLookupResult& r) { results.push_back(r); });
    // Results -1, 1 and 2 each log their line at once and never ask the locator, as the empty
    // located_ below shows.
    const std::vector<std::pair<std::int32_t, std::string>> immediate{
        {-1, "system 3 0 【查看IP】：用户2001已退出房间或不存在!"},
        {1, "system 3 0 【查看IP】：查看用户2001IP信息失败!"},
        {2, "system 3 0 【查看IP】：您没有查看用户2001IP信息的权限!"},
    };
    for (const auto& [result, line] : immediate) {
        log_ = {};
        DeliverAndDrain(answer(result));
        EXPECT_EQ(log_.lines, std::vector<std::string>{line});
    }
    EXPECT_TRUE(located_.empty());

    log_ = {};
    s.Admin().LookUpIP(kTargetId);
    // Result 0 logs nothing until the location arrives, yet the request is no longer pending.
    DeliverAndDrain(answer(0));
    EXPECT_TRUE(log_.lines.empty());  // waits for the location
    EXPECT_EQ(s.PendingRequests().Count(), 0u);
    ASSERT_EQ(located_.size(), 1u);
    EXPECT_EQ(located_[0].first, QStringLiteral("192.168.1.5"));
    // The location is put into the line as given, markup included.
    located_[0].second(QStringLiteral("局域网<b>"));
    EXPECT_EQ(log_.lines, std::vector<std::string>{
                              "system 3 0 【查看IP】：用户2001的IP:192.168.1.5 地址:局域网<b>"});
    // Four results: one for each failure, and one for the success emitted only once its location
    // came.
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results.back().location, QStringLiteral("局域网<b>"));

    // A location arriving after the room went is dropped.
    DeliverAndDrain(answer(0));
    ASSERT_EQ(located_.size(), 2u);
    auto late = std::move(located_[1].second);
    s.Admin().SetIpLocator(nullptr);
    session_.reset();
    late(QStringLiteral("x"));
}

// The service itself: a loopback web server that answers, or that never does.
TEST(HttpIpLocatorTest, AddressesAndTextsOfTheService) {
    struct UrlCase {
        QString base;
        QString url;
    };
    // A base ending in "/" gets "getip?ip=..." appended directly, while "/api" gets
    // "/api/getip?ip=...". The file, javascript and empty bases give an empty URL.
    for (const UrlCase& c : std::vector<UrlCase>{
             {QStringLiteral("http://127.0.0.1:8080/"),
              QStringLiteral("http://127.0.0.1:8080/getip?ip=1.2.3.4")},
             {QStringLiteral("https://ip.example/api"),
              QStringLiteral("https://ip.example/api/getip?ip=1.2.3.4")},
             {QStringLiteral("file:///etc/passwd"), QString()},
             {QStringLiteral("javascript:alert(1)"), QString()},
             {QString(), QString()},
         }) {
        EXPECT_EQ(HttpIpLocator::RequestUrl(c.base, QStringLiteral("1.2.3.4")), c.url)
            << c.base.toStdString();
    }
    // Surrounding spaces are trimmed and only the first line is kept. A 300-character body is cut
    // to kMaxLocationChars.
    EXPECT_EQ(HttpIpLocator::LocationFromBody(QByteArray("  本机 \r\nsecond")),
              QStringLiteral("本机"));
    EXPECT_EQ(HttpIpLocator::LocationFromBody(QByteArray(300, 'a')).size(),
              HttpIpLocator::kMaxLocationChars);
}

TEST(HttpIpLocatorTest, AnswersAsynchronouslyAndGivesUpAfterFiveSeconds) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    bool answer = true;
    QByteArray request;
    // The server answers only after a full header ("\r\n\r\n") has arrived, and only while
    // `answer` is true.
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
            request += socket->readAll();
            if (answer && request.contains("\r\n\r\n")) {
                socket->write(
                    "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
                    "Content-Length: 9\r\nConnection: close\r\n\r\n");
                socket->write(QStringLiteral("局域网").toUtf8());
                socket->disconnectFromHost();
            }
        });
    });
    ManualScheduler scheduler;
    HttpIpLocator locator(scheduler,
                          QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()));
    std::vector<QString> got;
    QEventLoop loop;
    locator.Locate(QStringLiteral("10.0.0.7"), [&](const QString& location) {
        got.push_back(location);
        loop.quit();
    });
    // The callback must run later from the event loop, not inside Locate.
    EXPECT_TRUE(got.empty());  // never from inside Locate
    // Caps the wait at 5 s of real time, so a missing answer fails the assertion instead of
    // hanging.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(got, std::vector<QString>{QStringLiteral("局域网")});
    EXPECT_TRUE(request.startsWith("GET /getip?ip=10.0.0.7 "));
    // Lower-casing makes the header-name check independent of its case.
    EXPECT_TRUE(request.toLower().contains("content-type: application/x-www-form-urlencoded"));

    // A service that takes the request and never answers: empty after 5 s of
    // virtual time, not before.
    answer = false;
    request.clear();
    locator.Locate(QStringLiteral("10.0.0.8"),
                   [&](const QString& location) { got.push_back(location); });
    // Waits at most 50 × 20 ms, 1 s of real time, for the full request. The time-out is thus
    // measured with the request already taken by the server.
    for (int i = 0; i < 50 && !request.contains("\r\n\r\n"); ++i) {
        QEventLoop wait;
        QTimer::singleShot(20, &wait, &QEventLoop::quit);
        wait.exec();
    }
    // The time-out runs on the ManualScheduler's virtual time. At kTimeoutMs - 1 there is still
    // one result, and the last millisecond adds the empty one.
    scheduler.Advance(HttpIpLocator::kTimeoutMs - 1);
    EXPECT_EQ(got.size(), 1u);
    scheduler.Advance(1);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], QString());
}

}  // namespace
}  // namespace zov::testing
