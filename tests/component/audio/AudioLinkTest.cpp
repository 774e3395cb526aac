// Audio over the media links on loopback: TzovAudioSend -> TzovSendUDP ->
// a minimal relay in the test (logins, subscription, forwarding, a chosen
// share of channel-2 datagrams dropped) -> TzovRecvUDP -> TzovAudioRecv -> WAV
// sink. The room does the same wiring: SendPack(2, ...) and OnAVPack ->
// AddPacket.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <cmath>

#include "PollingScheduler.h"
#include "media/audio/AudioDevices.h"
#include "media/audio/AudioReceiver.h"
#include "media/audio/AudioSender.h"
#include "media/link/MediaLinks.h"
#include "media/link/MediaRecords.h"
#include "transport/Udp.h"

using namespace zov;
using namespace zov::audio;
using namespace zov::media;

namespace {

// Marks a channel datagram; only datagrams that start with it are forwarded.
constexpr std::uint32_t kChannelMagic = 0xF1234567;

// Accepts every login, serves the stream itself, forwards the sender's
// channel data to the last subscriber, dropping every `dropEvery`-th
// channel-2 datagram (0: none). Receive thread only, apart from the atomics.
class MiniRelay {
public:
    explicit MiniRelay(int dropEvery) : dropEvery_(dropEvery) {
        udp_.SetOnData([this](std::uint32_t a, std::uint16_t p, int n, const std::uint8_t* d) {
            OnData(a, p, n, d);
        });
        udp_.SetActive(true);
    }
    ~MiniRelay() { udp_.SetActive(false); }
    std::uint16_t Port() const { return udp_.BoundPort(); }
    int Forwarded() const { return forwarded_; }

private:
    void OnData(std::uint32_t address, std::uint16_t port, int size, const std::uint8_t* data) {
        if (auto login = LinkLogin::Read(data, size)) {
            // A sender login is answered with its own user. Any other login is treated as a
            // receiver and pointed at this relay's loopback address and port.
            if (login->code == kSenderLogin) {
                const auto reply = SenderLoginReply{0, login->user}.Write();
                udp_.Send(address, port, static_cast<int>(reply.size()), reply.data());
            } else {
                ReceiverLoginReply r;
                r.relayAddress = LoopbackIpv4();
                r.relayPort = Port();
                const auto reply = r.Write();
                udp_.Send(address, port, static_cast<int>(reply.size()), reply.data());
            }
        } else if (Subscribe::Read(data, size)) {
            // A later subscription replaces an earlier one, so only the last subscriber receives
            // data.
            subscriberAddress_ = address;
            subscriberPort_ = port;
        } else if (size >= 11 && PeekUInt32(data) == kChannelMagic && subscriberPort_ != 0) {
            // With dropEvery 20, the 20th, 40th and so on channel-2 datagrams are dropped, 5% of
            // the audio. audio_ is only touched on the receive thread.
            if (data[10] == 2 && dropEvery_ > 0 && ++audio_ % dropEvery_ == 0)
                return;
            udp_.Send(subscriberAddress_, subscriberPort_, size, data);
            ++forwarded_;
        }
    }

    TUDP udp_;
    const int dropEvery_;
    int audio_ = 0;
    std::atomic<std::uint32_t> subscriberAddress_{0};
    std::atomic<std::uint16_t> subscriberPort_{0};
    std::atomic<int> forwarded_{0};
};

// Root mean square of count samples starting at from; from + count must stay within s.
double Rms(const std::vector<std::int16_t>& s, std::size_t from, std::size_t count) {
    double sum = 0;
    for (std::size_t i = from; i < from + count; ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(count));
}

struct LinkCase {
    const char* name;
    int dropEvery;
};

class AudioOverLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(AudioOverLinks, ToneReachesTheRecording) {
    const auto& c = GetParam();
    SCOPED_TRACE(c.name);
    zov::testing::PollingScheduler clock;
    QTemporaryDir dir;
    MiniRelay relay(c.dropEvery);
    constexpr std::int32_t kTicket = 123456789;

