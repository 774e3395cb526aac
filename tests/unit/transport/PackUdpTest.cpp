// The packet layer against a manual clock: what goes on the wire, when, and
// what reaches the owner. Datagrams are fed straight into HandleDatagram and
// every datagram sent is captured instead of leaving the machine.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/Bytes.h"
#include "common/Clock.h"
#include "transport/PackUdp.h"

namespace zov {
namespace {

// Addresses are packed with the first dotted byte lowest, as the layer takes them; two addresses
// and two ports are enough to tell senders apart.
constexpr std::uint32_t kPeerA = 0x0100007F;  // 127.0.0.1
constexpr std::uint32_t kPeerB = 0x0200007F;  // 127.0.0.2
constexpr std::uint16_t kPortA = 4000;
constexpr std::uint16_t kPortB = 4001;

// One captured outgoing datagram, stamped with the manual clock's time so that tests can check
// resend spacing.
struct Wire {
    std::int64_t atMs;
    std::uint32_t address;
    std::uint16_t port;
    Bytes bytes;
};

// One message handed to the owner, either reassembled or passed through unchanged.
struct Message {
    std::uint32_t address;
    std::uint16_t port;
    Bytes bytes;
};

// TPackUdp with its output captured in wire and its owner callback recording into delivered; Feed
// injects a datagram as if it had been received.
class WirePackUdp : public TPackUdp {
public:
    WirePackUdp(ManualScheduler& clock, TPackUdpLimits limits = {})
        : TPackUdp(clock, limits), clock_(clock) {
        SetOnPacket([this](std::uint32_t address, std::uint16_t port, const std::uint8_t* data,
                           int length) {
            delivered.push_back({address, port, Bytes(data, data + length)});
        });
    }
    // Deactivates while this subclass, whose override records output, still exists.
    ~WirePackUdp() override { SetActive(false); }

    void Feed(std::uint32_t address, std::uint16_t port, const Bytes& datagram) {
        HandleDatagram(address, port, datagram.data(), static_cast<int>(datagram.size()));
    }

    std::vector<Wire> wire;
    std::vector<Message> delivered;

protected:
    // Each outgoing batch is recorded with the current clock time instead of being sent.
    void SendDatagrams(const TOutDatagram* datagrams, int count) override {
        for (int i = 0; i < count; ++i) {
            const TOutDatagram& d = datagrams[i];
            wire.push_back({clock_.NowMs(), d.address, d.port, Bytes(d.data, d.data + d.length)});
        }
    }

private:
    ManualScheduler& clock_;
};

// Deterministic bytes that differ by seed and position. The i >> 8 term stops the pattern
// repeating every 256 bytes, so a misplaced piece shows.
Bytes Pattern(std::size_t size, int seed = 1) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] =
            static_cast<std::uint8_t>((i * 31 + static_cast<std::size_t>(seed) * 7) ^ (i >> 8));
    }
    return bytes;
}

