// zovserver's room sessions over real loopback sockets, record by record: a
// scripted hall socket logs in and asks for the entry (20010), a second
// scripted socket plays the room window (20013 and what follows). Services run
// on a manual clock (expiry without waiting), the packet layers in real time.

#include "RoomServerFixture.h"

namespace zov::server {
namespace {

TEST_F(RoomServiceComponentTest, EntryListsTheRoomAnnouncesKeepsAliveAndLeaves) {
    StartServer();
    const InRoom li = Enter(10005, "user123");
    ASSERT_EQ(li.listed.size(), 1u);
    const TUserInfoUserMng& own = li.listed[0];
    EXPECT_EQ(own.userId, 10005);
    EXPECT_EQ(GbkToUtf8(own.nickName), "注册小李");
    EXPECT_EQ(GbkToUtf8(own.levelName), "注册用户");
    EXPECT_EQ(own.userType, 2);
    EXPECT_EQ(own.managerKind, 0);
    EXPECT_EQ(own.hidden, 0);
    EXPECT_EQ(own.micPanel, -1);
    EXPECT_EQ(own.faceIndex, 22);  // the demo account's own head
    EXPECT_NE(li.header.tokenA, 0);

    // The room's deputy enters: listed after Li, with the room rights of kind 2.
    const InRoom hong = Enter(10003, "manager123");
    ASSERT_EQ(hong.listed.size(), 2u);
    EXPECT_EQ(hong.listed[0].userId, 10005);
    EXPECT_EQ(hong.listed[1].managerKind, 2);
    EXPECT_TRUE(HasRight(hong.listed[1].rights, RoomRight::Kick));
    const auto entered = Expect<UserEnteredRecord>(li, roomcmd::kUserEntered);
    ASSERT_TRUE(entered);
    EXPECT_EQ(entered->userId, 10003);
    EXPECT_EQ(entered->user, hong.listed[1]);
    EXPECT_TRUE(Nothing(hong, roomcmd::kUserEntered));  // not about oneself

    RoomKeepAlive keepAlive;
    keepAlive.header = hong.header;
    keepAlive.header.command = roomcmd::kKeepAlive;
    hong.Send(keepAlive.Write());
    const auto answer = Expect<RoomKeepAliveAnswer>(hong, roomcmd::kKeepAliveAnswer);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->tokenA, hong.header.tokenA);
    EXPECT_EQ(answer->tokenB, hong.header.tokenB);

    LeaveRoomRequest leave;
    leave.header = hong.header;
    leave.header.command = roomcmd::kLeaveRoom;
    hong.Send(leave.Write());
    const auto left = Expect<UserLeftRecord>(li, roomcmd::kUserLeft);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->userId, 10003);
    EXPECT_EQ(GbkToUtf8(left->nickName), "管理员小红");
    EXPECT_EQ(server_->rooms().Members(1001).size(), 1u);
    EXPECT_EQ(server_->directory().RoomCounts()[1001], 1);

    // Guests have no stored head: each gets one from its number, so a room
    // full of guests does not show one face.
    const InRoom guest = Enter(0, "");
    const TUserInfoUserMng& g = guest.listed.back();
    EXPECT_GE(g.userId, 900000);
    EXPECT_EQ(g.faceIndex, g.userId % 40);
}

