#pragma once
// zovserver's media relay on an ephemeral loopback port, for tests and
// benchmarks that carry audio or video through it: everyone may send and
// watch, and each ticket names its user through a fixed table (an empty
// table: the ticket is the user's number), issued to 127.0.0.1. Header-only: the programs that
// use it link zovserverlib, the rest of the support library does not.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "Relay.h"
#include "transport/EnvelopeKeys.h"
#include "transport/Udp.h"

namespace zov::testing {

class EveryoneMayRelay final : public server::IRelayPolicy {
public:
    bool MaySend(std::int32_t) override { return true; }
    bool MayWatch(std::int32_t, std::int32_t) override { return true; }
};

class OpenRelay {
public:
    OpenRelay(const IClock& clock, IScheduler& timers,
              std::map<std::int32_t, std::int32_t> tickets = {})
        : tickets_(std::move(tickets)), relay_(clock, timers, policy_, Lookup(), Settings()) {}

    // Binds the loopback port; false with the reason in `error`.
    bool Open(std::string* error) { return relay_.Open(LoopbackIpv4(), 0, error); }

    void Close() { relay_.Close(); }
    server::Relay& relay() { return relay_; }
    std::uint16_t BoundPort() const { return relay_.BoundPort(); }

private:
    server::Relay::TicketLookup Lookup() const {
        return [this](std::int32_t ticket) -> std::optional<server::MediaTicketOwner> {
            if (tickets_.empty()) {
                return server::MediaTicketOwner{ticket, LoopbackIpv4()};
            }
            const auto it = tickets_.find(ticket);
            if (it == tickets_.end()) {
                return std::nullopt;
            }
            return server::MediaTicketOwner{it->second, LoopbackIpv4()};
        };
    }
    static server::RelaySettings Settings() {
        server::RelaySettings settings;
        settings.ticketKey = std::string(kDefaultTicketKey);
        settings.servingAddress = LoopbackIpv4();
        return settings;
    }

    const std::map<std::int32_t, std::int32_t> tickets_;
    EveryoneMayRelay policy_;
    server::Relay relay_;
};

}  // namespace zov::testing
