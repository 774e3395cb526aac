// Byte layouts of the hall records and TRoomInfo: every field lands at its
// offset, round trips keep every field, short records are refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "common/Gbk.h"
#include "protocol/HallRecords.h"
#include "protocol/RoomInfo.h"
#include "protocol/RoomSelfInfo.h"

namespace zov {
namespace {

// Reads a little-endian int32. The top byte is widened to uint32 before the shift by 24, so a byte
// of 0x80 or more does not shift into the sign bit of an int.
std::int32_t I32(const Bytes& b, std::size_t at) {
    return static_cast<std::int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
                                     (static_cast<std::uint32_t>(b[at + 3]) << 24));
}
// Reads a little-endian int16; the cast makes 0xFFFF read as -1.
std::int16_t I16(const Bytes& b, std::size_t at) {
    return static_cast<std::int16_t>(b[at] | (b[at + 1] << 8));
}
// Reads a length-prefixed string: the length byte at `at`, then that many bytes of text.
std::string Str(const Bytes& b, std::size_t at) {
    return std::string(reinterpret_cast<const char*>(&b[at + 1]), b[at]);
}

// Every hall record starts with 824156 at 0 and its command at 4; the ASSERT keeps both reads
// inside the bytes.
void ExpectHeader(const Bytes& b, std::int32_t command) {
    ASSERT_GE(b.size(), 8u);
    EXPECT_EQ(I32(b, 0), 824156);
    EXPECT_EQ(I32(b, 4), command);
}

// A 75-byte record with command 10008: userId at 12, the address at 22 and the two-byte port at
// 26.
TEST(HallRecords, ServerInfoAndLoginRequestOffsets) {
    HallServerInfo info;
    info.userId = 77;
    info.sourceIp = 0x0100007F;
    info.sourcePort = 4321;
    Bytes b = info.Write();
    ASSERT_EQ(b.size(), 75u);
    ExpectHeader(b, 10008);
    EXPECT_EQ(I32(b, 12), 77);
    EXPECT_EQ(I32(b, 22), 0x0100007F);
    EXPECT_EQ(I16(b, 26), 4321);
    // Read accepts the record cut at 28, where the port ends (26 + 2), and refuses it at 27, where
    // the port's high byte is gone.
    b.resize(28);  // the hall accepts an answer of 28 bytes
    HallServerInfo back;
    ASSERT_TRUE(back.Read(b));
    EXPECT_EQ(back.sourcePort, 4321);
    b.resize(27);
    EXPECT_FALSE(back.Read(b));

    HallLoginRequest login;
    login.userId = 10005;
    // A negative key checks that the sign survives the trip.
    login.loginKey = -5;
    login.passwordDigest = std::string(32, 'a');
    login.hallUrlId = 3;
    b = login.Write();
    ASSERT_EQ(b.size(), 75u);
    ExpectHeader(b, 11000);
    EXPECT_EQ(I32(b, 12), 10005);
    EXPECT_EQ(I32(b, 22), -5);
    // The digest takes a length byte at 38 plus 32 characters, ending at 70, so hallUrlId follows
    // at 71.
    EXPECT_EQ(Str(b, 38), std::string(32, 'a'));
    EXPECT_EQ(I32(b, 71), 3);
}

// The answer is 351 fixed bytes plus the filter text. Its length is the int16 at 345, and the text
// starts at 351. The two URLs lie 101 bytes apart (81 and 182), a length byte plus room for 100
// characters.
TEST(HallRecords, LoginAnswerOffsetsAndFilter) {
    HallLoginAnswer a;
    a.userId = 900001;
    a.errorText = "e";
    a.peerIp = 0x0100007F;
    a.peerPort = 5000;
    a.mediaTicket = 123456789;
    a.hallPageUrl = "http://h/hall";
    a.roomPicUrl = "http://h/pic/";
    a.nickName = "nick";
    a.giftValue = 11;
    a.money = 22;
    a.userType = 3;
    a.managerKind = 20;
    a.rights = 0x21;
    a.filterWords = "w1|w2";
    const Bytes b = a.Write();
    ASSERT_EQ(b.size(), 351u + 5);
    ExpectHeader(b, 11001);
    EXPECT_EQ(I32(b, 8), 900001);
    EXPECT_EQ(Str(b, 12), "e");
    EXPECT_EQ(I32(b, 63), 0x0100007F);
    EXPECT_EQ(I16(b, 67), 5000);
    EXPECT_EQ(I32(b, 77), 123456789);
    EXPECT_EQ(Str(b, 81), "http://h/hall");
    EXPECT_EQ(Str(b, 182), "http://h/pic/");
    EXPECT_EQ(Str(b, 283), "nick");
    EXPECT_EQ(I32(b, 318), 11);
    EXPECT_EQ(I32(b, 322), 22);
    EXPECT_EQ(I16(b, 326), 3);
    EXPECT_EQ(I16(b, 328), 20);
    EXPECT_EQ(I32(b, 341), 0x21);
    EXPECT_EQ(I16(b, 345), 5);
    EXPECT_EQ(std::string(b.begin() + 351, b.end()), "w1|w2");

    HallLoginAnswer back;
    ASSERT_TRUE(back.Read(b));
    EXPECT_EQ(back.filterWords, "w1|w2");
    EXPECT_EQ(back.mediaTicket, 123456789);
    // The length at 345 still announces 5 bytes of filter text, but only 4 remain, so the answer
    // is refused.
    Bytes cut(b.begin(), b.end() - 1);  // the filter text is one byte short
    EXPECT_FALSE(back.Read(cut));
}

// Each case writes one record and lists its expected size, its command and (offset, value) pairs
// for its int32 and int16 fields. The restart record is just the header plus userId at 8, 12 bytes
// in all.
TEST(HallRecords, SmallRecordsOffsets) {
    struct Case {
        const char* name;
        std::function<Bytes()> write;
        std::int32_t command;
        std::size_t size;
        std::vector<std::pair<std::size_t, std::int32_t>> int32s;
        std::vector<std::pair<std::size_t, std::int16_t>> int16s;
    };
    const std::vector<Case> cases = {
        {"logout",
         [] {
             HallLogout r;
             r.userId = 5;
             r.peerIp = 6;
             r.peerPort = 7;
             r.loginKey = 8;
             return r.Write();
         },
         11002,
         32,
         {{12, 5}, {16, 6}, {22, 8}},
         {{20, 7}}},
        {"restart",
         [] {
             HallRestart r;
             r.userId = 42;
             return r.Write();
         },
         11003,
         12,
         {{8, 42}},
         {}},
        {"keepalive",
         [] {
             HallKeepAlive r;
             r.userId = 9;
             r.peerIp = 10;
             r.peerPort = 11;
             return r.Write();
         },
         10021,
         32,
         {{8, 9}, {20, 10}},
         {{24, 11}}},
        {"selfinfo answer",
         [] {
             SelfInfoChangeAnswer r;
             r.result = 1;
             return r.Write();
         },
         19022,
         20,
         {{16, 1}},
         {}},
        {"room query",
         [] {
             RoomServerQuery r;
             r.userId = 1;
             r.peerIp = 2;
             r.peerPort = 3;
             r.roomId = 1001;
             return r.Write();
         },
         20007,
         34,
         {{12, 1}, {16, 2}, {30, 1001}},
         {{20, 3}}},
        {"room answer",
         [] {
             RoomServerAnswer r;
             r.result = 4;
             r.roomId = 1002;
             r.portSelector = 2;
             return r.Write();
         },
         20008,
         24,
         {{12, 4}, {16, 1002}, {20, 2}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes b = c.write();
        EXPECT_EQ(b.size(), c.size);
        ExpectHeader(b, c.command);
        for (auto [at, v] : c.int32s)
            EXPECT_EQ(I32(b, at), v) << "offset " << at;
        for (auto [at, v] : c.int16s)
            EXPECT_EQ(I16(b, at), v) << "offset " << at;
    }
}

// Every reader must accept a record written from defaults and refuse one byte less. Each call
// reads into a fresh record, so nothing carries over between attempts.
TEST(HallRecords, EveryReaderRefusesAShortRecord) {
    const std::vector<std::pair<Bytes, std::function<bool(const Bytes&)>>> cases = {
        {HallLoginRequest{}.Write(),
         [](const Bytes& b) {
             HallLoginRequest r;
             return r.Read(b);
         }},
        {HallLogout{}.Write(),
         [](const Bytes& b) {
             HallLogout r;
             return r.Read(b);
         }},
        {HallRestart{}.Write(),
         [](const Bytes& b) {
             HallRestart r;
             return r.Read(b);
         }},
        {HallKeepAlive{}.Write(),
         [](const Bytes& b) {
             HallKeepAlive r;
             return r.Read(b);
         }},
        {RegisterRecord{}.Write(),
         [](const Bytes& b) {
             RegisterRecord r;
             return r.Read(b);
         }},
        {SelfInfoChangeRequest{}.Write(),
         [](const Bytes& b) {
             SelfInfoChangeRequest r;
             return r.Read(b);
         }},
        {SelfInfoChangeAnswer{}.Write(),
         [](const Bytes& b) {
             SelfInfoChangeAnswer r;
             return r.Read(b);
         }},
        {RoomServerQuery{}.Write(),
         [](const Bytes& b) {
             RoomServerQuery r;
             return r.Read(b);
         }},
        {RoomServerAnswer{}.Write(),
         [](const Bytes& b) {
             RoomServerAnswer r;
             return r.Read(b);
         }},
        {RoomEnterRequest{}.Write(),
         [](const Bytes& b) {
             RoomEnterRequest r;
             return r.Read(b);
         }},
        {RoomEnterAnswer{}.Write(),
         [](const Bytes& b) {
             RoomEnterAnswer r;
             return r.Read(b);
         }},
        {HallLoginAnswer{}.Write(),
         [](const Bytes& b) {
             HallLoginAnswer r;
             return r.Read(b);
         }},
    };
    for (const auto& [full, read] : cases) {
        EXPECT_TRUE(read(full)) << "size " << full.size();
        const Bytes shorter(full.begin(), full.end() - 1);
        EXPECT_FALSE(read(shorter)) << "size " << full.size();
    }
}

// The profile's userId sits at 20, followed by strings in fixed slots: nickname 24 to 55, digest
// 55 to 88, then sex-age style int16s at 88, 90 and 92. Phone, mobile, email, qq and note start 31
// bytes apart (196, 227, 258, 289, 320). The MAC address sits at 571 and the result int16 at 584,
// for 586 bytes in all.
TEST(HallRecords, RegistrationProfileOffsets) {
    RegisterRecord r;
    r.profile.userId = 20001;
    r.profile.nickName = "nick";
    r.profile.passwordDigest = std::string(32, 'b');
    r.profile.faceIndex = 4;
    r.profile.sex = 1;
    r.profile.age = 33;
    r.profile.country = "c";
    r.profile.province = "p";
    r.profile.phone = "ph";
    r.profile.mobile = "m";
    // A 31-byte slot holds a length byte plus 30 characters, so the 40 characters must come back
    // as 30.
    r.profile.email = std::string(40, 'e');  // cut to 30
    r.profile.qq = "q";
    r.profile.note = "n";
    r.profile.macAddress = "00AABBCCDDEE";
    r.result = 3;
    const Bytes b = r.Write();
    ASSERT_EQ(b.size(), 586u);
    ExpectHeader(b, 10001);
    EXPECT_EQ(I32(b, 20), 20001);
    EXPECT_EQ(Str(b, 24), "nick");
    EXPECT_EQ(Str(b, 55), std::string(32, 'b'));
    EXPECT_EQ(I16(b, 88), 4);
    EXPECT_EQ(I16(b, 90), 1);
    EXPECT_EQ(I16(b, 92), 33);
    EXPECT_EQ(Str(b, 94), "c");
    EXPECT_EQ(Str(b, 145), "p");
    EXPECT_EQ(Str(b, 196), "ph");
    EXPECT_EQ(Str(b, 227), "m");
    EXPECT_EQ(Str(b, 258), std::string(30, 'e'));
    EXPECT_EQ(Str(b, 289), "q");
    EXPECT_EQ(Str(b, 320), "n");
    EXPECT_EQ(Str(b, 571), "00AABBCCDDEE");
    EXPECT_EQ(I16(b, 584), 3);
}

// Nickname and digest slots are 31 and 33 bytes wide here: 28, 59, then 92.
TEST(HallRecords, SelfInfoAndRoomEnterRequestOffsets) {
    SelfInfoChangeRequest s;
    s.userId = 1;
    s.peerIp = 2;
    s.peerPort = 3;
    s.nickName = "n";
    s.currentDigest = "old";
    s.newDigest = "new";
    Bytes b = s.Write();
    ASSERT_EQ(b.size(), 125u);
    EXPECT_EQ(I32(b, 12), 1);
    EXPECT_EQ(I32(b, 16), 2);
    EXPECT_EQ(I16(b, 20), 3);
    EXPECT_EQ(Str(b, 28), "n");
    EXPECT_EQ(Str(b, 59), "old");
    EXPECT_EQ(Str(b, 92), "new");

    // A 119-byte record with command 20010: a 31-byte nickname slot from 12, roomId at 43, then
    // the two digests at 63 and 96. The video flag and link parameter are the last two bytes, 117
    // and 118.
    RoomEnterRequest e;
    e.userId = 10005;
    e.nickName = "x";
    e.roomId = 1003;
    e.passwordDigest = "d";
    e.roomPassword = "8888";
    e.hasVideoDevice = 1;
    e.roomLinkParam = 7;
    b = e.Write();
    ASSERT_EQ(b.size(), 119u);
    ExpectHeader(b, 20010);
    EXPECT_EQ(I32(b, 8), 10005);
    EXPECT_EQ(Str(b, 12), "x");
    EXPECT_EQ(I32(b, 43), 1003);
    EXPECT_EQ(Str(b, 63), "d");
    EXPECT_EQ(Str(b, 96), "8888");
    EXPECT_EQ(b[117], 1);
    EXPECT_EQ(b[118], 7);
}

// TRoomInfo has no header: roomId is at 0, and the three deputy ids at 61, 65 and 69. Link names
// sit 13 bytes apart (272 to 311), link addresses 101 apart and welcome texts 201 apart (728, 929,
// 1130), and the welcome style sits at 1344, for 1456 bytes in all.
TEST(RoomInfo, FieldsLandAtTheirOffsetsAndRoundTrip) {
    TRoomInfo r;
    r.roomId = 1001;
    r.roomName = "room";
    r.roomType = 9;
    r.ownerId = 10002;
    r.deputyIds = {11, 12, 13};
    r.needPassword = true;
    r.password = "pw";
    r.lineNumber = 3;
    r.shortText = "abcd";
    r.description = "desc";
    r.micPanelCount = 2;
    r.maxUsers = 150;
    r.minUserType = 1;
    r.minMoney = 50;
    r.giftStepMs = 70;
    r.giftsPerStep = 7;
    r.pubChatMinType = 1;
    r.priChatMinType = 2;
    r.registeredNoPubMic = 1;
    r.autoMicQueueOff = true;
    r.queueMicIndex = 1;
    r.queueMicMinutes = 15;
    r.linkNames = {"n1", "n2", "n3", "n4"};
    r.linkUrls = {"u1", "u2", "u3", "u4"};
    r.welcomeTexts = {"w1", "w2", "w3"};
    r.registeredChatDelaySec = 30;
    r.welcomeStyle = "style";
    r.giftOpensPrivateMic = true;
    const Bytes b = r.ToBytes();
    ASSERT_EQ(b.size(), 1456u);
    EXPECT_EQ(I32(b, 0), 1001);
    EXPECT_EQ(Str(b, 4), "room");
    EXPECT_EQ(I16(b, 55), 9);
    EXPECT_EQ(I32(b, 57), 10002);
    EXPECT_EQ(I32(b, 61), 11);
    EXPECT_EQ(I32(b, 69), 13);
    EXPECT_EQ(b[73], 1);
    EXPECT_EQ(Str(b, 74), "pw");
    EXPECT_EQ(I16(b, 95), 3);
    EXPECT_EQ(Str(b, 97), "abcd");
    EXPECT_EQ(Str(b, 102), "desc");
    EXPECT_EQ(I16(b, 203), 2);
    EXPECT_EQ(I16(b, 205), 150);
    EXPECT_EQ(I16(b, 207), 1);
    EXPECT_EQ(I16(b, 211), 50);
    EXPECT_EQ(I32(b, 241), 70);
    EXPECT_EQ(I32(b, 245), 7);
    EXPECT_EQ(I16(b, 257), 1);
    EXPECT_EQ(I16(b, 259), 2);
    EXPECT_EQ(I16(b, 261), 1);
    EXPECT_EQ(b[266], 1);
    EXPECT_EQ(b[267], 1);
    EXPECT_EQ(I32(b, 268), 15);
    EXPECT_EQ(Str(b, 272), "n1");
    EXPECT_EQ(Str(b, 311), "n4");
    // Link addresses: 324 holds button 2, 425 button 3, 526 button 1, 627 button 4.
    EXPECT_EQ(Str(b, 324), "u2");
    EXPECT_EQ(Str(b, 425), "u3");
    EXPECT_EQ(Str(b, 526), "u1");
    EXPECT_EQ(Str(b, 627), "u4");
    EXPECT_EQ(Str(b, 728), "w1");
    EXPECT_EQ(Str(b, 929), "w2");
    EXPECT_EQ(Str(b, 1130), "w3");
    EXPECT_EQ(I32(b, 1331), 30);
    EXPECT_EQ(Str(b, 1344), "style");
    EXPECT_EQ(b[1445], 1);
    // Bytes no field covers must be written as zero.
    for (std::size_t unnamed :
         {209u, 213u, 240u, 249u, 256u, 263u, 265u, 1335u, 1343u, 1446u, 1455u}) {
        EXPECT_EQ(b[unnamed], 0) << "offset " << unnamed;
    }
    TRoomInfo back;
    ASSERT_TRUE(back.Read(b));
    // Writing the parsed record again must reproduce every byte, including the zero gaps and the
    // shuffled link order. The same bytes one short must then be refused.
    EXPECT_EQ(back.ToBytes(), b);
    EXPECT_FALSE(back.Read(Bytes(b.begin(), b.end() - 1)));
}

TEST(RoomInfo, DefaultsAreUsable) {
    const TRoomInfo r;
    EXPECT_EQ(r.lineNumber, 1);
    EXPECT_EQ(GbkToUtf8(r.welcomeStyle), "font:normal 9pt宋体;color:#0000FF");
    EXPECT_GE(r.giftsPerStep, 1);
    EXPECT_LE(r.giftsPerStep, 50);
    EXPECT_NE(std::find(TRoomInfo::kGiftStepValues.begin(), TRoomInfo::kGiftStepValues.end(),
                        r.giftStepMs),
              TRoomInfo::kGiftStepValues.end());
}

// A 2246-byte answer with command 20011 and the room id at 12. The embedded TRoomInfo starts at
// 91: its name is at 95 = 91 + 4, and its welcome style at 1435 = 91 + 1344. The self fields lie
// past it: UserID at 1559, Rights at 1680 and RoomTicket at 2216.
TEST(HallRecords, RoomEnterAnswerCarriesRoomAndSelfAtTheirOffsets) {
    RoomEnterAnswer a;
    a.roomId = 1003;
    a.roomInfo.roomId = 1003;
    a.roomInfo.roomName = "r";
    a.roomInfo.welcomeStyle = "style";
    TRoomSelfInfo self;
    self.UserID = 10005;
    self.Rights = 0x12;
    self.RoomTicket = 99;
    a.self = self;
    const Bytes b = a.Write();
    ASSERT_EQ(b.size(), 2246u);
    ExpectHeader(b, 20011);
    EXPECT_EQ(I32(b, 12), 1003);
    EXPECT_EQ(b[20], 0);  // no refusal
    EXPECT_EQ(I32(b, 91), 1003);
    EXPECT_EQ(Str(b, 95), "r");
    EXPECT_EQ(Str(b, 1435), "style");
    EXPECT_EQ(I32(b, 1559), 10005);
    EXPECT_EQ(I32(b, 1680), 0x12);
    EXPECT_EQ(I32(b, 2216), 99);
    RoomEnterAnswer back;
    ASSERT_TRUE(back.Read(b));
    // The round trip must restore the whole self record, not only the three fields checked by
    // offset.
    EXPECT_EQ(back.self, a.self);
}

}  // namespace
}  // namespace zov