TEST_F(RoomServiceComponentTest, TicketsAreSingleUseAndOnlyTheBoundSocketCounts) {
    StartServer();
    ScriptedClient& hall = NewClient();
    const auto self = Admit(hall, 10005, "user123", 1001, 1);
    ASSERT_TRUE(self);
    ScriptedClient& window = NewClient();
    EnterRoomRequest enter;
    enter.userId = 10005;
    enter.roomId = 1001;
    enter.ticket = self->RoomTicket + 1;  // wrong ticket: nothing
    window.Send(LinePort(1), enter.Write());
    EXPECT_TRUE(window.NothingFor(roomcmd::kRoomEntered, pump_, 400));
    // The wrong try did not use the ticket up; the right one binds.
    enter.ticket = self->RoomTicket;
    window.Send(LinePort(1), enter.Write());
    ASSERT_TRUE(window.WaitFor(roomcmd::kRoomEntered, pump_));
    // A replay from another socket finds no ticket.
    ScriptedClient& thief = NewClient();
    thief.Send(LinePort(1), enter.Write());
    EXPECT_TRUE(thief.NothingFor(roomcmd::kRoomEntered, pump_, 400));
    EXPECT_EQ(server_->rooms().Members(1001).size(), 1u);

    const InRoom other = Enter(10004, "member123");
    const RoomMember* li = server_->rooms().FindMember(1001, 10005);
    ASSERT_TRUE(li);
    InRoom forged;
    forged.hall = &hall;
    forged.room = &thief;
    forged.userId = 10005;
    forged.roomId = 1001;
    forged.port = LinePort(1);
    forged.header = RoomRequestHeader{0, 10005, 1001, li->ticket, li->tokenA, li->tokenB};
    // A perfect header from a socket the session is not bound to: ignored.
    forged.Send(forged.Chat(0, false, "forged"));
    EXPECT_TRUE(Nothing(other, roomcmd::kChatBroadcast));
    // From the bound socket with wrong tokens: ignored too.
    InRoom stale = forged;
    stale.room = &window;
    stale.header.tokenA ^= 1;
    stale.Send(stale.Chat(0, false, "stale"));
    EXPECT_TRUE(Nothing(other, roomcmd::kChatBroadcast));
    stale.header.tokenA ^= 1;
    stale.Send(stale.Chat(0, false, "fine"));
    const auto chat = Expect<ChatBroadcast>(other, roomcmd::kChatBroadcast);
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->message.text, "fine");
}

TEST_F(RoomServiceComponentTest, ChatIsRelayedWithTheServersSenderFieldsAndRoomRules) {
    StartServer();
    SetRoomRules(1001, 1, 2, 0);  // guests may not chat publicly, registered not privately
    const InRoom li = Enter(10005, "user123");
    const InRoom qiang = Enter(10004, "member123");
    const InRoom boss = Enter(10001, "admin123");  // site operator: reads private chat
    const InRoom guest = Enter(0, "");

    // Public chat: to everybody, sender fields from the server.
    li.Send(li.Chat(0, false, "<b>hi</b>{0123456789abcdef0123456789abcdef}"));
    for (const InRoom* who : {&li, &qiang, &boss, &guest}) {
        const auto chat = Expect<ChatBroadcast>(*who, roomcmd::kChatBroadcast);
        ASSERT_TRUE(chat) << who->userId;
        EXPECT_EQ(chat->message.senderId, 10005);
        EXPECT_EQ(GbkToUtf8(chat->message.senderNick), "注册小李");
        EXPECT_EQ(GbkToUtf8(chat->message.senderPicture), "注册用户");
        EXPECT_EQ(GbkToUtf8(chat->message.receiverNick), "大家");
        EXPECT_EQ(chat->message.text, "<b>hi</b>{0123456789abcdef0123456789abcdef}");
        EXPECT_EQ(chat->message.time, "21:05:33");
    }

    // A whisper from the member to Li: Li and the operator (bit 17) only.
    qiang.Send(qiang.Chat(10005, true, "psst"));
    for (const InRoom* who : {&li, &boss}) {
        const auto whisper = Expect<PrivateChatRecord>(*who, roomcmd::kPrivateChat);
        ASSERT_TRUE(whisper) << who->userId;
        EXPECT_EQ(whisper->message.senderId, 10004);
        EXPECT_EQ(whisper->message.receiverId, 10005);
        EXPECT_EQ(GbkToUtf8(whisper->message.receiverNick), "注册小李");
        EXPECT_TRUE(whisper->message.whisper);
        EXPECT_EQ(whisper->message.text, "psst");
    }
    EXPECT_TRUE(Nothing(qiang, roomcmd::kPrivateChat));
    EXPECT_TRUE(Nothing(guest, roomcmd::kPrivateChat));

    // Refusals by the room's rules and for an absent receiver.
    struct Case {
        const InRoom* from;
        std::int32_t receiver;
        bool whisper;
        std::int32_t reason;
    };
    for (const Case& c : {Case{&guest, 0, false, 1}, Case{&li, 10004, true, 2},
                          Case{&qiang, 4242, false, 3}, Case{&qiang, 4242, true, 3}}) {
        c.from->Send(c.from->Chat(c.receiver, c.whisper, "x"));
        const auto refused = Expect<ChatRefused>(*c.from, roomcmd::kChatRefused);
        ASSERT_TRUE(refused) << c.from->userId;
        EXPECT_EQ(refused->reason, c.reason);
        EXPECT_EQ(refused->receiverId, c.receiver);
    }
    EXPECT_TRUE(Nothing(boss, roomcmd::kChatBroadcast));
    EXPECT_TRUE(Nothing(boss, roomcmd::kPrivateChat));

    // A member (type 3) is not bound by the rules; long texts are capped.
    qiang.Send(qiang.Chat(0, false, std::string(1200, 'a')));
    const auto capped = Expect<ChatBroadcast>(guest, roomcmd::kChatBroadcast);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->message.text, std::string(1000, 'a'));
}

