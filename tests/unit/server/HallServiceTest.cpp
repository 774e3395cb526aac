// The hall service and room entry against a recording sink and the manual
// clock: each hall code, refusals, guest numbering, registration, duplicate
// login, expiry, room lookup results and room entry checks.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>

#include "DemoSeed.h"
#include "HallService.h"
#include "RoomEntryService.h"
#include "common/Gbk.h"
#include "protocol/HallRecords.h"
#include "protocol/RoomSelfInfo.h"
#include "transport/Coding.h"

namespace zov::server {
namespace {

// Runs the hall and room entry services against a store in a temporary directory, seeded with the
// demo hall, on a manual clock and a sink that queues every outgoing record instead of sending it.
// SetUp wires the store, clock, sink, password worker, settings, log and live directory into
// HallService, then builds RoomEntryService on top of that hall. The fixture helpers encode a
// request, hand it to the matching service and decode the oldest queued reply. Most tests then
// check the decoded answer, the sink queue, the service's session lookups, the store or the
// captured log lines. Advancing the clock is how windows, expiry and ticket lifetimes are reached.
struct Sent {
    Via via;
    Peer to;
    Bytes record;
};

class RecordingSink : public IRecordSink {
public:
    // Appends in call order, so the queue preserves the order in which the services answered.
    void SendRecord(Via via, const Peer& to, const Bytes& record) override {
        sent.push_back({via, to, record});
    }
    // Pops the oldest record. On an empty queue it records a test failure and returns a default
    // Sent rather than reading front() of an empty vector, so the test can go on and report
    // further mismatches.
    Sent Take() {
        EXPECT_FALSE(sent.empty());
        if (sent.empty())
            return {};
        Sent s = sent.front();
        sent.erase(sent.begin());
        return s;
    }
    std::vector<Sent> sent;
};

const Peer kAlice{0x0100007F, 40001};
const Peer kBob{0x0100007F, 40002};
const Peer kOther{0x0200000A, 40003};

class HallServiceTest : public ::testing::Test {
protected:
    // Order matters here: the hall needs the open store, and the entry service takes the finished
    // hall.
    void SetUp() override {
        std::string error;
        store_ = Store::Open(dir_.filePath("hall.db").toStdString(), &error);
        ASSERT_TRUE(store_) << error;
        // Every account, password and room number used below comes from this demo seed.
        ASSERT_TRUE(SeedDemoHallIfEmpty(*store_, 1000));
        HallSettings settings;
        // Three guest numbers, 900000 to 900002, which is small enough for tests to exhaust the
        // range.
        settings.guestFirst = 900000;
        settings.guestLast = 900002;
        settings.defaultHallPageUrl = "http://127.0.0.1:8080/hall";
        // A login naming hall URL id 2 gets this page; any other id falls back to the default
        // page.
        settings.hallPageUrls[2] = "http://other/hall";
        settings.roomPicUrl = "http://127.0.0.1:8080/roompic/";
        settings.filterWords = Utf8ToGbk("傻瓜|笨蛋");
        // Caps how many registrations one address is granted within the service's window.
        settings.registrationsPerAddress = 3;
        hall_ = std::make_unique<HallService>(*store_, clock_, sink_, passwords_, settings, log_);
        // Lets the hall publish sessions to directory_, which WebDirectoryFollowsSessions reads
        // back.
        hall_->SetDirectory(&directory_);
        // Log lines are stamped with the manual clock, so the log's summary windows advance only
        // with clock_.Advance.
        log_.SetClock([this] { return clock_.NowMs(); });
        entry_ = std::make_unique<RoomEntryService>(*store_, clock_, sink_, *hall_, log_);
    }

    // Logs in with a fixed login key of 1234, which the logout tests reuse. An empty password
    // sends an empty digest, the form used for guest logins. The reply must go back to the
    // requesting address.
    HallLoginAnswer Login(std::int32_t user, const std::string& password, const Peer& from,
                          std::int32_t urlId = 0) {
        HallLoginRequest r;
        r.userId = user;
        r.loginKey = 1234;
        r.passwordDigest = password.empty() ? "" : MD5Hex(password);
        r.hallUrlId = urlId;
        hall_->HandleRecord(r.Write(), from);
        Sent s = sink_.Take();
        EXPECT_EQ(s.to, from);
        HallLoginAnswer a;
        EXPECT_TRUE(a.Read(s.record));
        return a;
    }

    // Unlike Login and Enter, this does not check the reply's address or channel, only its decoded
    // content.
    RoomServerAnswer Lookup(std::int32_t user, std::int32_t room, const Peer& from) {
        RoomServerQuery q;
        q.userId = user;
        q.roomId = room;
        hall_->HandleRecord(q.Write(), from);
        RoomServerAnswer a;
        EXPECT_TRUE(a.Read(sink_.Take().record));
        return a;
    }

