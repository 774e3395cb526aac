// A room session over real loopback sockets: its own packet layer and
// receive thread against a minimal room peer on another packet layer, plus a
// stranger on a third socket whose records the room must not take.

#include <gtest/gtest.h>

#include <atomic>

#include "LoopbackPeer.h"
#include "LoopbackSessionTest.h"
#include "protocol/RoomSelfInfo.h"
#include "room/RoomSession.h"
#include "transport/Udp.h"

namespace zov {
namespace {

// Answers 20013 with 20111 and a user list, 10021 with 10022, relays 19012
// back as a 9013 from user 2001 (so the room shows it), counts 20015.
class LoopbackRoom {
public:
    explicit LoopbackRoom(IScheduler& scheduler)
        : peer_(scheduler,
                [this](std::uint32_t address, std::uint16_t port, std::int32_t command,
                       const Bytes& record) { Answer(address, port, command, record); }) {}
    std::uint16_t Port() const { return peer_.Port(); }
    void Send(std::uint32_t address, std::uint16_t port, Bytes record) {
        peer_.Send(address, port, std::move(record));
    }

    std::atomic<int> leaves{0};

private:
    void Answer(std::uint32_t address, std::uint16_t port, std::int32_t command,
                const Bytes& record) {
        if (command == roomcmd::kEnterRoom) {
            RoomEnteredAnswer entered;
            entered.tokenA = 321;
            entered.tokenB = 4;
            Send(address, port, entered.Write());
            UserListBatch batch;
            for (std::int32_t id : {1000, 2001, 2002}) {
                TUserInfoUserMng u;
                u.userId = id;
                u.nickName = "u" + std::to_string(id);
                batch.users.push_back(u);
            }
            Send(address, port, batch.Write());
        } else if (command == roomcmd::kKeepAlive) {
            RoomKeepAliveAnswer answer;
            answer.tokenA = 654;
            answer.tokenB = 5;
            Send(address, port, answer.Write());
        } else if (command == roomcmd::kChat) {
            ChatRequest request;
            if (request.Read(record)) {
                ChatBroadcast broadcast;
                broadcast.message.senderId = 2001;
                broadcast.message.senderNick = "u2001";
                broadcast.message.text = "echo:" + request.text;
                Send(address, port, broadcast.Write());
            }
        } else if (command == roomcmd::kLeaveRoom) {
            leaves.fetch_add(1);
        }
    }
    testing::LoopbackPeer peer_;  // last: its receive thread uses the members above
};

using RoomLoopback = testing::LoopbackSessionTest;

TEST_F(RoomLoopback, EntersChatsKeepsAliveAndLeavesOverRealSockets) {
    LoopbackRoom server(clock);
    LoopbackRoom stranger(clock);
    config.PortRoom1 = server.Port();
    myUser.UserID = 1000;
    auto session = std::make_unique<RoomSession>(clock, encrypt, config, myUser, nullptr);
    std::vector<std::string> chats;
    session->OnPublicChat.Connect(
        [&chats](const RoomChat& c) { chats.push_back(c.text.toStdString()); });
    session->SetAdapterAddress("");
    TRoomInfo room;
    room.roomId = 7;
    room.lineNumber = 1;
    TRoomSelfInfo self;
    self.UserID = 1000;
    self.UserType = 3;
    session->InitRoom(room, self, LoopbackIpv4());
    ASSERT_TRUE(clock.RunUntil([&] { return session->Users().Model().GetCount() == 3; }, 10000));
    EXPECT_EQ(session->TokenA(), 321);

    // Records from another socket on the same host are not the room's.
    ChatBroadcast fake;
    fake.message.senderId = 2002;
    fake.message.text = "fake";
    stranger.Send(LoopbackIpv4(), session->LocalPort(), fake.Write());

    OutgoingChat chat;
    chat.text = QStringLiteral("hello");
    EXPECT_EQ(session->SendChat(chat), ChatSendResult::Sent);
    ASSERT_TRUE(clock.RunUntil([&] { return !chats.empty(); }, 10000));
    EXPECT_EQ(chats, std::vector<std::string>{"echo:hello"});

    session->SendKeepAlive();
    ASSERT_TRUE(clock.RunUntil([&] { return session->TokenA() == 654; }, 10000));
    EXPECT_EQ(session->TokenB(), 5);
    EXPECT_EQ(chats.size(), 1u);  // the stranger's record never arrived

    session.reset();
    clock.RunUntil([&] { return server.leaves.load() == 1; }, 3000);
    EXPECT_EQ(server.leaves.load(), 1);
}

}  // namespace
}  // namespace zov
