#pragma once
// Room records: what a room window and the room server exchange over the
// room's control channel (entry and presence, the user list, chat), the
// request header every room request carries, and the room user record
// TUserInfoUserMng (122 bytes, the same on the wire and in memory).
//
// One struct per layout. Read takes the whole deciphered record (magic and
// command included) and returns false when it is shorter than its layout or
// when a count announces more than the record holds; nothing is read past
// the record. Write produces the whole record with the magic and the command.
// Texts are GBK byte strings; a String[n] writer keeps the first n bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Bytes.h"
#include "protocol/RoomCodes.h"
#include "transport/RecordHeader.h"

namespace zov {

// Every command code of the room channel, one constant per row of the room
// code table (protocol/RoomCodes.h).
namespace roomcmd {
#define ZOV_ROOM_CODE_CONSTANT(name, code, direction, owner) constexpr std::int32_t name = code;
ZOV_ROOM_CODES(ZOV_ROOM_CODE_CONSTANT)
#undef ZOV_ROOM_CODE_CONSTANT
}  // namespace roomcmd

// The 26-byte header of every room request: magic, command, user number, room
// number, room ticket, server tokens A (int32) and B (int16).
struct RoomRequestHeader {
    static constexpr std::size_t kSize = 26;
    std::int32_t command = 0;
    std::int32_t userId = 0;  // 8
    std::int32_t roomId = 0;  // 12
    std::int32_t ticket = 0;  // 16
    std::int32_t tokenA = 0;  // 20
    std::int16_t tokenB = 0;  // 24

    // Reads the header at the start of a record (magic included).
    bool Read(const Bytes& record);
    // A writer holding these 26 bytes; the caller appends the command's fields.
    RecordWriter Start(std::size_t reserve = 0) const;
    Bytes Write() const;  // the header alone (20015)
};

// The room user record, 122 bytes.
struct TUserInfoUserMng {
    static constexpr std::size_t kSize = 122;
    static constexpr std::size_t kNickNameWidth = 30;
    static constexpr std::size_t kShortTextWidth = 10;
    static constexpr std::size_t kOffsetManagerSortKey = 82;
    static constexpr std::size_t kOffsetUserSortKey = 98;
    static constexpr std::uint32_t kUnlimitedMicTime = 0xFFFFFFFFu;

    std::int32_t userId = 0;             // 0
    std::string nickName;                // 4   String[30]
    std::int16_t faceIndex = 0;          // 35
    std::uint8_t micState = 0;           // 37  0 none, 1 public, 2..5 private kinds, 6 queue
    std::uint32_t micTimeUsedMs = 0;     // 38
    std::uint32_t micTimeAllowedMs = 0;  // 42  kUnlimitedMicTime, 0 = none
    std::string reserved46 = std::string(6, '\0');  // 46  6 bytes, kept as received
    std::int16_t userType = 0;                      // 52  1 guest, 2 registered, higher: members
    std::int16_t managerKind = 0;                   // 54  0 none, 3 temporary manager
    std::string title;                              // 56  String[10]
    std::string managerPicture;                     // 67  String[10]
    std::int32_t managerColor = 0;                  // 78
    std::uint8_t managerSortKey = 0;                // 82
    std::string levelName;                          // 83  String[10]
    std::int32_t userColor = 0;                     // 94
    std::uint8_t userSortKey = 0;                   // 98
    std::int16_t queuePosition = -1;                // 99  -1 none
    std::int32_t rights = 0;                        // 101
    std::int32_t micRights = 0;                     // 105
    std::uint8_t idleMicPicture = 0;                // 109
    std::uint8_t hidden = 0;                        // 110
    std::uint8_t silenced = 0;                      // 111
    std::int32_t micPanel = -1;                     // 112 0..2, -1 none
    std::uint32_t relayIp = 0;                      // 116 network-order bytes read as little-endian
    std::uint16_t relayPort = 0;                    // 120

