// The channel endpoint on a manual clock: what each arrival does to the
// highest number and the missing table, echoes, resend answers and the two
// requests per gap.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "media/link/BufferUdp.h"

namespace zov::media {
namespace {

constexpr std::uint32_t kPeer = 0x0100007F;  // 127.0.0.1
constexpr std::uint16_t kPeerPort = 40000;

// A copy of each emitted datagram, so tests can parse it after the endpoint has moved on.
struct Sent {
    std::uint32_t address;
    std::uint16_t port;
    Bytes bytes;
};

// Records what the endpoint emits instead of (as well as) sending it.
class RecordingEndpoint : public TBufferUDP {
public:
    using TBufferUDP::TBufferUDP;
    std::vector<Sent> sent;
    std::vector<std::uint32_t> delivered;

protected:
    // Returning true makes every send look successful to the endpoint.
    bool Transmit(std::uint32_t address, std::uint16_t port, int length,
                  const std::uint8_t* data) override {
        sent.push_back({address, port, Bytes(data, data + length)});
        return true;
    }
};

// The header plus payload; the length field is the payload size. The tests below show an 11-byte
// header: the default 2-byte payload makes 13 bytes, and a 2037-byte payload makes 2048.
Bytes DataPack(std::uint32_t sequence, std::uint8_t channel, std::string_view payload = "ab") {
    Bytes out(kChannelHeaderSize + payload.size());
    WriteChannelHeader(out.data(), sequence, static_cast<std::uint16_t>(payload.size()), channel);
    std::copy(payload.begin(), payload.end(), out.begin() + kChannelHeaderSize);
    return out;
}

// A resend request of exactly kResendSize bytes; one byte more no longer parses as a request.
Bytes Request(std::uint32_t sequence, std::uint8_t channel) {
    Bytes out(kResendSize);
    ResendRequest{sequence, channel}.Write(out.data());
    return out;
}

class BufferUdpTest : public ::testing::Test {
protected:
    BufferUdpTest() {
        // Each pack handed up is parsed and its sequence recorded. This assumes the endpoint only
        // hands up packs that parse.
        endpoint.SetOnReadPack([this](std::uint32_t, std::uint16_t, int n, const std::uint8_t* d) {
            endpoint.delivered.push_back(ParseChannelPack(d, n)->sequence);
        });
        // Activating here starts the endpoint before any Receive; the deactivation test shows
        // deactivating removes every timer.
        endpoint.SetActive(true);
    }
    void Receive(const Bytes& b) {
        endpoint.DoReadPack(kPeer, kPeerPort, static_cast<int>(b.size()), b.data());
    }
    // Keeps only the sent datagrams that parse as resend requests, in send order, so data packs
    // are not counted.
    std::vector<ResendRequest> Requests() const {
        std::vector<ResendRequest> out;
        for (const Sent& s : endpoint.sent) {
            if (auto r = ResendRequest::Read(s.bytes.data(), static_cast<int>(s.bytes.size()))) {
                out.push_back(*r);
            }
        }
        return out;
    }

