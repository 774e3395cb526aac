/*
 * Implements the directory as a set of maps behind the single lock_: each setter takes the lock
 * and replaces or erases one entry, and each reader copies its answer out under the same lock.
 * Sessions and media tickets are kept apart but linked, because RemoveSession also drops the
 * user's ticket, so ending a hall session ends his media ticket too. SetRoomMembers is the one
 * method that calls out: it releases the lock before it runs the membership hook.
 */
#include "LiveDirectory.h"

#include <algorithm>

#include "PasswordHash.h"

namespace zov::server {

void LiveDirectory::SetRoomCount(std::int32_t room, int users) {
    std::lock_guard guard(lock_);
    // A count of zero or below erases the room, so RoomCounts lists only rooms that hold someone.
    if (users <= 0) {
        roomCounts_.erase(room);
    } else {
        roomCounts_[room] = users;
    }
}

std::map<std::int32_t, int> LiveDirectory::RoomCounts() const {
    std::lock_guard guard(lock_);
    return roomCounts_;
}

void LiveDirectory::PutSession(std::int32_t user, std::string digestTag, bool guest) {
    std::lock_guard guard(lock_);
    sessions_[user] = {std::move(digestTag), guest};
}

void LiveDirectory::RemoveSession(std::int32_t user) {
    std::lock_guard guard(lock_);
    sessions_.erase(user);
    // The ticket goes together with the session; TicketOwner then answers nullopt for it.
    if (const auto it = ticketOf_.find(user); it != ticketOf_.end()) {
        ownerByTicket_.erase(it->second);
        ticketOf_.erase(it);
    }
}

void LiveDirectory::SetMediaTicket(std::int32_t user, std::int32_t ticket, std::uint32_t address) {
    std::lock_guard guard(lock_);
    // A new ticket for the same user first erases the old ticket's owner entry. For example, user
    // 7 holding ticket 100 and then given 200 leaves only 200 resolvable.
    if (const auto it = ticketOf_.find(user); it != ticketOf_.end()) {
        ownerByTicket_.erase(it->second);
    }
    ticketOf_[user] = ticket;
    ownerByTicket_[ticket] = {user, address};
}

std::optional<MediaTicketOwner> LiveDirectory::TicketOwner(std::int32_t ticket) const {
    std::lock_guard guard(lock_);
    const auto it = ownerByTicket_.find(ticket);
    if (it == ownerByTicket_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void LiveDirectory::SetRoomMembers(std::int32_t room, std::set<std::int32_t> members) {
    bool someoneLeft = false;
    {
        std::lock_guard guard(lock_);
        if (const auto old = roomMembers_.find(room); old != roomMembers_.end()) {
            // std::includes works on sorted ranges, which std::set provides. Old {1,2,3} against
            // new {1,3,4} is false because 2 left, so the hook fires. Old {1,2} against new
            // {1,2,5} is true, so it does not.
            someoneLeft = !std::includes(members.begin(), members.end(), old->second.begin(),
                                         old->second.end());
        }
        if (members.empty()) {
            roomMembers_.erase(room);
        } else {
            roomMembers_[room] = std::move(members);
        }
    }
    // Only a leaver can lose a right to watch.
    if (someoneLeft && membersChanged_) {
        // This runs after the guard's scope has closed, so the hook may call InRoom or other
        // locked methods without blocking on lock_.
        membersChanged_();
    }
}

void LiveDirectory::SetOnMembersChanged(std::function<void()> changed) {
    membersChanged_ = std::move(changed);
}

bool LiveDirectory::InRoom(std::int32_t room, std::int32_t user) const {
    std::lock_guard guard(lock_);
    const auto it = roomMembers_.find(room);
    return it != roomMembers_.end() && it->second.count(user) != 0;
}

bool LiveDirectory::CheckUser(std::int32_t user, const std::string& digest) const {
    // The tag is worked out before the lock is taken, so the hashing does not hold lock_. An empty
    // digest gives an empty tag.
    const std::string tag = digest.empty() ? std::string() : DigestTag(digest);
    std::lock_guard guard(lock_);
    const auto it = sessions_.find(user);
    if (it == sessions_.end()) {
        return false;
    }
    // A guest session matches only an empty digest. An account compares the stored and computed
    // tags through SameTag.
    return it->second.guest ? digest.empty() : SameTag(it->second.tag, tag);
}

}  // namespace zov::server
