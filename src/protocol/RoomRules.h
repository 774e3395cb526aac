#pragma once
// Rules of rooms that the client, zovbot and the room server apply alike:
// the kinds of users and managers, microphone states, and the room's chat
// rules. Pure functions; each rule has this one implementation.

#include <cstdint>

namespace zov {

// User type of a room user record: 1 guest, 2 registered user, higher
// values member users.
enum class RoomUserType : std::int16_t { Guest = 1, Registered = 2 };
// Manager kind: 0 none, 3 temporary manager; other positive kinds are
// permanent managers.
enum class ManagerKind : std::int16_t { None = 0, Temporary = 3 };
// Microphone state of a room user record: 0 none, 1 a public microphone,
// 2..5 kinds of private microphone, 6 waiting in the queue.
enum class MicState : std::uint8_t {
    None = 0,
    Public = 1,
    FirstPrivate = 2,
    LastPrivate = 5,
    Queue = 6
};

constexpr bool IsUserType(std::int16_t userType, RoomUserType type) {
    return userType == static_cast<std::int16_t>(type);
}
constexpr bool IsManager(std::int16_t managerKind) {
    return managerKind > 0;
}
// A manager kind that outlives the session (not a temporary manager).
constexpr bool IsPermanentManager(std::int16_t managerKind) {
    return IsManager(managerKind) &&
           managerKind != static_cast<std::int16_t>(ManagerKind::Temporary);
}
// A guest without a manager kind: the chat panel refuses the guest's font,
// emotion, flower and dice tools.
constexpr bool IsRoomGuest(std::int16_t userType, std::int16_t managerKind) {
    return userType <= static_cast<std::int16_t>(RoomUserType::Guest) && !IsManager(managerKind);
}
// Whether the state holds a microphone (public or private), as leaving does.
constexpr bool HoldsMicrophone(std::uint8_t micState) {
    return micState >= static_cast<std::uint8_t>(MicState::Public) &&
           micState <= static_cast<std::uint8_t>(MicState::LastPrivate);
}

// The room's chat rules bind guests and registered users without a manager
// kind; everybody else chats freely.
constexpr bool ChatRulesBind(std::int16_t userType, std::int16_t managerKind) {
    return (IsUserType(userType, RoomUserType::Guest) ||
            IsUserType(userType, RoomUserType::Registered)) &&
           !IsManager(managerKind);
}

// lowestType is the room's restriction for that kind of chat (public or
// private): the lowest user type allowed, 0 guests, 1 registered users,
// 2 member users. True when a bound user may not chat that way.
constexpr bool ChatTypeRefused(std::int16_t userType, std::int16_t managerKind,
                               std::int16_t lowestType) {
    return ChatRulesBind(userType, managerKind) && userType < lowestType + 1;
}

// The registered users' interval: a bound registered user must let
// intervalSec seconds pass between chats (whispers too), counted from the
// last chat or from entering. An interval of 0 or less never refuses.
constexpr bool ChatTooSoon(std::int16_t userType, std::int16_t managerKind,
                           std::int32_t intervalSec, std::int64_t msSinceLastChat) {
    return ChatRulesBind(userType, managerKind) && IsUserType(userType, RoomUserType::Registered) &&
           intervalSec > 0 && msSinceLastChat < static_cast<std::int64_t>(intervalSec) * 1000;
}

}  // namespace zov