TEST_F(RoomServiceComponentTest, RegisteredUsersKeepTheRoomsChatInterval) {
    StartServer();
    SetRoomRules(1001, 0, 0, 10);
    const InRoom li = Enter(10005, "user123");
    const InRoom qiang = Enter(10004, "member123");
    li.Send(li.Chat(0, false, "too early"));
    EXPECT_TRUE(Nothing(qiang, roomcmd::kChatBroadcast));
    clock_.Advance(10000);
    li.Send(li.Chat(0, false, "now"));
    auto chat = Expect<ChatBroadcast>(qiang, roomcmd::kChatBroadcast);
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->message.text, "now");
    li.Send(li.Chat(0, false, "again"));
    EXPECT_TRUE(Nothing(qiang, roomcmd::kChatBroadcast));
    qiang.Send(qiang.Chat(0, false, "members are free"));
    chat = Expect<ChatBroadcast>(li, roomcmd::kChatBroadcast);
    ASSERT_TRUE(chat);
}

TEST_F(RoomServiceComponentTest, FloodsAreCutToTheBurstWithOneRefusalLine) {
    StartServer({{"room_flood_room_burst", "12"}});
    SetRoomRules(1001, 0, 0, 0);
    const InRoom guest = Enter(0, "");
    const InRoom li = Enter(10005, "user123");
    const InRoom boss = Enter(10001, "admin123");  // a manager: exempt
    const InRoom qiang = Enter(10004, "member123");

    // A guest floods 30 lines and 30 whispers at one instant: only the
    // guest's burst of 4 records goes out, the guest gets one refusal line.
    for (int i = 0; i < 30; ++i) {
        guest.Send(guest.Chat(0, false, "flood" + std::to_string(i)));
        guest.Send(guest.Chat(10005, true, "whisper" + std::to_string(i)));
    }
    EXPECT_EQ(PublicLines(qiang), (std::vector<std::string>{"flood0", "flood1"}));
    for (const char* text : {"whisper0", "whisper1"}) {
        const auto whisper = Expect<PrivateChatRecord>(li, roomcmd::kPrivateChat);
        ASSERT_TRUE(whisper);
        EXPECT_EQ(whisper->message.text, text);
    }
    const auto refusal = Expect<RoomNoticePublished>(guest, roomcmd::kRoomNotice);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->userId, 0);
    EXPECT_EQ(GbkToUtf8(refusal->text), "您发言太快了，请稍后再说");
    EXPECT_TRUE(Nothing(guest, roomcmd::kRoomNotice));
    EXPECT_TRUE(Nothing(li, roomcmd::kPrivateChat, 100));
    EXPECT_TRUE(Nothing(qiang, roomcmd::kRoomNotice, 100));

    // The registered user is not held back by the guest's flood.
    li.Send(li.Chat(0, false, "hello"));
    EXPECT_EQ(PublicLines(qiang), std::vector<std::string>{"hello"});

    // The guest's sustained rate: one line per 3 s; a new run of drops gets
    // a new refusal line.
    clock_.Advance(3000);
    guest.Send(guest.Chat(0, false, "later"));
    guest.Send(guest.Chat(0, false, "too soon"));
    EXPECT_EQ(PublicLines(qiang), std::vector<std::string>{"later"});
    EXPECT_TRUE(Expect<RoomNoticePublished>(guest, roomcmd::kRoomNotice));

    // A manager is exempt from the own limit; the room's limit (12 records
    // at once here) holds the others, whatever their number.
    PublicLines(li);  // what li and the manager have seen so far
    PublicLines(boss);
    for (int i = 0; i < 10; ++i) {
        boss.Send(boss.Chat(0, false, "boss"));
    }
    EXPECT_EQ(PublicLines(li).size(), 10u);
    PublicLines(boss);
    clock_.Advance(60000);
    for (int i = 0; i < 8; ++i) {
        li.Send(li.Chat(0, false, "li"));
        qiang.Send(qiang.Chat(0, false, "qiang"));
    }
    EXPECT_EQ(PublicLines(boss).size(), 12u);
    EXPECT_TRUE(Expect<RoomNoticePublished>(qiang, roomcmd::kRoomNotice));
}

