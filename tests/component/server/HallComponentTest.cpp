// zovserver's hall, room entry and pages over real loopback sockets, driven by
// a scripted client built from the transport classes. The services run on a
// manual clock (expiry is tested without waiting); the packet layers on real
// time.

#include <gtest/gtest.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <regex>

#include "DemoSeed.h"
#include "ScriptedClient.h"
#include "ServerApp.h"
#include "common/Gbk.h"
#include "hall/HallRecords.h"
#include "session/RoomSelfInfo.h"
#include "transport/Coding.h"

namespace zov::server {
namespace {

using zov::testing::ScriptedClient;

class ServerComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        zov::testing::TestCoreApplication();
        ServerConfig config;
        config.listen = "127.0.0.1";
        config.hallPort = 0;
        config.roomPorts[0] = config.roomPorts[1] = config.roomPorts[2] = 0;
        config.relayPort = 0;
        config.httpPort = 0;
        config.database = dir_.filePath("server.db").toStdString();
        config.hashIterations = 1000;
        ServerApp::Options options;
        options.asyncPasswords = true;
        server_ = std::make_unique<ServerApp>(
            config, clock_, realTime_,
            EventLog([this](const std::string& l) { log_.push_back(l); }), options);
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;
        pump_ = [this] {
            QCoreApplication::processEvents();
            server_->Drain();
        };
    }
    void TearDown() override {
        clients_.clear();
        server_.reset();
        for (const auto& line : log_) {
            for (const char* password : {"user123", "member123", "manager123", "pw1"}) {
                EXPECT_EQ(line.find(MD5Hex(password)), std::string::npos) << line;
            }
        }
    }

    ScriptedClient& NewClient() {
        clients_.push_back(std::make_unique<ScriptedClient>(realTime_, envelope_));
        return *clients_.back();
    }
    std::uint16_t HallPort() const { return server_->BoundPort(Via::Hall); }
    std::uint16_t LinePort(int line) const { return server_->BoundPort(static_cast<Via>(line)); }

    HallLoginAnswer Login(ScriptedClient& c, std::int32_t user, const std::string& password) {
        HallLoginRequest r;
        r.userId = user;
        r.loginKey = 77;
        r.passwordDigest = password.empty() ? "" : MD5Hex(password);
        c.Send(HallPort(), r.Write());
        HallLoginAnswer a;
        const auto record = c.WaitFor(hallcmd::kLoginAnswer, pump_);
        EXPECT_TRUE(record && a.Read(*record));
        return a;
    }

    ManualScheduler clock_;
    QtScheduler realTime_;
    TEncrypt envelope_;
    QTemporaryDir dir_;
    std::vector<std::string> log_;
    std::unique_ptr<ServerApp> server_;
    std::vector<std::unique_ptr<ScriptedClient>> clients_;
    ScriptedClient::Pump pump_;
};

