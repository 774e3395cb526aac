// The registration exchange against a scripted hall peer, in virtual time.

#include <gtest/gtest.h>

#include "ScriptedControlLink.h"
#include "session/Registration.h"

namespace zov {
namespace {

using testing::ScriptedControlLink;

constexpr std::uint32_t kServerA = WireIpv4(0x7F000001);
constexpr std::uint32_t kServerB = WireIpv4(0x7F000002);
constexpr std::uint16_t kPort = 23456;

Bytes Answer(std::int32_t number, std::int16_t result) {
    RegisterRecord answer;
    answer.command = hallcmd::kRegisterAnswer;
    answer.profile.userId = number;
    answer.result = result;
    return answer.Write();
}

class RegistrationTest : public ::testing::Test {
protected:
    void Make(std::vector<std::uint32_t> servers) {
        registration = std::make_unique<Registration>(clock, encrypt, std::move(servers), kPort,
                                                      std::make_unique<ScriptedControlLink>(wire));
        registration->MacAddressSource = [] { return std::string("0A1B2C3D4E5F"); };
        registration->OnGranted = [this](std::int32_t n) { granted.push_back(n); };
        registration->OnFailed = [this] { failedAt.push_back(clock.NowMs() - start); };
        registration->Open();
        start = clock.NowMs();
    }
    RegisterProfile Profile() {
        RegisterProfile profile;
        profile.userId = 77;  // always sent as 0
        profile.nickName = "nick";
        profile.passwordDigest = std::string(32, 'f');
        profile.age = 20;
        return profile;
    }

    ManualScheduler clock;
    TEncrypt encrypt;
    ScriptedControlLink::Wire wire;
    std::unique_ptr<Registration> registration;
    std::int64_t start = 0;
    std::vector<std::int32_t> granted;
    std::vector<std::int64_t> failedAt;
};

TEST_F(RegistrationTest, TriesEachServerTwoSecondsApartThenFails) {
    Make({kServerA, kServerB});
    ASSERT_TRUE(registration->Register(Profile()));
    EXPECT_FALSE(registration->Register(Profile()));  // one attempt at a time
    clock.Advance(1999);
    EXPECT_TRUE(wire.sent.empty());
    clock.Advance(1);
    ASSERT_EQ(wire.sent.size(), 1u);
    EXPECT_EQ(wire.sent[0].address, kServerA);
    clock.Advance(2000);
    ASSERT_EQ(wire.sent.size(), 2u);
    EXPECT_EQ(wire.sent[1].address, kServerB);
    EXPECT_TRUE(failedAt.empty());
    clock.Advance(2000);
    EXPECT_EQ(failedAt, std::vector<std::int64_t>{6000});
    EXPECT_FALSE(registration->Running());

    RegisterRecord request;
    ASSERT_TRUE(request.Read(wire.sent[0].record));
    EXPECT_EQ(wire.sent[0].record.size(), RegisterRecord::kSize);
    EXPECT_EQ(request.command, hallcmd::kRegister);
    EXPECT_EQ(request.profile.userId, 0);
    EXPECT_EQ(request.profile.nickName, "nick");
    EXPECT_EQ(request.profile.macAddress, "0A1B2C3D4E5F");
    EXPECT_EQ(request.result, 0);
}

TEST_F(RegistrationTest, NoServerFailsAtTheFirstTick) {
    Make({});
    registration->Register(Profile());
    clock.Advance(2000);
    EXPECT_EQ(failedAt, std::vector<std::int64_t>{2000});
    EXPECT_TRUE(wire.sent.empty());
}

TEST_F(RegistrationTest, AnswerOnlyFromAServerAsked) {
    Make({kServerA, kServerB});
    registration->Register(Profile());
    clock.Advance(2000);  // asked A only
    wire.Deliver(kServerB, kPort, Answer(30001, 0));
    wire.Deliver(kServerA, kPort + 1, Answer(30002, 0));
    clock.Advance(200);
    EXPECT_TRUE(granted.empty());
    wire.Deliver(kServerA, kPort, Answer(20005, 0));
    clock.Advance(100);
    EXPECT_EQ(granted, std::vector<std::int32_t>{20005});
    EXPECT_EQ(registration->GrantedNumber(), 20005);
    clock.Advance(10000);
    EXPECT_EQ(wire.sent.size(), 1u);  // attempts stopped
}

TEST_F(RegistrationTest, RefusalFailsAndLateAnswerIsHonoured) {
    Make({kServerA});
    registration->Register(Profile());
    clock.Advance(2000);
    wire.Deliver(kServerA, kPort, Answer(0, 3));
    clock.Advance(100);
    EXPECT_EQ(failedAt.size(), 1u);
    // Gave up, still open: a later success counts.
    wire.Deliver(kServerA, kPort, Answer(20006, 0));
    clock.Advance(100);
    EXPECT_EQ(granted, std::vector<std::int32_t>{20006});
}

}  // namespace
}  // namespace zov
