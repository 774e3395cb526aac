#include "LiveDirectory.h"

#include "PasswordHash.h"

namespace zov::server {

void LiveDirectory::SetRoomCount(std::int32_t room, int users) {
    std::lock_guard guard(lock_);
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
}

bool LiveDirectory::CheckUser(std::int32_t user, const std::string& digest) const {
    const std::string tag = digest.empty() ? std::string() : DigestTag(digest);
    std::lock_guard guard(lock_);
    const auto it = sessions_.find(user);
    if (it == sessions_.end()) {
        return false;
    }
    return it->second.guest ? digest.empty() : SameTag(it->second.tag, tag);
}

}  // namespace zov::server