    // The answer has to come back on the same via the request arrived on. roomPassword is sent as
    // typed, not digested.
    RoomEnterAnswer Enter(std::int32_t user, const std::string& password, std::int32_t room,
                          Via via, const Peer& from, const std::string& roomPassword = "") {
        RoomEnterRequest r;
        r.userId = user;
        r.roomId = room;
        r.passwordDigest = password.empty() ? "" : MD5Hex(password);
        r.roomPassword = roomPassword;
        entry_->HandleRecord(via, r.Write(), from);
        Sent s = sink_.Take();
        EXPECT_EQ(s.via, via);
        RoomEnterAnswer a;
        EXPECT_TRUE(a.Read(s.record));
        return a;
    }

    // Members are destroyed in reverse order, so entry_, hall_ and store_ go before the services
    // they reference, and the temporary directory is removed last, after the database is closed.
    QTemporaryDir dir_;
    ManualScheduler clock_;
    RecordingSink sink_;
    InlinePasswordWorker passwords_{1000};
    std::vector<std::string> logLines_;
    // The callback captures this and pushes into logLines_, which is declared above and so is
    // already constructed.
    EventLog log_{[this](const std::string& line) { logLines_.push_back(line); }};
    LiveDirectory directory_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<HallService> hall_;
    std::unique_ptr<RoomEntryService> entry_;
};

TEST_F(HallServiceTest, ServerInfoEchoesTheSourceAddress) {
    HallServerInfo r;
    r.userId = 10005;
    hall_->HandleRecord(r.Write(), kAlice);
    // Only the reply's channel and content are checked here; the destination is covered by Login's
    // check.
    const Sent s = sink_.Take();
    EXPECT_EQ(s.via, Via::Hall);
    HallServerInfo a;
    ASSERT_TRUE(a.Read(s.record));
    // The answer has a fixed length, so a size change shows up even when Read still succeeds.
    EXPECT_EQ(s.record.size(), 75u);
    EXPECT_EQ(a.command, hallcmd::kServerInfoAnswer);
    EXPECT_EQ(a.sourceIp, kAlice.ip);
    EXPECT_EQ(a.sourcePort, kAlice.port);
}

TEST_F(HallServiceTest, RegisteredLoginFillsEveryField) {
    const HallLoginAnswer a = Login(10004, "member123", kAlice);
    EXPECT_EQ(a.errorText, "");
    EXPECT_EQ(a.userId, 10004);
    EXPECT_EQ(a.peerIp, kAlice.ip);
    EXPECT_EQ(a.peerPort, kAlice.port);
    // The media ticket is always a nine-digit number.
    EXPECT_GE(a.mediaTicket, 100000000);
    EXPECT_LE(a.mediaTicket, 999999999);
    EXPECT_EQ(a.hallPageUrl, "http://127.0.0.1:8080/hall");
    EXPECT_EQ(a.roomPicUrl, "http://127.0.0.1:8080/roompic/");
    EXPECT_EQ(GbkToUtf8(a.nickName), "会员阿强");
    EXPECT_EQ(a.money, 5000);
    EXPECT_EQ(a.userType, 3);
    EXPECT_EQ(GbkToUtf8(a.filterWords), "傻瓜|笨蛋");
    ASSERT_TRUE(hall_->FindSession(10004));
    // The ticket the answer hands out resolves back to the same session.
    EXPECT_EQ(hall_->FindSessionByTicket(a.mediaTicket)->userId, 10004);
    // Login URL id 2 picks the per-id page set in SetUp.
    EXPECT_EQ(Login(10005, "user123", kBob, 2).hallPageUrl, "http://other/hall");
    // The password digest must never appear in the log, whether it was sent or recomputed.
    for (const auto& line : logLines_) {
        EXPECT_EQ(line.find(MD5Hex("member123")), std::string::npos) << line;
    }
}

TEST_F(HallServiceTest, RefusedLogins) {
    struct Case {
        std::int32_t user;
        const char* password;
        const char* text;
    };
    // User 0 with a non-empty password is refused as an unknown user rather than taken as a guest
    // login.
    const Case cases[] = {
        {55555, "x", "用户号不存在"},
        {10005, "wrong", "密码错误"},
        {10006, "frozen123", "该号码已被冻结"},
        {0, "something", "用户号不存在"},
    };
    for (const auto& c : cases) {
        const HallLoginAnswer a = Login(c.user, c.password, kAlice);
        EXPECT_EQ(GbkToUtf8(a.errorText), c.text) << c.user;
        // No refusal may leave a session behind.
        EXPECT_FALSE(hall_->FindSession(c.user));
    }
}

TEST_F(HallServiceTest, RepeatedFailuresFromOneAddressAreThrottled) {
    // Ten wrong passwords from kAlice trip the per-address throttle.
    for (int i = 0; i < 10; ++i)
        Login(10005, "wrong", kAlice);
    // The right password is refused as well, because the throttle applies before the password is
    // checked.
    EXPECT_EQ(GbkToUtf8(Login(10005, "user123", kAlice).errorText), "登录失败次数太多，请稍后再试");
    EXPECT_EQ(Login(10004, "member123", kOther).errorText, "");  // another address is not affected
    clock_.Advance(61000);
    // At 61 s the failures have aged out and the same address logs in again.
    EXPECT_EQ(Login(10005, "user123", kAlice).errorText, "");
}

TEST_F(HallServiceTest, GuestsGetFreshNumbersFromTheRange) {
    const HallLoginAnswer g1 = Login(0, "", kAlice);
    const HallLoginAnswer g2 = Login(0, "", kBob);
    const HallLoginAnswer g3 = Login(0, "", kOther);
    EXPECT_EQ(g1.userId, 900000);
    EXPECT_EQ(g2.userId, 900001);
    EXPECT_EQ(g3.userId, 900002);
    EXPECT_EQ(g1.userType, 1);
    EXPECT_EQ(GbkToUtf8(g1.nickName), "游客900000");
    // Each guest session gets its own media ticket.
    EXPECT_NE(g1.mediaTicket, g2.mediaTicket);
    // The range is used up while all three are live.
    EXPECT_EQ(GbkToUtf8(Login(0, "", Peer{0x0300000A, 1}).errorText), "游客人数已满，请稍后再试");
    // A number comes free when its session ends.
    HallLogout out;
    out.userId = 900001;
    out.loginKey = 1234;
    // The logout carries the key Login always sends and comes from the guest's own address.
    hall_->HandleRecord(out.Write(), kBob);
    // The freed number 900001 is reused before anything outside the range.
    EXPECT_EQ(Login(0, "", Peer{0x0300000A, 1}).userId, 900001);
}

TEST_F(HallServiceTest, SecondLoginSendsRestartToTheOldAddress) {
    Login(10005, "user123", kAlice);
    HallLoginRequest r;
    r.userId = 10005;
    // Built by hand with no login key, so the second login does not depend on matching the first
    // one's key.
    r.passwordDigest = MD5Hex("user123");
    hall_->HandleRecord(r.Write(), kBob);
    // Exactly two records: a restart to the old address queued first, then the login answer to the
    // new one.
    ASSERT_EQ(sink_.sent.size(), 2u);
    const Sent restart = sink_.Take();
    EXPECT_EQ(restart.to, kAlice);
    HallRestart rr;
    ASSERT_TRUE(rr.Read(restart.record));
    // RecordCommand reads the command from the raw bytes independently of the HallRestart decoder.
    EXPECT_EQ(*RecordCommand(restart.record), hallcmd::kRestart);
    EXPECT_EQ(rr.userId, 10005);
    EXPECT_EQ(sink_.Take().to, kBob);
}

TEST_F(HallServiceTest, KeepAliveAnswersAndSessionsExpire) {
    Login(10005, "user123", kAlice);
    auto keepAlive = [&](const Peer& from) {
        HallKeepAlive k;
        k.userId = 10005;
        hall_->HandleRecord(k.Write(), from);
    };
    // 200 s in, the session is still live and a keep-alive from its own address refreshes it.
    clock_.Advance(200000);
    keepAlive(kAlice);
    const Sent s = sink_.Take();
    HallKeepAlive a;
    ASSERT_TRUE(a.Read(s.record));
    EXPECT_EQ(a.command, hallcmd::kKeepAliveAnswer);
    EXPECT_EQ(a.peerIp, kAlice.ip);
    EXPECT_EQ(a.peerPort, kAlice.port);
    // A keep-alive from a different address is ignored without an answer and does not refresh the
    // session.
    keepAlive(kOther);  // another address cannot keep the session
    EXPECT_TRUE(sink_.sent.empty());
    // 299 s after the refresh the session still exists.
    clock_.Advance(299000);
    EXPECT_TRUE(hall_->FindSession(10005));
    clock_.Advance(12000);  // 311 s after the last keep-alive, one check later
    EXPECT_FALSE(hall_->FindSession(10005));
    keepAlive(kAlice);
    // Once the session has expired, a keep-alive from the right address is not answered either.
    EXPECT_TRUE(sink_.sent.empty());
}

TEST_F(HallServiceTest, LogoutNeedsTheLoginKeyAndAddress) {
    Login(10005, "user123", kAlice);
    HallLogout out;
    out.userId = 10005;
    // Wrong login key from the right address: the session must survive.
    out.loginKey = 999;
    hall_->HandleRecord(out.Write(), kAlice);
    EXPECT_TRUE(hall_->FindSession(10005));
    out.loginKey = 1234;
    // Right key from the wrong address: the session must survive as well.
    hall_->HandleRecord(out.Write(), kOther);
    EXPECT_TRUE(hall_->FindSession(10005));
    hall_->HandleRecord(out.Write(), kAlice);
    EXPECT_FALSE(hall_->FindSession(10005));
}

// Builds a profile that passes every check, with a GBK nickname and an MD5 digest; tests change
// single fields to make it fail.
RegisterRecord Registration(const std::string& nick, const std::string& password,
                            const std::string& mac) {
    RegisterRecord r;
    r.profile.nickName = Utf8ToGbk(nick);
    r.profile.passwordDigest = MD5Hex(password);
    r.profile.age = 20;
    r.profile.macAddress = mac;
    return r;
}

TEST_F(HallServiceTest, RegistrationGrantsNumbersDeduplicatesAndLimits) {
    auto registerOnce = [&](const RegisterRecord& r, const Peer& from) {
        hall_->HandleRecord(r.Write(), from);
        RegisterRecord a;
        EXPECT_TRUE(a.Read(sink_.Take().record));
        EXPECT_EQ(a.command, hallcmd::kRegisterAnswer);
        // The answer never echoes the password digest back.
        EXPECT_TRUE(a.profile.passwordDigest.empty());
        return a;
    };
    const RegisterRecord first = registerOnce(Registration("新人甲", "pw1", "0011"), kAlice);
    EXPECT_EQ(first.result, 0);
    // With the demo seed, registration numbers start at 20000.
    EXPECT_EQ(first.profile.userId, 20000);
    // The same request again (two key entries pointing at one server).
    EXPECT_EQ(registerOnce(Registration("新人甲", "pw1", "0011"), kAlice).profile.userId, 20000);
    // Same MAC address but a different nickname counts as a new registration.
    EXPECT_EQ(registerOnce(Registration("新人乙", "pw2", "0011"), kAlice).profile.userId, 20001);
    // A minute later the same request is a new registration.
    clock_.Advance(61000);
    EXPECT_EQ(registerOnce(Registration("新人甲", "pw1", "0011"), kAlice).profile.userId, 20002);
    // Three per address in the window; the fourth is refused.
    const RegisterRecord limited = registerOnce(Registration("新人丁", "pw4", "0022"), kAlice);
    EXPECT_NE(limited.result, 0);
    // The same profile from kOther is granted, so the limit is per address.
    EXPECT_EQ(registerOnce(Registration("新人丁", "pw4", "0022"), kOther).result, 0);
    // Incomplete profiles are refused.
    EXPECT_NE(registerOnce(Registration("<>", "pw", "0033"), kBob).result, 0);
    RegisterRecord noDigest = Registration("某人", "pw", "0033");
    // A digest that is not MD5 hex is refused as incomplete.
    noDigest.profile.passwordDigest = "not a digest";
    EXPECT_NE(registerOnce(noDigest, kBob).result, 0);
    // The new account logs in with its password.
    EXPECT_EQ(Login(20000, "pw1", kBob).errorText, "");
    // The registered nickname comes back unchanged in the login answer.
    EXPECT_EQ(GbkToUtf8(Login(20000, "pw1", kBob).nickName), "新人甲");
}

TEST_F(HallServiceTest, ControlCharactersAreRefusedInEveryStoredText) {
    auto result = [&](const RegisterRecord& r) {
        hall_->HandleRecord(r.Write(), kOther);
        RegisterRecord a;
        EXPECT_TRUE(a.Read(sink_.Take().record));
        return a.result;
    };
    using Field = std::string RegisterProfile::*;
    const struct {
        Field field;
        std::string text;
    } refused[] = {
        {&RegisterProfile::nickName, "evil\x1b]0;owned\x07"},
        {&RegisterProfile::nickName, "tab\there"},
        {&RegisterProfile::country, "bell\x07"},
        {&RegisterProfile::email, "a@b\x7f"},
        {&RegisterProfile::note, "clear\x1b[2J"},
        {&RegisterProfile::macAddress, "00\r\n11"},
    };
    for (const auto& c : refused) {
        RegisterRecord r = Registration("某人", "pw", "0044");
        // Only the one field changes, so the control characters alone cause the refusal.
        r.profile.*c.field = c.text;
        EXPECT_NE(result(r), 0) << c.text;
    }
    // Every refusal above left the store untouched: only the demo accounts exist.
    EXPECT_EQ(store_->ListUsers().size(), DemoAccounts().size());
    // The note is a multi-line field: its line breaks are kept.
    RegisterRecord multiLine = Registration("多行", "pw", "0055");
    // CR LF is accepted in the note, though the same pair is refused in the MAC address.
    multiLine.profile.note = "first line\r\nsecond line";
    EXPECT_EQ(result(multiLine), 0);

    Login(10005, "user123", kAlice);
    SelfInfoChangeRequest change;
    change.userId = 10005;
    // Sent as raw bytes, not converted to GBK; the tab alone makes the change fail.
    change.nickName = "new\tname";
    change.currentDigest = MD5Hex("user123");
    hall_->HandleRecord(change.Write(), kAlice);
    SelfInfoChangeAnswer answer;
    ASSERT_TRUE(answer.Read(sink_.Take().record));
    EXPECT_NE(answer.result, 0);
    change.nickName = Utf8ToGbk("新名字");
    hall_->HandleRecord(change.Write(), kAlice);
    ASSERT_TRUE(answer.Read(sink_.Take().record));
    EXPECT_EQ(answer.result, 0);
    // The store holds the nickname as UTF-8, although it was sent as GBK.
    EXPECT_EQ(store_->FindUser(10005)->nickname, "新名字");
}

TEST_F(HallServiceTest, RepeatedRefusalsAreLoggedOncePerWindowWithACount) {
    // 200 guest logins from one address: 30 pass, 170 are refused; the log
    // holds one refusal line, and the summary once the window has passed.
    for (int i = 0; i < 200; ++i) {
        HallLoginRequest r;
        // A new port each time makes every request a fresh source while keeping one address, so
        // the per-address limit applies. A default request has user 0 and no digest, which is a
        // guest login.
        hall_->HandleRecord(r.Write(), Peer{kOther.ip, static_cast<std::uint16_t>(1000 + i)});
    }
    // Only the log matters here, so the queued answers are discarded.
    sink_.sent.clear();
    // Another address's refusal is its own line; a legitimate login is logged.
    for (int i = 0; i < 3; ++i) {
        Login(4242, "nobody", kAlice);
    }
    Login(10004, "member123", kBob);
    sink_.sent.clear();
    auto count = [&](const std::string& part) {
        return std::count_if(logLines_.begin(), logLines_.end(), [&](const std::string& line) {
            return line.find(part) != std::string::npos;
        });
    };
    // Of the refusals from kOther's address, only the first is written out.
    EXPECT_EQ(count("refused: too many from this address"), 1);
    EXPECT_EQ(count("refused: no such user"), 1);
    // A login from a different address for a real user is written as its own line.
    EXPECT_EQ(count("hall login of 10004"), 1);
    // The guest logins that passed (three numbers here) are a peer's doing
    // too: one line.
    EXPECT_EQ(count("(guest) from 10.0.0.2"), 1);
    // No summary appears until the window has passed.
    EXPECT_EQ(count("more like it"), 0);
    clock_.Advance(10000);
    // Flush after 10 s writes the counts held back: 1 written plus 169 counted equals the 170
    // throttled guest logins, and each group of three lines up with 1 plus 2 more.
    log_.Flush();
    EXPECT_EQ(count("... and 169 more like it (guest login refused: too many from this address, "
                    "10.0.0.2) in the last 10 s"),
              1);
    EXPECT_EQ(count("... and 2 more like it (hall login refused: no such user, 127.0.0.1)"), 1);
    EXPECT_EQ(count("... and 2 more like it (hall login, 10.0.0.2) in the last 10 s"), 1);
    // After the window the next refusal is written again.
    const std::size_t before = logLines_.size();
    HallLoginRequest again;
    // This refusal comes after the flushed window, so it is logged in full again rather than
    // counted.
    hall_->HandleRecord(again.Write(), kOther);
    ASSERT_EQ(logLines_.size(), before + 1);
    EXPECT_NE(logLines_.back().find("guest login from 10.0.0.2:40003 refused: too many"),
              std::string::npos)
        << logLines_.back();
}

TEST_F(HallServiceTest, RegistrationSkipsTheGuestRange) {
    // Puts the next registration number just below the guest range.
    store_->PutSetting("register_next", "899999");
    const RegisterRecord r = Registration("边界", "pw", "00AA");
    hall_->HandleRecord(r.Write(), kAlice);
    RegisterRecord a;
    ASSERT_TRUE(a.Read(sink_.Take().record));
    EXPECT_EQ(a.profile.userId, 899999);
    hall_->HandleRecord(Registration("边界2", "pw", "00AB").Write(), kAlice);
    ASSERT_TRUE(a.Read(sink_.Take().record));
    // Without the skip this would be 900000, a number the guest range hands out.
    EXPECT_EQ(a.profile.userId, 900003);  // the guest range ends at 900002 here
}

TEST_F(HallServiceTest, OwnProfileChange) {
    Login(10005, "user123", kAlice);
    // The guest takes 900000, the first number in the range, which the refused guest change below
    // uses.
    Login(0, "", kBob);
    auto change = [&](std::int32_t user, const std::string& nick, const std::string& current,
                      const std::string& next, const Peer& from) {
        SelfInfoChangeRequest r;
        r.userId = user;
        r.nickName = Utf8ToGbk(nick);
        r.currentDigest = MD5Hex(current);
        // An empty new password sends an empty digest, which keeps the current password.
        r.newDigest = next.empty() ? "" : MD5Hex(next);
        hall_->HandleRecord(r.Write(), from);
        SelfInfoChangeAnswer a;
        EXPECT_TRUE(a.Read(sink_.Take().record));
        return a.result;
    };
    // Each refused change must leave the account as it was, which the final logins check.
    EXPECT_NE(change(10005, "新名字", "wrong", "", kAlice), 0);
    EXPECT_NE(change(10005, "新名字", "user123", "", kOther), 0);  // not from its hall socket
    EXPECT_NE(change(900000, "游客改名", "", "", kBob), 0);        // guests are refused
    EXPECT_NE(change(10005, "<>", "user123", "", kAlice), 0);
    // Angle brackets are removed before saving, so the stored nickname is the plain text with them
    // left out.
    EXPECT_EQ(change(10005, "新<名>字", "user123", "newpass", kAlice), 0);
    const auto user = store_->FindUser(10005);
    EXPECT_EQ(user->nickname, "新名字");
    // The change has replaced the password, so the old one now fails.
    EXPECT_EQ(Login(10005, "user123", kAlice).errorText, Utf8ToGbk("密码错误"));
    EXPECT_EQ(Login(10005, "newpass", kAlice).errorText, "");
}

TEST_F(HallServiceTest, RoomLookupResults) {
    Login(10005, "user123", kAlice);
    // 10007 is the user the PopularOnly case expects for room 1002.
    Login(10007, "popular123", kBob);
    struct Case {
        std::int32_t user;
        std::int32_t room;
        Peer from;
        RoomServerResult result;
        std::int32_t selector;
    };
    // A refused lookup always carries port selector 0, while the room id is echoed in every case.
    const Case cases[] = {
        {10005, 1001, kAlice, RoomServerResult::Ok, 1},
        {10005, 1003, kAlice, RoomServerResult::Ok, 2},
        {10005, 1005, kAlice, RoomServerResult::Ok, 3},
        {10005, 4242, kAlice, RoomServerResult::NoSuchRoom, 0},
        {10005, 1006, kAlice, RoomServerResult::ServerClosed, 0},
        {10004, 1001, kAlice, RoomServerResult::NotLoggedIn, 0},
        {10005, 1001, kOther, RoomServerResult::NotLoggedIn, 0},
        {10007, 1002, kBob, RoomServerResult::PopularOnly, 0},
        {10007, 1001, kBob, RoomServerResult::Ok, 1},
    };
    for (const auto& c : cases) {
        const RoomServerAnswer a = Lookup(c.user, c.room, c.from);
        EXPECT_EQ(a.result, static_cast<std::int32_t>(c.result)) << c.user << " " << c.room;
        EXPECT_EQ(a.roomId, c.room);
        EXPECT_EQ(a.portSelector, c.selector) << c.room;
    }
}

TEST_F(HallServiceTest, RoomEntryRefusals) {
    Login(10005, "user123", kAlice);  // registered, type 2
    Login(10004, "member123", kBob);  // member, type 3
    // Blacklists 10004 from room 1002 for the last case.
    store_->AddBlackUser(1002, 10004, "");
    struct Case {
        std::int32_t user;
        const char* password;
        std::int32_t room;
        Via via;
        Peer from;
        const char* roomPassword;
        const char* refusal;
    };
    // Room 1003 refuses both an empty and a wrong password. Room 1001 asked for on Room2 is
    // refused as being on another line.
    const Case cases[] = {
        {10005, "user123", 1003, Via::Room2, kAlice, "", "房间密码错误"},
        {10005, "user123", 1003, Via::Room2, kAlice, "1234", "房间密码错误"},
        {10005, "user123", 1004, Via::Room2, kAlice, "", "您的等级不够进入该房间"},
        {10005, "wrong", 1001, Via::Room1, kAlice, "", "您还没有登录大厅，请重新登录"},
        {10005, "user123", 1001, Via::Room1, kOther, "", "您还没有登录大厅，请重新登录"},
        {10005, "user123", 4242, Via::Room1, kAlice, "", "房间不存在"},
        {10005, "user123", 1006, Via::Room3, kAlice, "", "房间已关闭"},
        {10005, "user123", 1001, Via::Room2, kAlice, "", "该房间不在此线路上"},
        {10004, "member123", 1002, Via::Room1, kBob, "", "您已被禁止进入该房间"},
    };
    for (const auto& c : cases) {
        const RoomEnterAnswer a = Enter(c.user, c.password, c.room, c.via, c.from, c.roomPassword);
        EXPECT_EQ(GbkToUtf8(a.refusal), c.refusal) << c.user << " " << c.room;
        EXPECT_EQ(a.roomId, c.room);
    }
    // No refusal may leave an entry ticket pending.
    EXPECT_EQ(entry_->PendingCount(), 0u);
}

TEST_F(HallServiceTest, RoomEntryGrantsTheRoomAndASingleUseTicket) {
    Login(10005, "user123", kAlice);
    // 8888 is room 1003's password in the demo seed, as the owner case below shows.
    const RoomEnterAnswer a = Enter(10005, "user123", 1003, Via::Room2, kAlice, "8888");
    ASSERT_EQ(a.refusal, "");
    EXPECT_EQ(a.roomInfo.roomId, 1003);
    EXPECT_EQ(a.roomInfo.lineNumber, 2);
    // The room password is left out for a user without the right to see it.
    EXPECT_EQ(a.roomInfo.password, "");  // blanked: no settings right
    const TRoomSelfInfo* self = &a.self;
    EXPECT_EQ(self->UserID, 10005);
    // The self info never carries the password digest.
    EXPECT_EQ(self->PasswordDigest, "");
    EXPECT_EQ(self->UserType, 2);
    EXPECT_EQ(self->ManagerKind, 0);
    EXPECT_EQ(self->MicRights, 0x21);
    EXPECT_EQ(self->Money, 100);
    EXPECT_EQ(self->PeerIP, kAlice.ip);
    EXPECT_NE(self->RoomTicket, 0);
    // A ticket that does not match is rejected without using up the real one.
    EXPECT_FALSE(entry_->TakePending(1003, 10005, self->RoomTicket + 1));
    EXPECT_TRUE(entry_->TakePending(1003, 10005, self->RoomTicket));
    // Taking a ticket removes it, so a second take fails.
    EXPECT_FALSE(entry_->TakePending(1003, 10005, self->RoomTicket));  // used once
}

TEST_F(HallServiceTest, RoomEntryTicketExpires) {
    Login(10005, "user123", kAlice);
    const TRoomSelfInfo self = Enter(10005, "user123", 1001, Via::Room1, kAlice).self;
    // One millisecond past the lifetime is enough for the ticket to be gone.
    clock_.Advance(RoomEntryService::kTicketLifetimeMs + 1);
    EXPECT_FALSE(entry_->TakePending(1001, 10005, self.RoomTicket));
}

TEST_F(HallServiceTest, OwnersAndManagersGetTheirRightsAndThePassword) {
    // 10003 holds a different role in each of three rooms, so one login covers owner, deputy and
    // manager.
    Login(10003, "manager123", kAlice);  // owner of 1003, deputy of 1001, manager of 1002
    Login(0, "", kBob);
    struct Case {
        std::int32_t user;
        const char* password;
        std::int32_t room;
        Via via;
        Peer from;
        std::int16_t kind;
        bool seesPassword;
    };
    const Case cases[] = {
        {10003, "manager123", 1003, Via::Room2, kAlice, 6, true},   // owner, no password typed
        {10003, "manager123", 1001, Via::Room1, kAlice, 2, true},   // deputy
        {10003, "manager123", 1002, Via::Room1, kAlice, 1, false},  // manager: no bit 1
        {900000, "", 1001, Via::Room1, kBob, 0, false},             // guest
    };
    for (const auto& c : cases) {
        const RoomEnterAnswer a = Enter(c.user, c.password, c.room, c.via, c.from);
        ASSERT_EQ(a.refusal, "") << c.room;
        const TRoomSelfInfo* self = &a.self;
        EXPECT_EQ(self->ManagerKind, c.kind) << c.room;
        // Bit 1 of Rights decides whether the room password is shown: set for owner and deputy,
        // clear for manager and guest.
        EXPECT_EQ((self->Rights >> 1) & 1, c.seesPassword ? 1 : 0) << c.room;
        // Only room 1003 has a password to compare; for the other rooms the seeShPassword bit
        // alone is checked.
        if (c.room == 1003) {
            EXPECT_EQ(a.roomInfo.password, "8888");
        }
    }
}

TEST_F(HallServiceTest, OperatorCommands) {
    Login(10005, "user123", kAlice);
    // Sends a restart to the session's address and ends the session.
    EXPECT_TRUE(hall_->RestartClient(10005));
    const Sent s = sink_.Take();
    EXPECT_EQ(s.to, kAlice);
    EXPECT_EQ(*RecordCommand(s.record), hallcmd::kRestart);
    EXPECT_FALSE(hall_->FindSession(10005));
    // With no session left there is nothing to restart, so it returns false.
    EXPECT_FALSE(hall_->RestartClient(10005));
    Login(10005, "user123", kAlice);
    EXPECT_TRUE(hall_->KickHall(10005));
    // Kicking ends the session without sending anything to the client.
    EXPECT_TRUE(sink_.sent.empty());
    EXPECT_FALSE(hall_->FindSession(10005));
}

TEST_F(HallServiceTest, MalformedRecordsAreDropped) {
    for (std::int32_t command : {10008, 11000, 11002, 10021, 10001, 19021, 20007}) {
        // Each record is a bare header with no body; every one must be dropped silently instead of
        // answered.
        Bytes record = StartRecord(command).take();
        hall_->HandleRecord(record, kAlice);
    }
    entry_->HandleRecord(Via::Room1, StartRecord(20010).take(), kAlice);
    EXPECT_TRUE(sink_.sent.empty());
}

TEST_F(HallServiceTest, WebDirectoryFollowsSessions) {
    Login(10005, "user123", kAlice);
    // The directory accepts only the digest of the live session's password, and no empty digest.
    EXPECT_TRUE(directory_.CheckUser(10005, MD5Hex("user123")));
    EXPECT_FALSE(directory_.CheckUser(10005, MD5Hex("nope")));
    EXPECT_FALSE(directory_.CheckUser(10005, ""));
    hall_->KickHall(10005);
    // Ending the session through KickHall also removes the user from the directory.
    EXPECT_FALSE(directory_.CheckUser(10005, MD5Hex("user123")));
}

// Guessing a room password: five wrong tries from one address within a
// minute, and the right one is no longer checked from there; another address
// still gets in, and the address may try again once the minute has passed.
TEST_F(HallServiceTest, RoomPasswordGuessesAreThrottledPerAddress) {
    Login(10005, "user123", kAlice);
    Login(10004, "member123", kOther);
    for (int i = 0; i < 5; ++i) {
        // Five wrong guesses, each a different password, all from kAlice.
        EXPECT_EQ(
            GbkToUtf8(Enter(10005, "user123", 1003, Via::Room2, kAlice, std::to_string(1000 + i))
                          .refusal),
            "房间密码错误");
    }
    // The correct password is refused from kAlice now, so the lockout applies before the check.
    EXPECT_EQ(GbkToUtf8(Enter(10005, "user123", 1003, Via::Room2, kAlice, "8888").refusal),
              "房间密码错误");
    // A different user from kOther gets in with the same password.
    EXPECT_EQ(Enter(10004, "member123", 1003, Via::Room2, kOther, "8888").refusal, "");
    clock_.Advance(61000);
    Login(10005, "user123", kAlice);  // the hall session would have kept alive
    EXPECT_EQ(Enter(10005, "user123", 1003, Via::Room2, kAlice, "8888").refusal, "");
}

// A room of three: granted tickets not yet used count against the limit, so a
// fourth entry is refused even before anyone has bound; an expired ticket
// frees its place.
TEST_F(HallServiceTest, UnusedTicketsCountAgainstMaxUsers) {
    // Lowers room 1002's limit to 3 in the store, so three tickets fill it.
    auto room = store_->FindRoom(1002);
    ASSERT_TRUE(room);
    room->info.maxUsers = 3;
    ASSERT_TRUE(store_->SaveRoom(*room));
    std::vector<std::int32_t> guests;
    for (int i = 0; i < 3; ++i) {
        // Each guest uses its own address, so neither the login throttle nor the guest sessions
        // get in each other's way.
        const Peer from{0x0500000A + static_cast<std::uint32_t>(i), 7000};
        guests.push_back(Login(0, "", from).userId);
        EXPECT_EQ(Enter(guests.back(), "", 1002, Via::Room1, from).refusal, "") << i;
    }
    const Peer late{0x0600000A, 7000};
    Login(10004, "member123", late);
    // None of the three guests has bound to the room, yet their pending tickets fill it.
    EXPECT_EQ(GbkToUtf8(Enter(10004, "member123", 1002, Via::Room1, late).refusal), "房间人数已满");
    // A guest asking again for its own ticket is not counted against itself.
    EXPECT_EQ(Enter(guests[0], "", 1002, Via::Room1, Peer{0x0500000A, 7000}).refusal, "");
    // Past the ticket lifetime every pending ticket has expired, which frees all three places.
    clock_.Advance(RoomEntryService::kTicketLifetimeMs + 1);
    Login(10004, "member123", late);
    EXPECT_EQ(Enter(10004, "member123", 1002, Via::Room1, late).refusal, "");
}

}  // namespace
}  // namespace zov::server
