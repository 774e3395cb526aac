// Password checks and guest logins under a burst: attempts count when they
// arrive (checks still running included), per address and per account, and a
// full check queue gets the throttle's answer; guests are limited per address
// and a guest that never sent a keep-alive frees its number. Each case also
// shows a legitimate user next to the attack getting through.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "DemoSeed.h"
#include "HallService.h"
#include "PasswordHash.h"
#include "common/Gbk.h"
#include "protocol/HallRecords.h"
#include "transport/Coding.h"

namespace zov::server {
namespace {

constexpr const char* kTooMany = "登录失败次数太多，请稍后再试";

// Holds every check until the test runs it, as the worker threads would while
// a burst is still being hashed. Refuses new work while `full` is set.
class HeldPasswordWorker : public IPasswordWorker {
public:
    bool Verify(std::uint32_t, std::string stored, std::string digest,
                std::function<void(bool)> done) override {
        if (full)
            return false;
        held.push_back([=] { done(VerifyPasswordDigest(digest, stored)); });
        return true;
    }
    bool Hash(std::uint32_t, std::string digest, std::function<void(std::string)> done) override {
        if (full)
            return false;
        held.push_back([=] { done(HashPasswordDigest(digest, 1000)); });
        return true;
    }
    void RunAll() {
        while (!held.empty()) {
            auto job = std::move(held.front());
            held.erase(held.begin());
            job();
        }
    }
    std::vector<std::function<void()>> held;
    bool full = false;
};

class RecordingSink : public IRecordSink {
public:
    void SendRecord(Via, const Peer& to, const Bytes& record) override {
        sent.emplace_back(to, record);
    }
    // Login answers to `to`, oldest first, taken out of the list.
    std::vector<HallLoginAnswer> LoginAnswersTo(const Peer& to) {
        std::vector<HallLoginAnswer> out;
        for (auto it = sent.begin(); it != sent.end();) {
            HallLoginAnswer a;
            if (it->first == to && a.Read(it->second)) {
                out.push_back(a);
                it = sent.erase(it);
            } else {
                ++it;
            }
        }
        return out;
    }
    std::vector<std::pair<Peer, Bytes>> sent;
};

const Peer kAttacker{0x0900000A, 5000};
const Peer kLegit{0x0100007F, 40001};

Peer Address(int n) {
    return Peer{0x0A000000u + static_cast<std::uint32_t>(n), 6000};
}

class HallThrottleTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        store_ = Store::Open(dir_.filePath("hall.db").toStdString(), &error);
        ASSERT_TRUE(store_) << error;
        ASSERT_TRUE(SeedDemoHallIfEmpty(*store_, 1000));
        HallSettings settings;
        settings.guestFirst = 900000;
        settings.guestLast = 900009;
        settings.guestLoginsPerAddress = 3;
        hall_ = std::make_unique<HallService>(*store_, clock_, sink_, passwords_, settings, log_);
    }

    void SendLogin(std::int32_t user, const std::string& password, const Peer& from) {
        HallLoginRequest r;
        r.userId = user;
        r.loginKey = 77;
        r.passwordDigest = password.empty() ? "" : MD5Hex(password);
        hall_->HandleRecord(r.Write(), from);
    }

    // Errors of every login answer to `from` ("" = logged in).
    std::vector<std::string> Errors(const Peer& from) {
        std::vector<std::string> out;
        for (const auto& a : sink_.LoginAnswersTo(from))
            out.push_back(GbkToUtf8(a.errorText));
        return out;
    }

    std::int32_t ProfileChange(std::int32_t user, const std::string& current, const Peer& from) {
        SelfInfoChangeRequest r;
        r.userId = user;
        r.nickName = Utf8ToGbk("新名字");
        r.currentDigest = MD5Hex(current);
        hall_->HandleRecord(r.Write(), from);
        passwords_.RunAll();
        SelfInfoChangeAnswer a;
        EXPECT_FALSE(sink_.sent.empty());
        if (sink_.sent.empty() || !a.Read(sink_.sent.back().second))
            return -99;
        sink_.sent.clear();
        return a.result;
    }

    QTemporaryDir dir_;
    ManualScheduler clock_;
    RecordingSink sink_;
    HeldPasswordWorker passwords_;
    EventLog log_{[](const std::string&) {}};
    std::unique_ptr<Store> store_;
    std::unique_ptr<HallService> hall_;
};

TEST_F(HallThrottleTest, BurstOfWrongPasswordsThenTheRightOneIsThrottledOnArrival) {
    for (int i = 0; i < 100; ++i)
        SendLogin(10005, "wrong", kAttacker);
    SendLogin(10005, "user123", kAttacker);
    // Only the first ten reached the hash; the rest were refused at once.
    EXPECT_EQ(passwords_.held.size(), 10u);
    auto early = Errors(kAttacker);
    ASSERT_EQ(early.size(), 91u);
    for (const auto& e : early)
        EXPECT_EQ(e, kTooMany);
    // A legitimate login from elsewhere is queued beside them, not behind 101.
    SendLogin(10004, "member123", kLegit);
    EXPECT_EQ(passwords_.held.size(), 11u);
    passwords_.RunAll();
    const auto late = Errors(kAttacker);
    EXPECT_EQ(late, std::vector<std::string>(10, "密码错误"));
    EXPECT_FALSE(hall_->FindSession(10005));
    EXPECT_EQ(Errors(kLegit), std::vector<std::string>{""});
    // The account's owner from another address still gets in.
    SendLogin(10005, "user123", Address(1));
    passwords_.RunAll();
    EXPECT_EQ(Errors(Address(1)), std::vector<std::string>{""});
}