// Builds a data datagram by hand: marker -1, type 1000, id, sequence, message total, offset and
// piece length, little-endian, 18 bytes in all, then the piece. A non-negative lengthField
// replaces the true length to produce inconsistent datagrams.
Bytes Fragment(std::int32_t id, std::uint16_t sequence, std::uint16_t total, std::uint16_t offset,
               const Bytes& piece, int lengthField = -1) {
    RecordWriter w;
    w.WriteInt32(-1).WriteInt16(1000).WriteInt32(id).WriteUInt16(sequence).WriteUInt16(total);
    w.WriteUInt16(offset).WriteUInt16(
        static_cast<std::uint16_t>(lengthField < 0 ? piece.size() : lengthField));
    Bytes out = w.bytes();
    out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

// The pieces of `message` exactly as a sender cuts them.
std::vector<Bytes> Cut(const Bytes& message, std::int32_t firstId, std::uint16_t sequence) {
    std::vector<Bytes> out;
    // Pieces of 800 bytes with ids counting up from firstId; for example, 2001 bytes give offsets
    // 0, 800 and 1600 and lengths 800, 800 and 401.
    for (std::size_t offset = 0; offset < message.size(); offset += 800) {
        const std::size_t n = std::min<std::size_t>(800, message.size() - offset);
        out.push_back(Fragment(firstId++, sequence, static_cast<std::uint16_t>(message.size()),
                               static_cast<std::uint16_t>(offset),
                               Bytes(message.begin() + static_cast<long>(offset),
                                     message.begin() + static_cast<long>(offset + n))));
    }
    return out;
}

// An acknowledgement is marker -1, type 1001 and the acknowledged id: exactly 10 bytes.
Bytes Ack(std::int32_t id) {
    RecordWriter w;
    w.WriteInt32(-1).WriteInt16(1001).WriteInt32(id);
    return w.bytes();
}

struct Header {
    std::int32_t marker, id;
    std::int16_t type;
    std::uint16_t sequence, total, offset, length;
};

// Fields are read in wire order, which differs from the order they are declared in Header.
Header ParseHeader(const Bytes& d) {
    RecordReader r(d.data(), d.size());
    Header h{};
    h.marker = r.ReadInt32();
    h.type = r.ReadInt16();
    h.id = r.ReadInt32();
    h.sequence = r.ReadUInt16();
    h.total = r.ReadUInt16();
    h.offset = r.ReadUInt16();
    h.length = r.ReadUInt16();
    return h;
}

class PackUdpTest : public ::testing::Test {
protected:
    ManualScheduler clock;
};

// ---- Sending ----------------------------------------------------------------

TEST_F(PackUdpTest, A1600ByteMessageTravelsAsTwoFragments) {
    WirePackUdp layer(clock);
    layer.SetActive(true);
    const Bytes message = Pattern(1600);
    // 1600 bytes go out at once as two 800-byte pieces, each in an 818-byte datagram.
    ASSERT_TRUE(layer.SendPacket(kPeerA, kPortA, 1600, message.data()));

    ASSERT_EQ(layer.wire.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const Wire& w = layer.wire[static_cast<std::size_t>(i)];
        EXPECT_EQ(w.address, kPeerA);
        EXPECT_EQ(w.port, kPortA);
        ASSERT_EQ(w.bytes.size(), 818u);
        const Header h = ParseHeader(w.bytes);
        EXPECT_EQ(h.marker, -1);
        EXPECT_EQ(h.type, 1000);
        EXPECT_EQ(h.id, i + 1);  // consecutive ids from 1
        EXPECT_EQ(h.sequence, 1);
        EXPECT_EQ(h.total, 1600);
        EXPECT_EQ(h.offset, i * 800);
        EXPECT_EQ(h.length, 800);
        // The payload after the 18-byte header equals the matching slice of the message.
        EXPECT_TRUE(std::equal(w.bytes.begin() + 18, w.bytes.end(), message.begin() + i * 800));
    }
    // The literal bytes of the first header.
    const Bytes expected = {0xFF, 0xFF, 0xFF, 0xFF, 0xE8, 0x03, 0x01, 0x00, 0x00,
                            0x00, 0x01, 0x00, 0x40, 0x06, 0x00, 0x00, 0x20, 0x03};
    // Comparing the first header byte for byte pins the byte order as well as the values.
    EXPECT_EQ(Bytes(layer.wire[0].bytes.begin(), layer.wire[0].bytes.begin() + 18), expected);
    // Both fragments wait for acknowledgement.
    EXPECT_EQ(layer.PendingCount(), 2);
}

TEST_F(PackUdpTest, MessageSizesGiveTheRightPieces) {
    struct Case {
        int size;
        std::vector<int> pieces;
    };
    const std::vector<Case> cases = {{0, {}},         {1, {1}},           {800, {800}},
                                     {801, {800, 1}}, {1600, {800, 800}}, {2001, {800, 800, 401}}};
    WirePackUdp layer(clock);
    layer.SetActive(true);
    int sequence = 0;
    for (const Case& c : cases) {
        layer.wire.clear();
        const Bytes message = Pattern(static_cast<std::size_t>(c.size));
        ASSERT_TRUE(layer.SendPacket(kPeerA, kPortA, c.size, message.data()));
        ++sequence;  // advances for every message, also an empty one
        std::vector<int> pieces;
        for (const Wire& w : layer.wire) {
            const Header h = ParseHeader(w.bytes);
            pieces.push_back(h.length);
            EXPECT_EQ(h.sequence, sequence);
            EXPECT_EQ(h.total, c.size);
            // Every datagram is exactly the header plus its piece.
            EXPECT_EQ(w.bytes.size(), 18u + h.length);
        }
        EXPECT_EQ(pieces, c.pieces) << c.size;
    }
    // The largest message: 82 pieces, the last of 735 bytes.
    layer.wire.clear();
    const Bytes largest = Pattern(65535);
    ASSERT_TRUE(layer.SendPacket(kPeerA, kPortA, 65535, largest.data()));
    ASSERT_EQ(layer.wire.size(), 82u);
    // 81 × 800 = 64800, so the 82nd piece starts at 64800 and carries the remaining 735 bytes.
    EXPECT_EQ(ParseHeader(layer.wire.back().bytes).length, 735);
    EXPECT_EQ(ParseHeader(layer.wire.back().bytes).offset, 64800);
}

TEST_F(PackUdpTest, RefusesMessagesOutsideTheSixteenBitLength) {
    WirePackUdp layer(clock);
    const Bytes big(65536);
    // The total field is 16 bits wide, so 65536 is refused.
    EXPECT_FALSE(layer.SendPacket(kPeerA, kPortA, 65536, big.data()));
    // A negative length and a null buffer with a nonzero length are refused as well, and nothing
    // reaches the wire.
    EXPECT_FALSE(layer.SendPacket(kPeerA, kPortA, -1, big.data()));
    EXPECT_FALSE(layer.SendPacket(kPeerA, kPortA, 5, nullptr));
    EXPECT_TRUE(layer.wire.empty());
}

TEST_F(PackUdpTest, UnreliableSendIsOnePlainDatagram) {
    WirePackUdp layer(clock);
    layer.SetActive(true);
    const Bytes payload = Pattern(30);
    // With reliability off the payload goes out bare, without a header, and nothing is kept for
    // resending.
    ASSERT_TRUE(layer.SendData(kPeerA, kPortA, false, 30, payload.data()));
    ASSERT_EQ(layer.wire.size(), 1u);
    EXPECT_EQ(layer.wire[0].bytes, payload);
    EXPECT_EQ(layer.PendingCount(), 0);
}

TEST_F(PackUdpTest, SequenceWrapsToZeroAfter65530) {
    WirePackUdp layer(clock);
    layer.SetActive(true);
    for (int i = 0; i < 65530; ++i) {
        // The first message takes sequence 1, so these empty sends use 1 to 65530 and the next two
        // messages show the wrap to 0 and then 1.
        layer.SendPacket(kPeerA, kPortA, 0, nullptr);  // advances the sequence only
    }
    const Bytes one = {7};
    layer.SendPacket(kPeerA, kPortA, 1, one.data());
    layer.SendPacket(kPeerA, kPortA, 1, one.data());
    ASSERT_EQ(layer.wire.size(), 2u);
    EXPECT_EQ(ParseHeader(layer.wire[0].bytes).sequence, 0);
    EXPECT_EQ(ParseHeader(layer.wire[1].bytes).sequence, 1);
}

// ---- Resending --------------------------------------------------------------

TEST_F(PackUdpTest, WithoutAcksAFragmentGoesOutExactlyFourTimes) {
    // The send moment relative to the 500 ms resend check changes the exact
    // times, never the count or the minimum spacing.
    for (int phaseMs : {0, 1, 250, 499}) {
        WirePackUdp layer(clock);
        layer.SetActive(true);
        clock.Advance(phaseMs);
        const Bytes message = Pattern(10);
        layer.SendPacket(kPeerA, kPortA, 10, message.data());
        // 20 seconds is far past the last possible resend.
        clock.Advance(20000);

        ASSERT_EQ(layer.wire.size(), 4u) << phaseMs;
        for (std::size_t i = 1; i < 4; ++i) {
            EXPECT_EQ(layer.wire[i].bytes, layer.wire[0].bytes);
            const std::int64_t gap = layer.wire[i].atMs - layer.wire[i - 1].atMs;
            // Before resend i more than 700 + 200 × (i − 1) ms must pass since the last
            // transmission: 700, then 900, then 1100.
            const std::int64_t minimum = 700 + 200 * static_cast<std::int64_t>(i - 1);
            EXPECT_GT(gap, minimum) << phaseMs << " resend " << i;
            EXPECT_LE(gap, minimum + 500) << phaseMs << " resend " << i;  // one check late at most
        }
        EXPECT_EQ(layer.PendingCount(), 0);  // forgotten after the fourth
    }
}

TEST_F(PackUdpTest, ResendTimesFromTheTimerPhase) {
    WirePackUdp layer(clock);
    layer.SetActive(true);
    const std::int64_t start = clock.NowMs();
    const Bytes message = Pattern(10);
    layer.SendPacket(kPeerA, kPortA, 10, message.data());
    // At 3000 only 1000 ms have passed since the 2000 transmission, which is not over 1100, so the
    // third resend waits for the check at 3500.
    clock.Advance(10000);
    std::vector<std::int64_t> times;
    for (const Wire& w : layer.wire) {
        times.push_back(w.atMs - start);
    }
    // Checks at 500, 1000, ...: 1000 > 700, then 1000 > 900, then 1500 > 1100.
    EXPECT_EQ(times, (std::vector<std::int64_t>{0, 1000, 2000, 3500}));
}

TEST_F(PackUdpTest, TheResendTimerRunsOnlyWhileSomethingWaits) {
    struct Case {
        const char* name;
        std::function<void(WirePackUdp&)> startWaiting;
        std::function<void(WirePackUdp&)> endWaiting;
    };
    const Bytes message = Pattern(1600);
    // The timer must be started by pending work of any kind and must stop once that work ends: an
    // ack arrives, the fourth transmission passes, or the message completes.
    const std::vector<Case> cases = {
        {"a sent fragment until its acknowledgement",
         [&](WirePackUdp& l) { l.SendPacket(kPeerA, kPortA, 10, message.data()); },
         [](WirePackUdp& l) { l.Feed(kPeerA, kPortA, Ack(1)); }},
        {"a sent fragment until its last transmission",
         [&](WirePackUdp& l) { l.SendPacket(kPeerA, kPortA, 10, message.data()); },
         [&](WirePackUdp&) { clock.Advance(5000); }},
        {"a partial message until its last piece",
         [&](WirePackUdp& l) { l.Feed(kPeerA, kPortA, Cut(message, 1, 1)[0]); },
         [&](WirePackUdp& l) { l.Feed(kPeerA, kPortA, Cut(message, 1, 1)[1]); }},
    };
    for (const Case& c : cases) {
        WirePackUdp layer(clock);
        layer.SetActive(true);
        // Two idle seconds show that activation alone starts no timer.
        clock.Advance(2000);
        EXPECT_EQ(clock.ActiveTimerCount(), 0) << c.name << ": idle from the start";
        c.startWaiting(layer);
        clock.Advance(100);
        EXPECT_EQ(clock.ActiveTimerCount(), 1) << c.name;
        c.endWaiting(layer);
        // 600 ms is a little more than one 500 ms check period, enough for the timer to notice
        // there is nothing left and stop.
        clock.Advance(600);
        EXPECT_EQ(clock.ActiveTimerCount(), 0) << c.name << ": asleep again";
        EXPECT_EQ(layer.PendingCount() + layer.PartialCount(), 0) << c.name;
    }
}

TEST_F(PackUdpTest, AcknowledgementsStopResendsOnlyWhenValid) {
    struct Case {
        const char* name;
        std::uint32_t address;
        std::uint16_t port;
        Bytes ack;
        bool cancels;
    };
    Bytes longAck = Ack(1);
    longAck.push_back(0);
    // Only an ack of exactly 10 bytes, from the fragment's destination address and port and naming
    // its id, cancels the fragment.
    const std::vector<Case> cases = {
        {"from the destination", kPeerA, kPortA, Ack(1), true},
        {"from another port", kPeerA, kPortB, Ack(1), false},
        {"from another address", kPeerB, kPortA, Ack(1), false},
        {"eleven bytes", kPeerA, kPortA, longAck, false},
        {"another id", kPeerA, kPortA, Ack(2), false},
    };
    for (const Case& c : cases) {
        WirePackUdp layer(clock);
        layer.SetActive(true);
        const Bytes message = Pattern(10);
        layer.SendPacket(kPeerA, kPortA, 10, message.data());
        layer.Feed(c.address, c.port, c.ack);
        EXPECT_EQ(layer.PendingCount(), c.cancels ? 0 : 1) << c.name;
        clock.Advance(5000);
        // A cancelled fragment went out once; any other ack leaves the full four transmissions.
        EXPECT_EQ(layer.wire.size(), c.cancels ? 1u : 4u) << c.name;
        // Acks are consumed by the layer and never reach the owner.
        EXPECT_TRUE(layer.delivered.empty()) << c.name;
    }
}

// A policy that allows a fixed number of transmissions and records what it
// was asked and told.
class FixedPolicy : public TPeerSendPolicy {
public:
    explicit FixedPolicy(int allowed) : allowed_(allowed) {}
    // Records the byte count the layer asks to send and returns how many transmissions it allows.
    int Admit(std::uint32_t, std::uint16_t, std::size_t bytes) override {
        admitted.push_back(bytes);
        return allowed_;
    }
    void Acknowledged(std::uint32_t address, std::uint16_t port) override {
        acknowledged.emplace_back(address, port);
    }
    std::vector<std::size_t> admitted;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> acknowledged;

private:
    int allowed_;
};

TEST_F(PackUdpTest, ASendPolicyLimitsTransmissionsAndHearsValidAcknowledgements) {
    const struct {
        int allowed;
        std::size_t transmissions;  // of each of the two fragments
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {9, 4}};
    for (const auto& c : cases) {
        WirePackUdp layer(clock);
        FixedPolicy policy(c.allowed);
        layer.SetSendPolicy(&policy);
        layer.SetActive(true);
        const Bytes message = Pattern(900);
        EXPECT_EQ(layer.SendPacket(kPeerA, kPortA, 900, message.data()), c.allowed > 0);
        clock.Advance(20000);
        // The policy is asked once per message for all of its datagrams: 900 payload bytes plus
        // two 18-byte headers, 936.
        EXPECT_EQ(policy.admitted, std::vector<std::size_t>{900 + 2 * 18}) << c.allowed;
        EXPECT_EQ(layer.wire.size(), 2 * c.transmissions) << c.allowed;
        EXPECT_EQ(layer.PendingCount(), 0) << c.allowed;
    }
    // Only an acknowledgement that cancels a fragment proves the peer.
    WirePackUdp layer(clock);
    FixedPolicy policy(1);
    layer.SetSendPolicy(&policy);
    layer.SetActive(true);
    const Bytes message = Pattern(10);
    layer.SendPacket(kPeerA, kPortA, 10, message.data());
    const std::int32_t id = ParseHeader(layer.wire[0].bytes).id;
    // A wrong address, then a wrong id: neither cancels the fragment, so the policy hears nothing.
    layer.Feed(kPeerB, kPortA, Ack(id));
    layer.Feed(kPeerA, kPortA, Ack(id + 1));
    EXPECT_TRUE(policy.acknowledged.empty());
    layer.Feed(kPeerA, kPortA, Ack(id));
    EXPECT_EQ(policy.acknowledged,
              (std::vector<std::pair<std::uint32_t, std::uint16_t>>{{kPeerA, kPortA}}));
}

// ---- Receiving --------------------------------------------------------------

TEST_F(PackUdpTest, DuplicateIsAcknowledgedAgainAndDeliveredOnce) {
    WirePackUdp layer(clock);
    // A total of 5 with a single 5-byte piece is a whole message in one datagram.
    const Bytes datagram = Fragment(77, 1, 5, 0, Pattern(5));
    layer.Feed(kPeerA, kPortA, datagram);
    // The second copy is recognised as already seen: it is acked again but not delivered again.
    layer.Feed(kPeerA, kPortA, datagram);

    ASSERT_EQ(layer.delivered.size(), 1u);
    EXPECT_EQ(layer.delivered[0].address, kPeerA);
    EXPECT_EQ(layer.delivered[0].port, kPortA);
    EXPECT_EQ(layer.delivered[0].bytes, Pattern(5));
    ASSERT_EQ(layer.wire.size(), 2u);
    // Each copy is answered with an ack to its own sender.
    for (const Wire& w : layer.wire) {
        EXPECT_EQ(w.bytes, Ack(77));
        EXPECT_EQ(w.address, kPeerA);
        EXPECT_EQ(w.port, kPortA);
    }
}

TEST_F(PackUdpTest, FragmentsInReverseOrderReassemble) {
    WirePackUdp layer(clock);
    const Bytes message = Pattern(2001, 3);
    auto pieces = Cut(message, 10, 9);
    ASSERT_EQ(pieces.size(), 3u);
    // Pieces arrive last first, and delivery waits until all 2001 bytes are filled; the partial
    // table and its byte count then return to zero.
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        layer.Feed(kPeerA, kPortA, *it);
    }
    ASSERT_EQ(layer.delivered.size(), 1u);
    EXPECT_EQ(layer.delivered[0].bytes, message);
    EXPECT_EQ(layer.PartialCount(), 0);
    EXPECT_EQ(layer.PartialBytes(), 0u);
}

