// The hall's room entry and room closing against a scripted hall peer (which
// also plays the room servers), in virtual time.

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "ScriptedControlLink.h"
#include "common/Gbk.h"
#include "hall/HallRooms.h"
#include "hall/HallSession.h"
#include "protocol/RoomSelfInfo.h"
#include "session/ChatConfig.h"

namespace zov {
namespace {

using testing::ScriptedControlLink;

constexpr std::uint32_t kHall = WireIpv4(0x7F000001);
constexpr std::uint32_t kStranger = WireIpv4(0x7F000009);
constexpr std::uint16_t kHallPort = 23456;

TEST(RoomLink, ParsesRoomNumberAndSecondNumber) {
    struct Case {
        const char* address;
        std::optional<std::pair<int, int>> expected;
    };
    const Case cases[] = {
        {"zovroomid:1001,0", std::pair{1001, 0}}, {"zovroomid:1003,7", std::pair{1003, 7}},
        {"zovroomid:1001", std::pair{0, 0}},  // no comma: no room
        {"zovroomid:abc,5", std::pair{0, 5}},     {"zovroomid:1002,x", std::pair{1002, 0}},
        {"zovroomid:,3", std::pair{0, 3}},        {"http://127.0.0.1:8080/hall", std::nullopt},
        {"ZOVROOMID:1001,0", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto link = ParseRoomLink(c.address);
        ASSERT_EQ(link.has_value(), c.expected.has_value()) << c.address;
        if (link) {
            EXPECT_EQ(link->roomId, c.expected->first) << c.address;
            EXPECT_EQ(link->linkParam, c.expected->second) << c.address;
        }
    }
}

class HallRoomsTest : public ::testing::Test {
protected:
    HallRoomsTest() {
        config.HallServers = {kHall};
        config.PortHall = kHallPort;
        config.ApplicationTitle = QStringLiteral("聊天室");
        session = std::make_unique<HallSession>(clock, encrypt, config, myUser,
                                                std::make_unique<ScriptedControlLink>(wire));
        LogIn(0);
        rooms = std::make_unique<HallRooms>(clock, *session, config, myUser);
        session->OnOtherRecord = [this](const QueuedRecord& r) { rooms->HandleHallRecord(r); };
        rooms->OnMessage = [this](const std::string& caption, const std::string& text) {
            messages.push_back(caption + "|" + text);
        };
        rooms->OnAsk = [this](const std::string& caption, const std::string& text) {
            questions.push_back(caption + "|" + text);
            return answerOk;
        };
        rooms->OnOpenRoom = [this](const RoomEntry& e) {
            opened.push_back(e.roomId);
            return windowOpens;
        };
        rooms->OnReleaseRoom = [this](std::int32_t id) { released.push_back(id); };
        rooms->OnShowRoom = [this](std::int32_t id) { shown.push_back(id); };
        rooms->OnAskPassword = [this](std::int32_t id, bool wrong) {
            passwordBoxes.push_back(id);
            wrongPasswords.push_back(wrong);
        };
        rooms->OnLevelBox = [this](std::int32_t id) { levelBoxes.push_back(id); };
        rooms->OnCreatePanel = [this](std::int32_t id) { ++panels[id]; };
        rooms->OnDropPanel = [this](std::int32_t id) { --panels[id]; };
        rooms->OnTitle = [this](const std::string& t) { title = t; };
    }

    void LogIn(std::int32_t rights) {
        session->Start();
        session->StartSearch();
        clock.Advance(3000);
        HallServerInfo info;
        info.command = hallcmd::kServerInfoAnswer;
        wire.Deliver(kHall, kHallPort, info.Write());
        clock.Advance(100);
        HallLoginAnswer answer;
        answer.userId = 10004;
        answer.nickName = Utf8ToGbk("会员阿强");
        answer.rights = rights;
        answer.hallPageUrl = "http://127.0.0.1:8080/hall";
        wire.Deliver(kHall, kHallPort, answer.Write());
        clock.Advance(100);
        ASSERT_EQ(session->state(), HallSession::State::LoggedIn);
        myUser.Rights = rights;
    }

    // Delivers a record and lets the hall's 100 ms queue handle it.
    void Deliver(std::uint32_t address, std::uint16_t port, const Bytes& record) {
        wire.Deliver(address, port, record);
        clock.Advance(100);
    }

    static Bytes ServerAnswer(std::int32_t roomId, std::int32_t result, std::int32_t line) {
        RoomServerAnswer answer;
        answer.roomId = roomId;
        answer.result = result;
        answer.portSelector = line;
        return answer.Write();
    }

    static Bytes EnterAnswer(std::int32_t roomId, const std::string& refusalUtf8 = {},
                             const std::string& nameUtf8 = "欢乐大厅") {
        RoomEnterAnswer answer;
        answer.roomId = roomId;
        answer.refusal = Utf8ToGbk(refusalUtf8);
        answer.roomInfo.roomId = roomId;
        answer.roomInfo.roomName = Utf8ToGbk(nameUtf8);
        answer.self.UserID = 10004;
        return answer.Write();
    }

    std::size_t Sent(std::int32_t command) const { return wire.SentWith(command).size(); }

    // A whole entry on line 1 (room server = the hall's address at PortRoom1).
    void Enter(std::int32_t roomId, const std::string& name = "欢乐大厅") {
        rooms->EnterRoom(roomId);
        Deliver(kHall, kHallPort, ServerAnswer(roomId, 0, 1));
        Deliver(kHall, config.PortRoom1, EnterAnswer(roomId, {}, name));
        clock.Advance(HallRooms::kEntrySpacingMs);
    }

    ManualScheduler clock;
    TEncrypt encrypt;
    TzovChatCFG config;
    TRoomSelfInfo myUser;
    ScriptedControlLink::Wire wire;
    std::unique_ptr<HallSession> session;
    std::unique_ptr<HallRooms> rooms;
    bool answerOk = true;
    bool windowOpens = true;  // what the room window's opening answers
    std::vector<std::string> messages, questions;
    std::vector<std::int32_t> opened, released, shown, passwordBoxes, levelBoxes;
    std::vector<bool> wrongPasswords;
    std::map<std::int32_t, int> panels;
    std::string title;
};

TEST_F(HallRoomsTest, RoomLinkEntersTheRoomThroughBothServers) {
    EXPECT_TRUE(rooms->BeforeNavigate("zovroomid:1002,9"));
    EXPECT_FALSE(rooms->BeforeNavigate("http://127.0.0.1:8080/other"));

    const auto queries = wire.SentWith(hallcmd::kRoomServerQuery);
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].address, kHall);
    EXPECT_EQ(queries[0].port, kHallPort);
    RoomServerQuery query;
    ASSERT_TRUE(query.Read(queries[0].record));
    EXPECT_EQ(query.roomId, 1002);
    EXPECT_EQ(query.userId, 10004);
    EXPECT_EQ(panels[1002], 1);

