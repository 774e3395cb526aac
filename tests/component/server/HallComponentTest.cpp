// zovserver's hall, room entry and pages over real loopback sockets, driven by
// a scripted client built from the transport classes. The services run on a
// manual clock (expiry is tested without waiting); the packet layers on real
// time.

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "LoopbackServerFixture.h"
#include "common/Gbk.h"
#include "protocol/HallRecords.h"
#include "protocol/RoomSelfInfo.h"
#include "transport/Coding.h"
#include "transport/PackUdp.h"
#include "transport/Udp.h"

namespace zov::server {
namespace {

using zov::testing::ScriptedClient;

class ServerComponentTest : public zov::testing::LoopbackServerFixture {
protected:
    // Each test gets a fresh server: the application object is prepared before the server is
    // started, and a test that needs settings calls StartServer again, which replaces this default
    // server.
    void SetUp() override {
        zov::testing::TestCoreApplication();
        StartServer();
    }
    // Settings that must be in the store before the server reads them.
    void StartServer(const std::map<std::string, std::string>& settings = {}) {
        // Drops any server left from SetUp first, so a second call with settings starts on a
        // database that the old server no longer uses.
        server_.reset();
        const std::string database = dir_.filePath("server.db").toStdString();
        if (!settings.empty()) {
            // Settings are written into the database before the server opens it, since they are
            // read at startup; a failed seed returns before anything starts, so no test runs
            // against a server without its settings.
            zov::testing::SeedDemoStore(database, settings);
            if (HasFatalFailure()) {
                return;
            }
        }
        ServerApp::Options options;
        // Password checks are run asynchronously here, which is why each test waits for its
        // answers through pump_ rather than expecting them at once.
        options.asyncPasswords = true;
        StartServerApp(database, options);
    }
    void TearDown() override {
        // The fixture's own teardown runs first, and only then is the collected log scanned.
        LoopbackServerFixture::TearDown();
        // No log line may contain the MD5 hex digest of any password the tests use; for example, a
        // line carrying MD5Hex("pw1") fails the test and is printed.
        for (const auto& line : log_) {
            for (const char* password : {"user123", "member123", "manager123", "pw1"}) {
                EXPECT_EQ(line.find(MD5Hex(password)), std::string::npos) << line;
            }
        }
    }

    // Logs in through the hall with login key 77 and decodes the answer; a missing or unreadable
    // answer fails the test but still returns a default answer, so callers check errorText.
    HallLoginAnswer Login(ScriptedClient& c, std::int32_t user, const std::string& password) {
        HallLoginAnswer a;
        // 77 is also the key the logout later sends, so the two must stay equal.
        const auto record = SendHallLogin(c, user, password, 77);
        EXPECT_TRUE(record && a.Read(*record));
        return a;
    }