TEST_F(PackUdpTest, TwoSendersWithTheSameSequenceStaySeparate) {
    WirePackUdp layer(clock);
    const Bytes fromA = Pattern(1600, 1);
    const Bytes fromB = Pattern(1600, 2);
    auto a = Cut(fromA, 1, 5);
    auto b = Cut(fromB, 1, 5);  // same ids and sequence, other sender
    // Address, port and sequence together keep messages apart, so these three first pieces start
    // three separate partials.
    layer.Feed(kPeerA, kPortA, a[0]);
    layer.Feed(kPeerB, kPortA, b[0]);
    layer.Feed(kPeerA, kPortB, b[1]);  // same address, other port: a third sender
    EXPECT_EQ(layer.PartialCount(), 3);
    // B's second piece completes B first, so B is delivered before A.
    layer.Feed(kPeerB, kPortA, b[1]);
    layer.Feed(kPeerA, kPortA, a[1]);
    ASSERT_EQ(layer.delivered.size(), 2u);
    EXPECT_EQ(layer.delivered[0].address, kPeerB);
    EXPECT_EQ(layer.delivered[0].bytes, fromB);
    EXPECT_EQ(layer.delivered[1].address, kPeerA);
    EXPECT_EQ(layer.delivered[1].bytes, fromA);
}