    Deliver(kHall, kHallPort, ServerAnswer(1002, 0, 2));
    const auto entries = wire.SentWith(hallcmd::kRoomEnter);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].port, config.PortRoom2);
    RoomEnterRequest request;
    ASSERT_TRUE(request.Read(entries[0].record));
    EXPECT_EQ(request.roomId, 1002);
    EXPECT_EQ(request.roomPassword, "");
    EXPECT_EQ(request.roomLinkParam, 9);

    Deliver(kHall, config.PortRoom2, EnterAnswer(1002, {}, "一个很长很长的房间名字"));
    ASSERT_EQ(opened, std::vector<std::int32_t>{1002});
    ASSERT_EQ(rooms->OpenRoomCount(), 1);
    EXPECT_EQ(rooms->OpenRooms()[0].roomNameGbk, Utf8ToGbk("一个很长很长"));  // 12 bytes
    EXPECT_EQ(rooms->ShownRoom(), 1002);
    EXPECT_EQ(title, "聊天室  房间号:1002  用户号:10004");
    EXPECT_FALSE(rooms->IsPending(1002));
}

TEST_F(HallRoomsTest, DoubleClickWithin500MsCountsOnce) {
    rooms->BeforeNavigate("zovroomid:1001,0");
    clock.Advance(400);
    rooms->BeforeNavigate("zovroomid:1001,0");
    clock.Advance(100);  // 500 ms after the last accepted click: still the same click
    rooms->BeforeNavigate("zovroomid:1001,0");
    EXPECT_EQ(Sent(hallcmd::kRoomServerQuery), 1u);
    EXPECT_TRUE(messages.empty());

    clock.Advance(501);  // a later click is a new attempt, too soon after the last one
    rooms->BeforeNavigate("zovroomid:1001,0");
    EXPECT_EQ(Sent(hallcmd::kRoomServerQuery), 1u);
    EXPECT_EQ(messages, std::vector<std::string>{"进入房间|登录房间太快，请等一会再登录！"});
}

