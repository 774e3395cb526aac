// The zovserver program from the installation folder: it starts on a fresh
// database (seeding the demo hall), a scripted client registers, logs in,
// keeps alive, looks up and enters every demo room, the admin commands work
// on the same database, and SIGTERM stops it cleanly.

#include <gtest/gtest.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <regex>

#include "ScriptedClient.h"
#include "common/Gbk.h"
#include "protocol/HallRecords.h"
#include "protocol/RoomSelfInfo.h"
#include "transport/Coding.h"

namespace zov::server {
namespace {

using zov::testing::ScriptedClient;

// Builds the server path from the ZOV_APP_DIR environment variable; if the variable is unset the
// result is just "/zovserver".
QString Program() {
    return QString::fromLocal8Bit(qgetenv("ZOV_APP_DIR")) + "/zovserver";
}

// Listening ports read back from the server's first output line. Only lines[1] to lines[3] are
// filled, so the port selector in a hall answer can index the array directly; lines[0] stays 0.
struct Ports {
    std::uint16_t hall = 0;
    std::uint16_t lines[4] = {};
    std::uint16_t http = 0;
};

class ServerProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        zov::testing::TestCoreApplication();
        database_ = dir_.filePath("e2e.db");
        server_.setProgram(Program());
        // Every port is given as 0, so the server picks its own ports and reports them on stdout;
        // the database lives in the temporary folder, so each test starts on a fresh one.
        server_.setArguments({"--db", database_, "--hall-port", "0", "--room-port1", "0",
                              "--room-port2", "0", "--room-port3", "0", "--relay-port", "0",
                              "--http-port", "0", "--hash-iterations", "1000"});
        server_.start();
        ASSERT_TRUE(server_.waitForStarted(10000));
        // The first stdout line says where it listens.
        std::string line;
        // Reads for up to 300 waits of 100 ms, about 30 seconds, and stops as soon as a newline
        // has arrived. The buffer may hold more than one line, and regex_search still finds the
        // pattern inside it.
        for (int i = 0; i < 300 && line.find('\n') == std::string::npos; ++i) {
            server_.waitForReadyRead(100);
            line += server_.readAllStandardOutput().toStdString();
        }
        std::smatch m;
        // Five captures in order: the hall port, the three room-line ports, then the web port.
        const std::regex re(R"(hall udp (\d+), room lines udp (\d+)/(\d+)/(\d+), web http (\d+))");
        ASSERT_TRUE(std::regex_search(line, m, re)) << line;
        ports_.hall = static_cast<std::uint16_t>(std::stoi(m[1]));
        // Captures 2 to 4 go to lines[1] to lines[3]; for example, "room lines udp 5001/5002/5003"
        // gives lines[1]=5001 and lines[3]=5003.
        for (int i = 1; i <= 3; ++i)
            ports_.lines[i] = static_cast<std::uint16_t>(std::stoi(m[i + 1]));
        ports_.http = static_cast<std::uint16_t>(std::stoi(m[5]));
        // Runs Qt's pending events; every ScriptedClient::WaitFor call in the tests is given this
        // pump.
        pump_ = [] { QCoreApplication::processEvents(); };
    }
    void TearDown() override {
        // The first test stops the server with SIGTERM itself, so kill only happens when a test
        // leaves the process running.
        if (server_.state() != QProcess::NotRunning) {
            server_.kill();
            server_.waitForFinished(5000);
        }
    }

    QTemporaryDir dir_;
    QString database_;
    QProcess server_;
    Ports ports_;
    QtScheduler clock_;
    TEncrypt envelope_;
    ScriptedClient::Pump pump_;
};

