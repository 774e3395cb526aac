#pragma once
// What the web thread may know about the live server: how many users each
// room holds and which users have a hall session (with the keyed tag of their
// digest, to check the hall page's query). The main thread publishes, the web
// thread reads; one lock guards everything here. The media relay reads the
// tickets (with the address each was issued to) and room membership from its
// receive thread, and hears on the main thread when membership changed.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "RelayPolicy.h"

namespace zov::server {

class LiveDirectory {
public:
    void SetRoomCount(std::int32_t room, int users);
    std::map<std::int32_t, int> RoomCounts() const;

    void PutSession(std::int32_t user, std::string digestTag, bool guest);
    void RemoveSession(std::int32_t user);
    // True when the user has a hall session and the digest is the one it
    // logged in with (guests: an empty digest).
    bool CheckUser(std::int32_t user, const std::string& digest) const;

    // The media relay's view: who a ticket belongs to (and the address of
    // the hall session it was issued to), who is in which room.
    void SetMediaTicket(std::int32_t user, std::int32_t ticket, std::uint32_t address);
    std::optional<MediaTicketOwner> TicketOwner(std::int32_t ticket) const;
    void SetRoomMembers(std::int32_t room, std::set<std::int32_t> members);
    bool InRoom(std::int32_t room, std::int32_t user) const;
    // Called on the publishing thread, outside the lock, after someone left
    // a room (the relay ends what the leavers watched at once).
    void SetOnMembersChanged(std::function<void()> changed);

private:
    struct SessionTag {
        std::string tag;
        bool guest = false;
    };
    mutable std::mutex lock_;  // guards everything below
    std::map<std::int32_t, int> roomCounts_;
    std::unordered_map<std::int32_t, SessionTag> sessions_;
    std::unordered_map<std::int32_t, MediaTicketOwner> ownerByTicket_;
    std::unordered_map<std::int32_t, std::int32_t> ticketOf_;
    std::map<std::int32_t, std::set<std::int32_t>> roomMembers_;
    std::function<void()> membersChanged_;  // main thread only, not under lock_
};

}  // namespace zov::server