TEST_F(PackUdpTest, SendersWhoseKeysCollideNeverShareAMessage) {
    // address xor ((port << 16) | ~port & 0xFFFF) is equal for these two.
    const std::uint16_t portA = 0x1234;
    const std::uint16_t portB = 0x1235;
    const std::uint32_t mixA = (std::uint32_t{portA} << 16) | (~portA & 0xFFFFu);
    const std::uint32_t mixB = (std::uint32_t{portB} << 16) | (~portB & 0xFFFFu);
    const std::uint32_t addressA = kPeerA;
    // addressB ^ mixB equals addressA ^ mixA, so the mixed values collide while the senders
    // differ.
    const std::uint32_t addressB = kPeerA ^ mixA ^ mixB;
    WirePackUdp layer(clock);
    auto a = Cut(Pattern(1600, 1), 1, 3);
    auto b = Cut(Pattern(1600, 2), 1, 3);
    layer.Feed(addressA, portA, a[0]);
    // B's second piece, with the same ids and sequence as A's, must not complete A's message.
    layer.Feed(addressB, portB, b[1]);
    EXPECT_TRUE(layer.delivered.empty());
    layer.Feed(addressA, portA, a[1]);
    ASSERT_EQ(layer.delivered.size(), 1u);
    EXPECT_EQ(layer.delivered[0].bytes, Pattern(1600, 1));
}

