// The hall connection over real loopback sockets: the session's packet layer
// and receive thread against a minimal hall peer on its own packet layer.

#include <gtest/gtest.h>

#include <atomic>

#include "LoopbackPeer.h"
#include "LoopbackSessionTest.h"
#include "hall/HallSession.h"
#include "transport/Udp.h"

namespace zov {
namespace {

// Answers 10008 with 10009, a guest 11000 with 11001 and 10021 with 10022,
// from its receive thread.
class LoopbackHall {
public:
    explicit LoopbackHall(IScheduler& scheduler)
        : peer_(scheduler, [this](std::uint32_t address, std::uint16_t port, std::int32_t command,
                                  const Bytes&) { Answer(address, port, command); }) {}
    std::uint16_t Port() const { return peer_.Port(); }

    std::atomic<int> commands{0};
    std::atomic<int> logouts{0};

private:
    void Answer(std::uint32_t address, std::uint16_t port, std::int32_t command) {
        commands.fetch_add(1);
        if (command == hallcmd::kServerInfo) {
            HallServerInfo answer;
            answer.command = hallcmd::kServerInfoAnswer;
            peer_.Send(address, port, answer.Write());
        } else if (command == hallcmd::kLogin) {
            HallLoginAnswer answer;
            answer.userId = 900123;
            answer.peerIp = address;
            answer.peerPort = port;
            answer.nickName = "guest";
            answer.hallPageUrl = "http://127.0.0.1/hall";
            peer_.Send(address, port, answer.Write());
        } else if (command == hallcmd::kKeepAlive) {
            HallKeepAlive answer;
            answer.command = hallcmd::kKeepAliveAnswer;
            answer.peerIp = address;
            answer.peerPort = port;
            peer_.Send(address, port, answer.Write());
        } else if (command == hallcmd::kLogout) {
            logouts.fetch_add(1);
        }
    }
    testing::LoopbackPeer peer_;  // last: its receive thread uses the members above
};

using HallLoopback = testing::LoopbackSessionTest;

TEST_F(HallLoopback, GuestLogsInOverRealSocketsAndLogsOut) {
    LoopbackHall hall(clock);
    config.HallServers = {LoopbackIpv4()};
    config.PortHall = hall.Port();
    auto session = std::make_unique<HallSession>(clock, encrypt, config, myUser);
    bool loggedIn = false;
    session->OnLoggedIn = [&loggedIn](const HallLoginAnswer&) { loggedIn = true; };
    session->Start();
    session->StartSearch();
    ASSERT_TRUE(clock.RunUntil([&] { return loggedIn; }, 10000));
    EXPECT_EQ(myUser.UserID, 900123);
    EXPECT_EQ(myUser.PeerPort, session->LocalPort());
    EXPECT_EQ(session->HallIP(), LoopbackIpv4());
    // A keep-alive round trip on demand.
    const std::int64_t before = session->LastKeepAlive();
    session->KeepAliveTimerTimer();
    ASSERT_TRUE(clock.RunUntil([&] { return session->LastKeepAlive() != before; }, 5000));
    session.reset();  // logs out
    clock.RunUntil([&] { return hall.logouts.load() == 1; }, 3000);
    EXPECT_EQ(hall.logouts.load(), 1);
}

}  // namespace
}  // namespace zov
