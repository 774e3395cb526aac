#pragma once
// TRoomSelfInfo: the own-user record (687 bytes), the same on the wire and in
// memory. The global MyUser is one of these (start-up, login box, hall login);
// the hall's room entry answer (20011) carries one filled by the room server
// for that room, which the room window reads.
//
// Texts are GBK byte strings. Bytes not named here carry nothing and are
// written as zero.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/Bytes.h"

namespace zov {

struct TRoomSelfInfo {
    static constexpr std::size_t kSize = 687;
    static constexpr std::size_t kNickNameWidth = 30;
    static constexpr std::size_t kPasswordDigestWidth = 32;

    std::int32_t UserID = 0;        // 0   guest 0 until the hall login answer
    std::string NickName;           // 4   String[30]
    std::string PasswordDigest;     // 35  String[32]: MD5 hex of the password; empty for a guest
    std::int16_t HallValue101 = 0;  // 101 set by the hall login answer, meaning not known
    std::int16_t HallValue103 = 0;  // 103 set by the hall login answer, meaning not known
    std::int32_t GiftValue = 0;     // 107
    std::int32_t Money = 0;         // 111 coin balance
    std::int32_t Rights = 0;        // 121 hall: bit 0 five rooms, bit 5 hidden; room: room rights
    std::int32_t MicRights = 0;     // 125 microphone kinds allowed in the room (HasFlag)
    std::int16_t UserType = 0;      // 129 1 guest, 2 registered, higher: member types
    std::int16_t ManagerKind = 0;   // 131 0 none; 3 temporary manager
    std::int32_t RoomTicket = 0;    // 657 room ticket; 0 in MyUser and in hall requests
    // 661: the address the hall server saw, as the 4 address bytes in network
    // order read as a little-endian int32 (the in_addr layout of x86).
    std::uint32_t PeerIP = 0;
    std::uint16_t PeerPort = 0;  // 665

    // Reads kSize bytes at the reader's position; false (reader short) when
    // fewer are left. Fields keep what was read up to the shortfall.
    bool Read(RecordReader& reader);
    // Appends exactly kSize bytes.
    void Write(RecordWriter& writer) const;

    Bytes ToBytes() const;

    bool operator==(const TRoomSelfInfo&) const = default;
};

}  // namespace zov
