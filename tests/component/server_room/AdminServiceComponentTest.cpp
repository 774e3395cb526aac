// zovserver's room administration over loopback sockets: every request with
// the rights and ranks it needs, the refusals, black lists at re-entry,
// silences that outlive a session and expire in virtual time, temporary
// managers that end with the session, profiles, address look-ups, the
// operator's commands, and where administration meets the microphones.

#include "BlackListCommands.h"
#include "RoomServerFixture.h"
#include "protocol/AdminRecords.h"
#include "protocol/MicrophoneRecords.h"
#include "protocol/RoomRights.h"

namespace zov::server {
namespace {

constexpr std::int32_t kAdmin = 10001;   // site operator (kind 20)
constexpr std::int32_t kOwner = 10002;   // owner of 1001 (kind 6)
constexpr std::int32_t kDeputy = 10003;  // deputy of 1001 (kind 2)
constexpr std::int32_t kMember = 10004;  // member, no manager kind
constexpr std::int32_t kUser = 10005;    // registered user

const char* PasswordOf(std::int32_t user) {
    switch (user) {
        case kAdmin:
            return "admin123";
        case kOwner:
            return "owner123";
        case kDeputy:
            return "manager123";
        case kMember:
            return "member123";
        case kUser:
            return "user123";
        default:
            return "";  // a guest
    }
}

class AdminServiceComponentTest : public RoomServiceComponentTest {
protected:
    InRoom In(std::int32_t user, std::int32_t room = 1001) {
        return Enter(user, PasswordOf(user), room, room <= 1002 ? 1 : room <= 1004 ? 2 : 3);
    }
    // An entry that the room refuses: its text.
    std::string Refusal(std::int32_t user, std::int32_t room = 1001) {
        ScriptedClient& hall = NewClient();
        HallLoginRequest login;
        login.userId = user;
        login.loginKey = 5;
        login.passwordDigest = MD5Hex(PasswordOf(user));
        hall.Send(HallPort(), login.Write());
        if (!hall.WaitFor(hallcmd::kLoginAnswer, pump_)) {
            // Failures are returned as text, so a comparison with the expected refusal fails with
            // a readable value instead of stopping the test.
            return "no login";
        }
        RoomEnterRequest enter;
        enter.userId = user;
        enter.roomId = room;
        enter.passwordDigest = login.passwordDigest;
        hall.Send(LinePort(1), enter.Write());
        RoomEnterAnswer answer;
        const auto record = hall.WaitFor(hallcmd::kRoomEnterAnswer, pump_);
        if (!record || !answer.Read(*record)) {
            return "no answer";
        }
        return GbkToUtf8(answer.refusal);
    }
    // Kick, Silence, Target and ForbidPrivateMic copy the actor's room header, which carries its
    // session and ticket, and change only the command.
    static Bytes Kick(const InRoom& actor, std::int32_t target, std::uint8_t kind) {
        KickRequest r;
        r.header = actor.header;
        r.header.command = roomcmd::kKick;
        r.kind = kind;
        r.targetId = target;
        return r.Write();
    }
    // current is the target's present state as the request states it: 0 asks for a silence and 1
    // for a release, as the last test below shows.
    static Bytes Silence(const InRoom& actor, std::int32_t target, std::uint8_t current) {
        SilenceRequest r;
        r.header = actor.header;
        r.header.command = roomcmd::kSilence;
        r.silenced = current;
        r.targetId = target;
        return r.Write();
    }
    static Bytes Target(const InRoom& actor, std::int32_t command, std::int32_t target) {
        UserTargetRequest r;
        r.header = actor.header;
        r.header.command = command;
        r.targetId = target;
        return r.Write();
    }
    // 30001 for a microphone of this kind; its answer (30002 result, or 0
    // for 11107 granted).
    std::optional<std::int32_t> AskMic(const InRoom& who, std::uint8_t kind) {
        // Moves virtual time by 1100 ms so that consecutive requests from the same user are not
        // refused for coming too soon.
        clock_.Advance(1100);  // past the interval between requests
        MicRequest r;
        r.header = who.header;
        r.header.command = roomcmd::kMicRequest;
        r.state = kind;
        who.Send(r.Write());
        // Kinds 1 and 6 are only waited for as grants; for the other kinds the loop below polls
        // for a refusal or a grant in 20 ms steps, about 250 rounds at most.
        if (kind == 1 || kind == 6) {
            if (const auto granted = Expect<MicGranted>(who, roomcmd::kMicGranted)) {
                return 0;
            }
            return std::nullopt;
        }
        for (int i = 0; i < 5000; i += 20) {
            if (const auto refused =
                    Expect<MicRequestAnswer>(who, roomcmd::kMicRequestAnswer, 20)) {
                return refused->result;
            }
            if (Expect<MicGranted>(who, roomcmd::kMicGranted, 20)) {
                return 0;
            }
        }
        return std::nullopt;
    }
    static Bytes ForbidPrivateMic(const InRoom& actor, std::int32_t target) {
        ForbidPrivateMicRequest r;
        r.header = actor.header;
        r.header.command = roomcmd::kForbidPrivateMic;
        r.targetId = target;
        return r.Write();
    }
    static Bytes LookUp(const InRoom& actor, std::int32_t target, std::int32_t ticket = 0) {
        IpLookupRequest r;
        r.userId = actor.userId;
        r.roomId = actor.roomId;
        // A non-zero ticket overrides the session's own, so a test can send a lookup with a wrong
        // ticket.
        r.ticket = ticket != 0 ? ticket : actor.header.ticket;
        r.targetId = target;
        return r.Write();
    }
};

TEST_F(AdminServiceComponentTest, KicksNeedTheirBitAndALowerRank) {
    StartServer();
    struct Case {
        std::int32_t actor;
        std::int32_t target;  // 0: a guest
        std::uint8_t kind;
        std::int32_t result;
    };
    // Each row is actor, target (0 for a guest), kick kind and expected result: 3 for no kick
    // right or an unknown kind, 6 for a target of higher rank, 1 for oneself, 4 for a guest that
    // cannot be black-listed, 0 for a kick that is carried out.
    const std::vector<Case> cases{
        {kMember, kUser, 1, 3},    // no kick bit
        {kDeputy, kOwner, 1, 6},   // the owner outranks a deputy: immune
        {kDeputy, kDeputy, 1, 1},  // not oneself
        {kDeputy, 0, 2, 4},        // a guest cannot be black-listed
        {kOwner, kDeputy, 1, 0},   // lower rank
        {kDeputy, kMember, 1, 0},  // a member ranks below every manager
        {kDeputy, kUser, 9, 3},    // no such kind
    };
    for (const Case& c : cases) {
        const InRoom actor = In(c.actor);
        // A self-kick reuses the actor's own session, since entering the same user again would be
        // a second session.
        const InRoom target = c.target == c.actor ? actor : In(c.target);
        // A guest watcher shows what everybody else in the room is told.
        const InRoom watcher = In(0);
        actor.Send(Kick(actor, target.userId, c.kind));
        const auto answer = Expect<KickAnswer>(actor, roomcmd::kKickAnswer);
        ASSERT_TRUE(answer) << c.actor << " " << c.target;
        EXPECT_EQ(answer->result, c.result) << c.actor << " " << c.target;
        EXPECT_EQ(answer->reason, 0);
        EXPECT_EQ(answer->targetId, target.userId);
        if (c.result == 0) {
            for (const InRoom* who : {&target, &watcher}) {
                const auto kicked = Expect<KickNotice>(*who, roomcmd::kUserKicked);
                ASSERT_TRUE(kicked);
                EXPECT_EQ(kicked->actorId, c.actor);
                EXPECT_EQ(kicked->targetId, target.userId);
                EXPECT_EQ(kicked->kind, c.kind);
            }
            EXPECT_EQ(server_->rooms().FindMember(1001, target.userId), nullptr);
            EXPECT_TRUE(Nothing(watcher, roomcmd::kUserLeft));  // 9005 said it all
            EXPECT_EQ(Refusal(c.target), "");                   // kind 1 black-lists nothing
        } else {
            EXPECT_TRUE(Nothing(watcher, roomcmd::kUserKicked));
            EXPECT_NE(server_->rooms().FindMember(1001, target.userId), nullptr);
        }
        // Everybody leaves, and the loop pumps up to 50 times until 1001 is empty, so the next
        // case starts in an empty room.
        for (const InRoom* who : {&actor, &target, &watcher}) {
            LeaveRoomRequest leave;
            leave.header = who->header;
            leave.header.command = roomcmd::kLeaveRoom;
            who->Send(leave.Write());
        }
        for (int i = 0; i < 50 && !server_->rooms().Members(1001).empty(); ++i) {
            pump_();
        }
    }
}

TEST_F(AdminServiceComponentTest, BlackListsRefuseReEntryByNumberAndByAddress) {
    StartServer();
    const InRoom deputy = In(kDeputy);
    const InRoom user = In(kUser);
    deputy.Send(Kick(deputy, kUser, KickRequest::kKickAndBlackUser));
    // Kind kKickAndBlackUser writes the user's number into the room's black list in the store.
    ASSERT_EQ(Expect<KickAnswer>(deputy, roomcmd::kKickAnswer)->result, 0);
    EXPECT_TRUE(server_->store().IsUserBlackListed(1001, kUser));
    EXPECT_EQ(Refusal(kUser), "您已被禁止进入该房间");
    // The list is checked by user number, so another user from the same address still enters.
    EXPECT_EQ(Refusal(kMember), "");  // others still enter

    // Everybody here comes from 127.0.0.1: black-listing the address keeps
    // every user without a manager kind out of 1001, but never the owner, the
    // room's managers or the site's operator behind the same address.
    const InRoom member = In(kMember);
    deputy.Send(Kick(deputy, kMember, KickRequest::kKickAndBlackAddress));
    ASSERT_EQ(Expect<KickAnswer>(deputy, roomcmd::kKickAnswer)->result, 0);
    EXPECT_TRUE(server_->store().IsAddressBlackListed(1001, "127.0.0.1"));
    const std::pair<std::int32_t, const char*> afterwards[] = {
        {kMember, "您已被禁止进入该房间"},
        {kUser, "您已被禁止进入该房间"},
        {kOwner, ""},
        {kDeputy, ""},
        {kAdmin, ""},
    };
    for (const auto& [who, refusal] : afterwards) {
        SCOPED_TRACE(who);
        EXPECT_EQ(Refusal(who), refusal);
    }
    // Black lists belong to one room: the same user and address still enter 1002.
    EXPECT_EQ(Refusal(kMember, 1002), "");

    // The operator lists and lifts both kinds of entry.
    const std::string listed = ListBlackText(server_->store(), 1001);
    EXPECT_NE(listed.find("user 10005"), std::string::npos) << listed;
    EXPECT_NE(listed.find("address 127.0.0.1"), std::string::npos) << listed;
    struct Lift {
        const char* entry;
        bool done;
        const char* answer;
    };
    // Each row is the text given to UnblackText, whether a removal is expected, and part of the
    // reply; a second removal of the same entry reports that it is not on the list, and malformed
    // text is rejected before any lookup.
    const Lift lifts[] = {
        {"127.0.0.1", true, "removed"},
        {"127.0.0.1", false, "not on the address black list"},
        {"10005", true, "removed"},
        {"10005", false, "not on the user black list"},
        {"1.2.3", false, "not an IPv4 address"},
        {"10005x", false, "not a user number or an address"},
        {"-4", false, "not a user number or an address"},
    };
    for (const auto& lift : lifts) {
        SCOPED_TRACE(lift.entry);
        bool done = false;
        const std::string answer = UnblackText(server_->store(), 1001, lift.entry, &done);
        EXPECT_EQ(done, lift.done);
        EXPECT_NE(answer.find(lift.answer), std::string::npos) << answer;
    }
    // Once both entries are removed, both users enter 1001 again.
    EXPECT_EQ(Refusal(kMember), "");
    EXPECT_EQ(Refusal(kUser), "");
}

// A ticket taken before a kick with a black list binds nothing afterwards:
// the kick voids it, and binding checks the lists itself (an entry added by
// other means between the ticket and the binding).
TEST_F(AdminServiceComponentTest, TicketsTakenBeforeABlackListBindNothing) {
    StartServer();
    const InRoom deputy = In(kDeputy);
    const InRoom user = In(kUser);
    auto bindWith = [&](std::int32_t userId, std::int32_t ticket) {
        ScriptedClient& socket = NewClient();
        EnterRoomRequest enter;
        enter.userId = userId;
        enter.roomId = 1001;
        enter.ticket = ticket;
        socket.Send(LinePort(1), enter.Write());
        return socket.WaitFor(roomcmd::kRoomEntered, pump_, 600).has_value();
    };

    // A second ticket while still inside, then the kick with a black list.
    const auto spare = Admit(NewClient(), kUser, PasswordOf(kUser), 1001, 1);
    ASSERT_TRUE(spare);
    deputy.Send(Kick(deputy, kUser, KickRequest::kKickAndBlackUser));
    ASSERT_EQ(Expect<KickAnswer>(deputy, roomcmd::kKickAnswer)->result, 0);
    EXPECT_FALSE(bindWith(kUser, spare->RoomTicket));

    // A ticket granted, then the address black-listed: binding refuses it,
    // while a manager's ticket from the same address still binds.
    const auto member = Admit(NewClient(), kMember, PasswordOf(kMember), 1001, 1);
    const auto owner = Admit(NewClient(), kOwner, PasswordOf(kOwner), 1001, 1);
    ASSERT_TRUE(member && owner);
    // Written into the store directly, not through a kick, so only the check made at binding time
    // can refuse the ticket.
    ASSERT_TRUE(server_->store().AddBlackAddress(1001, "127.0.0.1"));
    EXPECT_FALSE(bindWith(kMember, member->RoomTicket));
    EXPECT_TRUE(bindWith(kOwner, owner->RoomTicket));
}

TEST_F(AdminServiceComponentTest, SilencesOutliveTheSessionAndExpireInTime) {
    // A minute instead of thirty, so that the sessions (silent in virtual
    // time) do not expire first.
    StartServer({{"silence_ms", "60000"}});
    const InRoom deputy = In(kDeputy);
    InRoom user = In(kUser);
    const InRoom member = In(kMember);

    struct Refused {
        const InRoom* actor;
        std::int32_t target;
        std::int32_t result;
    };
    // Each row is actor, target and expected result: 2 for no silence right or for oneself, 1 for
    // a target not in the room.
    for (const Refused& r : std::vector<Refused>{{&member, kUser, 2},     // no silence bit
                                                 {&deputy, kOwner, 1},    // not in the room
                                                 {&deputy, kDeputy, 2}})  // not oneself
    {
        r.actor->Send(Silence(*r.actor, r.target, 0));
        const auto answer = Expect<SilenceAnswer>(*r.actor, roomcmd::kSilenceAnswer);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->result, r.result);
    }
    EXPECT_TRUE(Nothing(member, roomcmd::kSilenced));