TEST_F(PackUdpTest, MalformedFragmentsAreDroppedWithoutAck) {
    const Bytes piece = Pattern(800);
    struct Case {
        const char* name;
        Bytes datagram;
    };
    Bytes longer = Fragment(1, 1, 5, 0, Pattern(5));
    longer.push_back(0);
    Bytes shorter = Fragment(1, 1, 5, 0, Pattern(5));
    // 17 bytes, one short of a header.
    shorter.resize(17);
    // Each case breaks one rule. The length field must match the bytes after the header, and
    // pieces hold 1 to 800 bytes. Offsets are multiples of 800 inside the total. A piece is a full
    // 800 unless it ends the message, and no piece reaches past the total.
    const std::vector<Case> cases = {
        {"shorter than a header", shorter},
        {"length field too large", Fragment(1, 1, 5, 0, Pattern(5), 6)},
        {"datagram longer than the length field", longer},
        {"empty piece", Fragment(1, 1, 0, 0, {})},
        {"piece over 800", Fragment(1, 1, 900, 0, Pattern(900))},
        {"beyond the total", Fragment(1, 1, 1000, 800, Pattern(300))},
        {"offset off the 800 grid", Fragment(1, 1, 1600, 400, Pattern(800))},
        {"short piece inside the message", Fragment(1, 1, 1600, 0, Pattern(400))},
        {"offset past the end", Fragment(1, 1, 1600, 65000, piece)},
    };
    for (const Case& c : cases) {
        WirePackUdp layer(clock);
        layer.Feed(kPeerA, kPortA, c.datagram);
        EXPECT_TRUE(layer.wire.empty()) << c.name;
        EXPECT_TRUE(layer.delivered.empty()) << c.name;
        EXPECT_EQ(layer.PartialCount(), 0) << c.name;
        // Dropped datagrams are not recorded as seen.
        EXPECT_EQ(layer.SeenCount(), 0) << c.name;
    }
}

