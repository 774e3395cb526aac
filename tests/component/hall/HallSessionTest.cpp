// The hall connection against a scripted hall peer, in virtual time.

#include <gtest/gtest.h>

#include "ScriptedControlLink.h"
#include "common/Gbk.h"
#include "hall/HallSession.h"
#include "protocol/RoomSelfInfo.h"
#include "session/ChatConfig.h"

namespace zov {
namespace {

using testing::ScriptedControlLink;

// Addresses are IPv4 values in wire order. The session lists servers A and B, and kStranger is not
// among them.
constexpr std::uint32_t kServerA = WireIpv4(0x7F000001);  // 127.0.0.1
constexpr std::uint32_t kServerB = WireIpv4(0x7F000002);  // 127.0.0.2
constexpr std::uint32_t kStranger = WireIpv4(0x7F000009);
constexpr std::uint16_t kPort = 23456;

// The reply a hall server gives to a search request.
Bytes ServerInfoAnswer() {
    HallServerInfo answer;
    answer.command = hallcmd::kServerInfoAnswer;
    return answer.Write();
}

// A full login answer. The URLs carry surrounding spaces and the nickname carries markup, so the
// tests can see what the session trims and strips before adopting them.
HallLoginAnswer GoodAnswer(std::int32_t userId) {
    HallLoginAnswer answer;
    answer.userId = userId;
    answer.peerIp = WireIpv4(0x0A000001);
    answer.peerPort = 4000;
    answer.mediaTicket = 123456789;
    answer.hallPageUrl = "  http://127.0.0.1:8080/hall  ";
    answer.roomPicUrl = " http://127.0.0.1:8080/pic/ ";
    answer.nickName = Utf8ToGbk("游客<b>1</b>");
    answer.giftValue = 7;
    answer.money = 500;
    answer.userType = 1;
    answer.managerKind = 2;
    answer.rights = 0x21;
    answer.filterWords = "bad|worse";
    return answer;
}

Bytes RestartFor(std::int32_t userId) {
    HallRestart restart;
    restart.userId = userId;
    return restart.Write();
}

// The peer port is varied by the tests to tell answers apart.
Bytes KeepAliveAnswer(std::uint16_t peerPort) {
    HallKeepAlive answer;
    answer.command = hallcmd::kKeepAliveAnswer;
    answer.peerIp = WireIpv4(0x0A000002);
    answer.peerPort = peerPort;
    return answer.Write();
}

class HallSessionTest : public ::testing::Test {
protected:
    // Each callback only records into the fixture's vectors; times are counted from start, which
    // StartShown sets.
    HallSessionTest() {
        config.HallServers = {kServerA, kServerB};
        config.PortHall = kPort;
        config.HallURLID = 3;
        // The scripted link records every send in wire and lets the tests deliver records as if
        // they came from a given address and port.
        session = std::make_unique<HallSession>(clock, encrypt, config, myUser,
                                                std::make_unique<ScriptedControlLink>(wire));
        session->OnStatus = [this](const std::string& text) { statuses.push_back(text); };
        session->OnSearchTimeout = [this] { timeoutAt.push_back(clock.NowMs() - start); };
        session->OnLoginRefused = [this](const std::string& text) { refusals.push_back(text); };
        session->OnRestart = [this] { ++restarts; };
        session->OnSilenceTimeout = [this] { silenceAt.push_back(clock.NowMs() - start); };
        session->OnRememberLogin = [this](std::int32_t id, const std::string& pwd) {
            remembered.emplace_back(id, pwd);
        };
        session->OnKeepAliveAnswer = [this](std::uint32_t, std::uint16_t port) {
            keepAlivePorts.push_back(port);
        };
    }

    // Takes the start time first, so the recorded times count from the first search round.
    void StartShown() {
        start = clock.NowMs();
        session->Start();
        session->StartSearch();
    }

    // Searches, takes the answer of server A and logs in with the answer.
    void LogIn(const HallLoginAnswer& answer) {
        StartShown();
        // By 3 s two search rounds have gone out. Each delivery is followed by 100 ms of clock so
        // the session's queue handles it before the next step.
        clock.Advance(3000);
        wire.Deliver(kServerA, kPort, ServerInfoAnswer());
        clock.Advance(100);
        wire.Deliver(kServerA, kPort, answer.Write());
        clock.Advance(100);
    }