    deputy.Send(Silence(deputy, kUser, 0));
    const auto answer = Expect<SilenceAnswer>(deputy, roomcmd::kSilenceAnswer);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->result, 0);
    EXPECT_EQ(answer->operation, 0);
    for (const InRoom* who : {&deputy, static_cast<const InRoom*>(&user), &member}) {
        const auto notice = Expect<SilenceNotice>(*who, roomcmd::kSilenced);
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->actorId, kDeputy);
        EXPECT_EQ(notice->operation, 0);
        EXPECT_EQ(notice->targetId, kUser);
        EXPECT_EQ(GbkToUtf8(notice->targetNick), "注册小李");
    }
    // His lines reach nobody, and he is told so (19015 reason 4), whispers too.
    for (const std::int32_t to : {0, kMember}) {
        // A room line (to 0) and a whisper to the member are both refused back to the sender with
        // reason kSilenced and the intended receiver; neither reaches the member.
        user.Send(user.Chat(to, to != 0, "hello"));
        const auto refused = Expect<ChatRefused>(user, roomcmd::kChatRefused);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->reason, ChatRefused::kSilenced);
        EXPECT_EQ(refused->receiverId, to);
    }
    EXPECT_TRUE(Nothing(member, roomcmd::kChatBroadcast));
    EXPECT_TRUE(Nothing(member, roomcmd::kPrivateChat));

    // Leaving and coming back does not lift it: the record says so.
    LeaveRoomRequest leave;
    leave.header = user.header;
    leave.header.command = roomcmd::kLeaveRoom;
    user.Send(leave.Write());
    ASSERT_TRUE(Expect<UserLeftRecord>(member, roomcmd::kUserLeft));
    // Re-entering: the silence is kept outside the session, so the user's own entry and the entry
    // others see both still show silenced 1.
    user = In(kUser);
    EXPECT_EQ(user.listed.back().silenced, 1);
    const auto entered = Expect<UserEnteredRecord>(member, roomcmd::kUserEntered);
    ASSERT_TRUE(entered);
    EXPECT_EQ(entered->user.silenced, 1);

    // 55 s of the 60 s silence have passed: no notice yet. 10 s more (65 s) passes the end, so the
    // release comes with actor 0, and the silence is cleared in the room and in the store.
    clock_.Advance(55000);
    EXPECT_TRUE(Nothing(member, roomcmd::kSilenced));
    clock_.Advance(10000);
    const auto expired = Expect<SilenceNotice>(member, roomcmd::kSilenced);
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->actorId, 0);
    EXPECT_EQ(expired->operation, 1);
    EXPECT_EQ(Expect<SilenceNotice>(user, roomcmd::kSilenced)->operation, 1);
    EXPECT_EQ(server_->rooms().FindMember(1001, kUser)->user.silenced, 0);
    EXPECT_FALSE(server_->store().SilenceUntil(1001, kUser));
    user.Send(user.Chat(0, false, "back"));
    EXPECT_TRUE(Expect<ChatBroadcast>(member, roomcmd::kChatBroadcast));

    // A release by a manager.
    deputy.Send(Silence(deputy, kMember, 0));
    ASSERT_TRUE(Expect<SilenceNotice>(user, roomcmd::kSilenced));
    deputy.Send(Silence(deputy, kMember, 1));
    const auto released = Expect<SilenceNotice>(user, roomcmd::kSilenced);
    ASSERT_TRUE(released);
    EXPECT_EQ(released->operation, 1);
    EXPECT_EQ(released->actorId, kDeputy);
}