TEST_F(ServerComponentTest, RegisterLogInKeepAliveLookUpAndEnterEveryDemoRoom) {
    ScriptedClient& c = NewClient();

    HallServerInfo info;
    info.userId = 0;
    c.Send(HallPort(), info.Write());
    auto record = c.WaitFor(hallcmd::kServerInfoAnswer, pump_);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->size(), 75u);
    HallServerInfo infoAnswer;
    ASSERT_TRUE(infoAnswer.Read(*record));
    EXPECT_EQ(infoAnswer.sourceIp, c.Ip());
    EXPECT_EQ(infoAnswer.sourcePort, c.Port());

    RegisterRecord reg;
    reg.profile.nickName = Utf8ToGbk("测试员");
    reg.profile.passwordDigest = MD5Hex("pw1");
    reg.profile.age = 30;
    reg.profile.macAddress = "0011223344AA";
    c.Send(HallPort(), reg.Write());
    record = c.WaitFor(hallcmd::kRegisterAnswer, pump_);
    ASSERT_TRUE(record);
    ASSERT_EQ(record->size(), 586u);
    RegisterRecord granted;
    ASSERT_TRUE(granted.Read(*record));
    EXPECT_EQ(granted.result, 0);
    const std::int32_t number = granted.profile.userId;
    EXPECT_GE(number, 20000);

    const HallLoginAnswer login = Login(c, number, "pw1");
    ASSERT_EQ(login.errorText, "");
    EXPECT_EQ(login.userId, number);
    EXPECT_EQ(GbkToUtf8(login.nickName), "测试员");
    EXPECT_EQ(login.peerPort, c.Port());
    EXPECT_NE(login.hallPageUrl.find("/hall"), std::string::npos);

    HallKeepAlive keepAlive;
    keepAlive.userId = number;
    c.Send(HallPort(), keepAlive.Write());
    record = c.WaitFor(hallcmd::kKeepAliveAnswer, pump_);
    ASSERT_TRUE(record);
    HallKeepAlive keepAliveAnswer;
    ASSERT_TRUE(keepAliveAnswer.Read(*record));
    EXPECT_EQ(keepAliveAnswer.peerPort, c.Port());

    // Every demo room: look it up, then enter on the line port it names.
    struct Expect {
        std::int32_t room;
        std::int32_t lookup;
        const char* refusal;
    };
    const Expect rooms[] = {
        {1001, 0, ""},
        {1002, 0, ""},
        {1003, 0, "房间密码错误"},
        {1004, 0, "您的等级不够进入该房间"},
        {1005, 0, ""},
        {1006, 2, nullptr},
        {4242, 1, nullptr},
    };
    for (const auto& e : rooms) {
        SCOPED_TRACE(e.room);
        RoomServerQuery q;
        q.userId = number;
        q.peerIp = login.peerIp;
        q.peerPort = login.peerPort;
        q.roomId = e.room;
        c.Send(HallPort(), q.Write());
        record = c.WaitFor(hallcmd::kRoomServerAnswer, pump_);
        ASSERT_TRUE(record);
        RoomServerAnswer where;
        ASSERT_TRUE(where.Read(*record));
        EXPECT_EQ(where.result, e.lookup);
        if (where.result != 0)
            continue;

        RoomEnterRequest enter;
        enter.userId = number;
        enter.nickName = login.nickName;
        enter.roomId = e.room;
        enter.passwordDigest = MD5Hex("pw1");
        c.Send(LinePort(where.portSelector), enter.Write());
        record = c.WaitFor(hallcmd::kRoomEnterAnswer, pump_);
        ASSERT_TRUE(record);
        ASSERT_EQ(record->size(), 2246u);
        RoomEnterAnswer answer;
        ASSERT_TRUE(answer.Read(*record));
        EXPECT_EQ(GbkToUtf8(answer.refusal), e.refusal);
        if (answer.refusal.empty()) {
            EXPECT_EQ(answer.roomInfo.roomId, e.room);
            EXPECT_EQ(answer.roomInfo.lineNumber, where.portSelector);
            const auto self = TRoomSelfInfo::FromBytes(answer.selfInfo);
            ASSERT_TRUE(self);
            EXPECT_EQ(self->UserID, number);
            EXPECT_NE(self->RoomTicket, 0);
        }
    }

    // The password room with its password.
    RoomEnterRequest enter;
    enter.userId = number;
    enter.roomId = 1003;
    enter.passwordDigest = MD5Hex("pw1");
    enter.roomPassword = "8888";
    c.Send(LinePort(2), enter.Write());
    record = c.WaitFor(hallcmd::kRoomEnterAnswer, pump_);
    ASSERT_TRUE(record);
    RoomEnterAnswer answer;
    ASSERT_TRUE(answer.Read(*record));
    EXPECT_EQ(answer.refusal, "");
    EXPECT_EQ(answer.roomInfo.password, "");
    EXPECT_EQ(server_->roomEntry().PendingCount(), 4u);  // 1001, 1002, 1005, 1003

    // Logout ends the session: a lookup now says "not logged in".
    HallLogout out;
    out.userId = number;
    out.loginKey = 77;
    c.Send(HallPort(), out.Write());
    RoomServerQuery q;
    q.userId = number;
    q.roomId = 1001;
    c.Send(HallPort(), q.Write());
    record = c.WaitFor(hallcmd::kRoomServerAnswer, pump_);
    ASSERT_TRUE(record);
    RoomServerAnswer where;
    ASSERT_TRUE(where.Read(*record));
    EXPECT_EQ(where.result, 3);
}

TEST_F(ServerComponentTest, GuestNumbersAndDuplicateLoginRestart) {
    ScriptedClient& guest = NewClient();
    const HallLoginAnswer g = Login(guest, 0, "");
    EXPECT_EQ(g.errorText, "");
    EXPECT_GE(g.userId, 900000);
    EXPECT_EQ(g.userType, 1);

    ScriptedClient& first = NewClient();
    ScriptedClient& second = NewClient();
    ASSERT_EQ(Login(first, 10005, "user123").errorText, "");
    ASSERT_EQ(Login(second, 10005, "user123").errorText, "");
    const auto restart = first.WaitFor(hallcmd::kRestart, pump_);
    ASSERT_TRUE(restart);
    HallRestart r;
    ASSERT_TRUE(r.Read(*restart));
    EXPECT_EQ(r.userId, 10005);
    EXPECT_TRUE(second.NothingFor(hallcmd::kRestart, pump_, 200));

    const HallLoginAnswer refused = Login(NewClient(), 10005, "wrong");
    EXPECT_EQ(GbkToUtf8(refused.errorText), "密码错误");
}