TEST_F(PackUdpTest, AFragmentDisagreeingOnTheTotalIsDroppedWithoutAck) {
    WirePackUdp layer(clock);
    const Bytes message = Pattern(1600);
    auto pieces = Cut(message, 1, 4);
    layer.Feed(kPeerA, kPortA, pieces[0]);
    // A fragment claiming a total of 2400 for sequence 4, already begun with 1600, is dropped
    // unacked, and the real second piece still completes the message.
    layer.Feed(kPeerA, kPortA, Fragment(9, 4, 2400, 800, Pattern(800, 5)));
    EXPECT_EQ(layer.wire.size(), 1u);  // only the first was acknowledged
    layer.Feed(kPeerA, kPortA, pieces[1]);
    ASSERT_EQ(layer.delivered.size(), 1u);
    EXPECT_EQ(layer.delivered[0].bytes, message);
}

TEST_F(PackUdpTest, OverlappingFragmentsNeverCompleteAMessageWithGaps) {
    WirePackUdp layer(clock);
    const Bytes message = Pattern(1600, 8);
    auto pieces = Cut(message, 1, 2);
    layer.Feed(kPeerA, kPortA, pieces[0]);
    // The same piece under other ids: acknowledged (it is well formed) but it
    // fills nothing new.
    layer.Feed(kPeerA, kPortA, Fragment(50, 2, 1600, 0, Pattern(800, 9)));
    layer.Feed(kPeerA, kPortA, Fragment(51, 2, 1600, 0, Pattern(800, 9)));
    EXPECT_TRUE(layer.delivered.empty());
    layer.Feed(kPeerA, kPortA, pieces[1]);
    ASSERT_EQ(layer.delivered.size(), 1u);
    EXPECT_EQ(layer.delivered[0].bytes, message);  // the first copy of piece 0 stays
}

