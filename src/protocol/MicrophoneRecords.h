#pragma once
// Microphone records: what a room window and the room server exchange about
// public microphones, the queue and private microphones. One struct per
// layout, shared by the room core, zovserver and zovbot; the conventions are
// those of RoomRecords.h (Read takes the whole record and refuses short ones
// and counts past the end; Write produces the whole record).
//
// Several requests do not carry the common 26-byte header: 30035 has the
// server tokens at 16/20 and no ticket; 20092, 21098 and 21099 carry the
// ticket at 16 and no tokens. Their structs keep the fields where they are.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Bytes.h"
#include "protocol/RoomRecords.h"

namespace zov {

// Microphone states (one byte per user).
enum TInMicType : std::uint8_t {
    mt_NotInMic = 0,
    mt_PubMic = 1,
    mt_AllPriMic = 2,
    mt_FriPriMic = 3,
    mt_ChePriMic = 4,
    mt_ChaPriMic = 5,
    mt_SetterMic = 6,
};

// The display name of a state (UTF-8); empty outside 0..6.
const char* MicTypeName(std::uint8_t state);
constexpr bool IsPrivateMic(std::uint8_t state) {
    return state >= mt_AllPriMic && state <= mt_ChaPriMic;
}

// 30001 request a microphone (31 bytes).
struct MicRequest {
    static constexpr std::size_t kSize = 31;
    RoomRequestHeader header{roomcmd::kMicRequest};
    std::uint8_t state = 0;      // 26
    std::int16_t feeGift = 0;    // 27
    std::int16_t feeAmount = 0;  // 29
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 30011 pull off (61 bytes), 30033 add time (62 bytes): the header, String[30]
// own nickname at 26, target at 57.
struct MicUserRequest {
    static constexpr std::size_t kPullOffSize = 61;
    static constexpr std::size_t kAddTimeSize = 62;
    RoomRequestHeader header;
    std::string nickName;
    std::int32_t targetId = 0;
    bool Read(const Bytes& record);
    Bytes Write() const;  // size by the header's command
};

// 30031 pull onto the microphone (68 bytes): String[30] own nickname at 33,
// target at 64.
struct PullOntoMicRequest {
    static constexpr std::size_t kSize = 68;
    RoomRequestHeader header{roomcmd::kPullOntoMic};
    std::string nickName;
    std::int32_t targetId = 0;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 30035 reorder the queue (36 bytes): 8 own number, 12 room, 16 token A,
// 20 int16 token B (no ticket), 27 target, 31 row, 35 direction.
struct SetMicOrderRequest {
    static constexpr std::size_t kSize = 36;
    std::int32_t userId = 0;
    std::int32_t roomId = 0;
    std::int32_t tokenA = 0;
    std::int16_t tokenB = 0;
    std::int32_t targetId = 0;
    std::int32_t row = 0;
    std::uint8_t direction = 0;  // 0 to the top, 1 up, 2 down, 3 to the bottom
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 20091 in both directions (64 bytes): the request carries the header, the
// own nickname at 26 and the target at 57; the server's forward carries the
// requester's nickname at 26, the requester at 57 and "confirmation wanted"
// at 63.
struct OneToOneRequest {
    static constexpr std::size_t kSize = 64;
    RoomRequestHeader header{roomcmd::kOneToOneRequest};
    std::string nickName;
    std::int32_t userId = 0;
    std::uint8_t confirm = 0;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 20092 in both directions (56 bytes): 8 own number, 12 room, 16 ticket (no
// tokens), String[30] nickname at 20, the other side at 51, accepted at 55.
struct OneToOneReply {
    static constexpr std::size_t kSize = 56;
    std::int32_t userId = 0;
    std::int32_t roomId = 0;
    std::int32_t ticket = 0;
    std::string nickName;
    std::int32_t otherId = 0;
    bool accepted = false;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 21098 / 21099 in both directions (61 bytes): 8 own number, 12 room, 16
// ticket (no tokens), String[30] nickname at 26 (21099), the other side at 57.
struct PrivateWatchRecord {
    static constexpr std::size_t kSize = 61;
    std::int32_t command = roomcmd::kStopWatchingPrivate;
    std::int32_t userId = 0;
    std::int32_t roomId = 0;
    std::int32_t ticket = 0;
    std::string nickName;
    std::int32_t otherId = 0;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 30002 request answer (20 bytes): user at 8, result at 16.
struct MicRequestAnswer {
    static constexpr std::size_t kSize = 20;
    std::int32_t userId = 0;
    std::int32_t result = 0;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// The one-number answers: 30012 and 30032 (int32 at 16), 30034 (byte at 61),
// 30036 (byte at 22).
struct MicResultAnswer {
    std::int32_t command = roomcmd::kPullOffMicAnswer;
    std::int32_t result = 0;
    static std::size_t SizeOf(std::int32_t command);
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 11107 microphone granted (43 bytes): user at 32, state at 36, relay at
// 37/41.
struct MicGranted {
    static constexpr std::size_t kSize = 43;
    std::int32_t userId = 0;
    std::uint8_t state = 0;
    std::uint32_t relayIp = 0;
    std::uint16_t relayPort = 0;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 8033 state change (106 bytes).
struct MicStateChange {
    static constexpr std::size_t kSize = 106;
    std::int32_t subjectId = 0;       // 8
    std::string subjectNick;          // 16
    std::int32_t actorId = 0;         // 47 = subject when he acted himself
    std::string actorNick;            // 51
    std::uint8_t oldState = 0;        // 86
    std::uint8_t newState = 0;        // 87
    std::int16_t panel = -1;          // 88
    std::uint32_t relayIp = 0;        // 90
    std::uint16_t relayPort = 0;      // 94
    std::uint32_t timeUsedMs = 0;     // 96
    std::uint32_t timeAllowedMs = 0;  // 100
    std::int16_t queuePosition = -1;  // 104
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 9014 forced off (86 bytes).
struct ForcedOffMic {
    static constexpr std::size_t kSize = 86;
    static constexpr std::int32_t kActorRelogin = -2;
    static constexpr std::int32_t kActorSystem = -3;
    std::int32_t actorId = 0;    // 8
    std::string actorNick;       // 16
    std::int32_t subjectId = 0;  // 47
    std::string subjectNick;     // 51
    std::int16_t panel = -1;     // 82 -1 private
    std::int16_t reason = 0;     // 84
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// One entry of 8000 / 20122 (21 bytes).
struct MicHolderEntry {
    std::int32_t userId = 0;
    std::int16_t panel = -1;
    std::uint8_t state = 0;
    std::uint32_t relayIp = 0;
    std::uint16_t relayPort = 0;
    std::uint32_t timeUsedMs = 0;
    std::uint32_t timeAllowedMs = 0;
    bool operator==(const MicHolderEntry&) const = default;
};

// 8000 holder list (N at 16, entries from 20) and 20122 holder list with
// media start (N at 20, entries from 24).
struct MicHolderList {
    static constexpr std::size_t kEntrySize = 21;
    std::int32_t command = roomcmd::kMicHolderList;
    std::vector<MicHolderEntry> entries;
    static std::size_t CountOffset(std::int32_t command) {
        return command == roomcmd::kMicHolderMediaStart ? 20 : 16;
    }
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 8011 queue list (N at 16, entries of 8 bytes from 20: user, unused).
struct MicQueueList {
    static constexpr std::size_t kFixedSize = 20;
    std::vector<std::int32_t> users;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 8035 queue reordered: actor at 8, old row at 23, moved user at 27, new row
// at 31, direction at 35, N at 36, the whole queue from 40 (8 bytes each).
struct MicOrderAdjusted {
    static constexpr std::size_t kFixedSize = 40;
    std::int32_t actorId = 0;
    std::int32_t oldRow = 0;
    std::int32_t userId = 0;
    std::int32_t newRow = 0;
    std::uint8_t direction = 0;
    std::vector<std::int32_t> users;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 8034 microphone time added (82 bytes): user at 8, String[30] at 16,
// manager at 47, String[30] at 51.
struct MicTimeAdded {
    static constexpr std::size_t kSize = 82;
    std::int32_t userId = 0;
    std::string nickName;
    std::int32_t managerId = 0;
    std::string managerNick;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 20090 one-to-one failed (59 bytes): target at 51, reason at 55.
struct OneToOneFailed {
    static constexpr std::size_t kSize = 59;
    std::int32_t targetId = 0;
    std::int32_t reason = 0;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 20097 connection granted (62 bytes): viewer at 8, String[30] owner nickname
// at 20, owner at 51, owner's state at 55, relay at 56/60.
struct OneToOneResult {
    static constexpr std::size_t kSize = 62;
    std::int32_t userId = 0;
    std::string ownerNick;
    std::int32_t ownerId = 0;
    std::uint8_t ownerState = 0;
    std::uint32_t relayIp = 0;
    std::uint16_t relayPort = 0;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 21100 a viewer connected (55 bytes): flag at 16 (1 = cannot be forbidden),
// viewer at 20, String[30] at 24.
struct PrivateViewerAdded {
    static constexpr std::size_t kSize = 55;
    std::int32_t flag = 0;
    std::int32_t viewerId = 0;
    std::string viewerNick;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

// 8098 user closed the video (47 bytes): user at 8, String[30] at 16.
struct VideoClosedNotice {
    static constexpr std::size_t kSize = 47;
    std::int32_t userId = 0;
    std::string nickName;
    bool Read(const Bytes& record);
    Bytes Write() const;
};

}  // namespace zov
