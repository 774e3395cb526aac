// The relay's datagram handler with a policy that lets everyone send and
// watch, and tickets that name their own user, so logins, subscriptions, data
// and resend requests all reach their deep paths (a ticket's low two bits
// pick the address it was issued to); probe numbers follow a fixed sequence,
// so that an input can prove a subscriber's endpoint and be forwarded to. Input: records of
// [control byte][uint16 length][length bytes]; the low two bits pick the sender, bit 0x40 runs the
// upload repair, bit 0x80 moves the clock 30 s on and sweeps. The relay's socket stays closed:
// replies are built and dropped.
#include <cstddef>
#include <cstdint>

#include "Relay.h"
#include "transport/EnvelopeKeys.h"

namespace {

struct Sender {
    std::uint32_t address;
    std::uint16_t port;
};
constexpr Sender kSenders[4] = {
    {0x0100007F, 4000}, {0x0100007F, 4001}, {0x0200007F, 4000}, {0x0A01A8C0, 9}};

class Everyone final : public zov::server::IRelayPolicy {
public:
    bool MaySend(std::int32_t user) override { return user % 7 != 0; }
    bool MayWatch(std::int32_t viewer, std::int32_t) override { return viewer % 5 != 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zov::ManualScheduler clock;
    Everyone policy;
    zov::server::RelaySettings settings;
    settings.ticketKey = std::string(zov::kDefaultTicketKey);
    settings.maxStreams = 4;
    settings.maxSubscriptionsPerAddress = 4;
    // Probe numbers 0x1000 + 5000, + 10000, ...: a resend request for one
    // of them + 1 on channel 32 proves its endpoint.
    settings.probeNumbers = [n = 0u]() mutable { return n += 5000; };
    zov::server::Relay relay(
        clock, clock, policy,
        [](std::int32_t ticket) -> std::optional<zov::server::MediaTicketOwner> {
            return zov::server::MediaTicketOwner{ticket, kSenders[ticket & 3].address};
        },
        settings);
    std::size_t at = 0;
    while (at + 3 <= size) {
        const std::uint8_t control = data[at];
        const std::size_t length =
            std::min<std::size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
        const Sender& from = kSenders[control & 3];
        relay.HandleDatagram(from.address, from.port, static_cast<int>(length), data + at + 3);
        at += 3 + length;
        if (control & 0x40) {
            relay.RepairTick();
        }
        if (control & 0x80) {
            clock.Advance(30000);
            relay.Sweep();
        }
    }
    return 0;
}