TEST_F(ServerProcessTest, ServesAScriptedClientAndStopsOnSigterm) {
    // One client sends every hall and room request, so all requests come from the same local
    // address, which the log check at the end depends on.
    ScriptedClient c(clock_, envelope_);

    HallServerInfo info;
    c.Send(ports_.hall, info.Write());
    ASSERT_TRUE(c.WaitFor(hallcmd::kServerInfoAnswer, pump_));

    RegisterRecord reg;
    reg.profile.nickName = Utf8ToGbk("端到端");
    reg.profile.passwordDigest = MD5Hex("e2e-pass");
    reg.profile.age = 18;
    c.Send(ports_.hall, reg.Write());
    auto record = c.WaitFor(hallcmd::kRegisterAnswer, pump_);
    ASSERT_TRUE(record);
    RegisterRecord granted;
    ASSERT_TRUE(granted.Read(*record));
    // The granted record carries the new account's userId, which the login loop and the log check
    // use.
    ASSERT_EQ(granted.result, 0);

    // A member account of the demo hall enters every open room; the new
    // account proves registration and login.
    for (const auto& [user, password] : std::vector<std::pair<std::int32_t, std::string>>{
             {granted.profile.userId, "e2e-pass"}, {10004, "member123"}}) {
        // The new account logs in before 10004. The final log check relies on this order: the
        // first login is written and the second is only counted.
        HallLoginRequest login;
        login.userId = user;
        login.passwordDigest = MD5Hex(password);
        c.Send(ports_.hall, login.Write());
        record = c.WaitFor(hallcmd::kLoginAnswer, pump_);
        ASSERT_TRUE(record);
        HallLoginAnswer answer;
        ASSERT_TRUE(answer.Read(*record));
        ASSERT_EQ(answer.errorText, "") << user;
    }

    HallKeepAlive keepAlive;
    keepAlive.userId = 10004;
    c.Send(ports_.hall, keepAlive.Write());
    ASSERT_TRUE(c.WaitFor(hallcmd::kKeepAliveAnswer, pump_));

    // Room 1003 is the only room expected to refuse, with the text shown; the others must answer
    // with an empty refusal.
    const std::map<std::int32_t, std::string> expected = {
        {1001, ""}, {1002, ""}, {1003, "房间密码错误"}, {1004, ""}, {1005, ""}};
    for (const auto& [room, refusal] : expected) {
        RoomServerQuery q;
        q.userId = 10004;
        q.roomId = room;
        c.Send(ports_.hall, q.Write());
        record = c.WaitFor(hallcmd::kRoomServerAnswer, pump_);
        ASSERT_TRUE(record);
        RoomServerAnswer where;
        ASSERT_TRUE(where.Read(*record));
        // Even room 1003 must be found with result 0; its refusal only shows up in the enter
        // answer.
        ASSERT_EQ(where.result, 0) << room;
        RoomEnterRequest enter;
        enter.userId = 10004;
        enter.roomId = room;
        enter.passwordDigest = MD5Hex("member123");
        // The selector from the hall's answer picks which of the three room-line ports receives
        // the enter request.
        c.Send(ports_.lines[where.portSelector], enter.Write());
        record = c.WaitFor(hallcmd::kRoomEnterAnswer, pump_);
        ASSERT_TRUE(record);
        RoomEnterAnswer answer;
        ASSERT_TRUE(answer.Read(*record));
        // The refusal arrives in GBK and is converted to UTF-8 before it is compared with the
        // expected text.
        EXPECT_EQ(GbkToUtf8(answer.refusal), refusal) << room;
    }

    httplib::Client http("127.0.0.1", ports_.http);
    auto res = http.Get("/hall");
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find("zovroomid:1001,0"), std::string::npos);

    res = http.Get("/hall/counts");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    // rfind with position 0 acts as a starts-with check: the JSON must open with rooms 1001 and
    // 1002 at a count of 0.
    EXPECT_EQ(res->body.rfind(R"({"1001":0,"1002":0,)", 0), 0u) << res->body;

    // The configured pay and recharge pages: the level box's room, and the
    // signed-in member's balance only for the digest the member logged in with.
    res = http.Get("/pay?RooomID=1004");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("VIP俱乐部"), std::string::npos);
    EXPECT_NE(res->body.find("需要「会员」或更高等级"), std::string::npos);
    // The query has the form user,room,digest; the digest is appended per request.
    const std::string pay = "/recharge?pay=10004,1001,";
    res = http.Get(pay + MD5Hex("member123"));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_NE(res->body.find("会员阿强(10004)"), std::string::npos);
    EXPECT_NE(res->body.find("金币余额：<span class=\"big\">5000</span>"), std::string::npos);
    // Four requests that must be refused: a wrong digest, account 10001 (which never logged in
    // here) with its own password, the user number alone, and no query at all. Each must return
    // 403 without showing a balance.
    for (const std::string& wrong :
         {pay + MD5Hex("wrong"), std::string("/recharge?pay=10001,1001,") + MD5Hex("admin123"),
          std::string("/recharge?pay=10004"), std::string("/recharge")}) {
        res = http.Get(wrong);
        ASSERT_TRUE(res) << wrong;
        EXPECT_EQ(res->status, 403) << wrong;
        EXPECT_EQ(res->body.find("金币余额："), std::string::npos) << wrong;
    }

    QProcess admin;
    // The admin subcommand opens the same database file while the server is still running; its
    // output is tab-separated.
    admin.start(Program(), {"admin", "--db", database_, "list-rooms"});
    ASSERT_TRUE(admin.waitForFinished(30000));
    EXPECT_EQ(admin.exitCode(), 0);
    EXPECT_NE(admin.readAllStandardOutput().toStdString().find("1003\t夜话电台\t2\tyes"),
              std::string::npos);

    // QProcess::terminate sends SIGTERM on Unix, so a normal exit with code 0 shows the signal is
    // handled.
    server_.terminate();  // SIGTERM
    ASSERT_TRUE(server_.waitForFinished(10000));
    EXPECT_EQ(server_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server_.exitCode(), 0);
    // Stderr is read only after exit, so the count written at shutdown is included.
    const std::string log = server_.readAllStandardError().toStdString();
    // Logins are a peer's doing: the first from an address is written, the
    // next (10004's) counted, and the count is written when the server stops.
    EXPECT_NE(log.find("hall login of " + std::to_string(granted.profile.userId)),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("... and 1 more like it (hall login, 127.0.0.1)"), std::string::npos) << log;
    // The member's password digest must never appear in the log.
    EXPECT_EQ(log.find(MD5Hex("member123")), std::string::npos);
    EXPECT_NE(server_.readAllStandardOutput().toStdString().find("zovserver stopped"),
              std::string::npos);
}

TEST_F(ServerProcessTest, RefusesASecondServerOnTheSamePorts) {
    QProcess second;
    // Only the hall port is taken from the running server; binding it a second time must fail.
    second.start(Program(),
                 {"--db", dir_.filePath("other.db"), "--hall-port", QString::number(ports_.hall),
                  "--http-port", "0", "--hash-iterations", "1000"});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_NE(second.exitCode(), 0);
    // The failure must be reported on stderr with "cannot bind" and a non-zero exit code.
    EXPECT_NE(second.readAllStandardError().toStdString().find("cannot bind"), std::string::npos);
}

}  // namespace
}  // namespace zov::server