    // Reads kSize bytes at the reader's position; false when fewer are left.
    bool Read(RecordReader& reader);
    // Appends exactly kSize bytes.
    void Write(RecordWriter& writer) const;
    Bytes ToBytes() const;
    bool operator==(const TUserInfoUserMng&) const = default;
};

// 20013 enter room (76 bytes): no server tokens.
struct EnterRoomRequest {
    static constexpr std::size_t kSize = 76;
    std::int32_t userId = 0;    // 8
    std::int32_t roomId = 0;    // 12
    std::int32_t ticket = 0;    // 16
    std::int32_t clientId = 0;  // 26 site.ini [SET] ClientID
    std::string macAddress;     // 30 String[12] 12 upper-case hex digits or empty
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 20111 room entered (186 + 152 * N bytes). Gift records are kept as their
// raw 152 bytes (decoded by the gift code).
struct RoomEnteredAnswer {
    static constexpr std::size_t kFixedSize = 186;
    static constexpr std::size_t kGiftRecordSize = 152;
    std::int32_t tokenA = 0;                                      // 20
    std::int16_t tokenB = 0;                                      // 24
    std::string latestGift = std::string(kGiftRecordSize, '\0');  // 34
    std::vector<std::string> luxuryGifts;                         // count at 26, from 186
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 20121 / 20123 user list batch (24 + 122 * N bytes): N at 20, records from 24.
struct UserListBatch {
    static constexpr std::size_t kFixedSize = 24;
    std::int32_t command = roomcmd::kUserList;
    std::vector<TUserInfoUserMng> users;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 8041 user entered (142 bytes): number at 8, the record at 20.
struct UserEnteredRecord {
    static constexpr std::size_t kSize = 142;
    std::int32_t userId = 0;
    TUserInfoUserMng user;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 20016 user entered, plain notice (146 bytes): the record at 20, the number
// at 142.
struct UserEnteredNotice {
    static constexpr std::size_t kSize = 146;
    TUserInfoUserMng user;
    std::int32_t userId = 0;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 8016 user left (51 bytes): number at 8, String[30] nickname at 20.
struct UserLeftRecord {
    static constexpr std::size_t kSize = 51;
    std::int32_t userId = 0;
    std::string nickName;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 20017 user left, variant (53 bytes): number at 16, String[30] nickname at 22.
struct UserLeftVariant {
    static constexpr std::size_t kSize = 53;
    std::int32_t userId = 0;
    std::string nickName;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 10021 room keep-alive (32 bytes): the request header and 6 zero bytes.
struct RoomKeepAlive {
    static constexpr std::size_t kSize = 32;
    RoomRequestHeader header{roomcmd::kKeepAlive};
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 10022 keep-alive answer (26 bytes): token A at 20, token B at 24.
struct RoomKeepAliveAnswer {
    static constexpr std::size_t kSize = 26;
    std::int32_t tokenA = 0;
    std::int16_t tokenB = 0;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 8005 room restart notice: a length byte at 16 and that many bytes.
struct RoomRestartNotice {
    static constexpr std::size_t kMinSize = 17;
    std::string reason;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 19004 kick answer (25 bytes): result at 16, reason byte at 20, target at 21.
// Reasons 10 (logged in to this room elsewhere) and 4 (room closed) end the
// own presence.
struct KickAnswer {
    static constexpr std::size_t kSize = 25;
    static constexpr std::uint8_t kReasonElsewhere = 10;
    static constexpr std::uint8_t kReasonRoomClosed = 4;
    std::int32_t result = 0;
    std::uint8_t reason = 0;
    std::int32_t targetId = 0;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 9005 a user was kicked or removed (83 bytes): actor at 8 (a user number,
// or kActorSilent, kActorRoomClosed, kActorSystem), String[30] actor nickname
// at 16, kind byte at 47 (1 kicked, 2 and the user black-listed, 3 and the
// address black-listed), target at 48, String[30] target nickname at 52.
struct KickNotice {
    static constexpr std::size_t kSize = 83;
    static constexpr std::int32_t kActorSilent = -2;      // quiet removal (entered elsewhere)
    static constexpr std::int32_t kActorRoomClosed = -3;  // the room was closed
    static constexpr std::int32_t kActorSystem = -4;      // forced out by the operator
    std::int32_t actorId = 0;
    std::string actorNick;
    std::uint8_t kind = 1;
    std::int32_t targetId = 0;
    std::string targetNick;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 20015 leave room (26 bytes): the request header alone.
struct LeaveRoomRequest {
    static constexpr std::size_t kSize = 26;
    RoomRequestHeader header{roomcmd::kLeaveRoom};
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// The fields a chat record carries besides its routing, shared by 19012,
// 9013 and 19014.
struct ChatFont {
    static constexpr std::size_t kFontNameWidth = 15;
    std::string name;        // String[15]
    std::int32_t size = 9;   // points
    std::int32_t color = 0;  // 24-bit, red in the low byte
    std::uint8_t style = 0;  // bit 0 bold, 1 italic, 2 underline, 3 strike-out
    bool operator==(const ChatFont&) const = default;
};

// 19012 chat message (128 + n bytes).
struct ChatRequest {
    static constexpr std::size_t kFixedSize = 128;
    static constexpr std::size_t kMaxTextBytes = 1000;
    RoomRequestHeader header{roomcmd::kChat};
    std::int32_t receiverId = 0;  // 26 0 = everybody
    std::string receiverNick;     // 30 String[30]
    std::string senderPicture;    // 61 String[10]
    std::string receiverPicture;  // 72 String[10]
    std::string time;             // 83 String[8]
    bool whisper = false;         // 92
    bool autoReply = false;       // 93
    std::int32_t totalPrice = 0;  // 94
    ChatFont font;                // 99, 115, 119, 123
    std::string text;             // 124 n, 128 bytes
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// What 9013 and 19014 carry, in one shape.
struct ChatMessage {
    std::int32_t senderId = 0;
    std::string senderNick;
    std::int32_t receiverId = 0;
    std::string receiverNick;
    std::string senderPicture;
    std::string receiverPicture;
    std::string time;
    bool whisper = false;
    bool autoReply = false;
    ChatFont font;
    std::string text;
};

// 9013 chat broadcast (145 + n bytes).
struct ChatBroadcast {
    static constexpr std::size_t kFixedSize = 145;
    ChatMessage message;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 19014 private message (149 + n bytes).
struct PrivateChatRecord {
    static constexpr std::size_t kFixedSize = 149;
    ChatMessage message;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 19015 chat refused (86 bytes): receiver at 47, reason at 82.
struct ChatRefused {
    static constexpr std::size_t kSize = 86;
    static constexpr std::int32_t kPublicLevel = 1;   // below the room's public chat type
    static constexpr std::int32_t kPrivateLevel = 2;  // below its private chat type
    static constexpr std::int32_t kNotInRoom = 3;     // the receiver has left
    static constexpr std::int32_t kSilenced = 4;      // the sender is silenced
    std::int32_t receiverId = 0;
    std::int32_t reason = 0;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 8888 room notice published (55 + n bytes): publisher at 8, String[30]
// nickname at 20, n at 51, the text from 55.
struct RoomNoticePublished {
    static constexpr std::size_t kFixedSize = 55;
    std::int32_t userId = 0;
    std::string nickName;
    std::string text;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

}  // namespace zov