    ManualScheduler clock;
    TEncrypt encrypt;
    TzovChatCFG config;
    TRoomSelfInfo myUser;
    // Shared with every session the fixture builds, so sends from rebuilt sessions land in the
    // same list.
    ScriptedControlLink::Wire wire;
    std::unique_ptr<HallSession> session;
    std::int64_t start = 0;
    std::vector<std::string> statuses;
    std::vector<std::int64_t> timeoutAt;
    std::vector<std::string> refusals;
    std::vector<std::int64_t> silenceAt;
    std::vector<std::pair<std::int32_t, std::string>> remembered;
    std::vector<std::uint16_t> keepAlivePorts;
    int restarts = 0;
};

TEST_F(HallSessionTest, ThreeSearchRoundsFromTheStartThenTimeoutAtNineSeconds) {
    StartShown();
    // The first round leaves at once, the others 3 s apart.
    for (const int second : {0, 3, 6}) {
        if (second > 0) {
            // Just before each later round only the earlier rounds' requests are out, two per
            // round; one more millisecond sends the next pair.
            clock.Advance(2999);
            EXPECT_EQ(wire.SentWith(hallcmd::kServerInfo).size(),
                      static_cast<std::size_t>(2 * (second / 3)));
            clock.Advance(1);
        }
        const auto requests = wire.SentWith(hallcmd::kServerInfo);
        // At second s the count is 2*(s/3+1): 2, 4 and 6. Each round asks A and then B at the hall
        // port, with a record of exactly HallServerInfo::kSize.
        ASSERT_EQ(requests.size(), static_cast<std::size_t>(2 * (second / 3 + 1)));
        EXPECT_EQ(requests[requests.size() - 2].address, kServerA);
        EXPECT_EQ(requests.back().address, kServerB);
        EXPECT_EQ(requests.back().port, kPort);
        EXPECT_EQ(requests.back().record.size(), HallServerInfo::kSize);
    }
    EXPECT_TRUE(timeoutAt.empty());
    // With no answer by 9 s, the search times out once and the status stays on searching.
    clock.Advance(3000);
    EXPECT_EQ(timeoutAt, std::vector<std::int64_t>{9000});
    EXPECT_EQ(statuses.back(), halltext::kSearching);
    // A further minute adds no round: six requests in all, and the session stays disconnected
    // until a retry is asked for.
    clock.Advance(60000);
    EXPECT_EQ(timeoutAt.size(), 1u);  // no reconnection by itself
    EXPECT_EQ(wire.SentWith(hallcmd::kServerInfo).size(), 6u);
    EXPECT_FALSE(session->Connected());
}

TEST_F(HallSessionTest, RetryAfterTheTimeoutFindsAServerThatCameBack) {
    StartShown();
    // RetrySearch is refused while a search runs and after a connection; only a timed-out search
    // restarts.
    EXPECT_FALSE(session->RetrySearch());  // a search is running
    clock.Advance(9000);
    ASSERT_EQ(timeoutAt.size(), 1u);
    ASSERT_TRUE(session->RetrySearch());
    // The retry sends a round at once: the 6 earlier requests plus 2.
    EXPECT_EQ(wire.SentWith(hallcmd::kServerInfo).size(), 8u);  // a round at once
    EXPECT_FALSE(session->RetrySearch());
    // B's answer ends the retried search: the session connects, sends one login, and no second
    // timeout follows within 20 s.
    wire.Deliver(kServerB, kPort, ServerInfoAnswer());
    clock.Advance(100);
    EXPECT_TRUE(session->Connected());
    EXPECT_EQ(wire.SentWith(hallcmd::kLogin).size(), 1u);
    clock.Advance(20000);
    EXPECT_EQ(timeoutAt.size(), 1u);
    EXPECT_FALSE(session->RetrySearch());  // connected: nothing to retry
}

TEST_F(HallSessionTest, EmptyServerListSendsNothingAndTimesOut) {
    // With no servers nothing at all is sent, yet the timeout still comes at 9 s and HallIP stays
    // 0.
    config.HallServers.clear();
    StartShown();
    clock.Advance(9000);
    EXPECT_TRUE(wire.sent.empty());
    EXPECT_EQ(timeoutAt, std::vector<std::int64_t>{9000});
    EXPECT_EQ(session->HallIP(), 0u);
}

TEST_F(HallSessionTest, FirstServerAnswerWinsAndLogsIn) {
    myUser.UserID = 20001;
    myUser.PasswordDigest = std::string(32, 'a');
    StartShown();
    clock.Advance(100);
    // Not hall servers at the hall port, or too short: not an answer.
    wire.Deliver(kStranger, kPort, ServerInfoAnswer());
    // The hall port check applies to the sender's port, so A answering from kPort + 1 does not
    // count.
    wire.Deliver(kServerA, kPort + 1, ServerInfoAnswer());
    Bytes tooShort = ServerInfoAnswer();
    // Cut to 27 bytes, the record is too short to read as an answer.
    tooShort.resize(27);
    wire.Deliver(kServerA, kPort, tooShort);
    wire.Deliver(kServerB, kPort, ServerInfoAnswer());
    wire.Deliver(kServerA, kPort, ServerInfoAnswer());
    // Of the five records, one is dropped on arrival and four wait in the queue; none is handled
    // until the clock moves.
    EXPECT_EQ(session->QueuedCount(), 4u);
    clock.Advance(400);
    EXPECT_TRUE(session->Connected());
    // B's answer is the first valid one in the queue and decides the hall. A's later answer is
    // ignored and only one login goes out, to B.
    EXPECT_EQ(session->HallIP(), kServerB);
    const auto logins = wire.SentWith(hallcmd::kLogin);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].address, kServerB);
    HallLoginRequest login;
    // The login carries the user's number, the 32-character digest, HallURLID from the config and
    // the session's login key.
    ASSERT_TRUE(login.Read(logins[0].record));
    EXPECT_EQ(login.userId, 20001);
    EXPECT_EQ(login.passwordDigest, std::string(32, 'a'));
    EXPECT_EQ(login.hallUrlId, 3);
    EXPECT_EQ(login.loginKey, session->LoginKey());
    EXPECT_EQ(statuses.back(), halltext::kAnswered);
    // The search stopped with the answer.
    clock.Advance(20000);
    // Only the first round, two requests, ever went out.
    EXPECT_EQ(wire.SentWith(hallcmd::kServerInfo).size(), 2u);
    EXPECT_TRUE(timeoutAt.empty());
}