TEST_F(AdminServiceComponentTest, ManagersAndTemporaryManagersWithTheirRefusals) {
    StartServer();
    const InRoom owner = In(kOwner);
    const InRoom deputy = In(kDeputy);
    InRoom member = In(kMember);
    const InRoom user = In(kUser);
    const InRoom guest = In(0);

    struct Refused {
        const InRoom* actor;
        std::int32_t command;
        std::int32_t target;
        std::int32_t result;
    };
    // Each row is actor, command, target and expected result: 2 for a missing right, 3 for a guest
    // target, 4 for a target that is already a manager.
    for (const Refused& r :
         std::vector<Refused>{{&user, roomcmd::kAddTempManager, kMember, 2},  // no bit 3
                              {&deputy, roomcmd::kAddTempManager, guest.userId, 3},
                              {&deputy, roomcmd::kAddTempManager, kOwner, 4},  // already a manager
                              {&member, roomcmd::kAddManager, kUser, 2},       // no bit 4
                              {&owner, roomcmd::kAddManager, guest.userId, 3},
                              {&owner, roomcmd::kAddManager, kDeputy, 4}}) {
        r.actor->Send(Target(*r.actor, r.command, r.target));
        const auto refused = Expect<ManagerChangeRefused>(*r.actor, roomcmd::kManagerChangeAnswer);
        ASSERT_TRUE(refused) << r.command << " " << r.target;
        EXPECT_EQ(refused->result, r.result) << r.command << " " << r.target;
    }

    // Adding a temporary manager notifies the room with kind 3 and the rights it grants: kick,
    // microphone on and off and silence, but not black lists.
    deputy.Send(Target(deputy, roomcmd::kAddTempManager, kMember));
    const auto temp = Expect<ManagerNotice>(user, roomcmd::kTempManagerAdded);
    ASSERT_TRUE(temp);
    EXPECT_EQ(temp->actorId, kDeputy);
    EXPECT_EQ(temp->user.userId, kMember);
    EXPECT_EQ(temp->user.managerKind, 3);
    for (const RoomRight right : {RoomRight::Kick, RoomRight::MicOnOff, RoomRight::Silence}) {
        EXPECT_TRUE(HasRight(temp->user.rights, right)) << static_cast<int>(right);
    }
    EXPECT_FALSE(HasRight(temp->user.rights, RoomRight::BlackLists));
    // The new temporary manager may now kick a registered user.
    member.Send(Kick(member, guest.userId, 1));
    EXPECT_EQ(Expect<KickAnswer>(member, roomcmd::kKickAnswer)->result, 0);

    // It ends with the session.
    LeaveRoomRequest leave;
    leave.header = member.header;
    leave.header.command = roomcmd::kLeaveRoom;
    member.Send(leave.Write());
    ASSERT_TRUE(Expect<UserLeftRecord>(user, roomcmd::kUserLeft));
    // After leaving and re-entering, the member's manager kind is 0 again.
    member = In(kMember);
    EXPECT_EQ(member.listed.back().managerKind, 0);

    // A permanent manager gets kind 1, the black-list right, microphone rights 0x3F and a manager
    // picture, and is stored for the room.
    owner.Send(Target(owner, roomcmd::kAddManager, kUser));
    const auto manager = Expect<ManagerNotice>(member, roomcmd::kManagerAdded);
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->user.userId, kUser);
    EXPECT_EQ(manager->user.managerKind, 1);
    EXPECT_TRUE(HasRight(manager->user.rights, RoomRight::BlackLists));
    EXPECT_EQ(manager->user.micRights, 0x3F);
    EXPECT_EQ(GbkToUtf8(manager->user.managerPicture), "mgr1");
    EXPECT_EQ(server_->store().RoomManagerKind(1001, kUser), 1);
}