    QTemporaryDir dir_;
};

TEST_F(ServerComponentTest, RegisterLogInKeepAliveLookUpAndEnterEveryDemoRoom) {
    ScriptedClient& c = NewClient();

    HallServerInfo info;
    info.userId = 0;
    // A user number of 0 asks for server information before any login; the answer echoes the
    // address and port the server saw the datagram come from.
    c.Send(HallPort(), info.Write());
    auto record = c.WaitFor(hallcmd::kServerInfoAnswer, pump_);
    ASSERT_TRUE(record);
    // The exact record sizes (75 here, 586 and 2246 below) pin the wire layout, so a field that is
    // added or resized fails here before any field is compared.
    EXPECT_EQ(record->size(), 75u);
    HallServerInfo infoAnswer;
    ASSERT_TRUE(infoAnswer.Read(*record));
    EXPECT_EQ(infoAnswer.sourceIp, c.Ip());
    EXPECT_EQ(infoAnswer.sourcePort, c.Port());

    RegisterRecord reg;
    // Nicknames travel as GBK, so they are converted on the way in and back to UTF-8 before
    // comparing.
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
    // Newly registered numbers are at least 20000.
    EXPECT_GE(number, 20000);

    const HallLoginAnswer login = Login(c, number, "pw1");
    ASSERT_EQ(login.errorText, "");
    EXPECT_EQ(login.userId, number);
    EXPECT_EQ(GbkToUtf8(login.nickName), "测试员");
    EXPECT_EQ(login.peerPort, c.Port());
    // The login answer hands the client a URL for the hall page; only its path is checked, since
    // host and port depend on the run.
    EXPECT_NE(login.hallPageUrl.find("/hall"), std::string::npos);

    HallKeepAlive keepAlive;
    keepAlive.userId = number;
    c.Send(HallPort(), keepAlive.Write());
    record = c.WaitFor(hallcmd::kKeepAliveAnswer, pump_);
    ASSERT_TRUE(record);
    HallKeepAlive keepAliveAnswer;
    ASSERT_TRUE(keepAliveAnswer.Read(*record));
    // The keepalive answer echoes the client's port, which proves the hall still maps the session
    // to this socket.
    EXPECT_EQ(keepAliveAnswer.peerPort, c.Port());

    // Every demo room: look it up, then enter on the line port it names.
    struct Expect {
        std::int32_t room;
        std::int32_t lookup;
        const char* refusal;
    };
    // Each row gives the expected lookup result and the refusal text; 0 means the room is served
    // and entry is tried. Rows with a non-zero lookup carry nullptr, which is never read because
    // the loop skips them.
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
        // Each lookup is answered before the next is sent, so answers cannot be mismatched across
        // rooms.
        record = c.WaitFor(hallcmd::kRoomServerAnswer, pump_);
        ASSERT_TRUE(record);
        RoomServerAnswer where;
        ASSERT_TRUE(where.Read(*record));
        EXPECT_EQ(where.result, e.lookup);
        // Rooms 1006 (result 2) and 4242 (result 1) are never entered.
        if (where.result != 0)
            continue;

        RoomEnterRequest enter;
        enter.userId = number;
        enter.nickName = login.nickName;
        enter.roomId = e.room;
        enter.passwordDigest = MD5Hex("pw1");
        // Entry goes to the line port that the lookup named, not to a fixed one; the answer must
        // then report the same line number.
        c.Send(LinePort(where.portSelector), enter.Write());
        record = c.WaitFor(hallcmd::kRoomEnterAnswer, pump_);
        ASSERT_TRUE(record);
        ASSERT_EQ(record->size(), 2246u);
        RoomEnterAnswer answer;
        ASSERT_TRUE(answer.Read(*record));
        EXPECT_EQ(GbkToUtf8(answer.refusal), e.refusal);
        // Room details are only filled in when entry is granted; a refusal carries just its text.
        if (answer.refusal.empty()) {
            EXPECT_EQ(answer.roomInfo.roomId, e.room);
            EXPECT_EQ(answer.roomInfo.lineNumber, where.portSelector);
            EXPECT_EQ(answer.self.UserID, number);
            // A granted entry carries a non-zero room ticket.
            EXPECT_NE(answer.self.RoomTicket, 0);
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
    // The room's password is not sent back in the entry answer, even to a user who has just given
    // it.
    EXPECT_EQ(answer.roomInfo.password, "");
    EXPECT_EQ(server_->roomEntry().PendingCount(), 4u);  // 1001, 1002, 1005, 1003

    // Logout ends the session: a lookup now says "not logged in".
    HallLogout out;
    out.userId = number;
    out.loginKey = 77;
    // Nothing answers the logout itself; the lookup that follows is what shows the session ended.
    c.Send(HallPort(), out.Write());
    RoomServerQuery q;
    q.userId = number;
    q.roomId = 1001;
    c.Send(HallPort(), q.Write());
    record = c.WaitFor(hallcmd::kRoomServerAnswer, pump_);
    ASSERT_TRUE(record);
    RoomServerAnswer where;
    ASSERT_TRUE(where.Read(*record));
    // Result 3 is the lookup's "not logged in", which differs from the 1 and 2 seen above for
    // rooms.
    EXPECT_EQ(where.result, 3);
}

TEST_F(ServerComponentTest, GuestNumbersAndDuplicateLoginRestart) {
    ScriptedClient& guest = NewClient();
    // Number 0 with an empty password logs in as a guest: a number from 900000 up and user type 1.
    const HallLoginAnswer g = Login(guest, 0, "");
    EXPECT_EQ(g.errorText, "");
    EXPECT_GE(g.userId, 900000);
    EXPECT_EQ(g.userType, 1);

    ScriptedClient& first = NewClient();
    ScriptedClient& second = NewClient();
    ASSERT_EQ(Login(first, 10005, "user123").errorText, "");
    ASSERT_EQ(Login(second, 10005, "user123").errorText, "");
    // The second login of the same number sends a restart to the first client only; the second
    // client must see none for 200 ms.
    const auto restart = first.WaitFor(hallcmd::kRestart, pump_);
    ASSERT_TRUE(restart);
    HallRestart r;
    ASSERT_TRUE(r.Read(*restart));
    EXPECT_EQ(r.userId, 10005);
    EXPECT_TRUE(second.NothingFor(hallcmd::kRestart, pump_, 200));

    // The wrong password is refused with the text below.
    const HallLoginAnswer refused = Login(NewClient(), 10005, "wrong");
    EXPECT_EQ(GbkToUtf8(refused.errorText), "密码错误");
}

TEST_F(ServerComponentTest, HallSessionExpiresOnTheManualClock) {
    ScriptedClient& c = NewClient();
    ASSERT_EQ(Login(c, 10005, "user123").errorText, "");
    HallKeepAlive keepAlive;
    keepAlive.userId = 10005;
    // The clock is manual: 290 s after login the session is still alive and the keepalive is
    // answered.
    clock_.Advance(290000);
    c.Send(HallPort(), keepAlive.Write());
    ASSERT_TRUE(c.WaitFor(hallcmd::kKeepAliveAnswer, pump_));
    // A further 311 s with no traffic ends it: the keepalive gets no answer and the session is
    // gone. So the hall keeps a session through 290 s of quiet, but not through 311 s after its
    // last keepalive.
    clock_.Advance(311000);
    c.Send(HallPort(), keepAlive.Write());
    EXPECT_TRUE(c.NothingFor(hallcmd::kKeepAliveAnswer, pump_, 300));
    EXPECT_FALSE(server_->hall().FindSession(10005));
}

TEST_F(ServerComponentTest, ConsoleRestartsAClient) {
    ScriptedClient& c = NewClient();
    ASSERT_EQ(Login(c, 10004, "member123").errorText, "");
    // The console lists the logged-in user's number among the sessions.
    EXPECT_NE(server_->RunConsoleCommand("sessions").find("10004"), std::string::npos);
    EXPECT_EQ(server_->RunConsoleCommand("restart-client 10004"), "restart-client 10004: done\n");
    const auto restart = c.WaitFor(hallcmd::kRestart, pump_);
    ASSERT_TRUE(restart);
    // restart-client also ends the hall session, so kick-hall finds nothing until the client logs
    // in again.
    EXPECT_EQ(server_->RunConsoleCommand("kick-hall 10004"), "no hall session of 10004\n");
    ASSERT_EQ(Login(c, 10004, "member123").errorText, "");
    EXPECT_EQ(server_->RunConsoleCommand("kick-hall 10004"), "kick-hall 10004: done\n");
    EXPECT_FALSE(server_->hall().FindSession(10004));
    // An unknown command is answered with text rather than being ignored.
    EXPECT_NE(server_->RunConsoleCommand("bogus").find("unknown"), std::string::npos);
}

TEST_F(ServerComponentTest, HallPageAndRoomPicturesAreServed) {
    ScriptedClient& c = NewClient();
    ASSERT_EQ(Login(c, 10005, "user123").errorText, "");
    // Live user counts for two rooms; every other demo room should show 0 on the page.
    server_->directory().SetRoomCount(1001, 3);
    server_->directory().SetRoomCount(1005, 1);

    httplib::Client http("127.0.0.1", server_->HttpPort());
    // The page query carries the user number and the password digest; a matching pair adds a
    // greeting with nickname and number.
    const std::string query = "/hall?UserID=10005&password=" + MD5Hex("user123") + "&IsHide=0";
    auto res = http.Get(query.c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    const std::string html = res->body;
    // Captures the room number from each room link and its live user count from data-users; for
    // example, a link to 1001 must carry data-users="3".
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
    // With a wrong digest the user's number appears nowhere on the page.
    EXPECT_EQ(res->body.find("10005"), std::string::npos);

    res = http.Get("/roompic/1001.jpg");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "image/jpeg");
    ASSERT_GT(res->body.size(), 1000u);
    // A JPEG starts with the bytes FF D8; checking them, together with the size, shows a real
    // picture was served and not an error page.
    EXPECT_EQ(static_cast<unsigned char>(res->body[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(res->body[1]), 0xD8);
    res = http.Get("/roompic/4242.jpg");
    ASSERT_TRUE(res);
    // A room without a picture gets 404.
    EXPECT_EQ(res->status, 404);
}

TEST_F(ServerComponentTest, GarbageOnEveryPortIsDropped) {
    ScriptedClient& c = NewClient();
    // Via values 0 to 3 cover each bound port; each gets a 3-byte datagram and a bare record that
    // starts with 11000.
    for (int via = 0; via < 4; ++via) {
        c.Send(server_->BoundPort(static_cast<Via>(via)), Bytes{1, 2, 3});
        c.Send(server_->BoundPort(static_cast<Via>(via)), StartRecord(11000).take());
    }
    // Nothing is answered, and a normal login afterwards proves the server survived.
    EXPECT_TRUE(c.NothingFor(hallcmd::kLoginAnswer, pump_, 200));
    EXPECT_EQ(Login(c, 10005, "user123").errorText, "");  // still serving
}

// A source that never acknowledges (the address a forged request names):
// a plain socket on 127.0.0.2 that sends one-fragment requests and counts
// what comes back.
class SilentSource {
public:
    explicit SilentSource(TEncrypt& envelope) : envelope_(envelope) {
        udp_.Socket().SetLocalAddress(htonl(0x7F000002));
        udp_.SetOnData([this](std::uint32_t, std::uint16_t, int length, const std::uint8_t* data) {
            // Answers only: the acknowledgements of our own requests are
            // smaller than them and never resent.
            if (length < TPackUdp::kHeaderSize || data[4] != 0xE8 || data[5] != 0x03) {
                return;
            }
            std::lock_guard guard(lock_);
            ids_.push_back(GetInt32LE(data + 6));
            // Every byte of each counted datagram adds to the total that is later held against the
            // per-address cap.
            bytes_ += static_cast<std::size_t>(length);
        });
        udp_.SetActive(true);
    }
    void Send(std::uint16_t port, const Bytes& record) {
        // The record is sealed with the same envelope the server expects, so it is decoded as a
        // real request; only acknowledgements are missing.
        Bytes sealed = record;
        envelope_.EncryptData(sealed);
        // Ids start at 101, since the counter starts at 100 and is incremented first.
        const std::int32_t id = ++fragmentId_;
        RecordWriter w(TPackUdp::kHeaderSize + sealed.size());
        // One fragment carries the whole sealed record, so both size fields equal sealed.size()
        // and the field between them is 0.
        w.WriteInt32(TPackUdp::kMarker)
            .WriteInt16(TPackUdp::kTypeFragment)
            .WriteInt32(id)
            .WriteUInt16(static_cast<std::uint16_t>(id))
            .WriteUInt16(static_cast<std::uint16_t>(sealed.size()))
            .WriteUInt16(0)
            .WriteUInt16(static_cast<std::uint16_t>(sealed.size()))
            .WriteRaw(sealed.size(), std::string_view(reinterpret_cast<const char*>(sealed.data()),
                                                      sealed.size()));
        const zov::Bytes datagram = std::move(w).take();
        udp_.Send(LoopbackIpv4(), port, static_cast<int>(datagram.size()), datagram.data());
    }
    // Returns a copy taken under the lock, so the test can keep reading it while the callback goes
    // on appending.
    std::vector<std::int32_t> FragmentIds() {
        std::lock_guard guard(lock_);
        return ids_;
    }
    std::size_t ReceivedBytes() {
        std::lock_guard guard(lock_);
        return bytes_;
    }

private:
    // Little-endian decoding; the top byte is widened to unsigned before the shift of 24, since
    // shifting an int into its sign bit is undefined.
    static std::int32_t GetInt32LE(const std::uint8_t* p) {
        return static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) |
                                         (static_cast<std::uint32_t>(p[3]) << 24));
    }
    TEncrypt& envelope_;
    TUDP udp_;
    std::int32_t fragmentId_ = 100;
    std::mutex lock_;  // guards ids_ and bytes_
    std::vector<std::int32_t> ids_;
    std::size_t bytes_ = 0;
};

TEST_F(ServerComponentTest, UnprovenSourcesGetOneTransmissionAndACappedNumberOfBytes) {
    // A 1000-byte cap per unproven address within a 1000 ms window, started before any client.
    StartServer({{"unproven_bytes_per_address", "1000"}, {"unproven_window_ms", "1000"}});
    SilentSource silent(envelope_);
    HallServerInfo info;
    // 40 requests ask for 40 answers, far more than 1000 bytes' worth; the fragment ids received
    // show how many answers went out.
    for (int i = 0; i < 40; ++i) {
        silent.Send(HallPort(), info.Write());
    }
    // Long enough for three resend rounds of the layer.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    while (std::chrono::steady_clock::now() < until) {
        pump_();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto ids = silent.FragmentIds();
    EXPECT_FALSE(ids.empty());
    EXPECT_LT(ids.size(), 40u);  // the cap held the rest back
    EXPECT_LE(silent.ReceivedBytes(), 1000u);
    // Each answer may be sent only once to a source that never acknowledges: a repeated fragment
    // id means a resend got through.
    EXPECT_EQ(std::set<std::int32_t>(ids.begin(), ids.end()).size(), ids.size())
        << "an answer went out twice";

    // A client that acknowledges, from another address, is served in full.
    ScriptedClient& c = NewClient();
    EXPECT_EQ(Login(c, 10005, "user123").errorText, "");
    EXPECT_EQ(Login(NewClient(), 0, "").errorText, "");

    // The sweep logs the source that never acknowledged.
    clock_.Advance(1000);
    pump_();
    const auto line = std::find_if(log_.begin(), log_.end(), [](const std::string& l) {
        return l.find("never acknowledged") != std::string::npos;
    });
    ASSERT_NE(line, log_.end());
    // The summary counts the sources and names one example address with its port.
    EXPECT_NE(line->find("1 sources never acknowledged an answer (e.g. 127.0.0.2:"),
              std::string::npos)
        << *line;
}

}  // namespace
}  // namespace zov::server