TEST_F(HallSessionTest, GuestAdoptsTheNumberAndRemembersNothing) {
    LogIn(GoodAnswer(900001));
    HallLoginRequest login;
    ASSERT_TRUE(login.Read(wire.SentWith(hallcmd::kLogin).at(0).record));
    // The fixture's user has number 0, a guest, so the login carries 0 and an empty digest; the
    // number then comes from the answer.
    EXPECT_EQ(login.userId, 0);
    EXPECT_TRUE(login.passwordDigest.empty());

    EXPECT_EQ(session->state(), HallSession::State::LoggedIn);
    EXPECT_EQ(myUser.UserID, 900001);
    // The nickname loses its angle brackets, and both URLs are stored without their surrounding
    // spaces.
    EXPECT_EQ(myUser.NickName, Utf8ToGbk("游客b1/b"));
    EXPECT_EQ(myUser.Money, 500);
    EXPECT_EQ(myUser.GiftValue, 7);
    EXPECT_EQ(myUser.UserType, 1);
    EXPECT_EQ(myUser.ManagerKind, 2);
    EXPECT_EQ(myUser.Rights, 0x21);
    EXPECT_EQ(myUser.PeerPort, 4000);
    EXPECT_EQ(config.MediaTicket, 123456789);
    EXPECT_EQ(config.FilterWords, "bad|worse");
    EXPECT_EQ(config.RoomPicURL, "http://127.0.0.1:8080/pic/");
    EXPECT_EQ(session->HallPageBase(), "http://127.0.0.1:8080/hall");
    // A guest has nothing to remember, so OnRememberLogin is never called.
    EXPECT_TRUE(remembered.empty());
    // Rights 0x21 includes bit 0x20, which gives IsHide=1; the guest's empty digest leaves
    // password= empty.
    EXPECT_EQ(BuildHallPageAddress(session->HallPageBase(), myUser.UserID, myUser.PasswordDigest,
                                   myUser.Rights),
              "http://127.0.0.1:8080/hall?UserID=900001&password=&IsHide=1");
}