TEST_F(ServerComponentTest, HallSessionExpiresOnTheManualClock) {
    ScriptedClient& c = NewClient();
    ASSERT_EQ(Login(c, 10005, "user123").errorText, "");
    HallKeepAlive keepAlive;
    keepAlive.userId = 10005;
    clock_.Advance(290000);
    c.Send(HallPort(), keepAlive.Write());
    ASSERT_TRUE(c.WaitFor(hallcmd::kKeepAliveAnswer, pump_));
    clock_.Advance(311000);
    c.Send(HallPort(), keepAlive.Write());
    EXPECT_TRUE(c.NothingFor(hallcmd::kKeepAliveAnswer, pump_, 300));
    EXPECT_FALSE(server_->hall().FindSession(10005));
}

TEST_F(ServerComponentTest, ConsoleRestartsAClient) {
    ScriptedClient& c = NewClient();
    ASSERT_EQ(Login(c, 10004, "member123").errorText, "");
    EXPECT_NE(server_->RunConsoleCommand("sessions").find("10004"), std::string::npos);
    EXPECT_EQ(server_->RunConsoleCommand("restart-client 10004"), "restart-client 10004: done\n");
    const auto restart = c.WaitFor(hallcmd::kRestart, pump_);
    ASSERT_TRUE(restart);
    EXPECT_EQ(server_->RunConsoleCommand("kick-hall 10004"), "no hall session of 10004\n");
    ASSERT_EQ(Login(c, 10004, "member123").errorText, "");
    EXPECT_EQ(server_->RunConsoleCommand("kick-hall 10004"), "kick-hall 10004: done\n");
    EXPECT_FALSE(server_->hall().FindSession(10004));
    EXPECT_NE(server_->RunConsoleCommand("bogus").find("unknown"), std::string::npos);
}

TEST_F(ServerComponentTest, HallPageAndRoomPicturesAreServed) {
    ScriptedClient& c = NewClient();
    ASSERT_EQ(Login(c, 10005, "user123").errorText, "");
    server_->directory().SetRoomCount(1001, 3);
    server_->directory().SetRoomCount(1005, 1);

    httplib::Client http("127.0.0.1", server_->HttpPort());
    const std::string query = "/hall?UserID=10005&password=" + MD5Hex("user123") + "&IsHide=0";
    auto res = http.Get(query.c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    const std::string html = res->body;
    const std::regex link(R"re(href="zovroomid:(\d+),0" data-room="\d+" data-users="(\d+)")re");
    std::map<std::string, std::string> found;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), link);
         it != std::sregex_iterator(); ++it) {
        found[(*it)[1]] = (*it)[2];
    }
    EXPECT_EQ(found, (std::map<std::string, std::string>{{"1001", "3"},
                                                         {"1002", "0"},
                                                         {"1003", "0"},
                                                         {"1004", "0"},
                                                         {"1005", "1"},
                                                         {"1006", "0"}}));
    EXPECT_NE(html.find("注册小李(10005)"), std::string::npos);

    // A wrong digest gets the page without the greeting.
    res = http.Get(("/hall?UserID=10005&password=" + MD5Hex("nope") + "&IsHide=0").c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body.find("10005"), std::string::npos);

    res = http.Get("/roompic/1001.jpg");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "image/jpeg");
    ASSERT_GT(res->body.size(), 1000u);
    EXPECT_EQ(static_cast<unsigned char>(res->body[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(res->body[1]), 0xD8);
    res = http.Get("/roompic/4242.jpg");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
}

TEST_F(ServerComponentTest, GarbageOnEveryPortIsDropped) {
    ScriptedClient& c = NewClient();
    for (int via = 0; via < 4; ++via) {
        c.Send(server_->BoundPort(static_cast<Via>(via)), Bytes{1, 2, 3});
        c.Send(server_->BoundPort(static_cast<Via>(via)), StartRecord(11000).take());
    }
    EXPECT_TRUE(c.NothingFor(hallcmd::kLoginAnswer, pump_, 200));
    EXPECT_EQ(Login(c, 10005, "user123").errorText, "");  // still serving
}

}  // namespace
}  // namespace zov::server