TEST_F(AdminServiceComponentTest, ProfilesOfAnyNumberAndAddressLookUps) {
    StartServer();
    {
        // Profiles are changed in the store before anyone enters, so the answers below come from
        // stored data.
        auto user = server_->store().FindUser(10007);
        user->sex = 1;
        user->age = 25;
        user->country = "中国";
        user->phone = "123";
        user->note = "你好 <b>";
        ASSERT_TRUE(server_->store().UpdateUser(*user));
        auto hidden = server_->store().FindUser(kMember);
        hidden->detailsPrivate = true;
        hidden->phone = "secret";
        ASSERT_TRUE(server_->store().UpdateUser(*hidden));
    }
    const InRoom user = In(kUser);
    const InRoom guest = In(0);
    struct Case {
        std::int32_t target;
        std::string nick;
        std::string phone;
        std::int16_t hidden;
    };
    // Each row is target, expected nickname, expected phone and hidden flag: an offline user with
    // public details, a member whose details are private (phone withheld, hidden 1), a guest in
    // the room, and a number with no user.
    for (const Case& c : std::vector<Case>{{10007, "人气用户", "123", 0},  // offline
                                           {kMember, "会员阿强", "", 1},   // details not public
                                           {guest.userId, "", "", 1},      // a guest in the room
                                           {123, "", "", 0}}) {            // nobody
        user.Send(Target(user, roomcmd::kUserInfoRequest, c.target));
        const auto info = Expect<UserInfoAnswer>(user, roomcmd::kUserInfoAnswer);
        ASSERT_TRUE(info) << c.target;
        EXPECT_EQ(info->info.userId, c.target);
        if (c.target != guest.userId) {
            EXPECT_EQ(GbkToUtf8(info->info.nickName), c.nick);
        } else {
            // A guest has no stored profile, so its nickname is compared as raw bytes with the one
            // the room listed for it.
            EXPECT_EQ(info->info.nickName, guest.listed.back().nickName);
        }
        EXPECT_EQ(GbkToUtf8(info->info.phone), c.phone);
        EXPECT_EQ(info->info.hidden, c.hidden);
    }
    // Called at once to fetch the offline profile again and check fields the table does not cover.
    const auto offline = [&] {
        user.Send(Target(user, roomcmd::kUserInfoRequest, 10007));
        return Expect<UserInfoAnswer>(user, roomcmd::kUserInfoAnswer);
    }();
    EXPECT_EQ(offline->info.sex, 1);
    EXPECT_EQ(offline->info.age, 25);
    EXPECT_EQ(GbkToUtf8(offline->info.levelName), "注册用户");
    EXPECT_EQ(GbkToUtf8(offline->info.note), "你好 <b>");

    const InRoom owner = In(kOwner);
    struct Lookup {
        const InRoom* actor;
        std::int32_t target;
        std::int32_t result;
    };
    // Each row is actor, target and expected result: 2 without the lookup right, 0 with the
    // address, -1 for a user not in the room; any non-zero result gives the address 0.0.0.0.
    for (const Lookup& l : std::vector<Lookup>{{&user, kOwner, 2},  // no bit 15
                                               {&owner, kUser, 0},
                                               {&owner, 4242, -1}}) {
        l.actor->Send(LookUp(*l.actor, l.target));
        const auto answer = Expect<IpLookupAnswer>(*l.actor, roomcmd::kIpLookupAnswer);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->result, l.result);
        EXPECT_EQ(answer->targetId, l.target);
        EXPECT_EQ(DottedAddress(answer->address), l.result == 0 ? "127.0.0.1" : "0.0.0.0");
    }
    // Only the bound session with its ticket is answered.
    owner.Send(LookUp(owner, kUser, owner.header.ticket + 1));
    EXPECT_TRUE(Nothing(owner, roomcmd::kIpLookupAnswer));

    server_->store().PutIpLocation(0x01020300, 0x010203FF, "测试城市");
    for (const auto& [ip, text] :
         std::vector<std::pair<std::string, std::string>>{{"127.0.0.1", "本机"},
                                                          {"192.168.3.4", "局域网"},
                                                          {"10.1.2.3", "局域网"},
                                                          {"172.20.0.1", "局域网"},
                                                          {"1.2.3.4", "测试城市"},
                                                          {"8.8.8.8", "未知"},
                                                          {"1.2.3", ""},
                                                          {"<script>", ""}}) {
        EXPECT_EQ(IpLocationText(server_->store(), ip), text) << ip;
    }
}

