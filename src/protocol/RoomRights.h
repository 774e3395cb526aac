#pragma once
// The bits of a rights word and what each allows: the one table the room
// window, zovbot and the servers test rights by. A room rights word comes
// with the entry answer (the own user) and in every room user record; the
// hall's rights word comes with the hall login.

#include <cstdint>

#include "common/RightQuery.h"

namespace zov {

// Bits of a room rights word.
enum class RoomRight : int {
    EditSettings = 1,      // editing the room settings
    SendAnnouncement = 2,  // sending a room announcement
    TempManagers = 3,      // adding temporary managers; the room's user lists
    Managers = 4,          // adding managers; the manager list
    BlackLists = 8,        // kicking and black-listing a user or an address
    SeeHiddenTab = 9,      // the hidden users' tab
    Kick = 10,             // kicking
    MicOnOff = 11,         // putting users onto or off the microphone
    Silence = 12,          // silencing and releasing
    LookUpAddress = 15,    // looking up a user's address
    MicOrder = 16,         // reordering the microphone queue, adding microphone time
    ReadPrivateChat = 17,  // reading other users' private chat
};

// Bits of the hall's rights word (the hall login answer). The room window
// keeps one rights word for both; the hall bits always come from the login.
enum class HallRight : int {
    FiveRooms = 0,    // up to five open rooms
    EnterHidden = 5,  // entering rooms hidden
};

constexpr std::int32_t RightMask(RoomRight right) {
    return std::int32_t{1} << static_cast<int>(right);
}
constexpr std::int32_t RightMask(HallRight right) {
    return std::int32_t{1} << static_cast<int>(right);
}

// The hall bits of a rights word.
constexpr std::int32_t kHallRightsMask =
    RightMask(HallRight::FiveRooms) | RightMask(HallRight::EnterHidden);

inline bool HasRight(std::int32_t rights, RoomRight right) {
    return TRightQuery::HasRight(rights, static_cast<int>(right));
}
inline bool HasRight(std::int32_t rights, HallRight right) {
    return TRightQuery::HasRight(rights, static_cast<int>(right));
}

// A room rights word with the hall bits taken from the hall login instead.
constexpr std::int32_t WithHallRights(std::int32_t roomRights, std::int32_t hallRights) {
    return (roomRights & ~kHallRightsMask) | (hallRights & kHallRightsMask);
}

}  // namespace zov
