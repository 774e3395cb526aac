// The packet layer's receive path fed with datagrams from a few senders.
// Input: records of [control byte][uint16 length][length bytes]. The control
// byte's low two bits pick the sender; bit 0x20 first sends the bytes as a
// message to that sender (so acknowledgements have something to cancel);
// bit 0x40 runs the resend timer after the datagram; bit 0x80 moves the clock
// eleven minutes on, so the next timer run purges partial messages.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "common/Clock.h"
#include "transport/PackUdp.h"

namespace {

struct Sender {
    std::uint32_t address;
    std::uint16_t port;
};

constexpr Sender kSenders[4] = {
    {0x0100007F, 4000}, {0x0100007F, 4001}, {0x0200007F, 4000}, {0x0A01A8C0, 9}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zov::ManualScheduler clock;
    zov::TPackUdpLimits limits;  // small, so the caps are reached
    limits.maxPartialBytesPerSender = 20000;
    limits.maxPartialsPerSender = 16;
    limits.maxPartialBytesTotal = 50000;
    zov::TPackUdp layer(clock, limits);
    std::size_t delivered = 0;
    layer.SetOnPacket([&](std::uint32_t, std::uint16_t, const std::uint8_t* bytes, int length) {
        if (length < 0 || (length > 0 && bytes == nullptr)) {
            throw std::logic_error("bad delivery");  // swallowed, but ASan sees any overread
        }
        volatile std::uint8_t sink = 0;
        for (int i = 0; i < length; ++i) {
            sink = sink ^ bytes[i];  // touch every byte handed out
        }
        ++delivered;
    });
    std::size_t pos = 0;
    while (pos + 3 <= size) {
        const std::uint8_t control = data[pos];
        std::size_t length = static_cast<std::size_t>(data[pos + 1] | (data[pos + 2] << 8));
        pos += 3;
        length = std::min(length, size - pos);
        const Sender& sender = kSenders[control & 3];
        if ((control & 0x20) != 0) {
            layer.SendPacket(sender.address, sender.port, static_cast<int>(length), data + pos);
        }
        layer.HandleDatagram(sender.address, sender.port, data + pos, static_cast<int>(length));
        pos += length;
        if ((control & 0x80) != 0) {
            clock.Advance(660000);
        }
        if ((control & 0x40) != 0) {
            layer.OnRetransmitTimer();
        }
        if (layer.PartialBytes() > limits.maxPartialBytesTotal) {
            __builtin_trap();  // the cap must hold whatever arrives
        }
    }
    return 0;
}