TEST_F(AdminServiceComponentTest, OperatorForcesOutEndsSilencesAndClosesRoomsKicking) {
    StartServer();
    const InRoom user = In(kUser);
    const InRoom member = In(kMember);
    const InRoom deputy = In(kDeputy);
    // force-out sends the kick notice to everybody, the target too, with the system as actor; a
    // second force-out finds the user already gone.
    EXPECT_EQ(server_->RunConsoleCommand("force-out 1001 10005"), "force-out 1001 10005: done\n");
    const auto forced = Expect<KickNotice>(member, roomcmd::kUserKicked);
    ASSERT_TRUE(forced);
    EXPECT_EQ(forced->actorId, KickNotice::kActorSystem);
    EXPECT_EQ(forced->targetId, kUser);
    ASSERT_TRUE(Expect<KickNotice>(user, roomcmd::kUserKicked));
    ASSERT_TRUE(Expect<KickNotice>(deputy, roomcmd::kUserKicked));
    EXPECT_EQ(server_->RunConsoleCommand("force-out 1001 10005"),
              "force-out 1001 10005: not in the room\n");

    deputy.Send(Silence(deputy, kMember, 0));
    ASSERT_TRUE(Expect<SilenceNotice>(member, roomcmd::kSilenced));
    // expire-silence ends the silence as expiry does: actor 0 and operation 1.
    EXPECT_EQ(server_->RunConsoleCommand("expire-silence 1001 10004"),
              "expire-silence 1001 10004: done\n");
    const auto expired = Expect<SilenceNotice>(member, roomcmd::kSilenced);
    ASSERT_TRUE(expired);
    EXPECT_EQ(expired->actorId, 0);
    EXPECT_EQ(expired->operation, 1);

    // With --kick, each member left in the room gets a kick notice naming himself and the
    // room-closed actor; the room ends empty and is marked closed in the store.
    EXPECT_EQ(server_->RunConsoleCommand("close-room 1001 --kick"),
              "close-room 1001 --kick: done\n");
    for (const InRoom* who : {&member, &deputy}) {
        const auto closed = Expect<KickNotice>(*who, roomcmd::kUserKicked);
        ASSERT_TRUE(closed);
        EXPECT_EQ(closed->actorId, KickNotice::kActorRoomClosed);
        EXPECT_EQ(closed->targetId, who->userId);
    }
    EXPECT_TRUE(server_->rooms().Members(1001).empty());
    EXPECT_TRUE(server_->store().FindRoom(1001)->closed);
}