TEST_F(HallSessionTest, RegisteredLoginRemembersThePasswordOnlyWhenTicked) {
    for (const bool tick : {true, false}) {
        remembered.clear();
        wire.sent.clear();
        myUser = {};
        myUser.UserID = 20001;
        config.RememberPwd = tick;
        config.PlainPwd = "secret";
        // A fresh session on the reset user and config for each pass, so the earlier pass's login
        // does not carry over.
        session = std::make_unique<HallSession>(clock, encrypt, config, myUser,
                                                std::make_unique<ScriptedControlLink>(wire));
        session->OnRememberLogin = [this](std::int32_t id, const std::string& pwd) {
            remembered.emplace_back(id, pwd);
        };
        LogIn(GoodAnswer(20001));
        // A registered login reports its number exactly once; the plain password comes with it
        // only when RememberPwd is ticked, otherwise it is an empty string.
        ASSERT_EQ(remembered.size(), 1u);
        EXPECT_EQ(remembered[0].first, 20001);
        EXPECT_EQ(remembered[0].second, tick ? "secret" : "");
    }
}

TEST_F(HallSessionTest, RefusedLoginClosesWithTheCleanedText) {
    myUser.UserID = 20001;
    HallLoginAnswer refusal = GoodAnswer(20001);
    // The error text is trimmed, loses its angle brackets, and is cut at the line break, so the
    // text after it is dropped.
    refusal.errorText = Utf8ToGbk("  密码<错误>\r\n更多");
    LogIn(refusal);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0], Utf8ToGbk("密码错误"));
    // A refusal closes the session with no timer left and adopts none of the answer's fields.
    EXPECT_EQ(session->state(), HallSession::State::Closed);
    EXPECT_TRUE(remembered.empty());
    EXPECT_EQ(myUser.Money, 0);  // nothing adopted
    EXPECT_EQ(clock.ActiveTimerCount(), 0);
    // Even after a refusal, Close sends one logout carrying the login key.
    session->Close();
    const auto logouts = wire.SentWith(hallcmd::kLogout);
    ASSERT_EQ(logouts.size(), 1u);
    HallLogout logout;
    ASSERT_TRUE(logout.Read(logouts[0].record));
    EXPECT_EQ(logout.loginKey, session->LoginKey());
}

TEST_F(HallSessionTest, LoginAnswerShorterThanItsFilterIsDropped) {
    HallLoginAnswer answer = GoodAnswer(900001);
    Bytes record = answer.Write();
    record.resize(record.size() - 1);  // L says 9, 8 bytes follow
    // With one byte missing the login answer is dropped: the session stays Connected and adopts no
    // number.
    StartShown();
    clock.Advance(3000);
    wire.Deliver(kServerA, kPort, ServerInfoAnswer());
    clock.Advance(100);
    wire.Deliver(kServerA, kPort, record);
    clock.Advance(100);
    EXPECT_EQ(session->state(), HallSession::State::Connected);
    EXPECT_EQ(myUser.UserID, 0);
}

TEST_F(HallSessionTest, RestartOnlyForTheOwnNumberFromTheHall) {
    LogIn(GoodAnswer(900001));
    wire.Deliver(kServerA, kPort, RestartFor(900002));      // another number
    wire.Deliver(kServerA, kPort + 5, RestartFor(900001));  // not the hall's port
    wire.Deliver(kStranger, kPort, RestartFor(900001));     // not the hall
    // None of the three counts: the number, the hall's address and the hall port must all match.
    clock.Advance(300);
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(session->state(), HallSession::State::LoggedIn);
    wire.Deliver(kServerA, kPort, RestartFor(900001));
    clock.Advance(100);
    EXPECT_EQ(restarts, 1);
    // The matching restart fires OnRestart once and closes the session.
    EXPECT_EQ(session->state(), HallSession::State::Closed);
}

TEST_F(HallSessionTest, SilenceOfMoreThanThreeHundredSecondsCloses) {
    struct Case {
        bool answered;
        std::size_t silenceEvents;
    };
    // In one pass every keep-alive is answered and the session stays up; in the other none is, and
    // the session closes once.
    for (const Case c : {Case{true, 0}, Case{false, 1}}) {
        silenceAt.clear();
        wire.sent.clear();
        myUser = {};
        session = std::make_unique<HallSession>(clock, encrypt, config, myUser,
                                                std::make_unique<ScriptedControlLink>(wire));
        session->OnSilenceTimeout = [this] { silenceAt.push_back(clock.NowMs() - start); };
        LogIn(GoodAnswer(900001));
        for (int tick = 1; tick <= 12; ++tick) {
            // LogIn already used 3.2 s, so the first tick is that much shorter and every tick ends
            // a whole 30 s step after the start.
            clock.Advance(30000 - (tick == 1 ? 3200 : 0));
            // Answers go only to an open session, and their port carries the tick number.
            if (c.answered && session->state() != HallSession::State::Closed) {
                wire.Deliver(kServerA, kPort, KeepAliveAnswer(static_cast<std::uint16_t>(tick)));
            }
        }
        EXPECT_EQ(silenceAt.size(), c.silenceEvents) << "answered " << c.answered;
        if (!c.answered) {
            // Last answer at creation; the keep-alive at 330 s is the first
            // more than 300 s later.
            EXPECT_EQ(silenceAt[0], 330000);
            // After the close no timer remains, so the tick at 360 s sends no twelfth keep-alive.
            EXPECT_EQ(wire.SentWith(hallcmd::kKeepAlive).size(), 11u);
            EXPECT_EQ(clock.ActiveTimerCount(), 0);
        } else {
            EXPECT_EQ(wire.SentWith(hallcmd::kKeepAlive).size(), 12u);
        }
        HallKeepAlive keepAlive;
        // Keep-alives carry the number and peer port adopted from the login answer.
        ASSERT_TRUE(keepAlive.Read(wire.SentWith(hallcmd::kKeepAlive).at(0).record));
        EXPECT_EQ(keepAlive.userId, 900001);
        EXPECT_EQ(keepAlive.peerPort, 4000);
    }
}

