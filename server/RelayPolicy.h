#pragma once
// Who may send a stream through the relay and who may watch it. The relay
// asks this one interface; the room side answers it. RelayGrants answers from
// operator grants (console relay-allow / relay-deny): a granted user holds a
// public stream in that room while he is present there, and everyone present
// in the same room may watch it.
//
// Threads: the relay asks from its receive thread and from its sweep on the
// main thread; the console changes grants on the main thread. One lock.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace zov::server {

class LiveDirectory;

// Who a media ticket was issued to: the user and the address (network order)
// of the hall session that received it. Logins with the ticket count only
// from that address.
struct MediaTicketOwner {
    std::int32_t user = 0;
    std::uint32_t address = 0;
};

class IRelayPolicy {
public:
    virtual ~IRelayPolicy() = default;
    // The user holds a microphone and may send his stream.
    virtual bool MaySend(std::int32_t user) = 0;
    // The viewer may watch the holder's stream.
    virtual bool MayWatch(std::int32_t viewer, std::int32_t holder) = 0;
};

class RelayGrants final : public IRelayPolicy {
public:
    explicit RelayGrants(const LiveDirectory& directory) : directory_(directory) {}

    // True when the grant is new.
    bool Allow(std::int32_t room, std::int32_t user);
    // True when there was such a grant.
    bool Deny(std::int32_t room, std::int32_t user);
    std::vector<std::pair<std::int32_t, std::int32_t>> List() const;  // (room, user)

    // A grant whose holder has left his room ends here (leaving ends holding).
    bool MaySend(std::int32_t user) override;
    bool MayWatch(std::int32_t viewer, std::int32_t holder) override;

private:
    const LiveDirectory& directory_;
    mutable std::mutex lock_;                                 // guards roomsOf_
    std::map<std::int32_t, std::set<std::int32_t>> roomsOf_;  // holder -> rooms granted
};

}  // namespace zov::server