TEST_F(PackUdpTest, OtherDatagramsPassThroughUnchanged) {
    WirePackUdp layer(clock);
    RecordWriter record;
    record.WriteInt32(824156).WriteInt32(11001).WriteInt32(5);
    // Datagrams that lack the -1 marker, or are 5 bytes or shorter, reach the owner unchanged.
    const Bytes fiveBytes = {0xFF, 0xFF, 0xFF, 0xFF, 0xE8};  // not longer than 5
    layer.Feed(kPeerA, kPortA, record.bytes());
    layer.Feed(kPeerA, kPortA, fiveBytes);
    ASSERT_EQ(layer.delivered.size(), 2u);
    EXPECT_EQ(layer.delivered[0].bytes, record.bytes());
    EXPECT_EQ(layer.delivered[1].bytes, fiveBytes);

    RecordWriter unknown;
    unknown.WriteInt32(-1).WriteInt16(1002).WriteInt32(1);
    // A marker datagram of unknown type 1002 is neither delivered nor acked.
    layer.Feed(kPeerA, kPortA, unknown.bytes());
    EXPECT_EQ(layer.delivered.size(), 2u);
    EXPECT_TRUE(layer.wire.empty());
}

TEST_F(PackUdpTest, RemembersTheLast5001Keys) {
    WirePackUdp layer(clock);
    const Bytes one = {1};
    for (int id = 1; id <= 5002; ++id) {
        layer.Feed(kPeerA, kPortA, Fragment(id, static_cast<std::uint16_t>(id), 1, 0, one));
    }
    // 5002 different fragments leave 5001 remembered: id 1, the oldest, has fallen out.
    EXPECT_EQ(layer.SeenCount(), 5001);
    ASSERT_EQ(layer.delivered.size(), 5002u);
    layer.Feed(kPeerA, kPortA, Fragment(2, 2, 1, 0, one));  // still remembered
    EXPECT_EQ(layer.delivered.size(), 5002u);
    layer.Feed(kPeerA, kPortA, Fragment(1, 1, 1, 0, one));  // pushed out: taken as new
    EXPECT_EQ(layer.delivered.size(), 5003u);
}

TEST_F(PackUdpTest, TheNumberOfRememberedKeysIsASetting) {
    TPackUdpLimits limits;
    limits.seenKeyLimit = 20000;  // e.g. a busy server
    WirePackUdp layer(clock, limits);
    const Bytes one = {1};
    for (int id = 1; id <= 10000; ++id) {
        layer.Feed(kPeerA, kPortA, Fragment(id, static_cast<std::uint16_t>(id), 1, 0, one));
    }
    // With the limit at 20000, id 1 is still remembered after 10000 fragments, so its copy is not
    // delivered again.
    layer.Feed(kPeerA, kPortA, Fragment(1, 1, 1, 0, one));
    EXPECT_EQ(layer.delivered.size(), 10000u);
    EXPECT_EQ(layer.SeenCount(), 10000);
}

TEST_F(PackUdpTest, PartialMessagesAreDiscardedAfterTenMinutes) {
    WirePackUdp layer(clock);
    layer.SetActive(true);
    clock.Advance(100);
    layer.Feed(kPeerA, kPortA, Cut(Pattern(1600), 1, 1)[0]);
    ASSERT_EQ(layer.PartialCount(), 1);
    // The partial message wakes the timer at 100 ms; every 60th run (30 s)
    // purges what is older than 600000 ms.
    clock.Advance(629999);
    EXPECT_EQ(layer.PartialCount(), 1);
    clock.Advance(1);
    EXPECT_EQ(layer.PartialCount(), 0);
    EXPECT_EQ(layer.PartialBytes(), 0u);
}

TEST_F(PackUdpTest, PartialBytesAreCappedPerSenderAndInTotal) {
    TPackUdpLimits limits;
    limits.maxPartialBytesPerSender = 4000;
    limits.maxPartialsPerSender = 1024;
    limits.maxPartialBytesTotal = 6000;
    WirePackUdp layer(clock, limits);
    const Bytes first = Pattern(1600, 1);
    for (std::uint16_t seq = 1; seq <= 3; ++seq) {  // 4800 bytes from one sender
        // Each message counts by its full 1600-byte total, not the 800 received, so the third
        // brings one sender to 4800, over 4000.
        layer.Feed(kPeerA, kPortA, Cut(Pattern(1600, seq), seq * 10, seq)[0]);
    }
    EXPECT_EQ(layer.PartialCount(), 2);  // the oldest (sequence 1) gave way
    EXPECT_LE(layer.PartialBytes(), 4000u);
    // Sequence 3 survived and completes with its second piece.
    layer.Feed(kPeerA, kPortA, Cut(Pattern(1600, 3), 30, 3)[1]);
    ASSERT_EQ(layer.delivered.size(), 1u);
    EXPECT_EQ(layer.delivered[0].bytes, Pattern(1600, 3));
    layer.Feed(kPeerA, kPortA, Cut(Pattern(1600, 1), 10, 1)[1]);  // sequence 1 is gone
    EXPECT_EQ(layer.delivered.size(), 1u);

    // Other senders push the total: the oldest anywhere gives way.
    for (std::uint16_t port = 5000; port < 5004; ++port) {
        // Trace: A's sequence 2 holds 1600, and ports 5000 and 5001 raise the total to 4800. Port
        // 5002 would make 6400, so A's sequence 2 goes; port 5003 then pushes out port 5000,
        // leaving three partials and 4800 bytes.
        layer.Feed(kPeerB, port, Cut(Pattern(1600), 1, 1)[0]);
        EXPECT_LE(layer.PartialBytes(), 6000u);
    }
    EXPECT_EQ(layer.PartialCount(), 3);
    // A message larger than a sender may hold is never started.
    layer.Feed(kPeerB, 6000, Cut(Pattern(4800), 1, 1)[0]);
    EXPECT_LE(layer.PartialBytes(), 6000u);
}

