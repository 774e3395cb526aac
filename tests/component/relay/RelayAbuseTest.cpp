// Hostile peers against the relay on loopback, each beside a legitimate
// viewer or holder who must not notice: forged sources (a raw socket, so
// root only) that try to turn the relay on a third party, subscriptions piled
// on one ticket, resend and upload-repair amplification, a stream taken over
// by another user's ticket, watching on after the right ended, and forged
// logins from very many addresses.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ForgedUdp.h"
#include "LiveDirectory.h"
#include "MicRelayBook.h"
#include "RelayFixture.h"
#include "RelayLogins.h"

namespace zov::server {
namespace {

using zov::testing::ForgedUdp;

std::size_t Drain(UdpProbe& probe, std::size_t* bytes = nullptr) {
    std::size_t n = 0;
    while (probe.Unread() > 0) {
        const Bytes b = probe.Next();
        ++n;
        if (bytes) {
            *bytes += b.size();
        }
    }
    return n;
}

// Gives the test's sockets time to read what was sent to them.
void Quiet() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

class RelayAbuse : public RelayTest {
protected:
    void SetUp() override {
        if (!forge.Usable()) {
            GTEST_SKIP() << "forging sources needs a raw socket (root)";
        }
    }
    // A datagram to the relay that claims to come from (address, port).
    void Forge(std::uint32_t address, std::uint16_t fromPort, const Bytes& bytes) {
        ASSERT_TRUE(forge.Send(address, fromPort, LoopbackIpv4(), port, bytes));
        forgedBytes += bytes.size();
    }
    // Lets forged datagrams (another path into the relay's socket) land
    // before a legitimate one is used to wait for the relay.
    void Settle(UdpProbe& probe) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        Sync(probe);
        Quiet();
    }

    ForgedUdp forge;
    std::size_t forgedBytes = 0;
};

TEST_F(RelayAbuse, ForgedSourcesGetNothingReflectedAndTheViewerKeepsHisStream) {
    policy.Hold(kHolder, true);
    policy.Watch(kViewer, kHolder);
    policy.Watch(kStranger, kHolder);  // the attacker may watch himself
    UdpProbe sender, login, media;
    ASSERT_EQ(SenderLogin(sender, kHolder)->result, 0);
    Watch(login, media, kViewer, kHolder);

    // Victims: four sockets on another host (127.0.0.2) and four on the
    // attacker's own address (a neighbour behind the same NAT).
    std::vector<std::unique_ptr<UdpProbe>> victims;
    for (int i = 0; i < 8; ++i) {
        victims.push_back(std::make_unique<UdpProbe>());
    }
    const std::uint32_t elsewhere = ForgedUdp::Loopback(2);
    // The attack of a guest with a ticket: a 1501 in the victim's name, then
    // 1001s from each of its ports, refreshed.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 4; ++i) {
            Forge(elsewhere, victims[i]->Port(), Login(kReceiverLogin, kStranger, kHolder));
            Forge(elsewhere, victims[i]->Port(), Subscribe{kHolder, 3}.Write());
        }
    }
    // From his own address a real 1501 admits him; the forged 1001s from
    // his neighbours' ports then compete for one endpoint of his.
    UdpProbe own;
    own.Send(port, Login(kReceiverLogin, kStranger, kHolder));
    ASSERT_NE(ReceiverLoginReply::Read(own.Next().data(), 218)->relayAddress, 0u);
    for (int round = 0; round < 3; ++round) {
        for (int i = 4; i < 8; ++i) {
            Forge(LoopbackIpv4(), victims[i]->Port(), Subscribe{kHolder, 3}.Write());
        }
    }
    Settle(media);
    for (int tick = 0; tick < 20; ++tick) {  // probes repeat while unproven
        clock.Advance(500);
        relay->RepairTick();
    }
    for (std::uint32_t s = 0; s < 50; ++s) {
        sender.Send(port, Data(s, 2));
    }
    for (std::uint32_t s = 0; s < 50; ++s) {
        EXPECT_EQ(SeqOf(media.Next()), s);
    }
    Settle(sender);

    std::size_t reflected = 0;
    for (int i = 0; i < 8; ++i) {
        std::size_t bytes = 0;
        Drain(*victims[i], &bytes);
        reflected += bytes;
        if (i < 4) {
            EXPECT_EQ(bytes, 0u) << "victim " << i << " on another address";
        }
    }
    // At most one endpoint was admitted, and it saw only empty probes.
    EXPECT_LE(reflected, 8u * 2 * kChannelHeaderSize);
    EXPECT_LE(reflected, forgedBytes);
    EXPECT_EQ(relay->Stats().loginsFromElsewhere, 12u);
    const auto streams = relay->Streams();
    ASSERT_EQ(streams.size(), 1u);
    int proven = 0;
    for (const auto& sub : streams[0].subscribers) {
        proven += sub.proven ? 1 : 0;
    }
    EXPECT_EQ(proven, 1);  // the viewer
    EXPECT_EQ(streams[0].forwarded, 50u);
}