    ManualScheduler clock;
    RecordingEndpoint endpoint{clock};
};

struct ArrivalCase {
    const char* name;
    std::vector<std::uint32_t> arrivals;
    std::uint32_t highest;
    int missing;
    std::vector<std::uint32_t> stillMissing;
};

// Window of 300: from 1000, 1300 marks the 299 numbers between, 1301 restarts with nothing
// missing. 699 (more than 300 older) restarts there; 700 is only a late datagram. A late arrival
// clears its own entry. Past the top, 0 restarts so 1 leaves nothing missing. 0 after 1, 2, 3
// leaves highest at 3.
TEST_F(BufferUdpTest, ArrivalsSetHighestAndMissingTable) {
    const ArrivalCase cases[] = {
        {"joins a running stream at 5000", {5000}, 5000, 0, {}},
        {"joins a young stream at 150: nothing before it is missing", {150}, 150, 0, {}},
        {"a gap after the join is marked", {150, 153}, 153, 2, {151, 152}},
        {"jump of exactly 300 marks 299", {1000, 1300}, 1300, 299, {1001, 1299}},
        {"jump of 301 restarts", {1000, 1301}, 1301, 0, {}},
        {"older by more than 300 restarts there", {1000, 699}, 699, 0, {}},
        {"older by exactly 300 is a late datagram", {1000, 700}, 1000, 0, {}},
        {"late datagram frees its entry", {1000, 1003, 1001}, 1003, 1, {1002}},
        {"duplicate passes", {1000, 1001, 1001}, 1001, 0, {}},
        {"the wrap restarts at 0", {0xFFFFFFF9u, 0xFFFFFFFAu, 0, 1}, 1, 0, {}},
        {"0 after a short stream marks nothing", {1, 2, 3, 0}, 3, 0, {}},
    };
    for (const ArrivalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Deactivating and reactivating zeroes the per-channel numbers, so each case starts like a
        // fresh stream.
        endpoint.SetActive(false);
        endpoint.SetActive(true);
        endpoint.delivered.clear();
        for (std::uint32_t s : c.arrivals) {
            Receive(DataPack(s, 2));
        }
        EXPECT_EQ(endpoint.delivered, c.arrivals);  // nothing suppressed or reordered
        EXPECT_EQ(endpoint.Highest(2), c.highest);
        EXPECT_EQ(endpoint.MissingCount(2), c.missing);
        for (std::uint32_t s : c.stillMissing) {
            EXPECT_TRUE(endpoint.IsMissing(2, s)) << s;
        }
        EXPECT_EQ(endpoint.MissingCount(1), 0);  // channels are separate
    }
}

// Expected OnData sizes: 12 for the shortened pack, 33 for the login-sized block, 10 for the
// request with an extra byte, and 3 for the tiny one. Channels 33 and 0 are counted as dropped and
// never reach OnData, so six inputs give four calls.
TEST_F(BufferUdpTest, MalformedAndForeignDatagramsGoToOnDataOrAreDropped) {
    std::vector<int> onData;
    RecordingEndpoint other(clock);
    other.SetOnData(
        [&](std::uint32_t, std::uint16_t, int n, const std::uint8_t*) { onData.push_back(n); });
    Bytes shortPack = DataPack(5, 1);
    shortPack.pop_back();  // length field no longer matches
    Bytes badChannel = DataPack(5, 33);
    Bytes zeroChannel = DataPack(5, 0);
    Bytes login(33, 0);
    Bytes longRequest = Request(1, 1);
    longRequest.push_back(0);
    for (const Bytes* b : {&shortPack, &badChannel, &zeroChannel, &login, &longRequest}) {
        other.DoReadPack(kPeer, kPeerPort, static_cast<int>(b->size()), b->data());
    }
    const std::uint8_t tiny[3] = {1, 2, 3};
    other.DoReadPack(kPeer, kPeerPort, 3, tiny);
    EXPECT_EQ(onData, (std::vector<int>{12, 33, 10, 3}));
    EXPECT_TRUE(other.delivered.empty());
    EXPECT_EQ(other.Stats().dropped, 2u);  // channels 33 and 0

    // A filtered endpoint drops everything from elsewhere.
    other.AcceptOnlyFrom(kPeer, kPeerPort);
    // After the filter, a datagram from the peer's address but another port is dropped before
    // OnData.
    other.DoReadPack(kPeer, kPeerPort + 1, static_cast<int>(login.size()), login.data());
    EXPECT_EQ(onData.size(), 4u);
}

// 2037 payload bytes plus the 11-byte header make 2048, the largest accepted. 2038 bytes, channel
// 0 and channel 33 are refused without sending, so only one datagram goes out and channel 1's next
// number is 1. Channel 2 never sent, so it has no ring.
TEST_F(BufferUdpTest, SendingNumbersWrapsAndRefusesOversizedPayloads) {
    const std::uint8_t payload[2037] = {};
    EXPECT_TRUE(endpoint.SendChannelData(1, kPeer, kPeerPort, payload, 2037));
    EXPECT_FALSE(endpoint.SendChannelData(1, kPeer, kPeerPort, payload, 2038));
    EXPECT_FALSE(endpoint.SendChannelData(0, kPeer, kPeerPort, payload, 1));
    EXPECT_FALSE(endpoint.SendChannelData(33, kPeer, kPeerPort, payload, 1));
    EXPECT_EQ(endpoint.NextSendSequence(1), 1u);
    EXPECT_FALSE(endpoint.HasRing(2));
    ASSERT_EQ(endpoint.sent.size(), 1u);
    EXPECT_EQ(endpoint.sent[0].bytes.size(), 2048u);

    // The last number is used, then the next send number wraps to 0; 15 is the 11-byte header plus
    // 4.
    endpoint.SetNextSendSequence(1, kLastSequence);
    endpoint.SendChannelData(1, kPeer, kPeerPort, payload, 4);
    EXPECT_EQ(endpoint.NextSendSequence(1), 0u);
    const auto last = ParseChannelPack(endpoint.sent.back().bytes.data(), 15);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->sequence, kLastSequence);
    EXPECT_EQ(last->channel, 1);
}

// Five sends on channel 2 are numbered 0 to 4, so sent[3] holds sequence 3. Only the request for
// exactly that held sequence is answered. The same bytes go back to the requesting port; every
// other request gets no reply.
TEST_F(BufferUdpTest, ResendRequestsAreAnsweredOnlyForTheHeldSequence) {
    for (int i = 0; i < 5; ++i) {
        const std::uint8_t b = static_cast<std::uint8_t>('a' + i);
        endpoint.SendChannelData(2, kPeer, kPeerPort, &b, 1);
    }
    const Bytes original = endpoint.sent[3].bytes;
    endpoint.sent.clear();
    Receive(Request(3, 2));    // held
    Receive(Request(203, 2));  // same slot, not held
    Receive(Request(7, 2));    // never sent
    Receive(Request(3, 1));    // channel without a ring
    Receive(Request(3, 40));   // outside the table
    ASSERT_EQ(endpoint.sent.size(), 1u);
    EXPECT_EQ(endpoint.sent[0].bytes, original);
    EXPECT_EQ(endpoint.sent[0].port, kPeerPort);
}

// Twenty sends on channel 1 carry 0 to 19. Receiving them back, the first ten are dropped as
// echoes. The eleventh, sequence 10, is delivered and restarts the channel.
TEST_F(BufferUdpTest, TenEchoesAreDroppedTheEleventhRestarts) {
    const std::uint8_t b = 1;
    for (int i = 0; i < 20; ++i) {
        endpoint.SendChannelData(1, kPeer, kPeerPort, &b, 1);
    }
    for (int i = 0; i < 11; ++i) {
        Receive(endpoint.sent[static_cast<std::size_t>(i)].bytes);
    }
    EXPECT_EQ(endpoint.delivered, (std::vector<std::uint32_t>{10}));
    EXPECT_EQ(endpoint.Stats().echoesDropped, 10u);
    // The restart zeroed the ring: the same datagram is no echo any more.
    Receive(endpoint.sent[11].bytes);
    EXPECT_EQ(endpoint.delivered.size(), 2u);
    // A non-echo in between resets the count.
    Receive(DataPack(500, 3));
    EXPECT_EQ(endpoint.delivered.size(), 3u);
}

// Joining at 1000 and then 1003 marks 1001 and 1002. Within the next 100 ms one request for each
// goes to the peer. The repair of 1001 clears it. 1002 is asked again only once its first request
// is over 500 ms old, and is then given up. No further requests follow.
TEST_F(BufferUdpTest, AGapIsAskedForTwiceThenGivenUp) {
    Receive(DataPack(1000, 2));  // joins: no gap behind it
    Receive(DataPack(1003, 2));
    clock.Advance(100);  // first requests on the next tick
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].sequence, 1001u);
    EXPECT_EQ(requests[1].sequence, 1002u);
    EXPECT_EQ(requests[0].channel, 2);
    EXPECT_EQ(endpoint.sent[0].address, kPeer);
    EXPECT_EQ(endpoint.sent[0].port, kPeerPort);

    Receive(DataPack(1001, 2));  // the repair of 1001 arrives
    clock.Advance(500);          // nothing due until the first is over 500 ms old
    EXPECT_EQ(Requests().size(), 2u);
    clock.Advance(100);
    requests = Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].sequence, 1002u);
    EXPECT_EQ(endpoint.MissingCount(2), 0);  // given up after the second
    EXPECT_EQ(endpoint.Stats().givenUp, 1u);
    clock.Advance(2000);
    EXPECT_EQ(Requests().size(), 3u);
}