TEST_F(RoomServiceComponentTest, ReEntryElsewhereDisplacesTheOldWindowQuietly) {
    StartServer();
    const InRoom li = Enter(10005, "user123");
    const InRoom qiang = Enter(10004, "member123");
    ASSERT_TRUE(Expect<UserEnteredRecord>(li, roomcmd::kUserEntered));

    // Li enters again from a new window (a new hall login, a new socket).
    const InRoom again = Enter(10005, "user123");
    const auto kicked = Expect<KickAnswer>(li, roomcmd::kKickAnswer);
    ASSERT_TRUE(kicked);
    EXPECT_EQ(kicked->reason, KickAnswer::kReasonElsewhere);
    EXPECT_EQ(kicked->targetId, 10005);
    const auto removal = qiang.room->WaitFor(roomcmd::kUserKicked, pump_);
    ASSERT_TRUE(removal);
    EXPECT_EQ(*removal, SilentRemovalRecord(10005, Utf8ToGbk("注册小李")));
    EXPECT_TRUE(Nothing(qiang, roomcmd::kUserLeft));
    const auto back = Expect<UserEnteredRecord>(qiang, roomcmd::kUserEntered);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->userId, 10005);
    EXPECT_TRUE(Nothing(again, roomcmd::kKickAnswer));
    // The old window's records no longer count.
    li.Send(li.Chat(0, false, "old"));
    EXPECT_TRUE(Nothing(qiang, roomcmd::kChatBroadcast));
}

// Without hall rights bit 0 a user holds one room at once: a peer that binds
// a second one loses the first (the real client closes it before). With bit 0
// five rooms stay open.
TEST_F(RoomServiceComponentTest, RoomsAtOnceFollowHallRightsBitZero) {
    StartServer();
    const InRoom qiang = Enter(10004, "member123", 1001);
    const InRoom first = Enter(10005, "user123", 1001);
    ASSERT_TRUE(Expect<UserEnteredRecord>(qiang, roomcmd::kUserEntered));
    const InRoom second = Enter(10005, "user123", 1002);
    const auto kicked = Expect<KickAnswer>(first, roomcmd::kKickAnswer);
    ASSERT_TRUE(kicked);
    EXPECT_EQ(kicked->reason, KickAnswer::kReasonElsewhere);
    EXPECT_TRUE(Expect<UserLeftRecord>(qiang, roomcmd::kUserLeft));
    EXPECT_FALSE(server_->rooms().FindMember(1001, 10005));
    EXPECT_TRUE(server_->rooms().FindMember(1002, 10005));

    const InRoom owner1 = Enter(10002, "owner123", 1001);
    const InRoom owner2 = Enter(10002, "owner123", 1002);
    EXPECT_TRUE(Nothing(owner1, roomcmd::kKickAnswer));
    EXPECT_TRUE(server_->rooms().FindMember(1001, 10002));
    EXPECT_TRUE(server_->rooms().FindMember(1002, 10002));
}

TEST_F(RoomServiceComponentTest, SilentSessionsExpireAfterTwoMinutes) {
    StartServer();
    const InRoom li = Enter(10005, "user123");
    const InRoom qiang = Enter(10004, "member123");
    clock_.Advance(60000);
    RoomKeepAlive keepAlive;
    keepAlive.header = li.header;
    keepAlive.header.command = roomcmd::kKeepAlive;
    li.Send(keepAlive.Write());
    ASSERT_TRUE(Expect<RoomKeepAliveAnswer>(li, roomcmd::kKeepAliveAnswer));
    clock_.Advance(65000);  // Qiang silent for 125 s, Li for 65 s
    const auto left = Expect<UserLeftRecord>(li, roomcmd::kUserLeft);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->userId, 10004);
    EXPECT_EQ(server_->rooms().Members(1001).size(), 1u);
}

