// Room record layouts: byte offsets, round trips, short records and counts
// that announce more than the record holds.

#include <gtest/gtest.h>

#include <functional>

#include "RecordBytes.h"
#include "protocol/RoomRecords.h"

namespace zov {
namespace {

using test::Int32At;

// Each field gets a distinct value, so every assertion below ties one field to one byte offset of
// the 122-byte user record, and the read-back checks that ToBytes and Read agree on all of them.
TEST(RoomRecords, UserRecordOffsets) {
    TUserInfoUserMng u;
    u.userId = 0x01020304;
    u.nickName = "nick";
    u.faceIndex = 7;
    u.micState = 6;
    u.micTimeAllowedMs = TUserInfoUserMng::kUnlimitedMicTime;
    u.userType = 2;
    u.managerKind = 3;
    u.title = "t";
    u.managerPicture = "mp";
    u.managerColor = 0x112233;
    u.managerSortKey = 9;
    u.levelName = "VIP";
    u.userColor = 0x445566;
    u.userSortKey = 4;
    u.queuePosition = 2;
    u.rights = 1 << 17;
    u.micRights = 5;
    u.idleMicPicture = 8;
    u.hidden = 1;
    u.silenced = 1;
    u.micPanel = 2;
    u.relayIp = 0x0100007F;
    u.relayPort = 5000;
    const Bytes b = u.ToBytes();
    ASSERT_EQ(b.size(), 122u);
    EXPECT_EQ(Int32At(b, 0), 0x01020304);
    // Strings are written as a length byte followed by the text: 4 is the length of "nick", and
    // its first letter sits at 5.
    EXPECT_EQ(b[4], 4);
    EXPECT_EQ(b[5], 'n');
    EXPECT_EQ(b[35], 7);
    EXPECT_EQ(b[37], 6);
    // kUnlimitedMicTime is expected on the wire as the int32 -1.
    EXPECT_EQ(Int32At(b, 42), -1);
    EXPECT_EQ(b[52], 2);
    EXPECT_EQ(b[54], 3);
    // Bytes 56, 67 and 83 are string length bytes: title "t" (1), managerPicture "mp" (2) and
    // levelName "VIP" (3).
    EXPECT_EQ(b[56], 1);
    EXPECT_EQ(b[67], 2);
    EXPECT_EQ(Int32At(b, 78), 0x112233);
    EXPECT_EQ(b[82], 9);
    EXPECT_EQ(b[83], 3);
    EXPECT_EQ(Int32At(b, 94), 0x445566);
    EXPECT_EQ(b[98], 4);
    EXPECT_EQ(b[99], 2);
    EXPECT_EQ(Int32At(b, 101), 1 << 17);
    EXPECT_EQ(Int32At(b, 105), 5);
    EXPECT_EQ(b[109], 8);
    EXPECT_EQ(b[110], 1);
    EXPECT_EQ(b[111], 1);
    EXPECT_EQ(Int32At(b, 112), 2);
    EXPECT_EQ(static_cast<std::uint32_t>(Int32At(b, 116)), 0x0100007Fu);
    // The port takes two bytes, low byte first: 5000 is 0x1388, so b[120] holds 0x88 and b[121]
    // holds 0x13.
    EXPECT_EQ(b[120] | (b[121] << 8), 5000);
    RecordReader r(b);
    TUserInfoUserMng back;
    ASSERT_TRUE(back.Read(r));
    EXPECT_EQ(back, u);
}

// The header puts its magic, the command and four int32 values at 0, 4, 8, 12, 16 and 20, and one
// byte at 24, for 26 bytes in all; kLeaveRoom is expected on the wire as 20015.
TEST(RoomRecords, RequestHeaderAndFixedRequests) {
    RoomRequestHeader h{roomcmd::kLeaveRoom, 1, 2, 3, 4, 5};
    const Bytes b = h.Write();
    ASSERT_EQ(b.size(), 26u);
    EXPECT_EQ(Int32At(b, 0), kRecordMagic);
    EXPECT_EQ(Int32At(b, 4), 20015);
    EXPECT_EQ(Int32At(b, 8), 1);
    EXPECT_EQ(Int32At(b, 12), 2);
    EXPECT_EQ(Int32At(b, 16), 3);
    EXPECT_EQ(Int32At(b, 20), 4);
    EXPECT_EQ(b[24], 5);
    EXPECT_EQ(RoomKeepAlive{h}.Write().size(), 32u);
    EnterRoomRequest enter;
    enter.clientId = 9;
    enter.macAddress = "0123456789AB";
    const Bytes e = enter.Write();
    // The body starts right after the 26-byte header: clientId at 26, then the MAC address as
    // length byte 12 at 30, with its text from 31.
    ASSERT_EQ(e.size(), 76u);
    EXPECT_EQ(Int32At(e, 26), 9);
    EXPECT_EQ(e[30], 12);
    EXPECT_EQ(e[31], '0');
}

// A chat request is 128 fixed bytes plus the text: the text length is an int32 at 124, and the
// five bytes of "hello" follow from 128.
TEST(RoomRecords, ChatRecordOffsets) {
    ChatRequest c;
    c.receiverId = 77;
    c.whisper = true;
    c.font.size = 12;
    c.text = "hello";
    Bytes b = c.Write();
    ASSERT_EQ(b.size(), 128u + 5);
    EXPECT_EQ(Int32At(b, 26), 77);
    EXPECT_EQ(b[92], 1);
    EXPECT_EQ(Int32At(b, 115), 12);
    EXPECT_EQ(Int32At(b, 124), 5);

    // The broadcast is 145 fixed bytes plus the text, with its length at 141, so "xy" takes bytes
    // 145 and 146.
    ChatBroadcast broadcast;
    broadcast.message.senderId = 5;
    broadcast.message.receiverId = 6;
    broadcast.message.text = "xy";
    b = broadcast.Write();
    ASSERT_EQ(b.size(), 145u + 2);
    EXPECT_EQ(Int32At(b, 8), 5);
    EXPECT_EQ(Int32At(b, 47), 6);
    EXPECT_EQ(Int32At(b, 141), 2);

    // With empty text the private record is exactly 149 bytes; unlike the broadcast, it puts the
    // sender at 82.
    PrivateChatRecord p;
    p.message.senderId = 5;
    p.message.receiverId = 6;
    p.message.autoReply = true;
    b = p.Write();
    ASSERT_EQ(b.size(), 149u);
    EXPECT_EQ(Int32At(b, 47), 6);
    EXPECT_EQ(Int32At(b, 82), 5);
    EXPECT_EQ(b[118], 1);
    PrivateChatRecord back;
    ASSERT_TRUE(back.Read(b));
    EXPECT_EQ(back.message.senderId, 5);
    EXPECT_TRUE(back.message.autoReply);
}

// Every received layout: a record one byte short of its layout is refused.
TEST(RoomRecords, ShortRecordsAreRefused) {
    // Lists and texts are made non-empty, so the byte dropped below comes from the variable tail
    // and tests the reader's check of an announced length.
    UserListBatch batch;
    batch.users.resize(2);
    RoomEnteredAnswer entered;
    entered.luxuryGifts.resize(1);
    RoomNoticePublished notice;
    notice.text = "abc";
    ChatBroadcast broadcast;
    broadcast.message.text = "abc";
    PrivateChatRecord priv;
    priv.message.text = "abc";
    ChatRequest chat;
    chat.text = "abc";
    RoomRestartNotice restart;
    restart.reason = "abc";
    const std::vector<std::pair<Bytes, std::function<bool(const Bytes&)>>> cases{
        {batch.Write(), [](const Bytes& b) { return UserListBatch{}.Read(b); }},
        {entered.Write(), [](const Bytes& b) { return RoomEnteredAnswer{}.Read(b); }},
        {UserEnteredRecord{}.Write(), [](const Bytes& b) { return UserEnteredRecord{}.Read(b); }},
        {UserEnteredNotice{}.Write(), [](const Bytes& b) { return UserEnteredNotice{}.Read(b); }},
        {UserLeftRecord{}.Write(), [](const Bytes& b) { return UserLeftRecord{}.Read(b); }},
        {UserLeftVariant{}.Write(), [](const Bytes& b) { return UserLeftVariant{}.Read(b); }},
        {RoomKeepAliveAnswer{}.Write(),
         [](const Bytes& b) { return RoomKeepAliveAnswer{}.Read(b); }},
        {KickAnswer{}.Write(), [](const Bytes& b) { return KickAnswer{}.Read(b); }},
        {ChatRefused{}.Write(), [](const Bytes& b) { return ChatRefused{}.Read(b); }},
        {notice.Write(), [](const Bytes& b) { return RoomNoticePublished{}.Read(b); }},
        {broadcast.Write(), [](const Bytes& b) { return ChatBroadcast{}.Read(b); }},
        {priv.Write(), [](const Bytes& b) { return PrivateChatRecord{}.Read(b); }},
        {chat.Write(), [](const Bytes& b) { return ChatRequest{}.Read(b); }},
        {restart.Write(), [](const Bytes& b) { return RoomRestartNotice{}.Read(b); }},
        {EnterRoomRequest{}.Write(), [](const Bytes& b) { return EnterRoomRequest{}.Read(b); }},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Bytes record = cases[i].first;
        // The full record must be accepted first, or refusing the shortened copy would prove
        // nothing; the index names the failing case.
        EXPECT_TRUE(cases[i].second(record)) << i;
        record.pop_back();
        EXPECT_FALSE(cases[i].second(record)) << i;
    }
}

TEST(RoomRecords, CountsBeyondTheRecordAreRefused) {
    UserListBatch batch;
    batch.users.resize(3);
    // The user count is the int32 at 20; three users were written, and only its low byte is
    // changed.
    Bytes b = batch.Write();
    b[20] = 4;  // announces one more user than it holds
    EXPECT_FALSE(UserListBatch{}.Read(b));
    // With all four bytes at 0xFF, the count reads as the signed value -1, which must be refused
    // too.
    b[20] = 0xFF;
    b[21] = 0xFF;
    b[22] = 0xFF;
    b[23] = 0xFF;  // negative
    EXPECT_FALSE(UserListBatch{}.Read(b));

    RoomEnteredAnswer entered;
    b = entered.Write();
    // Offset 26, just past the header, holds the count raised here from zero to one on an answer
    // that carries no entries.
    b[26] = 1;
    EXPECT_FALSE(RoomEnteredAnswer{}.Read(b));

    ChatBroadcast broadcast;
    broadcast.message.text = "abc";
    // The record is 145 + 3 = 148 bytes, while a text length of 200 would need 345.
    b = broadcast.Write();
    b[141] = 200;  // text longer than the record
    EXPECT_FALSE(ChatBroadcast{}.Read(b));
}

TEST(RoomRecords, ServerRecordsRoundTrip) {
    UserListBatch batch;
    batch.command = roomcmd::kUserListQuiet;
    TUserInfoUserMng u;
    u.userId = 42;
    u.nickName = "x";
    batch.users = {u, u};
    UserListBatch back;
    ASSERT_TRUE(back.Read(batch.Write()));
    EXPECT_EQ(back.command, roomcmd::kUserListQuiet);
    ASSERT_EQ(back.users.size(), 2u);
    EXPECT_EQ(back.users[1], u);

    UserEnteredNotice notice;
    notice.user = u;
    notice.userId = 42;
    UserEnteredNotice noticeBack;
    ASSERT_TRUE(noticeBack.Read(notice.Write()));
    EXPECT_EQ(noticeBack.userId, 42);
    // The notice's own userId sits at 142, which is 20 + 122, the size of one user record.
    EXPECT_EQ(Int32At(notice.Write(), 142), 42);

    UserLeftVariant left;
    left.userId = 9;
    left.nickName = "n";
    EXPECT_EQ(Int32At(left.Write(), 16), 9);
    // userId sits at 16, and the nickname's length byte (1 for "n") sits at 22.
    EXPECT_EQ(left.Write()[22], 1);

    KickAnswer kick;
    kick.result = 3;
    kick.reason = 10;
    kick.targetId = 8;
    KickAnswer kickBack;
    ASSERT_TRUE(kickBack.Read(kick.Write()));
    EXPECT_EQ(kickBack.reason, 10);
    EXPECT_EQ(kickBack.targetId, 8);
    // The kick reason is written as a single byte at 20.
    EXPECT_EQ(kick.Write()[20], 10);
}

}  // namespace
}  // namespace zov