TEST_F(HallRoomsTest, EntriesNeed3000MsBetweenThemButTheFirstGoesAtOnce) {
    // The hall page shows its rooms well within 3 s of login: the first
    // click, at once, is not "too fast".
    EXPECT_FALSE(rooms->LastRoomClick());
    rooms->BeforeNavigate("zovroomid:1001,0");
    EXPECT_EQ(Sent(hallcmd::kRoomServerQuery), 1u);
    EXPECT_TRUE(messages.empty());
    clock.Advance(2999);
    rooms->EnterRoom(1002);
    EXPECT_EQ(Sent(hallcmd::kRoomServerQuery), 1u);
    EXPECT_EQ(messages.size(), 1u);
    clock.Advance(1);
    rooms->EnterRoom(1002);
    EXPECT_EQ(Sent(hallcmd::kRoomServerQuery), 2u);
}

TEST_F(HallRoomsTest, AlreadyOpenRoomOnlySwitches) {
    Enter(1001);
    rooms->ShowHall();
    const std::size_t queries = Sent(hallcmd::kRoomServerQuery);
    rooms->EnterRoom(1001);
    EXPECT_EQ(Sent(hallcmd::kRoomServerQuery), queries);
    EXPECT_EQ(rooms->ShownRoom(), 1001);
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(rooms->OpenRoomCount(), 1);
}

TEST_F(HallRoomsTest, ARoomWindowThatCannotOpenFreesTheRoomsPlace) {
    myUser.Rights = 1;  // several rooms at once
    Enter(1001);
    windowOpens = false;  // e.g. no socket for the room
    rooms->EnterRoom(1002);
    Deliver(kHall, kHallPort, ServerAnswer(1002, 0, 1));
    Deliver(kHall, config.PortRoom1, EnterAnswer(1002));
    EXPECT_EQ(opened, (std::vector<std::int32_t>{1001, 1002}));
    EXPECT_EQ(released, std::vector<std::int32_t>{1002});
    EXPECT_FALSE(rooms->IsPending(1002));
    EXPECT_EQ(rooms->OpenRoomCount(), 1);
    EXPECT_EQ(rooms->ShownRoom(), 1001);
    // The next click enters afresh.
    windowOpens = true;
    clock.Advance(HallRooms::kEntrySpacingMs);
    Enter(1002);
    EXPECT_EQ(rooms->OpenRoomCount(), 2);
    EXPECT_EQ(rooms->ShownRoom(), 1002);
}

TEST_F(HallRoomsTest, WithoutBit0ASecondRoomAsksToCloseTheFirst) {
    Enter(1001);
    answerOk = false;
    rooms->EnterRoom(1002);
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(Sent(hallcmd::kRoomServerQuery), 1u);  // Cancel stops
    EXPECT_TRUE(released.empty());

    clock.Advance(HallRooms::kEntrySpacingMs);
    answerOk = true;
    Enter(1002, "音乐之声");
    EXPECT_EQ(released, std::vector<std::int32_t>{1001});
    ASSERT_EQ(rooms->OpenRoomCount(), 1);
    EXPECT_EQ(rooms->OpenRooms()[0].roomId, 1002);
}

