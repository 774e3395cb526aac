// The relay against scripted senders and viewers on loopback: tickets,
// grants, rebinding, admission, subscriptions from another socket, expiry,
// no echo, resend answers, upload repair and teardown with the holder.
#include <gtest/gtest.h>

#include "RelayFixture.h"

namespace zov::server {
namespace {

using namespace zov::media;
using zov::testing::UdpProbe;

TEST_F(RelayTest, SenderLoginNeedsAKnownTicketAndAGrant) {
    UdpProbe sender;
    // Unknown ticket: no answer at all (it could be anyone's address).
    Bytes unknown =
        LinkLogin{kSenderLogin, MediaLoginText(987654321, kDefaultTicketKey), 0, 0}.Write();
    sender.Send(port, unknown);
    Sync(sender);
    EXPECT_EQ(sender.Unread(), 0u);
    EXPECT_EQ(relay->Stats().loginsFromElsewhere, 1u);
    // Known, not holding.
    EXPECT_EQ(SenderLogin(sender, kHolder)->result, 1);
    // Holding: accepted, the user field echoed.
    policy.Hold(kHolder, true);
    const auto ok = SenderLogin(sender, kHolder, 77);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->result, 0);
    EXPECT_EQ(ok->user, 77);
    ASSERT_EQ(relay->Streams().size(), 1u);
    EXPECT_EQ(relay->Streams()[0].user, kHolder);
}

TEST_F(RelayTest, AdmittedViewerSubscribesFromAnotherSocketAndGetsDataUnchanged) {
    policy.Hold(kHolder, true);
    policy.Watch(kViewer, kHolder);
    UdpProbe sender, login, media, other;
    ASSERT_EQ(SenderLogin(sender, kHolder)->result, 0);

    // Refusals: a viewer without the right, and a user with no stream.
    login.Send(port, Login(kReceiverLogin, kStranger, kHolder));
    Bytes refused = login.Next();
    EXPECT_EQ(ReceiverLoginReply::Read(refused.data(), 218)->relayAddress, 0u);
    login.Send(port, Login(kReceiverLogin, kViewer, kStranger));
    refused = login.Next();
    EXPECT_EQ(ReceiverLoginReply::Read(refused.data(), 218)->relayAddress, 0u);

    const auto admitted = Watch(login, media, kViewer, kHolder);
    ASSERT_TRUE(admitted);
    EXPECT_EQ(admitted->relayAddress, LoopbackIpv4());
    EXPECT_EQ(admitted->relayPort, port);
    other.Send(port, Subscribe{kStranger, 3}.Write());  // no admission for that user
    Sync(media);

    const Bytes video = Data(0, 1, 0x11);
    sender.Send(port, video);
    EXPECT_EQ(media.Next(), video);
    // A channel outside the mask is not forwarded; nothing goes to the login
    // socket, the stranger or back to the sender.
    media.Send(port, Subscribe{kHolder, 1}.Write());
    Sync(media);
    sender.Send(port, Data(1, 2));
    sender.Send(port, Data(2, 1));
    EXPECT_EQ(SeqOf(media.Next()), 2u);
    EXPECT_EQ(login.Unread(), 0u);
    EXPECT_EQ(other.Unread(), 0u);
    Sync(sender);
    EXPECT_EQ(sender.Unread(), 0u);
    const auto streams = relay->Streams();
    ASSERT_EQ(streams[0].subscribers.size(), 1u);
    EXPECT_EQ(streams[0].subscribers[0].viewer, kViewer);
    EXPECT_EQ(streams[0].subscribers[0].port, media.Port());
}

TEST_F(RelayTest, ALaterLoginRebindsAndOnlyTheBoundSenderIsHeard) {
    policy.Hold(kHolder, true);
    policy.Watch(kViewer, kHolder);
    UdpProbe first, second, login, media;
    ASSERT_EQ(SenderLogin(first, kHolder)->result, 0);
    Watch(login, media, kViewer, kHolder);
    Sync(media);
    first.Send(port, Data(3, 2, 0x11));
    EXPECT_EQ(SeqOf(media.Next()), 3u);
    ASSERT_EQ(SenderLogin(second, kHolder)->result, 0);
    // The new link numbers afresh: the old link's datagrams are no answer to
    // a request for the same number.
    Bytes request(kResendSize);
    ResendRequest{3, 2}.Write(request.data());
    media.Send(port, request);
    Sync(media);
    EXPECT_EQ(media.Unread(), 0u);
    first.Send(port, Data(500, 1));
    Sync(first);
    media.Send(port, Data(9, 1));  // a viewer is no sender either
    Sync(media);
    second.Send(port, Data(7, 1));
    EXPECT_EQ(SeqOf(media.Next()), 7u);
    EXPECT_EQ(media.Unread(), 0u);
}

TEST_F(RelayTest, ResendRequestsAreAnsweredOnlyToSubscribers) {
    policy.Hold(kHolder, true);
    policy.Watch(kViewer, kHolder);
    UdpProbe sender, login, media, stranger;
    ASSERT_EQ(SenderLogin(sender, kHolder)->result, 0);
    Watch(login, media, kViewer, kHolder);
    Sync(media);
    for (std::uint32_t s = 0; s < 3; ++s) {
        sender.Send(port, Data(s, 2, static_cast<std::uint8_t>(s)));
        media.Next();
    }
    Bytes request(kResendSize);
    ResendRequest{1, 2}.Write(request.data());
    stranger.Send(port, request);  // no reflection to non-subscribers
    Sync(stranger);
    EXPECT_EQ(stranger.Unread(), 0u);
    media.Send(port, request);
    EXPECT_EQ(media.Next(), Data(1, 2, 1));
    ResendRequest{201, 2}.Write(request.data());  // left the ring (same slot)
    media.Send(port, request);
    Sync(media);
    EXPECT_EQ(media.Unread(), 0u);
}

TEST_F(RelayTest, AViewerWhoJoinsARunningStreamIsNotResentItsHistory) {
    // A viewer that follows the plain gap rule asks, after joining a young
    // stream at 5, for 1..4 as well; that old sound would play at once.
    policy.Hold(kHolder, true);
    policy.Watch(kViewer, kHolder);
    UdpProbe sender, login, media;
    ASSERT_EQ(SenderLogin(sender, kHolder)->result, 0);
    for (std::uint32_t s = 0; s < 5; ++s) {
        sender.Send(port, Data(s, 2));
    }
    sender.Send(port, Data(0, 1));
    Sync(sender);
    Watch(login, media, kViewer, kHolder);
    Sync(media);
    for (std::uint32_t s = 5; s < 8; ++s) {
        sender.Send(port, Data(s, 2));
        EXPECT_EQ(SeqOf(media.Next()), s);
    }
    Bytes request(kResendSize);
    for (const std::uint32_t history : {4u, 1u}) {
        ResendRequest{history, 2}.Write(request.data());
        media.Send(port, request);
    }
    ResendRequest{0, 1}.Write(request.data());  // nothing forwarded on channel 1 yet
    media.Send(port, request);
    Sync(media);
    EXPECT_EQ(media.Unread(), 0u);
    // What he was sent is repaired as before.
    for (const std::uint32_t sent : {5u, 7u}) {
        ResendRequest{sent, 2}.Write(request.data());
        media.Send(port, request);
        EXPECT_EQ(SeqOf(media.Next()), sent);
    }
    // A new sending link numbers from 0 again: repairs start at its first.
    UdpProbe second;
    ASSERT_EQ(SenderLogin(second, kHolder)->result, 0);
    second.Send(port, Data(0, 2));
    EXPECT_EQ(SeqOf(media.Next()), 0u);
    ResendRequest{0, 2}.Write(request.data());
    media.Send(port, request);
    EXPECT_EQ(SeqOf(media.Next()), 0u);
}

TEST_F(RelayTest, TheRelayAsksTheSenderForUploadGapsTwice) {
    policy.Hold(kHolder, true);
    UdpProbe sender;
    ASSERT_EQ(SenderLogin(sender, kHolder)->result, 0);
    sender.Send(port, Data(0, 1));
    sender.Send(port, Data(1, 1));
    sender.Send(port, Data(3, 1));
    Sync(sender);
    relay->RepairTick();
    Bytes ask = sender.Next();
    auto request = ResendRequest::Read(ask.data(), static_cast<int>(ask.size()));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->sequence, 2u);
    EXPECT_EQ(request->channel, 1);
    relay->RepairTick();  // not yet: the first request is fresh
    clock.Advance(501);
    relay->RepairTick();
    ask = sender.Next();
    EXPECT_EQ(ResendRequest::Read(ask.data(), static_cast<int>(ask.size()))->sequence, 2u);
    clock.Advance(501);
    relay->RepairTick();  // given up
    Sync(sender);
    EXPECT_EQ(sender.Unread(), 0u);
    EXPECT_EQ(relay->Streams()[0].repairsAsked, 2u);
}