TEST_F(RelayAbuse, OneTicketHoldsFewSubscriptionsPerStreamAndInAll) {
    RelaySettings s = Settings();
    s.subscriptionsPerTicket = 3;
    Use(policy, s);
    for (const std::int32_t holder : {kHolder, kOther}) {
        policy.Hold(holder, true);
        policy.Watch(kStranger, holder);
    }
    UdpProbe sender, other;
    ASSERT_EQ(SenderLogin(sender, kHolder)->result, 0);
    ASSERT_EQ(SenderLogin(other, kOther)->result, 0);
    // Six real endpoints on one stream: each new one replaces the oldest.
    std::vector<std::unique_ptr<UdpProbe>> links;
    for (int i = 0; i < 6; ++i) {
        links.push_back(std::make_unique<UdpProbe>());
        UdpProbe login;
        Watch(login, *links.back(), kStranger, kHolder);
    }
    auto subscribersOf = [&](std::int32_t user) {
        for (const auto& stream : relay->Streams()) {
            if (stream.user == user) {
                return stream.subscribers.size();
            }
        }
        return std::size_t{0};
    };
    EXPECT_EQ(subscribersOf(kHolder), 2u);
    sender.Send(port, Data(0, 2));
    Settle(sender);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Drain(*links[i]), i >= 4 ? 1u : 0u) << "link " << i;
    }
    // The ticket's third subscription is its last.
    for (int i = 0; i < 2; ++i) {
        UdpProbe login, media;
        login.Send(port, Login(kReceiverLogin, kStranger, kOther));
        login.Next();
        media.Send(port, Subscribe{kOther, 3}.Write());
        Settle(media);
        EXPECT_EQ(Drain(media), i == 0 ? 2u : 0u);  // the probe, or nothing
    }
    EXPECT_EQ(subscribersOf(kOther), 1u);
}

TEST_F(RelayAbuse, ResendsAreAnsweredTwicePerNumberAndRepairsFollowWhatTheHolderSends) {
    policy.Hold(kHolder, true);
    policy.Watch(kViewer, kHolder);
    policy.Watch(kStranger, kHolder);
    UdpProbe sender, login, media, login2, media2;
    ASSERT_EQ(SenderLogin(sender, kHolder)->result, 0);
    Watch(login, media, kViewer, kHolder);
    Watch(login2, media2, kStranger, kHolder);
    for (std::uint32_t s = 0; s < 5; ++s) {
        sender.Send(port, Data(s, 2));
    }
    for (std::uint32_t s = 0; s < 5; ++s) {
        EXPECT_EQ(SeqOf(media.Next()), s);
        EXPECT_EQ(SeqOf(media2.Next()), s);
    }
    Bytes request(kResendSize);
    ResendRequest{3, 2}.Write(request.data());
    for (int i = 0; i < 10; ++i) {
        media.Send(port, request);
    }
    Settle(media);
    EXPECT_EQ(Drain(media), 2u);
    media2.Send(port, request);  // another subscriber has his own two
    EXPECT_EQ(SeqOf(media2.Next()), 3u);
    EXPECT_EQ(relay->Stats().resendsRefused, 8u);

    // Upload: every datagram leaves 298 numbers missing; the relay asks for
    // no more than two per datagram the holder sent.
    constexpr std::uint32_t kSent = 20;
    for (std::uint32_t i = 1; i <= kSent; ++i) {
        sender.Send(port, Data(4 + i * 299, 2));
    }
    for (std::uint32_t i = 1; i <= kSent; ++i) {
        EXPECT_EQ(SeqOf(media.Next()), 4 + i * 299);
    }
    for (int tick = 0; tick < 30; ++tick) {
        relay->RepairTick();
        clock.Advance(501);
    }
    Quiet();
    const std::size_t asked = Drain(sender);
    EXPECT_GT(asked, 0u);
    EXPECT_LE(asked, 2 * (kSent + 5));
    EXPECT_EQ(relay->Streams()[0].repairsAsked, asked);
    EXPECT_GT(relay->Streams()[0].repairsWithheld, 0u);
}

