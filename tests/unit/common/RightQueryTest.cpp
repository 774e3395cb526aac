/*
 * Checks the bit queries on rights words. HasRight counts bits from zero across a 32-bit word, and
 * HasFlag counts from one. HasFlag64 counts from one across a 64-bit mask and has its own rules
 * for the sign bit and for flag numbers at or below zero. The last test checks how a room rights
 * word takes its hall-owned bits from the hall login. Each test runs a loop or a table of cases
 * and streams the failing input into the failure message.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "common/RightQuery.h"
#include "protocol/RoomRights.h"

namespace zov {
namespace {

TEST(TRightQuery, HasRightAnswersEveryBitOfA32BitWordExactly) {
    for (int n = 0; n < 32; ++n) {
        // Shifting an unsigned 1 and then casting keeps n = 31 well defined; it gives INT32_MIN,
        // whose only set bit is the sign bit.
        const auto only = static_cast<std::int32_t>(std::uint32_t{1} << n);
        EXPECT_TRUE(TRightQuery::HasRight(only, n)) << n;
        EXPECT_FALSE(TRightQuery::HasRight(~only, n)) << n;
        // -1 has all 32 bits set and 0 has none, so every in-range bit must pass on the first and
        // fail on the second.
        EXPECT_TRUE(TRightQuery::HasRight(-1, n)) << n;
        EXPECT_FALSE(TRightQuery::HasRight(0, n)) << n;
        for (int other = 0; other < 32; ++other) {
            EXPECT_EQ(TRightQuery::HasRight(only, other), other == n);
        }
    }
    EXPECT_TRUE(TRightQuery::HasRight(INT32_MIN, 31));  // the sign bit
    // Bit numbers outside 0..31 fail even against an all-ones word, rather than wrapping onto
    // another bit.
    for (int n : {-1, 32, 63, 1000}) {
        EXPECT_FALSE(TRightQuery::HasRight(-1, n)) << n;
    }
}

TEST(TRightQuery, HasFlagCountsFromOne) {
    for (int k = 1; k <= 32; ++k) {
        // Flag k maps to bit k - 1, so k = 32 reaches the sign bit.
        const auto only = static_cast<std::int32_t>(std::uint32_t{1} << (k - 1));
        EXPECT_TRUE(TRightQuery::HasFlag(only, k)) << k;
        EXPECT_FALSE(TRightQuery::HasFlag(~only, k)) << k;
    }
    EXPECT_FALSE(TRightQuery::HasFlag(-1, 0));  // flag 0 never passes
    EXPECT_FALSE(TRightQuery::HasFlag(-1, -3));
    EXPECT_FALSE(TRightQuery::HasFlag(-1, 33));
    // Microphone kinds: kind 1 is bit 0, kind 6 bit 5.
    EXPECT_TRUE(TRightQuery::HasFlag(0x21, 1));
    EXPECT_TRUE(TRightQuery::HasFlag(0x21, 6));
    EXPECT_FALSE(TRightQuery::HasFlag(0x21, 2));
}

TEST(TRightQuery, HasFlag64AnswersEveryBitOfAPositiveMask) {
    for (int k = 1; k <= 63; ++k) {
        const auto only = static_cast<std::int64_t>(std::uint64_t{1} << (k - 1));
        EXPECT_TRUE(TRightQuery::HasFlag64(only, k)) << k;
        // INT64_MAX ^ only clears flag k from a mask that otherwise has bits 0..62 set, and
        // starting from INT64_MAX keeps that mask positive.
        EXPECT_FALSE(TRightQuery::HasFlag64(INT64_MAX ^ only, k)) << k;
        for (int other = 1; other <= 64; ++other) {
            EXPECT_EQ(TRightQuery::HasFlag64(only, other), other == k);
        }
    }
    EXPECT_FALSE(TRightQuery::HasFlag64(INT64_MAX, 64));  // bit 63 is the sign bit
    EXPECT_FALSE(TRightQuery::HasFlag64(INT64_MAX, 65));
}

TEST(TRightQuery, HasFlag64MaskAndFlagEdges) {
    const struct {
        std::int64_t mask;
        int k;
        bool expected;
    } cases[] = {
        {0, 0, false}, {0, 1, false}, {-1, 1, false}, {INT64_MIN, 64, false}, {1, 0, true},
        {1, -5, true}, {4, 0, true},  {4, 3, true},   {4, 2, false},          {INT64_MAX, 63, true},
    };
    // The table fixes the edges: a zero mask fails for every flag, and the negative masks -1 and
    // INT64_MIN fail even for flags 1 and 64. A positive mask with a flag number at or below zero
    // passes, as 1 and 4 do with 0 and -5.
    for (const auto& c : cases) {
        EXPECT_EQ(TRightQuery::HasFlag64(c.mask, c.k), c.expected) << c.mask << " " << c.k;
    }
}

// The room window keeps one rights word: the room's bits from the room, bits
// 0 and 5 from the hall login, whatever the room record says of them.
TEST(RoomRights, TheHallBitsOfARightsWordComeFromTheHallLogin) {
    const std::int32_t kick = RightMask(RoomRight::Kick);
    const std::int32_t fiveRooms = RightMask(HallRight::FiveRooms);
    const std::int32_t hidden = RightMask(HallRight::EnterHidden);
    const struct {
        std::int32_t room;
        std::int32_t hall;
        std::int32_t expected;
    } cases[] = {
        {kick, 0, kick},
        {kick | fiveRooms | hidden, 0, kick},
        {kick, fiveRooms | hidden | kick, kick | fiveRooms | hidden},
        {0, hidden, hidden},
        {-1, 0, -1 & ~kHallRightsMask},
    };
    for (const auto& c : cases) {
        // WithHallRights keeps each non-hall bit of the room word and takes the hall-mask bits
        // from the hall word. In the third case the hall's own Kick bit is dropped, and in the
        // last case -1 loses exactly the hall-mask bits.
        const std::int32_t merged = WithHallRights(c.room, c.hall);
        EXPECT_EQ(merged, c.expected) << c.room << " " << c.hall;
        // Whatever the room word holds, FiveRooms in the merged word must give the same answer as
        // in the hall login's word.
        EXPECT_EQ(HasRight(merged, HallRight::FiveRooms), HasRight(c.hall, HallRight::FiveRooms));
    }
}

}  // namespace
}  // namespace zov