TEST_F(HallThrottleTest, GuessesSpreadOverAddressesAreThrottledPerAccount) {
    for (int i = 0; i < 20; ++i) {
        SendLogin(10005, "wrong", Address(i));
        passwords_.RunAll();
        EXPECT_EQ(Errors(Address(i)), std::vector<std::string>{"密码错误"}) << i;
    }
    SendLogin(10005, "user123", Address(50));
    EXPECT_EQ(Errors(Address(50)), std::vector<std::string>{kTooMany});
    EXPECT_TRUE(passwords_.held.empty());
    // Other accounts from those addresses are unaffected.
    SendLogin(10004, "member123", Address(3));
    passwords_.RunAll();
    EXPECT_EQ(Errors(Address(3)), std::vector<std::string>{""});
    clock_.Advance(61000);
    SendLogin(10005, "user123", Address(50));
    passwords_.RunAll();
    EXPECT_EQ(Errors(Address(50)), std::vector<std::string>{""});
}

TEST_F(HallThrottleTest, SuccessfulChecksDoNotCountAsFailures) {
    for (int i = 0; i < 25; ++i) {
        SendLogin(10005, "user123", kLegit);
        passwords_.RunAll();
        EXPECT_EQ(Errors(kLegit), std::vector<std::string>{""}) << i;
    }
}

TEST_F(HallThrottleTest, FullCheckQueueGetsTheThrottleAnswer) {
    passwords_.full = true;
    SendLogin(10005, "user123", kAttacker);
    EXPECT_EQ(Errors(kAttacker), std::vector<std::string>{kTooMany});
    EXPECT_FALSE(hall_->FindSession(10005));
    passwords_.full = false;
    SendLogin(10004, "member123", kLegit);
    passwords_.RunAll();
    EXPECT_EQ(Errors(kLegit), std::vector<std::string>{""});
}

TEST_F(HallThrottleTest, OwnProfileChangeIsThrottledLikeLogin) {
    SendLogin(10005, "user123", kLegit);
    passwords_.RunAll();
    ASSERT_EQ(Errors(kLegit), std::vector<std::string>{""});
    for (int i = 0; i < 10; ++i)
        EXPECT_NE(ProfileChange(10005, "guess" + std::to_string(i), kLegit), 0);
    // The right password no longer reaches the hash from this address.
    EXPECT_NE(ProfileChange(10005, "user123", kLegit), 0);
    EXPECT_EQ(store_->FindUser(10005)->nickname, "注册小李");
    clock_.Advance(61000);
    EXPECT_EQ(ProfileChange(10005, "user123", kLegit), 0);
    EXPECT_EQ(store_->FindUser(10005)->nickname, "新名字");
}

TEST_F(HallThrottleTest, GuestLoginsAreLimitedPerAddress) {
    for (int i = 0; i < 3; ++i)
        SendLogin(0, "", Peer{kAttacker.ip, static_cast<std::uint16_t>(5000 + i)});
    SendLogin(0, "", Peer{kAttacker.ip, 5100});
    EXPECT_EQ(Errors(Peer{kAttacker.ip, 5100}), std::vector<std::string>{kTooMany});
    EXPECT_EQ(hall_->SessionCount(), 3u);
    SendLogin(0, "", kLegit);
    EXPECT_EQ(Errors(kLegit), std::vector<std::string>{""});
    clock_.Advance(61000);
    SendLogin(0, "", Peer{kAttacker.ip, 5100});
    EXPECT_EQ(Errors(Peer{kAttacker.ip, 5100}), std::vector<std::string>{""});
}

TEST_F(HallThrottleTest, GuestWithoutKeepAliveFreesItsNumberEarly) {
    SendLogin(0, "", kAttacker);
    SendLogin(0, "", kLegit);
    const auto attacker = sink_.LoginAnswersTo(kAttacker).at(0).userId;
    const auto legit = sink_.LoginAnswersTo(kLegit).at(0).userId;
    for (int s = 0; s < 8; ++s) {
        clock_.Advance(10000);
        if (s == 2) {  // the real client's first keep-alive, 30 s after login
            HallKeepAlive k;
            k.userId = legit;
            hall_->HandleRecord(k.Write(), kLegit);
        }
    }
    hall_->ExpireSessions();
    EXPECT_FALSE(hall_->FindSession(attacker));
    EXPECT_TRUE(hall_->FindSession(legit));
}

}  // namespace
}  // namespace zov::server