TEST_F(AdminServiceComponentTest, AKickTakesTheTargetOffHisMicrophoneAndOutOfWatching) {
    StartServer();
    const InRoom deputy = In(kDeputy);
    const InRoom member = In(kMember);
    const InRoom user = In(kUser);
    // The member takes a private microphone and the user a public one with a panel, and the user
    // then watches the member, so the kick has both to undo.
    ASSERT_EQ(AskMic(member, 2), 0);  // a private microphone anybody may watch
    ASSERT_EQ(AskMic(user, 1), 0);    // a public one
    const int panel = server_->rooms().FindMember(1001, kUser)->user.micPanel;
    ASSERT_GE(panel, 0);
    OneToOneRequest watch;
    watch.header = user.header;
    watch.header.command = roomcmd::kOneToOneRequest;
    watch.userId = kMember;
    user.Send(watch.Write());
    ASSERT_TRUE(Expect<OneToOneResult>(user, roomcmd::kOneToOneResult));
    ASSERT_EQ(server_->rooms().microphones().Viewers(1001, kMember), std::set<std::int32_t>{kUser});

    // The kick first takes the user off his microphone (reason 3, naming the actor and the panel),
    // then comes the kick notice, in that order for everyone told.
    deputy.Send(Kick(deputy, kUser, KickRequest::kKick));
    ASSERT_EQ(Expect<KickAnswer>(deputy, roomcmd::kKickAnswer)->result, 0);
    for (const InRoom* who : {&deputy, &member}) {
        const auto off = Expect<ForcedOffMic>(*who, roomcmd::kForcedOffMic);
        ASSERT_TRUE(off);
        EXPECT_EQ(off->reason, 3);
        EXPECT_EQ(off->actorId, kDeputy);
        EXPECT_EQ(off->actorNick, deputy.listed.back().nickName);
        EXPECT_EQ(off->subjectId, kUser);
        EXPECT_EQ(off->panel, panel);
        ASSERT_TRUE(Expect<KickNotice>(*who, roomcmd::kUserKicked));
    }
    // The member is told he lost his viewer; the panel and the viewer set end empty.
    const auto unwatched = Expect<PrivateWatchRecord>(member, roomcmd::kPrivateViewerRemoved);
    ASSERT_TRUE(unwatched);
    EXPECT_EQ(unwatched->otherId, kUser);
    EXPECT_EQ(server_->rooms().microphones().PanelUser(1001, panel), 0);
    EXPECT_TRUE(server_->rooms().microphones().Viewers(1001, kMember).empty());
    // Only one 9014 for him: the session's end finds him off already.
    EXPECT_TRUE(Nothing(member, roomcmd::kForcedOffMic));
}