TEST_F(RoomServiceComponentTest, HiddenUsersAreFlaggedAndAnnouncedOnlyWith8041) {
    StartServer();
    const InRoom li = Enter(10005, "user123");
    const InRoom patrol = Enter(10008, "hidden123");
    ASSERT_EQ(patrol.listed.size(), 2u);
    EXPECT_EQ(patrol.listed[1].hidden, 1);
    const auto entered = Expect<UserEnteredRecord>(li, roomcmd::kUserEntered);
    ASSERT_TRUE(entered);
    EXPECT_EQ(entered->user.hidden, 1);
    EXPECT_TRUE(Nothing(li, roomcmd::kUserEnteredNotice));
    LeaveRoomRequest leave;
    leave.header = patrol.header;
    leave.header.command = roomcmd::kLeaveRoom;
    patrol.Send(leave.Write());
    ASSERT_TRUE(Expect<UserLeftRecord>(li, roomcmd::kUserLeft));
    EXPECT_TRUE(Nothing(li, roomcmd::kUserLeftVariant));
}

TEST_F(RoomServiceComponentTest, PresenceVariantsFollowTheSettingButNeverForHiddenUsers) {
    struct Case {
        const char* setting;
        std::int32_t user;
        const char* password;
        bool variants;
    };
    for (const Case& c : {Case{"0", 10004, "member123", false}, Case{"1", 10004, "member123", true},
                          Case{"1", 10008, "hidden123", false}}) {
        SCOPED_TRACE(std::string(c.setting) + " " + std::to_string(c.user));
        StartServer({{"room_presence_variants", c.setting}});
        const InRoom li = Enter(10005, "user123");
        const InRoom other = Enter(c.user, c.password);
        ASSERT_EQ(other.listed.size(), 2u);
        const TUserInfoUserMng& record = other.listed[1];
        if (c.variants) {
            const auto entered = Expect<UserEnteredNotice>(li, roomcmd::kUserEnteredNotice);
            ASSERT_TRUE(entered);
            EXPECT_EQ(entered->userId, c.user);
            EXPECT_EQ(entered->user, record);
            EXPECT_TRUE(Nothing(li, roomcmd::kUserEntered));
        } else {
            const auto entered = Expect<UserEnteredRecord>(li, roomcmd::kUserEntered);
            ASSERT_TRUE(entered);
            EXPECT_EQ(entered->user, record);
            EXPECT_TRUE(Nothing(li, roomcmd::kUserEnteredNotice));
        }
        EXPECT_TRUE(Nothing(other, roomcmd::kUserEnteredNotice, 100));

        LeaveRoomRequest leave;
        leave.header = other.header;
        leave.header.command = roomcmd::kLeaveRoom;
        other.Send(leave.Write());
        if (c.variants) {
            const auto left = Expect<UserLeftVariant>(li, roomcmd::kUserLeftVariant);
            ASSERT_TRUE(left);
            EXPECT_EQ(left->userId, c.user);
            EXPECT_EQ(left->nickName, record.nickName);
            EXPECT_TRUE(Nothing(li, roomcmd::kUserLeft));
        } else {
            const auto left = Expect<UserLeftRecord>(li, roomcmd::kUserLeft);
            ASSERT_TRUE(left);
            EXPECT_EQ(left->userId, c.user);
            EXPECT_TRUE(Nothing(li, roomcmd::kUserLeftVariant));
        }
        TearDown();  // the next case starts a server of its own
    }
}

TEST_F(RoomServiceComponentTest, LongListsGoQuietlyBeyondTheAnnouncedCount) {
    announcedCount_ = 2;
    StartServer({{"room_announced_list_count", "2"}});
    for (int i = 0; i < 4; ++i) {
        Enter(0, "");
    }
    const InRoom fifth = Enter(0, "");
    ASSERT_EQ(fifth.listed.size(), 5u);
    EXPECT_EQ(fifth.batches, (std::vector<std::pair<std::int32_t, std::size_t>>{
                                 {roomcmd::kUserList, 2}, {roomcmd::kUserListQuiet, 3}}));
    EXPECT_TRUE(Nothing(fifth, roomcmd::kUserList, 200));
}

