// The room rules the client, zovbot and the server share: who the chat
// rules bind, the chat-type restriction, the registered users' interval and
// the guest test of the chat panel.

#include <gtest/gtest.h>

#include "protocol/RoomRules.h"

namespace zov {
namespace {

TEST(RoomRulesTest, ChatTypeRestriction) {
    struct Case {
        std::int16_t userType;
        std::int16_t managerKind;
        std::int16_t lowest;  // 0 guests, 1 registered users, 2 members
        bool refused;
    };
    const Case cases[] = {
        {1, 0, 0, false}, {1, 0, 1, true},   {1, 0, 2, true},  // guests
        {2, 0, 1, false}, {2, 0, 2, true},   {2, 0, 3, true},  // registered users
        {3, 0, 2, false}, {3, 0, 9, false},                    // members are not bound
        {1, 3, 2, false}, {2, 1, 2, false},                    // nor are managers
        {0, 0, 2, false}, {-1, 0, 2, false},                   // nor odd types
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChatTypeRefused(c.userType, c.managerKind, c.lowest), c.refused)
            << c.userType << " " << c.managerKind << " " << c.lowest;
    }
}

TEST(RoomRulesTest, RegisteredUsersInterval) {
    struct Case {
        std::int16_t userType;
        std::int16_t managerKind;
        std::int32_t intervalSec;
        std::int64_t sinceMs;
        bool tooSoon;
    };
    const Case cases[] = {
        {2, 0, 10, 3000, true}, {2, 0, 10, 9999, true}, {2, 0, 10, 10000, false},
        {2, 0, 0, 0, false},    {2, 0, -5, 0, false},  // no interval: never refused
        {1, 0, 10, 0, false},   {3, 0, 10, 0, false},  // guests and members: no interval
        {2, 3, 10, 0, false},                          // managers: none either
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChatTooSoon(c.userType, c.managerKind, c.intervalSec, c.sinceMs), c.tooSoon)
            << c.userType << " " << c.managerKind << " " << c.intervalSec << " " << c.sinceMs;
    }
}

TEST(RoomRulesTest, GuestsAndMicrophones) {
    EXPECT_TRUE(IsRoomGuest(1, 0));
    EXPECT_TRUE(IsRoomGuest(0, 0));
    EXPECT_FALSE(IsRoomGuest(1, 3));
    EXPECT_FALSE(IsRoomGuest(2, 0));
    for (std::uint8_t state = 0; state <= 7; ++state) {
        EXPECT_EQ(HoldsMicrophone(state), state >= 1 && state <= 5) << int(state);
    }
}

}  // namespace
}  // namespace zov