TEST_F(HallRoomsTest, WithBit0FiveRoomsThenTheSixthAsks) {
    myUser.Rights = 1;
    for (std::int32_t room = 1001; room <= 1005; ++room) {
        Enter(room);
    }
    EXPECT_EQ(rooms->OpenRoomCount(), 5);
    EXPECT_TRUE(questions.empty());
    Enter(1006);
    EXPECT_EQ(questions, std::vector<std::string>{
                             "进入房间|您的权限不够，不能进入更多房间, 是否关闭当前开启房间？"});
    EXPECT_EQ(released, std::vector<std::int32_t>{1001});
    ASSERT_EQ(rooms->OpenRoomCount(), 5);
    EXPECT_EQ(rooms->OpenRooms().back().roomId, 1006);
}

TEST_F(HallRoomsTest, WrongPasswordTwiceOpensTwoPasswordBoxesInTurn) {
    rooms->EnterRoom(1003);
    Deliver(kHall, kHallPort, ServerAnswer(1003, 0, 2));
    Deliver(kHall, config.PortRoom2, EnterAnswer(1003, "房间密码错误"));
    EXPECT_EQ(passwordBoxes, std::vector<std::int32_t>{1003});

    rooms->SubmitRoomPassword(1003, "1234");
    auto entries = wire.SentWith(hallcmd::kRoomEnter);
    ASSERT_EQ(entries.size(), 2u);
    RoomEnterRequest request;
    ASSERT_TRUE(request.Read(entries[1].record));
    EXPECT_EQ(request.roomPassword, "1234");
    EXPECT_EQ(entries[1].port, config.PortRoom2);
    EXPECT_EQ(passwordBoxes.size(), 1u);  // the second box waits for the second answer

    Deliver(kHall, config.PortRoom2, EnterAnswer(1003, "房间密码错误"));
    EXPECT_EQ(passwordBoxes, (std::vector<std::int32_t>{1003, 1003}));
    // The first box asks; the second says the typed password was wrong.
    EXPECT_EQ(wrongPasswords, (std::vector<bool>{false, true}));

    rooms->SubmitRoomPassword(1003, "8888");
    Deliver(kHall, config.PortRoom2, EnterAnswer(1003));
    EXPECT_EQ(opened, std::vector<std::int32_t>{1003});
}

TEST_F(HallRoomsTest, EntryWithoutAnAnswerGivesUpAndFreesThePlace) {
    struct Case {
        bool hallAnswers;  // false: no 20008; true: 20008, then no 20011
        const char* expected;
    };
    const Case cases[] = {
        {false, "进入房间|大厅服务器没有应答，请稍后再试！"},
        {true, "进入房间|房间服务器没有应答，请稍后再试！"},
    };
    std::vector<std::string> statuses;
    rooms->OnStatus = [&statuses](const std::string& text) { statuses.push_back(text); };
    for (const Case& c : cases) {
        messages.clear();
        statuses.clear();
        rooms->EnterRoom(1002);
        if (c.hallAnswers) {
            clock.Advance(4000);  // the room server gets its own 10 s
            Deliver(kHall, kHallPort, ServerAnswer(1002, 0, 3));
            EXPECT_EQ(statuses.back(), roomentrytext::kEntering);
        }
        // 10 s after the last request, checked once a second.
        clock.Advance(8900);
        EXPECT_TRUE(messages.empty());
        EXPECT_TRUE(rooms->IsPending(1002));
        clock.Advance(2000);
        EXPECT_EQ(messages, std::vector<std::string>{c.expected});
        EXPECT_FALSE(rooms->IsPending(1002));
        EXPECT_EQ(panels[1002], 0);
        // A late answer opens nothing; the next click enters afresh.
        Deliver(kHall, config.PortRoom3, EnterAnswer(1002));
        EXPECT_TRUE(opened.empty());
        clock.Advance(HallRooms::kEntrySpacingMs);
    }
    rooms->EnterRoom(1002);
    Deliver(kHall, kHallPort, ServerAnswer(1002, 0, 3));
    Deliver(kHall, config.PortRoom3, EnterAnswer(1002));
    EXPECT_EQ(opened, std::vector<std::int32_t>{1002});
    clock.Advance(30000);
    EXPECT_EQ(messages.size(), 1u);  // an opened room never times out
}

