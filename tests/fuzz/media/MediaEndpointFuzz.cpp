// The channel endpoint's receive path (DoReadPack) and the receiving link's
// login reply handling. Input: records of [control byte][uint16 length]
// [length bytes]. The control byte's low two bits pick the sender; bit 0x10
// sends the bytes as channel data first (so resend requests find rings and
// echoes happen); bit 0x20 hands them to the link as a login reply; bit 0x40
// runs the retry timer after the datagram; bit 0x80 moves the clock on by
// 600 ms.
#include <cstddef>
#include <cstdint>

#include "media/link/BufferUdp.h"
#include "media/link/MediaLinks.h"

namespace {

struct Sender {
    std::uint32_t address;
    std::uint16_t port;
};
constexpr Sender kSenders[4] = {
    {0x0100007F, 4000}, {0x0100007F, 4001}, {0x0200007F, 4000}, {0x0A01A8C0, 9}};

class QuietEndpoint final : public zov::media::TBufferUDP {
public:
    using TBufferUDP::TBufferUDP;

protected:
    bool Transmit(std::uint32_t, std::uint16_t, int length, const std::uint8_t* data) override {
        volatile std::uint8_t sink = 0;
        for (int i = 0; i < length; ++i) {
            sink = sink ^ data[i];  // ASan sees any overread of a slot
        }
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zov::ManualScheduler clock;
    QuietEndpoint endpoint(clock, 8, 256);  // small rings: slots wrap soon
    zov::media::TRecvClient link(clock, 5, 0, 123456789);
    endpoint.SetOnReadPack([](std::uint32_t, std::uint16_t, int length, const std::uint8_t* d) {
        volatile std::uint8_t sink = 0;
        for (int i = 0; i < length; ++i) {
            sink = sink ^ d[i];
        }
    });
    std::size_t at = 0;
    while (at + 3 <= size) {
        const std::uint8_t control = data[at];
        const std::size_t length =
            std::min<std::size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
        const std::uint8_t* bytes = data + at + 3;
        at += 3 + length;
        const Sender& from = kSenders[control & 3];
        if (control & 0x10) {
            endpoint.SendChannelData(1 + (control >> 2 & 3), from.address, from.port, bytes,
                                     static_cast<int>(length));
        }
        if (control & 0x20) {
            link.OnLoginData(from.address, from.port, static_cast<int>(length), bytes);
            link.ApplyReplies();
        }
        endpoint.DoReadPack(from.address, from.port, static_cast<int>(length), bytes);
        if (control & 0x40) {
            endpoint.RetryTick();
        }
        if (control & 0x80) {
            clock.Advance(600);
        }
    }
    return 0;
}
