#pragma once
// What the web thread may know about the live server: how many users each
// room holds and which users have a hall session (with the keyed tag of their
// digest, to check the hall page's query). The main thread publishes, the web
// thread reads; one lock guards everything here.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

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

private:
    struct SessionTag {
        std::string tag;
        bool guest = false;
    };
    mutable std::mutex lock_;  // guards roomCounts_ and sessions_
    std::map<std::int32_t, int> roomCounts_;
    std::unordered_map<std::int32_t, SessionTag> sessions_;
};

}  // namespace zov::server