TEST_F(HallRoomsTest, PasswordBoxWaitsForTheUserWithoutTimingOut) {
    rooms->EnterRoom(1003);
    Deliver(kHall, kHallPort, ServerAnswer(1003, 0, 2));
    Deliver(kHall, config.PortRoom2, EnterAnswer(1003, "房间密码错误"));
    clock.Advance(60000);
    EXPECT_TRUE(messages.empty());
    rooms->SubmitRoomPassword(1003, "1234");
    clock.Advance(11000);
    EXPECT_EQ(messages, std::vector<std::string>{"进入房间|房间服务器没有应答，请稍后再试！"});
}

TEST_F(HallRoomsTest, RefusalsShowTheirTextsAndDropThePanel) {
    struct Case {
        std::int32_t result;
        const char* expected;  // "" = nothing shown
    };
    const Case serverCases[] = {{1, "提示|房间不存在"},
                                {2, "提示|房间服务器关闭！"},
                                {3, "提示|用户未登陆大厅！"},
                                {4, "提示|您的号码只能进人气房间！"},
                                {9, ""}};
    std::int32_t room = 2000;
    for (const Case& c : serverCases) {
        messages.clear();
        rooms->EnterRoom(++room);
        Deliver(kHall, kHallPort, ServerAnswer(room, c.result, 1));
        EXPECT_EQ(messages.empty() ? std::string() : messages.back(), c.expected);
        EXPECT_FALSE(rooms->IsPending(room));
        EXPECT_EQ(panels[room], 0);
        clock.Advance(HallRooms::kEntrySpacingMs);
    }

    rooms->EnterRoom(1004);
    Deliver(kHall, kHallPort, ServerAnswer(1004, 0, 2));
    Deliver(kHall, config.PortRoom2, EnterAnswer(1004, "您的等级不够进入该房间"));
    EXPECT_EQ(levelBoxes, std::vector<std::int32_t>{1004});
    clock.Advance(HallRooms::kEntrySpacingMs);

    rooms->EnterRoom(1005);
    Deliver(kHall, kHallPort, ServerAnswer(1005, 0, 3));
    Deliver(kHall, config.PortRoom3, EnterAnswer(1005, "房间人数已满"));
    EXPECT_EQ(messages.back(), "提示|房间人数已满");
    EXPECT_TRUE(opened.empty());
}

TEST_F(HallRoomsTest, EntryAnswerCountsOnlyFromTheAskedServerAndAtFullLength) {
    rooms->EnterRoom(1001);
    Deliver(kHall, kHallPort, ServerAnswer(1001, 0, 1));
    Deliver(kStranger, config.PortRoom1, EnterAnswer(1001));  // another host
    Deliver(kHall, config.PortRoom2, EnterAnswer(1001));      // another room line
    Bytes shortAnswer = EnterAnswer(1001);
    shortAnswer.resize(RoomEnterAnswer::kSize - 1);
    Deliver(kHall, config.PortRoom1, shortAnswer);
    EXPECT_TRUE(opened.empty());
    Deliver(kHall, config.PortRoom1, EnterAnswer(1002));  // a room not asked for
    EXPECT_TRUE(opened.empty());
    Deliver(kHall, config.PortRoom1, EnterAnswer(1001));
    EXPECT_EQ(opened, std::vector<std::int32_t>{1001});
    Deliver(kHall, config.PortRoom1, EnterAnswer(1001));  // repeated
    EXPECT_EQ(opened, std::vector<std::int32_t>{1001});
}

TEST_F(HallRoomsTest, TwoEntriesInFlightKeepTheirOwnPanels) {
    myUser.Rights = 1;
    rooms->EnterRoom(1001);
    Deliver(kHall, kHallPort, ServerAnswer(1001, 0, 1));
    clock.Advance(HallRooms::kEntrySpacingMs);
    rooms->EnterRoom(1002);
    Deliver(kHall, kHallPort, ServerAnswer(1002, 0, 1));
    Deliver(kHall, config.PortRoom1, EnterAnswer(1002, {}, "音乐之声"));
    Deliver(kHall, config.PortRoom1, EnterAnswer(1001, {}, "欢乐大厅"));
    EXPECT_EQ(opened, (std::vector<std::int32_t>{1002, 1001}));
    ASSERT_EQ(rooms->OpenRoomCount(), 2);
    EXPECT_EQ(rooms->OpenRooms()[0].roomNameGbk, Utf8ToGbk("音乐之声"));
    EXPECT_EQ(rooms->OpenRooms()[1].roomNameGbk, Utf8ToGbk("欢乐大厅"));
}