TEST_F(PackUdpTest, AFailingHandlerLosesOnlyItsMessage) {
    WirePackUdp layer(clock);
    int calls = 0;
    // The first delivery throws.
    layer.SetOnPacket([&](std::uint32_t, std::uint16_t, const std::uint8_t*, int) {
        if (++calls == 1) {
            throw std::runtime_error("handler failed");
        }
    });
    layer.Feed(kPeerA, kPortA, Fragment(1, 1, 1, 0, {1}));
    auto pieces = Cut(Pattern(1600), 2, 2);
    layer.Feed(kPeerA, kPortA, pieces[0]);
    layer.Feed(kPeerA, kPortA, pieces[1]);
    // The exception does not escape Feed, and the later two-piece message is still delivered and
    // leaves no partial behind.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(layer.PartialCount(), 0);
}

// ---- Lifecycle --------------------------------------------------------------

TEST_F(PackUdpTest, ReactivationStartsCountersAgainAndEmptiesTables) {
    WirePackUdp layer(clock);
    layer.SetActive(true);
    const Bytes message = Pattern(1600);
    layer.SendPacket(kPeerA, kPortA, 1600, message.data());
    layer.Feed(kPeerA, kPortA, Cut(Pattern(1600), 1, 1)[0]);
    // A single-piece message makes one entry in the seen table.
    layer.Feed(kPeerA, kPortA, Fragment(7, 2, 1, 0, {1}));
    EXPECT_EQ(layer.PendingCount(), 2);
    EXPECT_EQ(layer.PartialCount(), 1);

    // Deactivation empties the pending, partial and seen tables.
    layer.SetActive(false);
    EXPECT_EQ(layer.PendingCount(), 0);
    EXPECT_EQ(layer.PartialCount(), 0);
    EXPECT_EQ(layer.SeenCount(), 0);
    clock.Advance(0);  // the wake of the first send finds the layer inactive
    EXPECT_EQ(clock.ActiveTimerCount(), 0);

    layer.SetActive(true);
    layer.wire.clear();
    layer.SendPacket(kPeerA, kPortA, 10, message.data());
    ASSERT_EQ(layer.wire.size(), 1u);
    // After reactivation ids and sequences start from 1 again.
    EXPECT_EQ(ParseHeader(layer.wire[0].bytes).id, 1);
    EXPECT_EQ(ParseHeader(layer.wire[0].bytes).sequence, 1);
    // The fragment seen before is new again.
    layer.Feed(kPeerA, kPortA, Fragment(7, 2, 1, 0, {1}));
    EXPECT_EQ(layer.delivered.size(), 2u);
}

TEST_F(PackUdpTest, AFixedPortLayerStartsItsCountersAtRandom) {
    // Find a free port, then run a fixed-port layer on it twice.
    std::uint16_t port = 0;
    {
        // The probe's port is released when the block ends, so each layer below can bind it.
        TUDP probe;
        probe.SetActive(true);
        port = probe.BoundPort();
    }
    std::vector<int> firstIds;
    for (int run = 0; run < 2; ++run) {
        WirePackUdp layer(clock);
        layer.SetPort(port);
        layer.SetActive(true);
        EXPECT_EQ(layer.BoundPort(), port);
        const Bytes message = Pattern(1600);
        layer.SendPacket(kPeerA, kPortA, 1600, message.data());
        ASSERT_EQ(layer.wire.size(), 2u);
        const Header h0 = ParseHeader(layer.wire[0].bytes);
        const Header h1 = ParseHeader(layer.wire[1].bytes);
        // Ids within one message still run consecutively, wrapping from 2147483646 to 0.
        EXPECT_EQ(h1.id, h0.id == 2147483646 ? 0 : h0.id + 1);
        EXPECT_EQ(h0.sequence, h1.sequence);
        firstIds.push_back(h0.id);
    }
    // Two draws from about 2^31 values: equal with negligible chance.
    EXPECT_NE(firstIds[0], firstIds[1]);
}

}  // namespace
}  // namespace zov
