// The hall connection over real loopback sockets: the session's packet layer
// and receive thread against a minimal hall peer on its own packet layer.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "PollingScheduler.h"
#include "hall/HallSession.h"
#include "session/ChatConfig.h"
#include "session/RoomSelfInfo.h"
#include "transport/Encrypt.h"
#include "transport/PackUdp.h"
#include "transport/Udp.h"

namespace zov {
namespace {

// Answers 10008 with 10009, a guest 11000 with 11001 and 10021 with 10022,
// from its receive thread.
class LoopbackHall {
public:
    explicit LoopbackHall(IScheduler& scheduler) : pack_(scheduler) {
        pack_.SetOnPacket([this](std::uint32_t address, std::uint16_t port,
                                 const std::uint8_t* data, int length) {
            Bytes record(data, data + length);
            try {
                encrypt_.DecryptData(record);
            } catch (const TEncryptError&) {
                return;
            }
            const auto command = RecordCommand(record);
            if (!command) {
                return;
            }
            commands.fetch_add(1);
            if (*command == hallcmd::kServerInfo) {
                HallServerInfo answer;
                answer.command = hallcmd::kServerInfoAnswer;
                Send(address, port, answer.Write());
            } else if (*command == hallcmd::kLogin) {
                HallLoginAnswer answer;
                answer.userId = 900123;
                answer.peerIp = address;
                answer.peerPort = port;
                answer.nickName = "guest";
                answer.hallPageUrl = "http://127.0.0.1/hall";
                Send(address, port, answer.Write());
            } else if (*command == hallcmd::kKeepAlive) {
                HallKeepAlive answer;
                answer.command = hallcmd::kKeepAliveAnswer;
                answer.peerIp = address;
                answer.peerPort = port;
                Send(address, port, answer.Write());
            } else if (*command == hallcmd::kLogout) {
                logouts.fetch_add(1);
            }
        });
        pack_.SetActive(true);
    }
    ~LoopbackHall() { pack_.SetActive(false); }
    std::uint16_t Port() const { return pack_.BoundPort(); }

    std::atomic<int> commands{0};
    std::atomic<int> logouts{0};

private:
    void Send(std::uint32_t address, std::uint16_t port, Bytes record) {
        encrypt_.EncryptData(record);
        pack_.SendPacket(address, port, static_cast<int>(record.size()), record.data());
    }
    TEncrypt encrypt_;
    TPackUdp pack_;
};

TEST(HallLoopback, GuestLogsInOverRealSocketsAndLogsOut) {
    testing::PollingScheduler clock;
    LoopbackHall hall(clock);
    TEncrypt encrypt;
    TzovChatCFG config;
    config.HallServers = {LoopbackIpv4()};
    config.PortHall = hall.Port();
    TRoomSelfInfo myUser;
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