// After a receive at 1000, arrivals 5 and 7 leave five numbers open. At exactly kIdleMs since that
// receive the channel counts as idle and Retry sends nothing. One millisecond earlier it sends a
// request for each.
TEST(ChannelReceiverTest, IdleChannelsAreSkipped) {
    ChannelReceiver ch;
    ch.NoteReceive(1000);
    ch.Arrive(5, kPeer, kPeerPort);
    ch.Arrive(7, kPeer, kPeerPort);
    int sends = 0;
    ch.Retry(1000 + ChannelReceiver::kIdleMs, [&](auto...) { ++sends; });
    EXPECT_EQ(sends, 0);
    ch.Retry(1000 + ChannelReceiver::kIdleMs - 1, [&](auto...) { ++sends; });
    EXPECT_EQ(sends, 5);  // 1..4 behind the first arrival, and 6
}

// Deactivating removes every timer and zeroes the send number and highest received. Send rings
// stay until ClearChannels.
TEST_F(BufferUdpTest, DeactivationResetsNumbersButKeepsRings) {
    const std::uint8_t b = 1;
    endpoint.SendChannelData(1, kPeer, kPeerPort, &b, 1);
    Receive(DataPack(50, 2));
    endpoint.SetActive(false);
    EXPECT_EQ(clock.ActiveTimerCount(), 0);
    EXPECT_EQ(endpoint.NextSendSequence(1), 0u);
    EXPECT_EQ(endpoint.Highest(2), 0u);
    EXPECT_TRUE(endpoint.HasRing(1));
    endpoint.ClearChannels();
    EXPECT_FALSE(endpoint.HasRing(1));
}

}  // namespace
}  // namespace zov::media