TEST_F(HallRoomsTest, RoomWindowClosesAreQueuedUntilTheTimerAndThenShowThePendingMessage) {
    myUser.Rights = 1;
    Enter(1001);
    Enter(1002);
    Enter(1003);
    rooms->RoomClosed(1001);
    rooms->RoomClosed(1003);
    rooms->RoomClosed(1003);
    rooms->PendingMessage = "您被管理员请出房间";
    clock.Advance(999);
    EXPECT_TRUE(released.empty());
    answerOk = false;  // Cancel keeps the message for the next close
    clock.Advance(1);
    EXPECT_EQ(released, (std::vector<std::int32_t>{1001, 1003}));
    ASSERT_EQ(rooms->OpenRoomCount(), 1);
    EXPECT_EQ(rooms->ShownRoom(), 1002);
    EXPECT_FALSE(rooms->CloseTimerActive());
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions.back(), "提示|您被管理员请出房间");
    EXPECT_EQ(rooms->PendingMessage, "您被管理员请出房间");

    answerOk = true;
    rooms->RoomClosed(1002);
    clock.Advance(1000);
    EXPECT_EQ(rooms->OpenRoomCount(), 0);
    EXPECT_TRUE(rooms->PendingMessage.empty());
    EXPECT_EQ(rooms->ShownRoom(), 0);
}

TEST_F(HallRoomsTest, CloseQueryClosesTheShownRoomThenAsksTheExitQuestion) {
    myUser.Rights = 1;
    Enter(1001);
    Enter(1002);
    answerOk = false;
    EXPECT_FALSE(rooms->CloseQuery());  // closes 1002, which was on show
    EXPECT_EQ(released, std::vector<std::int32_t>{1002});
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(title, "房间大厅(10004)");
    EXPECT_EQ(rooms->ShownRoom(), 1001);  // the last room left comes forward
    EXPECT_TRUE(rooms->CloseAsks);

    EXPECT_FALSE(rooms->CloseQuery());  // closes 1001
    EXPECT_EQ(released, (std::vector<std::int32_t>{1002, 1001}));
    EXPECT_EQ(rooms->ShownRoom(), 0);
    EXPECT_TRUE(questions.empty());

    EXPECT_FALSE(rooms->CloseQuery());  // nothing on show: the exit question, Cancel
    EXPECT_EQ(questions, std::vector<std::string>{"退出程序|您确定退出聊天室吗？"});
    answerOk = true;
    EXPECT_TRUE(rooms->CloseQuery());

    // With the hall page on show an open room stays; the question comes.
    rooms->ShowHall();
    EXPECT_TRUE(rooms->CloseQuery());

    rooms->CloseAsks = false;
    EXPECT_FALSE(rooms->CloseQuery());
    rooms->ForceClose = true;
    EXPECT_TRUE(rooms->CloseQuery());
}

TEST_F(HallRoomsTest, TabsSwitchByRoomNumberEvenWithEqualNames) {
    myUser.Rights = 1;
    Enter(1001, "同名房间");
    Enter(1002, "同名房间");
    rooms->ShowRoomTab(1001);
    EXPECT_EQ(rooms->ShownRoom(), 1001);
    EXPECT_EQ(title, "聊天室  房间号:1001  用户号:10004");
    rooms->ShowRoomTab(4242);  // no such open room: nothing
    EXPECT_EQ(rooms->ShownRoom(), 1001);
    rooms->ShowHall();
    EXPECT_EQ(rooms->ShownRoom(), 0);
    EXPECT_EQ(title, "房间大厅(10004)");
}

}  // namespace
}  // namespace zov