TEST_F(RelayAbuse, AnotherUsersTicketNeverTakesABoundSendingEndpoint) {
    policy.Hold(kHolder, true);
    policy.Hold(kOther, true);
    policy.Watch(kViewer, kHolder);
    UdpProbe sender, login, media;
    ASSERT_EQ(SenderLogin(sender, kHolder)->result, 0);
    Watch(login, media, kViewer, kHolder);
    // kOther's own ticket, claiming the holder's sending address and port.
    Forge(LoopbackIpv4(), sender.Port(), Login(kSenderLogin, kOther, 0));
    const Bytes refusal = sender.Next();
    ASSERT_TRUE(SenderLoginReply::Read(refusal.data(), static_cast<int>(refusal.size())));
    EXPECT_EQ(SenderLoginReply::Read(refusal.data(), 13)->result, 1);
    EXPECT_EQ(relay->Stats().takeoversRefused, 1u);
    EXPECT_NE(relay->Describe().find("another user's sending endpoint 1,"), std::string::npos)
        << relay->Describe();
    sender.Send(port, Data(0, 2, 0x33));
    EXPECT_EQ(media.Next(), Data(0, 2, 0x33));  // still the holder's stream
    const auto streams = relay->Streams();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].user, kHolder);
    EXPECT_EQ(streams[0].senderPort, sender.Port());
    // From his own socket he sends his own stream.
    UdpProbe own;
    EXPECT_EQ(SenderLogin(own, kOther)->result, 0);
}

TEST_F(RelayAbuse, ForgedLoginsFromManyAddressesDoNotGrowTheLoginTable) {
    UdpProbe honest;
    constexpr int kAddresses = 3000;
    for (int i = 0; i < kAddresses; ++i) {
        Forge(ForgedUdp::Loopback(0x010000u + static_cast<std::uint32_t>(i)), 4000,
              Login(kSenderLogin, kHolder, 0));
    }
    Settle(honest);
    EXPECT_EQ(relay->LoginTableSize(), 1u);  // the honest sync login's address
    EXPECT_EQ(relay->Stats().loginsFromElsewhere, static_cast<std::uint64_t>(kAddresses));
    policy.Hold(kHolder, true);
    EXPECT_EQ(SenderLogin(honest, kHolder)->result, 0);
}

// The login table's own bound, for logins that do count (tickets used from
// their own address).
TEST(RelayLogins, TheTableIsBoundedByCountAndEachAddressByItsShare) {
    RelayLogins logins(2, 1000, 3);
    struct Step {
        std::uint32_t address;
        std::int64_t at;
        bool allowed;
        std::size_t size;
    };
    const Step steps[] = {
        {1, 0, true, 1},     {1, 10, true, 1}, {1, 20, false, 1},  // the address's share
        {2, 30, true, 2},    {3, 40, true, 3}, {4, 50, false, 3},  // full: refused, not grown
        {4, 1015, true, 3},                                        // 1's window ran out
        {1, 1030, true, 3},                                        // and 2's
        {2, 1030, false, 3},                                       // full of live windows
        {2, 1045, true, 3},                                        // 3's ran out
    };
    for (const Step& s : steps) {
        EXPECT_EQ(logins.Allow(s.address, s.at), s.allowed) << s.address << " at " << s.at;
        EXPECT_LE(logins.Size(), 3u);
        EXPECT_EQ(logins.Size(), s.size) << s.address << " at " << s.at;
    }
}