TEST_F(HallSessionTest, BurstOfTwentyIsDrainedFirstAtOnceThenOnePerTickInOrder) {
    LogIn(GoodAnswer(900001));
    for (std::uint16_t i = 1; i <= 20; ++i) {
        // All 20 arrive before the clock moves.
        wire.Deliver(kServerA, kPort, KeepAliveAnswer(i));
    }
    clock.Advance(0);  // the first record wakes the drain
    ASSERT_EQ(keepAlivePorts.size(), 1u);
    for (std::size_t tick = 2; tick <= 20; ++tick) {
        // Each further record waits a full 100 ms: none is handled at 99 ms, one at 100 ms.
        clock.Advance(99);
        ASSERT_EQ(keepAlivePorts.size(), tick - 1) << "100 ms apart";
        clock.Advance(1);
        ASSERT_EQ(keepAlivePorts.size(), tick);
    }
    std::vector<std::uint16_t> expected(20);
    for (std::uint16_t i = 0; i < 20; ++i) {
        expected[i] = static_cast<std::uint16_t>(i + 1);
    }
    EXPECT_EQ(keepAlivePorts, expected);
    // The peer port follows the last keep-alive answer handled, which is 20.
    EXPECT_EQ(myUser.PeerPort, 20);
}

TEST_F(HallSessionTest, CloseLogsOutOnceWhenConnected) {
    LogIn(GoodAnswer(900001));
    session->Close();
    // The second Close sends nothing more.
    session->Close();
    const auto logouts = wire.SentWith(hallcmd::kLogout);
    ASSERT_EQ(logouts.size(), 1u);
    HallLogout logout;
    ASSERT_TRUE(logout.Read(logouts[0].record));
    EXPECT_EQ(logout.userId, 900001);
    EXPECT_EQ(logout.peerPort, 4000);
    EXPECT_EQ(logout.loginKey, session->LoginKey());
    // Closing shuts the link and cancels every timer.
    EXPECT_FALSE(wire.open);
    EXPECT_EQ(clock.ActiveTimerCount(), 0);
}

TEST_F(HallSessionTest, CloseWithoutConnectionSendsNothing) {
    StartShown();
    const std::size_t searchRequests = wire.sent.size();
    session->Close();
    // Only the search requests already sent remain; without a hall connection Close sends no
    // logout.
    EXPECT_EQ(wire.sent.size(), searchRequests);  // no logout
    EXPECT_TRUE(wire.SentWith(hallcmd::kLogout).empty());
}

TEST(HallPageAddress, OnlyWebAddressesCarryTheDigest) {
    struct Case {
        const char* base;
        std::int32_t rights;
        const char* expected;
    };
    // In these rows only http and https bases, in any case and with spaces trimmed, get the query;
    // file, javascript and empty bases give an empty address. Bit 1 << 5 of rights sets IsHide to
    // 1.
    const Case cases[] = {
        {"http://h/p", 0, "http://h/p?UserID=5&password=d&IsHide=0"},
        {" HTTPS://h/p ", 1 << 5, "HTTPS://h/p?UserID=5&password=d&IsHide=1"},
        {"file:///etc/passwd", 0, ""},
        {"javascript:alert(1)", 0, ""},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildHallPageAddress(c.base, 5, "d", c.rights), c.expected) << c.base;
    }
}

}  // namespace
}  // namespace zov
