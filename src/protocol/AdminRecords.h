#pragma once
// Records of the room's administration: managers acting on users (kick and
// black lists, silence, managers and temporary managers, forbidding a private
// microphone), a user's profile and the address look-up. The room window
// sends the requests and the room server answers and tells the room; both
// sides use these codecs.
//
// Read takes the whole deciphered record and returns false when it is shorter
// than its layout; nothing is read past the record. Write produces the whole
// record with the magic and the command. Texts are GBK byte strings.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/Bytes.h"
#include "protocol/RoomRecords.h"

namespace zov {

// 19003 kick (31 bytes): kind at 26, target at 27.
struct KickRequest {
    static constexpr std::size_t kSize = 31;
    static constexpr std::uint8_t kKick = 1;
    static constexpr std::uint8_t kKickAndBlackUser = 2;
    static constexpr std::uint8_t kKickAndBlackAddress = 3;
    RoomRequestHeader header{roomcmd::kKick};
    std::uint8_t kind = kKick;
    std::int32_t targetId = 0;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 19111 silence or release (31 bytes): the target's current silenced flag at
// 26 (0 asks to silence, 1 to release), target at 27.
struct SilenceRequest {
    static constexpr std::size_t kSize = 31;
    RoomRequestHeader header{roomcmd::kSilence};
    std::uint8_t silenced = 0;
    std::int32_t targetId = 0;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 19001 user information, 19017 add temporary manager, 19018 add manager
// (30 bytes): target at 26. The command is the header's.
struct UserTargetRequest {
    static constexpr std::size_t kSize = 30;
    RoomRequestHeader header;
    std::int32_t targetId = 0;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 80031 forbid a user's private microphone (61 bytes): target at 26, then 31
// zero bytes.
struct ForbidPrivateMicRequest {
    static constexpr std::size_t kSize = 61;
    RoomRequestHeader header{roomcmd::kForbidPrivateMic};
    std::int32_t targetId = 0;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 19009 address look-up (32 bytes, its own layout without server tokens):
// user at 8, room at 12, room ticket at 16, target at 20, zeros at 24 and 28.
struct IpLookupRequest {
    static constexpr std::size_t kSize = 32;
    std::int32_t userId = 0;
    std::int32_t roomId = 0;
    std::int32_t ticket = 0;
    std::int32_t targetId = 0;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 19112 silence answer (25 bytes): result at 16 (0 done, 1 the target is not
// in the room, 2 no right over the target), operation byte at 20 (0 silence,
// else release), target at 21.
struct SilenceAnswer {
    static constexpr std::size_t kSize = 25;
    static constexpr std::int32_t kDone = 0;
    static constexpr std::int32_t kNotInRoom = 1;
    static constexpr std::int32_t kNoRight = 2;
    std::int32_t result = 0;
    std::uint8_t operation = 0;
    std::int32_t targetId = 0;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 8007 a user was silenced or released (83 bytes): actor at 8 (0: the
// silence expired), String[30] actor nickname at 16, operation byte at 47 (0
// silenced for 30 minutes, 1 released), target at 48, String[30] target
// nickname at 52.
struct SilenceNotice {
    static constexpr std::size_t kSize = 83;
    static constexpr std::uint8_t kSilenced = 0;
    static constexpr std::uint8_t kReleased = 1;
    static constexpr std::int32_t kActorExpired = 0;
    static constexpr std::int64_t kSilenceMs = 30 * 60 * 1000;  // what "30分钟" promises
    std::int32_t actorId = 0;
    std::string actorNick;
    std::uint8_t operation = kSilenced;
    std::int32_t targetId = 0;
    std::string targetNick;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 9019 manager added, 9018 temporary manager added, 8028 temporary manager
// removed (169 bytes): actor at 8, String[30] actor nickname at 16, the
// target's user record at 47. The command tells which.
struct ManagerNotice {
    static constexpr std::size_t kSize = 47 + TUserInfoUserMng::kSize;
    std::int32_t command = roomcmd::kManagerAdded;
    std::int32_t actorId = 0;
    std::string actorNick;
    TUserInfoUserMng user;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 8014 manager added or removed (171 bytes): actor at 8, String[30] actor
// nickname at 16, int16 operation at 47 (1 added, 2 removed), the target's
// user record at 49.
struct ManagerChangeNotice {
    static constexpr std::size_t kSize = 49 + TUserInfoUserMng::kSize;
    static constexpr std::int16_t kAdded = 1;
    static constexpr std::int16_t kRemoved = 2;
    std::int32_t actorId = 0;
    std::string actorNick;
    std::int16_t operation = kAdded;
    TUserInfoUserMng user;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// The user information record (535 bytes) of 19002.
struct UserInfoRecord {
    static constexpr std::size_t kSize = 535;
    std::int32_t userId = 0;  // 0
    std::string nickName;     // 4   String[30]
    std::int16_t sex = 0;     // 37  0 male, else female
    std::int16_t age = 0;     // 39
    std::string levelName;    // 45  String[10]
    std::string country;      // 56  String[50]
    std::string province;     // 107 String[50]
    std::string phone;        // 158 String[30]
    std::string mobile;       // 189 String[30]
    std::string email;        // 220 String[30]
    std::string qq;           // 251 String[30]
    std::string note;         // 282 String[250]
    std::int16_t hidden = 0;  // 533 details not public
    bool Read(RecordReader& reader);
    void Write(RecordWriter& writer) const;
};

// 19002 user information answer (555 bytes): the record at 20.
struct UserInfoAnswer {
    static constexpr std::size_t kSize = 20 + UserInfoRecord::kSize;
    UserInfoRecord info;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 19010 address look-up answer (32 bytes): target at 20, IPv4 address at 24
// (network order), result at 28 (-1 gone or unknown, 0 found, 1 failed, 2 no
// right).
struct IpLookupAnswer {
    static constexpr std::size_t kSize = 32;
    static constexpr std::int32_t kGone = -1;
    static constexpr std::int32_t kFound = 0;
    static constexpr std::int32_t kFailed = 1;
    static constexpr std::int32_t kNoRight = 2;
    std::int32_t targetId = 0;
    std::uint32_t address = 0;  // the 4 bytes in network order, read as little-endian
    std::int32_t result = kFailed;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 80040 a manager change refused (22 bytes): result at 18 (1 the actor is
// hidden, 2 no right, 3 a guest, 4 already a manager).
struct ManagerChangeRefused {
    static constexpr std::size_t kSize = 22;
    static constexpr std::int32_t kHiddenActor = 1;
    static constexpr std::int32_t kNoRight = 2;
    static constexpr std::int32_t kGuest = 3;
    static constexpr std::int32_t kAlready = 4;
    std::int32_t result = 0;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// "a.b.c.d" of an address field (network-order bytes read as little-endian).
std::string DottedAddress(std::uint32_t address);

}  // namespace zov
