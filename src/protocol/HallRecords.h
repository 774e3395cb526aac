#pragma once
// Hall records: the records the hall window, the registration dialog and the
// hall server exchange, and the room entry pair 20010/20011. One struct per
// layout; Read takes the whole deciphered record (magic and command included)
// and returns false when it is shorter than its layout; Write produces the whole
// record with the magic and the command.
//
// Texts are GBK byte strings. IPv4 fields hold the four address bytes in
// network order; in these structs they are kept as the little-endian uint32
// those bytes form on the wire (WireIpv4 converts from host order).

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/Bytes.h"
#include "protocol/RoomInfo.h"
#include "protocol/RoomSelfInfo.h"
#include "transport/RecordHeader.h"

namespace zov {

namespace hallcmd {
constexpr std::int32_t kRegister = 10001;
constexpr std::int32_t kRegisterAnswer = 10002;
constexpr std::int32_t kServerInfo = 10008;
constexpr std::int32_t kServerInfoAnswer = 10009;
constexpr std::int32_t kKeepAlive = 10021;
constexpr std::int32_t kKeepAliveAnswer = 10022;
constexpr std::int32_t kLogin = 11000;
constexpr std::int32_t kLoginAnswer = 11001;
constexpr std::int32_t kLogout = 11002;
constexpr std::int32_t kRestart = 11003;
constexpr std::int32_t kSelfInfoChange = 19021;
constexpr std::int32_t kSelfInfoChangeAnswer = 19022;
constexpr std::int32_t kRoomServerQuery = 20007;
constexpr std::int32_t kRoomServerAnswer = 20008;
constexpr std::int32_t kRoomEnter = 20010;
constexpr std::int32_t kRoomEnterAnswer = 20011;
}  // namespace hallcmd

// Host-order IPv4 (127.0.0.1 = 0x7F000001) to the wire form and back.
constexpr std::uint32_t WireIpv4(std::uint32_t hostOrder) {
    return ((hostOrder & 0xFFu) << 24) | ((hostOrder & 0xFF00u) << 8) |
           ((hostOrder >> 8) & 0xFF00u) | (hostOrder >> 24);
}
constexpr std::uint32_t HostIpv4(std::uint32_t wire) {
    return WireIpv4(wire);
}

// 10008 server-information request and 10009 answer (75 bytes). The hall
// writes the answer's source address into bytes 22-27 of its copy, so an answer
// of at least 28 bytes is accepted.
struct HallServerInfo {
    static constexpr std::size_t kSize = 75;
    static constexpr std::size_t kMinSize = 28;
    std::int32_t command = hallcmd::kServerInfo;
    std::int32_t userId = 0;       // 12
    std::uint32_t sourceIp = 0;    // 22 (filled in by the receiver)
    std::uint16_t sourcePort = 0;  // 26
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 11000 hall login (75 bytes).
struct HallLoginRequest {
    static constexpr std::size_t kSize = 75;
    std::int32_t userId = 0;     // 12; 0 for a guest
    std::int32_t loginKey = 0;   // 22
    std::string passwordDigest;  // 38 String[32]; empty for a guest
    std::int32_t hallUrlId = 0;  // 71
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 11001 hall login answer (351 + L bytes).
struct HallLoginAnswer {
    static constexpr std::size_t kFixedSize = 351;
    std::int32_t userId = 0;       // 8
    std::string errorText;         // 12 String[50]; non-empty = refused
    std::uint32_t peerIp = 0;      // 63
    std::uint16_t peerPort = 0;    // 67
    std::int32_t mediaTicket = 0;  // 77
    std::string hallPageUrl;       // 81 String[100]
    std::string roomPicUrl;        // 182 String[100]
    std::string nickName;          // 283 String[30]
    std::int16_t unknown314 = 0;   // 314 (MyUser offset 101)
    std::int16_t unknown316 = 0;   // 316 (MyUser offset 103)
    std::int32_t giftValue = 0;    // 318
    std::int32_t money = 0;        // 322
    std::int16_t userType = 0;     // 326
    std::int16_t managerKind = 0;  // 328
    std::int32_t rights = 0;       // 341
    std::string filterWords;       // 345 int16 L, 351 L bytes
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 11002 hall logout (32 bytes).
struct HallLogout {
    static constexpr std::size_t kSize = 32;
    std::int32_t userId = 0;     // 12
    std::uint32_t peerIp = 0;    // 16
    std::uint16_t peerPort = 0;  // 20
    std::int32_t loginKey = 0;   // 22
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 11003 restart command from the server (only the user number is read).
struct HallRestart {
    static constexpr std::size_t kSize = 12;
    std::int32_t userId = 0;  // 8
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 10021 hall keep-alive and 10022 answer (32 bytes, same layout).
struct HallKeepAlive {
    static constexpr std::size_t kSize = 32;
    std::int32_t command = hallcmd::kKeepAlive;
    std::int32_t userId = 0;     // 8
    std::uint32_t peerIp = 0;    // 20
    std::uint16_t peerPort = 0;  // 24
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// Registration profile (564 bytes), inside 10001/10002 from offset 20.
struct RegisterProfile {
    static constexpr std::size_t kSize = 564;
    std::int32_t userId = 0;     // +0; 0 in a request, the granted number in the answer
    std::string nickName;        // +4   String[30]
    std::string passwordDigest;  // +35  String[32] MD5Hex of the password as typed
    std::int16_t faceIndex = 0;  // +68
    std::int16_t sex = 0;        // +70  0 男, 1 女
    std::int16_t age = 0;        // +72
    std::string country;         // +74  String[50]
    std::string province;        // +125 String[50]
    std::string phone;           // +176 String[30]
    std::string mobile;          // +207 String[30]
    std::string email;           // +238 String[30]
    std::string qq;              // +269 String[30]
    std::string note;            // +300 String[250]
    std::string macAddress;      // +551 String[12]
    bool Read(RecordReader& reader);
    void Write(RecordWriter& writer) const;
};

// 10001 registration request and 10002 answer (586 bytes, same layout).
struct RegisterRecord {
    static constexpr std::size_t kSize = 586;
    std::int32_t command = hallcmd::kRegister;
    RegisterProfile profile;  // 20
    std::int16_t result = 0;  // 584; 0 success
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 19021 change of own nickname or password (125 bytes).
struct SelfInfoChangeRequest {
    static constexpr std::size_t kSize = 125;
    std::int32_t userId = 0;     // 12
    std::uint32_t peerIp = 0;    // 16
    std::uint16_t peerPort = 0;  // 20
    std::string nickName;        // 28 String[30]
    std::string currentDigest;   // 59 String[32]
    std::string newDigest;       // 92 String[32]; empty = unchanged
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 19022 answer (20 bytes): result 0 = changed.
struct SelfInfoChangeAnswer {
    static constexpr std::size_t kSize = 20;
    std::int32_t result = 0;  // 16
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 20007 which room server holds a room (34 bytes).
struct RoomServerQuery {
    static constexpr std::size_t kSize = 34;
    std::int32_t userId = 0;     // 12
    std::uint32_t peerIp = 0;    // 16
    std::uint16_t peerPort = 0;  // 20
    std::int32_t roomId = 0;     // 30
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 20008 answer (24 bytes).
enum class RoomServerResult : std::int32_t {
    Ok = 0,            // enter on the hall's address at the selected room port
    NoSuchRoom = 1,    // "房间不存在"
    ServerClosed = 2,  // "房间服务器关闭！"
    NotLoggedIn = 3,   // "用户未登陆大厅！"
    PopularOnly = 4,   // "您的号码只能进人气房间！"
};
struct RoomServerAnswer {
    static constexpr std::size_t kSize = 24;
    std::int32_t result = 0;        // 12 see RoomServerResult
    std::int32_t roomId = 0;        // 16
    std::int32_t portSelector = 0;  // 20 1, 2 or 3
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 20010 room entry request to the room server (119 bytes).
struct RoomEnterRequest {
    static constexpr std::size_t kSize = 119;
    std::int32_t userId = 0;          // 8
    std::string nickName;             // 12 String[30]
    std::int32_t roomId = 0;          // 43
    std::string passwordDigest;       // 63 String[32]
    std::string roomPassword;         // 96 String[20] as typed; empty on the first attempt
    std::uint8_t hasVideoDevice = 0;  // 117
    std::uint8_t roomLinkParam = 0;   // 118
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 20011 room entry answer (2246 bytes): the room's directory entry and the
// entering user's own record for this room.
struct RoomEnterAnswer {
    static constexpr std::size_t kSize = 2246;
    static constexpr std::size_t kRoomInfoOffset = 91;
    static constexpr std::size_t kSelfInfoOffset = 1559;
    static constexpr std::size_t kSelfInfoSize = TRoomSelfInfo::kSize;
    std::int32_t roomId = 0;  // 12
    std::string refusal;      // 20 String[70]; empty on success
    TRoomInfo roomInfo;       // 91
    TRoomSelfInfo self;       // 1559, kSelfInfoSize bytes
    bool Read(const Bytes& record);
    Bytes Write() const;
};

}  // namespace zov