    VirtualAudioDevices earDevices(clock, "", "wav:" + dir.filePath("ear.wav").toStdString(), true);
    TzovAudioRecv ear(clock, earDevices);
    std::atomic<int> lostGaps{0};
    ear.OnLost = [&](std::int32_t, std::int32_t) { ++lostGaps; };
    ear.Start(42, "speaker", false, 0, 0);
    TzovRecvUDP recvLink(clock);
    recvLink.SetOnAVPack(
        [&](TzovRecvUDP&, std::uint8_t channel, const std::uint8_t* data, int size) {
            // Only channel 2 reaches the receiver, matching SendPack(2, ...) on the sending side.
            if (channel == 2)
                ear.AddPacket(data, static_cast<std::size_t>(size));
        });
    recvLink.Start(42, "speaker", LoopbackIpv4(), relay.Port(), true, true, kTicket);

    VirtualAudioDevices mouthDevices(clock, "tone:1000:-12", "null", true);
    TzovSendUDP sendLink(clock);
    sendLink.Start(0, "speaker", LoopbackIpv4(), relay.Port(), kTicket);
    // Both links must be connected before audio starts. Until a subscription arrives, the relay
    // drops channel data.
    ASSERT_TRUE(clock.RunUntil(
        [&] {
            return sendLink.State() == LinkState::Connected &&
                   recvLink.State() == LinkState::Connected;
        },
        5000));
    TzovAudioSend mouth(clock, mouthDevices);
    mouth.OnAudioData = [&](const std::uint8_t* p, std::size_t n) {
        sendLink.SendPack(2, p, static_cast<int>(n));
    };
    mouth.Start(0, "speaker", 0, 0);

    auto* out = earDevices.LastOutput();
    ASSERT_NE(out, nullptr);
    // 35 played blocks are counted as 3.5 s, 100 ms per block.
    ASSERT_TRUE(clock.RunUntil([&] { return out->PlayedBlocks().size() >= 35; }, 15000))
        << "3.5 s of sound played";
    mouth.Stop();
    sendLink.Stop();
    const auto rec = out->Recording();
    // The measurement starts from where the first played block begins in the recording.
    const auto first = static_cast<std::size_t>(out->PlayedBlocks().front().firstSample);
    recvLink.Stop();
    ear.Stop();
    EXPECT_GT(relay.Forwarded(), 20);
    // The measured window ends at first + 8000 + 32000.
    ASSERT_GE(rec.size(), first + 40000);
    // Expected RMS of a sine at -12 dB full scale: 32767 × 10^(-12/20) ≈ 8231 peak, divided by √2
    // ≈ 5820.
    const double expected = 32767.0 * std::pow(10.0, -12.0 / 20) / std::sqrt(2.0);
    // Skips the first 8000 samples, then measures 32000 samples in dB relative to the expected
    // RMS.
    const double level = 20 * std::log10(Rms(rec, first + 8000, 32000) / expected);
    if (c.dropEvery == 0) {
        EXPECT_NEAR(level, 0.0, 1.0);
        EXPECT_EQ(lostGaps.load(), 0);
    } else {
        // With every 20th datagram missing, power keeps 19/20, so the expected level is
        // -10·log10(20/19) ≈ -0.22 dB.
        EXPECT_NEAR(level, -10 * std::log10(double(c.dropEvery) / (c.dropEvery - 1)), 1.5)
            << "dropped packets are missing from the sound, the rest plays";
        EXPECT_GT(lostGaps.load(), 0) << "gaps are noted";
    }
}

INSTANTIATE_TEST_SUITE_P(Loss, AudioOverLinks,
                         ::testing::Values(LinkCase{"no loss", 0},
                                           LinkCase{"every 20th audio datagram dropped", 20}),
                         [](const ::testing::TestParamInfo<LinkCase>& p) {
                             // Names each case after whether it drops packets.
                             return p.param.dropEvery ? "Lossy" : "Clean";
                         });

}  // namespace
