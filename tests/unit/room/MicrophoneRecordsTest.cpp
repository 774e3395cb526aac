// Microphone records: fields at their offsets (including the requests
// without the common header), lengths, short records and counts past the end.

#include <gtest/gtest.h>

#include <functional>

#include "RecordBytes.h"
#include "protocol/MicrophoneRecords.h"

namespace zov {
namespace {

using test::Int16At;
using test::Int32At;

// Each record is written with distinct field values, and each checked field is read at its fixed
// byte offset.
TEST(MicrophoneRecords, FieldsAtTheirOffsets) {
    MicStateChange c;
    c.subjectId = 11;
    c.actorId = 12;
    c.oldState = 6;
    c.newState = 1;
    c.panel = 2;
    c.relayIp = 0x04030201;
    c.relayPort = 5000;
    c.timeUsedMs = 7;
    c.timeAllowedMs = 300000;
    c.queuePosition = 4;
    Bytes b = c.Write();
    ASSERT_EQ(b.size(), 106u);
    EXPECT_EQ(Int32At(b, 4), 8033);
    EXPECT_EQ(Int32At(b, 8), 11);
    // Fields sit at unaligned offsets such as 47, so the layout is packed with no padding.
    EXPECT_EQ(Int32At(b, 47), 12);
    EXPECT_EQ(b[86], 6);
    EXPECT_EQ(b[87], 1);
    EXPECT_EQ(Int16At(b, 88), 2);
    // relayIp 0x04030201 puts 0x01 at offset 90, so integers are written low byte first.
    EXPECT_EQ(b[90], 1);
    EXPECT_EQ(Int16At(b, 94), 5000);
    EXPECT_EQ(Int32At(b, 100), 300000);
    EXPECT_EQ(Int16At(b, 104), 4);
    MicStateChange back;
    // Read parses the same bytes back into the fields that were written.
    ASSERT_TRUE(back.Read(b));
    EXPECT_EQ(back.timeAllowedMs, 300000u);
    EXPECT_EQ(back.queuePosition, 4);

    SetMicOrderRequest order;
    order.userId = 1;
    order.roomId = 2;
    order.tokenA = 3;
    order.tokenB = 4;
    order.targetId = 5;
    order.row = 6;
    order.direction = 3;
    b = order.Write();
    ASSERT_EQ(b.size(), 36u);
    // Here the fields start at 16. tokenB is a two-byte value at 20, and direction is the last
    // byte, 35.
    EXPECT_EQ(Int32At(b, 16), 3);
    EXPECT_EQ(Int16At(b, 20), 4);
    EXPECT_EQ(Int32At(b, 27), 5);
    EXPECT_EQ(Int32At(b, 31), 6);
    EXPECT_EQ(b[35], 3);

    OneToOneReply reply;
    reply.ticket = 99;
    reply.otherId = 7;
    reply.accepted = true;
    b = reply.Write();
    ASSERT_EQ(b.size(), 56u);
    EXPECT_EQ(Int32At(b, 16), 99);
    EXPECT_EQ(Int32At(b, 51), 7);
    // accepted = true is written as 1 in the last byte, 55.
    EXPECT_EQ(b[55], 1);

    PrivateWatchRecord forbid;
    forbid.command = roomcmd::kForbidWatchingPrivate;
    forbid.nickName = "ab";
    forbid.otherId = 8;
    b = forbid.Write();
    ASSERT_EQ(b.size(), 61u);
    EXPECT_EQ(b[26], 2);
    EXPECT_EQ(Int32At(b, 57), 8);

    ForcedOffMic off;
    off.actorId = -3;
    off.subjectId = 9;
    off.panel = -1;
    off.reason = 13;
    b = off.Write();
    ASSERT_EQ(b.size(), 86u);
    EXPECT_EQ(Int32At(b, 47), 9);
    // A panel of -1 is kept as a signed 16-bit value at offset 82.
    EXPECT_EQ(Int16At(b, 82), -1);
    EXPECT_EQ(Int16At(b, 84), 13);

    MicGranted granted;
    granted.userId = 5;
    granted.state = 2;
    granted.relayPort = 9;
    b = granted.Write();
    ASSERT_EQ(b.size(), 43u);
    EXPECT_EQ(Int32At(b, 32), 5);
    EXPECT_EQ(b[36], 2);
    EXPECT_EQ(Int16At(b, 41), 9);
}

TEST(MicrophoneRecords, ResultAnswersByCommand) {
    // The answer's length and result offset depend on the command. Pull answers are 20 bytes with
    // the result at 16, add-time answers 62 bytes at 61, and set-order answers 23 bytes at 22.
    // Each one reads back and refuses one byte less.
    const std::vector<std::tuple<std::int32_t, std::size_t, std::size_t>> cases{
        {roomcmd::kPullOffMicAnswer, 20, 16},
        {roomcmd::kPullOntoMicAnswer, 20, 16},
        {roomcmd::kAddMicTimeAnswer, 62, 61},
        {roomcmd::kSetMicOrderAnswer, 23, 22},
    };
    for (const auto& [command, size, at] : cases) {
        MicResultAnswer a;
        a.command = command;
        a.result = 3;
        const Bytes b = a.Write();
        ASSERT_EQ(b.size(), size);
        EXPECT_EQ(b[at], 3);
        MicResultAnswer back;
        ASSERT_TRUE(back.Read(b));
        EXPECT_EQ(back.result, 3);
        EXPECT_FALSE(back.Read(Bytes(b.begin(), b.end() - 1)));
    }
}

TEST(MicrophoneRecords, ListsRoundTripAndRefuseCountsPastTheEnd) {
    MicHolderList holders;
    holders.command = roomcmd::kMicHolderMediaStart;
    holders.entries = {{1, 0, 1, 2, 3, 4, 5}, {6, -1, 2, 7, 8, 9, 10}};
    Bytes b = holders.Write();
    // Holder entries take 21 bytes each after a 24-byte head for kMicHolderMediaStart;
    // kMicHolderList has a 20-byte head.
    ASSERT_EQ(b.size(), 24u + 2 * 21);
    MicHolderList back;
    ASSERT_TRUE(back.Read(b));
    EXPECT_EQ(back.entries, holders.entries);
    holders.command = roomcmd::kMicHolderList;
    EXPECT_EQ(holders.Write().size(), 20u + 2 * 21);

    MicOrderAdjusted order;
    order.users = {5, 6, 7};
    order.userId = 6;
    b = order.Write();
    // The order list adds 8 bytes per user after a 40-byte head.
    ASSERT_EQ(b.size(), 40u + 3 * 8);
    MicOrderAdjusted orderBack;
    ASSERT_TRUE(orderBack.Read(b));
    EXPECT_EQ(orderBack.users, order.users);

    const std::vector<std::function<bool(const Bytes&)>> readers{
        [](const Bytes& r) { return MicHolderList().Read(r); },
        [](const Bytes& r) { return MicQueueList().Read(r); },
        [](const Bytes& r) { return MicOrderAdjusted().Read(r); },
    };
    // records[0] uses kMicHolderList, set above, so its count sits at 16 like the queue list's;
    // the order list's count sits at 36.
    const std::vector<Bytes> records{holders.Write(), MicQueueList{{1, 2}}.Write(), order.Write()};
    for (std::size_t i = 0; i < readers.size(); ++i) {
        Bytes cut = records[i];
        cut.pop_back();
        EXPECT_FALSE(readers[i](cut)) << i;
        Bytes negative = records[i];
        const std::size_t countAt = i == 0 ? 16 : i == 1 ? 16 : 36;
        // Counts are little-endian, so 0x80 in the fourth byte makes the count negative. Each
        // reader must refuse that, as well as a record one byte short.
        negative[countAt + 3] = 0x80;
        EXPECT_FALSE(readers[i](negative)) << i;
    }
}

TEST(MicrophoneRecords, ShortRecordsAreRefused) {
    const std::vector<std::pair<Bytes, std::function<bool(const Bytes&)>>> cases{
        {MicRequest{}.Write(), [](const Bytes& r) { return MicRequest().Read(r); }},
        {MicStateChange{}.Write(), [](const Bytes& r) { return MicStateChange().Read(r); }},
        {ForcedOffMic{}.Write(), [](const Bytes& r) { return ForcedOffMic().Read(r); }},
        {MicGranted{}.Write(), [](const Bytes& r) { return MicGranted().Read(r); }},
        {OneToOneRequest{}.Write(), [](const Bytes& r) { return OneToOneRequest().Read(r); }},
        {OneToOneResult{}.Write(), [](const Bytes& r) { return OneToOneResult().Read(r); }},
        {PrivateViewerAdded{}.Write(), [](const Bytes& r) { return PrivateViewerAdded().Read(r); }},
        {SetMicOrderRequest{}.Write(), [](const Bytes& r) { return SetMicOrderRequest().Read(r); }},
        {VideoClosedNotice{}.Write(), [](const Bytes& r) { return VideoClosedNotice().Read(r); }},
    };
    // Every record must read its own full output and refuse the same bytes less the last one.
    for (const auto& [whole, read] : cases) {
        EXPECT_TRUE(read(whole));
        EXPECT_FALSE(read(Bytes(whole.begin(), whole.end() - 1)));
    }
    // MicTypeName gives a caption for type 6 and an empty string for type 7.
    EXPECT_STREQ(MicTypeName(6), "排麦(进入麦序)");
    EXPECT_STREQ(MicTypeName(7), "");
}

}  // namespace
}  // namespace zov
