// The sending and receiving links against a scripted relay socket on
// loopback; time is virtual, replies are injected where the endpoint would
// hand them over.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "media/link/MediaLinks.h"

namespace zov::media {
namespace {

// A relay socket that only records what reaches it.
class FakeRelay {
public:
    // The callback appends each datagram under lock_ and wakes any waiter, since it and WaitFor
    // may run on different threads. The socket is activated only after the callback is installed,
    // so every datagram that reaches it is recorded.
    FakeRelay() {
        udp_.SetOnData([this](std::uint32_t a, std::uint16_t p, int n, const std::uint8_t* d) {
            std::lock_guard lock(lock_);
            got_.push_back({a, p, Bytes(d, d + n)});
            cv_.notify_all();
        });
        udp_.SetActive(true);
    }
    std::uint16_t Port() const { return udp_.BoundPort(); }
    struct Got {
        std::uint32_t address;
        std::uint16_t port;
        Bytes bytes;
    };
    // Waits (bounded) until `count` datagrams with this code arrived.
    std::vector<Got> WaitFor(std::int32_t code, std::size_t count) {
        std::unique_lock lock(lock_);
        // The wait gives up after 5 s without failing, and the caller's size assertion then
        // reports the shortfall. The result holds every matching datagram seen so far, so it can
        // exceed `count`. That lets a test assert an exact total once enough virtual time has
        // passed.
        cv_.wait_for(lock, std::chrono::seconds(5), [&] { return Count(code) >= count; });
        std::vector<Got> out;
        for (const Got& g : got_) {
            // A datagram's code is its first four bytes as read by PeekUInt32, taken as signed.
            // Anything shorter than four bytes never matches.
            if (g.bytes.size() >= 4 &&
                static_cast<std::int32_t>(PeekUInt32(g.bytes.data())) == code) {
                out.push_back(g);
            }
        }
        return out;
    }

private:
    // Called only from the wait predicate, where lock_ is already held. Each matching datagram
    // adds the bool's 1 to n.
    std::size_t Count(std::int32_t code) const {
        std::size_t n = 0;
        for (const Got& g : got_) {
            n += g.bytes.size() >= 4 &&
                 static_cast<std::int32_t>(PeekUInt32(g.bytes.data())) == code;
        }
        return n;
    }
    std::mutex lock_;
    std::condition_variable cv_;
    std::vector<Got> got_;
    TUDP udp_;
};

const std::uint32_t kLoopback = LoopbackIpv4();
constexpr std::int32_t kTicket = 123456789;

// Ten logins in 18000 ms of virtual time still leave the link logging in. Another 2000 ms turn it
// to NoAnswer, deactivate the endpoint and leave no timer running. The first login must carry user
// 0 and a login text from which the default key recovers kTicket.
TEST(SendLinkTest, TenLoginsThenNoAnswer) {
    ManualScheduler clock;
    FakeRelay relay;
    TSendClient client(clock, 0, 0, kTicket);
    client.Start(kLoopback, relay.Port());
    EXPECT_EQ(client.State(), LinkState::LoggingIn);
    clock.Advance(18000);
    EXPECT_EQ(client.State(), LinkState::LoggingIn);
    const auto logins = relay.WaitFor(kSenderLogin, 10);
    ASSERT_EQ(logins.size(), 10u);
    // 33 is the login record's length.
    const auto first = LinkLogin::Read(logins[0].bytes.data(), 33);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->user, 0);
    EXPECT_EQ(TicketFromLoginText(first->loginText, kDefaultTicketKey), kTicket);
    clock.Advance(2000);
    EXPECT_EQ(client.State(), LinkState::NoAnswer);
    EXPECT_FALSE(client.Endpoint().Active());
    EXPECT_EQ(clock.ActiveTimerCount(), 0);
}

// One scripted reply: its bytes, whether it comes from the relay's own port, and the state
// expected after one reply poll.
struct ReplyCase {
    const char* name;
    Bytes reply;
    bool fromRelay;
    LinkState expected;
};

TEST(SendLinkTest, LoginReplies) {
    // The accepted reply grown to 14 bytes and cut to 12 bytes; both must be ignored. The right
    // bytes from a port other than the relay's must be ignored too, while an echoed user 5 against
    // the client's user 0 counts as refused.
    Bytes tooLong = SenderLoginReply{0, 0}.Write();
    tooLong.push_back(0);
    Bytes tooShort = SenderLoginReply{0, 0}.Write();
    tooShort.pop_back();
    const ReplyCase cases[] = {
        {"accepted", SenderLoginReply{0, 0}.Write(), true, LinkState::Connected},
        {"refused", SenderLoginReply{1, 0}.Write(), true, LinkState::Refused},
        {"another user echoed", SenderLoginReply{0, 5}.Write(), true, LinkState::Refused},
        {"14 bytes ignored", tooLong, true, LinkState::LoggingIn},
        {"12 bytes ignored", tooShort, true, LinkState::LoggingIn},
        {"foreign source ignored", SenderLoginReply{0, 0}.Write(), false, LinkState::LoggingIn},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ManualScheduler clock;
        FakeRelay relay;
        TSendClient client(clock, 0, 0, kTicket);
        client.Start(kLoopback, relay.Port());
        // relay.Port() + 1 keeps the loopback address but changes the port, which makes the reply
        // come from a foreign source.
        const std::uint16_t from = c.fromRelay ? relay.Port() : relay.Port() + 1;
        client.OnEndpointData(kLoopback, from, static_cast<int>(c.reply.size()), c.reply.data());
        // The state is checked only after one reply poll of virtual time has passed since the
        // injected reply.
        clock.Advance(kReplyPollMs);
        EXPECT_EQ(client.State(), c.expected);
        EXPECT_EQ(client.Connected(), c.expected == LinkState::Connected);
        const std::uint8_t payload[4] = {1, 2, 3, 4};
        // SendData succeeds only in the Connected state.
        EXPECT_EQ(client.SendData(kAudioChannel, payload, 4), c.expected == LinkState::Connected);
    }
}

TEST(SendLinkTest, ConnectedSenderSendsNumberedDataAndNoMoreLogins) {
    ManualScheduler clock;
    FakeRelay relay;
    TzovSendUDP sender(clock);
    // Before Start there is no client, and SendPack returns false.
    EXPECT_FALSE(sender.SendPack(1, nullptr, 0));  // no client: dropped
    sender.Start(7, "nick", kLoopback, relay.Port(), kTicket);
    sender.WithClient([&](TSendClient& c) {
        const Bytes ok = SenderLoginReply{0, 7}.Write();  // the relay echoes the user field
        // 13 is the sender reply's length.
        c.OnEndpointData(kLoopback, relay.Port(), 13, ok.data());
    });
    clock.Advance(kReplyPollMs);
    ASSERT_EQ(sender.State(), LinkState::Connected);
    const std::uint8_t payload[3] = {9, 8, 7};
    EXPECT_TRUE(sender.SendPack(kVideoChannel, payload, 3));
    EXPECT_TRUE(sender.SendPack(kVideoChannel, payload, 3));
    // Sixty seconds of virtual time after connecting must bring no further login.
    clock.Advance(60000);
    // Exactly the one login went out; the data carry sequences 0 and 1.
    const auto data = relay.WaitFor(static_cast<std::int32_t>(kChannelMagic), 2);
    ASSERT_EQ(data.size(), 2u);
    // 14 bytes are the channel header plus the 3 payload bytes, as the 13-byte sends of the
    // receiving test carry 2. The second data datagram must carry sequence 1.
    EXPECT_EQ(ParseChannelPack(data[1].bytes.data(), 14)->sequence, 1u);
    EXPECT_EQ(relay.WaitFor(kSenderLogin, 1).size(), 1u);
    // After Stop the sender is Idle and SendPack fails again.
    sender.Stop();
    EXPECT_EQ(sender.State(), LinkState::Idle);
    EXPECT_FALSE(sender.SendPack(kVideoChannel, payload, 3));
}

// The expected masks show channel n setting bit n-1: channel 2 gives 0x2 and channel 32 gives
// 0x80000000. Channels 33 and -1 change nothing. Channel 0 alone is expected to give 0x00FFFFFF,
// and clearing it removes those bits again.
TEST(RecvLinkTest, ChannelMask) {
    ManualScheduler clock;
    TRecvClient client(clock, 5, 0, kTicket);
    client.SetChannel(0, true);
    EXPECT_EQ(client.ChannelMask(), 0x00FFFFFFu);
    client.SetChannel(0, false);
    client.SetChannel(2, true);
    client.SetChannel(32, true);
    client.SetChannel(33, true);
    client.SetChannel(-1, true);
    EXPECT_EQ(client.ChannelMask(), 0x80000002u);
    client.SetChannel(32, false);
    EXPECT_EQ(client.ChannelMask(), 2u);
}

TEST(RecvLinkTest, LoginRepliesAndSubscriptions) {
    // A reply cut to 217 bytes must be ignored, and address 0 with port 0 must give Refused. Port
    // 9 needs no socket, since the replies are injected directly.
    Bytes wrongLength = ReceiverLoginReply{kLoopback, 1, ""}.Write();
    wrongLength.pop_back();
    struct Case {
        const char* name;
        Bytes reply;
        LinkState expected;
    } cases[] = {
        {"refused", ReceiverLoginReply{0, 0, ""}.Write(), LinkState::Refused},
        {"217 bytes ignored", wrongLength, LinkState::LoggingIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualScheduler clock;
        TRecvClient client(clock, 5, 0, kTicket);
        client.Start(kLoopback, 9);
        client.OnLoginData(kLoopback, 9, static_cast<int>(c.reply.size()), c.reply.data());
        clock.Advance(kReplyPollMs);
        EXPECT_EQ(client.State(), c.expected);
    }

    // Accepted: subscribe at once to the serving relay, again every 30 s and
    // on a mask change; leave twice on Stop.
    ManualScheduler clock;
    FakeRelay login;
    FakeRelay serving;
    TRecvClient client(clock, 5, 0, kTicket);
    client.SetChannel(1, true);
    client.SetChannel(2, true);
    client.Start(kLoopback, login.Port());
    // The login reaches the login relay and carries the client's user 5.
    const auto logins = login.WaitFor(kReceiverLogin, 1);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(LinkLogin::Read(logins[0].bytes.data(), 33)->user, 5);
    const Bytes ok = ReceiverLoginReply{kLoopback, serving.Port(), "text"}.Write();
    // 218 is the receiver reply's length. This copy comes from the serving relay's port instead of
    // the login relay's, so it must be ignored.
    client.OnLoginData(kLoopback, serving.Port(), 218, ok.data());  // foreign source
    clock.Advance(kReplyPollMs);
    EXPECT_EQ(client.State(), LinkState::LoggingIn);
    // Only the same reply from the login relay's port connects.
    client.OnLoginData(kLoopback, login.Port(), 218, ok.data());
    clock.Advance(kReplyPollMs);
    ASSERT_EQ(client.State(), LinkState::Connected);
    EXPECT_EQ(client.RelayText(), "text");
    // Three subscriptions are expected. The first comes at connection with mask 3 (channels 1 and
    // 2), the second after 30 s, and the third with mask 2 once channel 1 is cleared.
    clock.Advance(30000);
    client.SetChannel(1, false);
    const auto subs = serving.WaitFor(kSubscribe, 3);
    ASSERT_EQ(subs.size(), 3u);
    EXPECT_EQ(Subscribe::Read(subs[0].bytes.data(), 12)->mask, 3u);
    EXPECT_EQ(Subscribe::Read(subs[2].bytes.data(), 12)->mask, 2u);
    // Subscriptions come from the port of the client's media socket.
    EXPECT_EQ(subs[0].port, client.Media().BoundPort());
    client.Stop();
    // Stop sends two Leave datagrams to the serving relay and leaves no timer running.
    EXPECT_EQ(serving.WaitFor(kLeave, 2).size(), 2u);
    EXPECT_EQ(clock.ActiveTimerCount(), 0);
}

TEST(RecvLinkTest, PayloadsReachOnAVPackOnlyFromTheServingRelayAndNotAfterStop) {
    ManualScheduler clock;
    FakeRelay login;
    // Plain sockets here, because the payloads must be sent from chosen source ports rather than
    // recorded.
    TUDP relay;  // the serving relay's data socket
    relay.SetActive(true);
    TUDP stranger;
    stranger.SetActive(true);

    std::mutex lock;
    std::condition_variable cv;
    std::vector<std::pair<int, Bytes>> got;
    TzovRecvUDP receiver(clock);
    // The callback may run off the test thread, so got is filled under lock and the waiter is
    // woken.
    receiver.SetOnAVPack([&](TzovRecvUDP&, std::uint8_t channel, const std::uint8_t* d, int n) {
        std::lock_guard g(lock);
        got.emplace_back(channel, Bytes(d, d + n));
        cv.notify_all();
    });
    receiver.Start(5, "nick", kLoopback, login.Port(), true, true, kTicket);
    // The reply names `relay` as the serving relay, whose port then is the only accepted media
    // source.
    const Bytes ok = ReceiverLoginReply{kLoopback, relay.BoundPort(), ""}.Write();
    receiver.Client()->OnLoginData(kLoopback, login.Port(), 218, ok.data());
    clock.Advance(kReplyPollMs);
    ASSERT_EQ(receiver.State(), LinkState::Connected);
    const std::uint16_t mediaPort = receiver.Client()->Media().BoundPort();

    auto pack = [](std::uint32_t seq, std::uint8_t channel) {
        // The channel header plus two payload bytes of 0x55, 13 bytes in all, as sent below.
        Bytes out(kChannelHeaderSize + 2, 0x55);
        WriteChannelHeader(out.data(), seq, 2, channel);
        return out;
    };
    // Three datagrams go out: one from a stranger's port, one from the relay on channel 40 (past
    // any mask bit), and one from the relay on channel 2. Only the last may reach the callback,
    // with channel 2 and its two payload bytes.
    const Bytes fromStranger = pack(1, 2);
    stranger.Send(kLoopback, mediaPort, 13, fromStranger.data());
    const Bytes outside = pack(2, 40);
    relay.Send(kLoopback, mediaPort, 13, outside.data());
    const Bytes good = pack(3, 2);
    relay.Send(kLoopback, mediaPort, 13, good.data());
    {
        std::unique_lock g(lock);
        // The test waits for the first delivery and then expects exactly one.
        cv.wait_for(g, std::chrono::seconds(5), [&] { return !got.empty(); });
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].first, 2);
        EXPECT_EQ(got[0].second, Bytes(2, 0x55));
    }
    receiver.Stop();
    EXPECT_FALSE(receiver.Active());
    // After Stop the same good datagram must not be delivered; the 20 ms real sleep gives it time
    // to arrive if it were.
    relay.Send(kLoopback, mediaPort, 13, good.data());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard g(lock);
    EXPECT_EQ(got.size(), 1u);
}

}  // namespace
}  // namespace zov::media
