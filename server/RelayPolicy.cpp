/*
 * Keeps operator relay grants as a map from each holder to the rooms granted to him, guarded by
 * one mutex. Send and watch questions are answered by checking each granted room against the live
 * directory's presence. Allow and Deny edit the map and List flattens it. MaySend also drops the
 * grants whose holder is no longer present.
 */
#include "RelayPolicy.h"

#include "LiveDirectory.h"

namespace zov::server {

bool RelayGrants::Allow(std::int32_t room, std::int32_t user) {
    std::lock_guard guard(lock_);
    // operator[] creates the user's empty set on his first grant; second is false when the pair
    // already existed.
    return roomsOf_[user].insert(room).second;
}

bool RelayGrants::Deny(std::int32_t room, std::int32_t user) {
    std::lock_guard guard(lock_);
    const auto it = roomsOf_.find(user);
    if (it == roomsOf_.end() || it->second.erase(room) == 0) {
        return false;
    }
    // An emptied set is dropped, so roomsOf_ never keeps a user without rooms, just as MaySend
    // does below.
    if (it->second.empty()) {
        roomsOf_.erase(it);
    }
    return true;
}

std::vector<std::pair<std::int32_t, std::int32_t>> RelayGrants::List() const {
    std::lock_guard guard(lock_);
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    for (const auto& [user, rooms] : roomsOf_) {
        for (const std::int32_t room : rooms) {
            out.emplace_back(room, user);
        }
    }
    return out;
}

bool RelayGrants::MaySend(std::int32_t user) {
    std::lock_guard guard(lock_);
    const auto it = roomsOf_.find(user);
    if (it == roomsOf_.end()) {
        return false;
    }
    bool present = false;
    for (auto room = it->second.begin(); room != it->second.end();) {
        if (directory_.InRoom(*room, user)) {
            present = true;
            ++room;
        } else {
            room = it->second.erase(room);
        }
    }
    if (it->second.empty()) {
        roomsOf_.erase(it);
    }
    return present;
}

bool RelayGrants::MayWatch(std::int32_t viewer, std::int32_t holder) {
    std::lock_guard guard(lock_);
    const auto it = roomsOf_.find(holder);
    if (it == roomsOf_.end()) {
        return false;
    }
    for (const std::int32_t room : it->second) {
        if (directory_.InRoom(room, holder) && directory_.InRoom(room, viewer)) {
            return true;
        }
    }
    return false;
}

}  // namespace zov::server