TEST_F(RoomServiceComponentTest, ConsoleRestartNoticeNoticeAndCloseRoom) {
    StartServer();
    const InRoom li = Enter(10005, "user123");
    const InRoom qiang = Enter(10004, "member123");
    EXPECT_EQ(server_->RunConsoleCommand("restart-notice 1001 系统升级"),
              "restart-notice 1001: sent\n");
    for (const InRoom* who : {&li, &qiang}) {
        const auto notice = Expect<RoomRestartNotice>(*who, roomcmd::kRestartNotice);
        ASSERT_TRUE(notice);
        EXPECT_EQ(GbkToUtf8(notice->reason), "系统升级");
    }
    EXPECT_EQ(server_->RunConsoleCommand("room-notice 1001 今晚八点活动"),
              "room-notice 1001: sent\n");
    const auto notice = Expect<RoomNoticePublished>(li, roomcmd::kRoomNotice);
    ASSERT_TRUE(notice);
    EXPECT_EQ(GbkToUtf8(notice->text), "今晚八点活动");
    EXPECT_EQ(server_->RunConsoleCommand("restart-notice 1002"),
              "restart-notice 1002: nobody there\n");

    EXPECT_EQ(server_->RunConsoleCommand("close-room 1001"), "close-room 1001: done\n");
    for (const InRoom* who : {&li, &qiang}) {
        const auto closed = Expect<KickAnswer>(*who, roomcmd::kKickAnswer);
        ASSERT_TRUE(closed);
        EXPECT_EQ(closed->reason, KickAnswer::kReasonRoomClosed);
        EXPECT_EQ(closed->targetId, who->userId);
    }
    EXPECT_TRUE(Nothing(li, roomcmd::kUserLeft));
    EXPECT_EQ(server_->rooms().SessionCount(), 0u);
    EXPECT_TRUE(server_->store().FindRoom(1001)->closed);
    EXPECT_EQ(server_->RunConsoleCommand("open-room 1001"), "open-room 1001: done\n");
    EXPECT_FALSE(server_->store().FindRoom(1001)->closed);
}

TEST_F(RoomServiceComponentTest, RoomTrafficSurvivesALossyRelay) {
    // Every line goes out at one instant of the services' clock: no flood
    // limits here, only loss.
    StartServer({{"room_flood_interval_ms", "0"}, {"room_flood_room_interval_ms", "0"}});
    zov::testing::Impairment impairment;
    // The packet layer gives a fragment up after four sends, so the drop
    // rate stays where that is rare (0.05^4 per fragment).
    impairment.dropRate = 0.05;
    impairment.duplicateRate = 0.1;
    impairment.reorderRate = 0.1;
    impairment.maxDelayMs = 20;
    impairment.seed = 7;
    zov::testing::LossyUdpProxy relay(htonl(INADDR_LOOPBACK), LinePort(1), impairment);
    std::vector<InRoom> users;
    for (const auto& [number, password] : std::vector<std::pair<std::int32_t, std::string>>{
             {10005, "user123"}, {10004, "member123"}, {10003, "manager123"}}) {
        users.push_back(Enter(number, password, 1001, 1, relay.Port()));
        ASSERT_EQ(users.back().listed.size(), users.size());
    }
    constexpr int kLines = 10;
    std::set<std::string> expected;
    for (int i = 0; i < kLines; ++i) {
        for (const InRoom& u : users) {
            const std::string text = std::to_string(u.userId) + "#" + std::to_string(i);
            u.Send(u.Chat(0, false, text));
            expected.insert(text);
        }
    }
    for (const InRoom& u : users) {
        std::set<std::string> got;
        while (got.size() < expected.size()) {
            const auto chat = Expect<ChatBroadcast>(u, roomcmd::kChatBroadcast, 15000);
            ASSERT_TRUE(chat) << u.userId << " got " << got.size();
            got.insert(chat->message.text);
        }
        EXPECT_EQ(got, expected);
    }
    EXPECT_GT(relay.Stats().dropped, 0u);
}

// Entering again and again is a peer's doing: the log keeps one line per
// cause and address in a window, not one per entry.
TEST_F(RoomServiceComponentTest, ReEntriesWriteOneLogLinePerCauseAndAddress) {
    StartServer();
    for (int i = 0; i < 6; ++i) {
        Enter(10004, "member123");
    }
    auto count = [this](const std::string& part) {
        return std::count_if(log_.begin(), log_.end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        });
    };
    EXPECT_EQ(count("hall login of 10004"), 1);
    EXPECT_EQ(count("room entry of 10004 to room 1001 granted"), 1);
    EXPECT_EQ(count("room session of 10004 in room 1001 bound"), 1);
    EXPECT_LE(count("room session of 10004 in room 1001 ended"), 1);
}

}  // namespace
}  // namespace zov::server