TEST_F(RelayTest, SubscriptionsExpireOrLeaveAndStreamsEndWithTheHolder) {
    policy.Hold(kHolder, true);
    policy.Watch(kViewer, kHolder);
    UdpProbe sender, login, media, media2;
    ASSERT_EQ(SenderLogin(sender, kHolder)->result, 0);
    Watch(login, media, kViewer, kHolder);
    Sync(media);
    // Refreshed subscriptions live on past the admission's minute.
    clock.Advance(80000);
    media.Send(port, Subscribe{kHolder, 3}.Write());
    Sync(media);
    clock.Advance(80000);
    relay->Sweep();
    ASSERT_EQ(relay->Streams()[0].subscribers.size(), 1u);
    // A new subscriber after the admission expired is not taken.
    media2.Send(port, Subscribe{kHolder, 3}.Write());
    Sync(media2);
    EXPECT_EQ(relay->Streams()[0].subscribers.size(), 1u);
    // 90 s of silence ends it.
    clock.Advance(91000);
    relay->Sweep();
    EXPECT_TRUE(relay->Streams()[0].subscribers.empty());

    // Leave removes a subscription at once.
    Watch(login, media, kViewer, kHolder);
    Sync(media);
    ASSERT_EQ(relay->Streams()[0].subscribers.size(), 1u);
    media.Send(port, Leave{kHolder}.Write());
    media.Send(port, Leave{kHolder}.Write());
    Sync(media);
    EXPECT_TRUE(relay->Streams()[0].subscribers.empty());

    // The holder stops holding: the stream ends and his data is ignored.
    Watch(login, media, kViewer, kHolder);
    Sync(media);
    policy.Hold(kHolder, false);
    relay->Sweep();
    EXPECT_TRUE(relay->Streams().empty());
    sender.Send(port, Data(10, 1));
    Sync(sender);
    EXPECT_EQ(media.Unread(), 0u);
}

TEST_F(RelayTest, LoginsPerAddressAreRateLimited) {
    UdpProbe probe;
    int answered = 0;
    for (int i = 0; i < 45; ++i) {
        probe.Send(port, Login(kReceiverLogin, kStranger, kHolder));
    }
    while (!probe.Next().empty()) {
        ++answered;
    }
    EXPECT_EQ(answered, 40);
    EXPECT_EQ(relay->Stats().loginsThrottled, 5u);
}

}  // namespace
}  // namespace zov::server
