#pragma once
// The server's SQLite store: accounts, rooms, room managers, black lists, user
// levels, manager kinds and settings. One connection, used from the main
// thread only (the web thread opens its own read-only Store). Every statement
// is parameterised.
//
// Texts are UTF-8 in the database (readable by operators); they become GBK at
// the wire. The room record is kept whole (TRoomInfo, GBK inside) next to a
// few columns operators query.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/RoomInfo.h"

struct sqlite3;

namespace zov::server {

struct UserRecord {
    std::int32_t number = 0;
    std::string passwordHash;  // see PasswordHash.h; never the digest
    std::string nickname;      // UTF-8
    std::int16_t faceIndex = 0;
    std::int16_t sex = 0;
    std::int16_t age = 0;
    std::string country, province, phone, mobile, email, qq, note, mac;
    std::int16_t userType = 2;     // 1 guest, 2 registered, 3.. member types
    std::int16_t managerKind = 0;  // site level manager kind (20 = operator)
    std::int32_t rights = 0;       // hall rights: bit 0 five rooms, bit 5 hidden
    std::int32_t coins = 0;
    std::int32_t giftValue = 0;
    bool frozen = false;
    bool popularOnly = false;  // may enter only rooms flagged popular
    bool detailsPrivate = false;
    std::int64_t created = 0;  // seconds since the epoch
};

struct UserLevel {
    std::int16_t userType = 0;
    std::string levelName;  // UTF-8; a key of UserLevel.ini [UserInRoom]
    std::string title;
    std::int32_t userColour = 0;
    std::int32_t sortKey = 0;
    std::int32_t idleMicPicture = 0;
    std::int32_t micRights = 0;
    std::int32_t micMinutes = 0;
};

struct ManagerKindInfo {
    std::int16_t kind = 0;
    std::int32_t rights = 0;
    std::string picture;  // UTF-8
    std::int32_t colour = 0;
    std::int32_t sortKey = 0;
    std::int32_t rank = 0;  // higher outranks lower
};

struct RoomRecord {
    TRoomInfo info;  // texts GBK, password included
    bool closed = false;
    bool popular = false;
};

// A silence in a room, until a wall-clock time (milliseconds since the epoch).
struct RoomSilence {
    std::int32_t room = 0;
    std::int32_t user = 0;
    std::int64_t untilMs = 0;
};

struct RoomManager {
    std::int32_t user = 0;
    std::int16_t kind = 0;
};

class Store {
public:
    static constexpr int kSchemaVersion = 4;

    // Opens (creating when missing) and upgrades the schema to kSchemaVersion.
    // readOnly opens an existing database without upgrading. Returns nullptr
    // and sets error on failure.
    static std::unique_ptr<Store> Open(const std::string& path, std::string* error,
                                       bool readOnly = false);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    int SchemaVersion() const;

    // Users.
    std::optional<UserRecord> FindUser(std::int32_t number) const;
    bool InsertUser(const UserRecord& user);
    bool UpdateUser(const UserRecord& user);  // every field but number and created
    std::vector<UserRecord> ListUsers() const;
    bool UserExists(std::int32_t number) const;
    std::int64_t UserCount() const;

    // Levels per user type, and manager kinds.
    std::optional<UserLevel> FindLevel(std::int16_t userType) const;
    std::vector<UserLevel> Levels() const;
    bool PutLevel(const UserLevel& level);
    std::optional<ManagerKindInfo> FindManagerKind(std::int16_t kind) const;
    std::vector<ManagerKindInfo> ManagerKinds() const;
    bool PutManagerKind(const ManagerKindInfo& kind);

    // Rooms.
    std::optional<RoomRecord> FindRoom(std::int32_t number) const;
    std::vector<RoomRecord> ListRooms() const;
    bool SaveRoom(const RoomRecord& room);  // insert or replace
    bool DeleteRoom(std::int32_t number);

    // Room managers (appointed managers; owner and deputies live in TRoomInfo).
    std::optional<std::int16_t> RoomManagerKind(std::int32_t room, std::int32_t user) const;
    std::vector<RoomManager> RoomManagers(std::int32_t room) const;
    bool SetRoomManager(std::int32_t room, std::int32_t user, std::int16_t kind);
    bool RemoveRoomManager(std::int32_t room, std::int32_t user);

    // Friends: user counts other as a friend (kind 3 private microphones
    // admit the owner's friends).
    bool AreFriends(std::int32_t user, std::int32_t other) const;
    bool AddFriend(std::int32_t user, std::int32_t other);

    // Black lists.
    bool IsUserBlackListed(std::int32_t room, std::int32_t user) const;
    bool IsAddressBlackListed(std::int32_t room, const std::string& dotted) const;
    bool AddBlackUser(std::int32_t room, std::int32_t user, const std::string& nickname);
    bool AddBlackAddress(std::int32_t room, const std::string& dotted);
    // (user, nickname) and addresses of a room's black lists, in order.
    std::vector<std::pair<std::int32_t, std::string>> BlackUsers(std::int32_t room) const;
    std::vector<std::string> BlackAddresses(std::int32_t room) const;
    // True when an entry was there and is gone.
    bool RemoveBlackUser(std::int32_t room, std::int32_t user);
    bool RemoveBlackAddress(std::int32_t room, const std::string& dotted);

    // Silences (they survive leaving and re-entering the room).
    bool PutSilence(std::int32_t room, std::int32_t user, std::int64_t untilMs);
    bool RemoveSilence(std::int32_t room, std::int32_t user);
    std::optional<std::int64_t> SilenceUntil(std::int32_t room, std::int32_t user) const;
    std::vector<RoomSilence> SilencesEndingBy(std::int64_t nowMs) const;

    // IP locations: the narrowest range [first, last] (host-order addresses)
    // holding an address.
    std::optional<std::string> IpLocation(std::uint32_t hostOrderAddress) const;
    bool PutIpLocation(std::uint32_t first, std::uint32_t last, const std::string& location);

    // Settings.
    std::optional<std::string> Setting(const std::string& key) const;
    std::string Setting(const std::string& key, const std::string& fallback) const;
    std::int64_t SettingInt(const std::string& key, std::int64_t fallback) const;
    bool PutSetting(const std::string& key, const std::string& value);

    // Runs fn inside one transaction; rolled back when fn returns false.
    bool Transaction(const std::function<bool()>& fn);

    const std::string& lastError() const { return lastError_; }

private:
    explicit Store(sqlite3* db);
    bool Exec(const char* sql);
    bool Upgrade(std::string* error);

    sqlite3* db_;
    mutable std::string lastError_;
};

}  // namespace zov::server