TEST_F(AdminServiceComponentTest, ForbiddenPrivateMicrophonesForTheRestOfTheSession) {
    StartServer();
    const InRoom deputy = In(kDeputy);
    const InRoom owner = In(kOwner);
    InRoom member = In(kMember);
    const InRoom user = In(kUser);
    ASSERT_EQ(AskMic(member, 2), 0);
    ASSERT_EQ(AskMic(owner, 2), 0);

    // Refused without a word: no bit 11, or a target not of lower rank.
    user.Send(ForbidPrivateMic(user, kMember));
    deputy.Send(ForbidPrivateMic(deputy, kOwner));
    EXPECT_TRUE(Nothing(member, roomcmd::kForcedOffMic));
    EXPECT_EQ(server_->rooms().FindMember(1001, kOwner)->user.micState, 2);

    // The member is taken off his private microphone with reason 7 and panel -1.
    deputy.Send(ForbidPrivateMic(deputy, kMember));
    for (const InRoom* who : {&user, static_cast<const InRoom*>(&member)}) {
        const auto off = Expect<ForcedOffMic>(*who, roomcmd::kForcedOffMic);
        ASSERT_TRUE(off);
        EXPECT_EQ(off->reason, 7);
        EXPECT_EQ(off->actorId, kDeputy);
        EXPECT_EQ(off->subjectId, kMember);
        EXPECT_EQ(off->panel, -1);
    }
    struct Case {
        std::uint8_t kind;
        std::int32_t answer;  // 30002 result; 0: granted
    };
    // For the rest of the session, kinds 2 and 4 are refused with 4, while a public microphone
    // (kind 1) is still granted.
    for (const Case& c : std::vector<Case>{{2, 4}, {4, 4}, {1, 0}}) {
        EXPECT_EQ(AskMic(member, c.kind), c.answer) << int(c.kind);
    }
    // A target without a microphone is only flagged.
    deputy.Send(ForbidPrivateMic(deputy, kUser));
    EXPECT_TRUE(Nothing(member, roomcmd::kForcedOffMic));

    // The flag ends with the session.
    LeaveRoomRequest leave;
    leave.header = member.header;
    leave.header.command = roomcmd::kLeaveRoom;
    member.Send(leave.Write());
    ASSERT_TRUE(Expect<UserLeftRecord>(user, roomcmd::kUserLeft));
    member = In(kMember);
    // After re-entry the flag is gone and a private microphone is granted again.
    EXPECT_EQ(AskMic(member, 2), 0);
}

}  // namespace
}  // namespace zov::server