// The room side's rights through the real book and directory: when a right
// ends, the relay ends what it allowed at once, and a re-sent 1001 or 1501
// gets nothing back; a viewer whose right holds is not disturbed.
TEST_F(RelayTest, WatchingEndsTheMomentTheRightEnds) {
    constexpr std::int32_t kRoom = 1001;
    enum class End { Forbidden, LeftTheRoom, HolderLeftTheMicrophone };
    struct Case {
        const char* name;
        bool isPublic;
        End end;
    };
    const Case cases[] = {
        {"owner forbids the private viewer", false, End::Forbidden},
        {"the viewer leaves the room", true, End::LeftTheRoom},
        {"the holder leaves the microphone", true, End::HolderLeftTheMicrophone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveDirectory directory;
        MicRelayBook book(directory, nullptr);
        Use(book, Settings());
        book.SetOnRightsEnded([this] { relay->RightsChanged(); });
        directory.SetOnMembersChanged([this] { relay->RightsChanged(); });
        directory.SetRoomMembers(kRoom, {kHolder, kViewer, kStranger});
        book.SetSender(kHolder, kRoom, c.isPublic);
        if (!c.isPublic) {
            book.SetViewers(kHolder, {kViewer, kStranger});
        }

        UdpProbe sender, login, media, login2, media2;
        ASSERT_EQ(SenderLogin(sender, kHolder)->result, 0);
        Watch(login, media, kViewer, kHolder);
        Watch(login2, media2, kStranger, kHolder);
        sender.Send(port, Data(0, 2));
        EXPECT_EQ(SeqOf(media.Next()), 0u);
        EXPECT_EQ(SeqOf(media2.Next()), 0u);

        switch (c.end) {
            case End::Forbidden:
                book.SetViewers(kHolder, {kStranger});
                break;
            case End::LeftTheRoom:
                directory.SetRoomMembers(kRoom, {kHolder, kStranger});
                break;
            case End::HolderLeftTheMicrophone:
                book.ClearSender(kHolder);
                break;
        }
        // Re-sent keep-alive and login: no way back.
        media.Send(port, Subscribe{kHolder, 3}.Write());
        login.Send(port, Login(kReceiverLogin, kViewer, kHolder));
        EXPECT_EQ(ReceiverLoginReply::Read(login.Next().data(), 218)->relayAddress, 0u);
        for (std::uint32_t s = 1; s <= 20; ++s) {
            sender.Send(port, Data(s, 2));
        }
        Sync(sender);
        Quiet();
        EXPECT_EQ(Drain(media), 0u);
        if (c.end == End::HolderLeftTheMicrophone) {
            EXPECT_TRUE(relay->Streams().empty());
        } else {
            for (std::uint32_t s = 1; s <= 20; ++s) {
                EXPECT_EQ(SeqOf(media2.Next()), s);  // the other viewer keeps watching
            }
        }
        directory.SetOnMembersChanged(nullptr);
        relay.reset();
    }
}

// A second user behind the viewer's address, not in the room: the viewer's
// admission was his ticket's and is spent on his own link.
TEST_F(RelayTest, AnAdmissionServesItsOwnTicketsLinkOnly) {
    policy.Hold(kHolder, true);
    policy.Watch(kViewer, kHolder);
    UdpProbe sender, login, media, neighbour;
    ASSERT_EQ(SenderLogin(sender, kHolder)->result, 0);
    Watch(login, media, kViewer, kHolder);
    neighbour.Send(port, Subscribe{kHolder, 3}.Write());
    Sync(neighbour);
    sender.Send(port, Data(0, 2));
    EXPECT_EQ(SeqOf(media.Next()), 0u);
    Quiet();
    EXPECT_EQ(neighbour.Unread(), 0u);
    ASSERT_EQ(relay->Streams()[0].subscribers.size(), 1u);
}

// An endpoint that never answers its probes is never sent the stream, and
// one that guesses the probe's number is dropped.
TEST_F(RelayTest, AnUnprovenEndpointGetsOnlyProbes) {
    policy.Hold(kHolder, true);
    policy.Watch(kViewer, kHolder);
    UdpProbe sender, login, media, silent, silentLogin;
    ASSERT_EQ(SenderLogin(sender, kHolder)->result, 0);
    silentLogin.Send(port, Login(kReceiverLogin, kViewer, kHolder));
    silentLogin.Next();
    silent.Send(port, Subscribe{kHolder, 3}.Write());
    Sync(silent);
    std::size_t probeBytes = 0;
    for (int tick = 0; tick < 12; ++tick) {
        clock.Advance(500);
        relay->RepairTick();
    }
    sender.Send(port, Data(0, 2));
    Sync(sender);
    Quiet();
    const std::size_t probes = Drain(silent, &probeBytes);
    EXPECT_EQ(probes, 2u * 8);  // one round of eight, nothing of the stream
    EXPECT_EQ(probeBytes, probes * kChannelHeaderSize);
    // Wrong guesses end the subscription.
    Bytes guess(kResendSize);
    for (std::uint32_t n = 1; n <= 17; ++n) {
        ResendRequest{n, static_cast<std::uint8_t>(Relay::kProbeChannel)}.Write(guess.data());
        silent.Send(port, guess);
    }
    Sync(silent);
    EXPECT_TRUE(relay->Streams()[0].subscribers.empty());
    // The real viewer proves himself and is served.
    Watch(login, media, kViewer, kHolder);
    sender.Send(port, Data(1, 2));
    EXPECT_EQ(SeqOf(media.Next()), 1u);
}

}  // namespace
}  // namespace zov::server
