/*
 * Checks the fixed-size TRoomSelfInfo record. ToBytes lays each field at a set offset and leaves
 * unnamed bytes zero. Write and Read stream the record inside a larger RecordWriter/RecordReader
 * buffer. Read refuses input shorter than kSize and clamps text fields to their widths. Sample
 * uses negative values and values with high bits set, so sign handling and byte order show up in
 * the checks.
 */
#include <gtest/gtest.h>

#include <optional>

#include "common/Bytes.h"
#include "protocol/RoomSelfInfo.h"

namespace zov {
namespace {

TRoomSelfInfo Sample() {
    TRoomSelfInfo info;
    info.UserID = 10086;
    info.NickName = "nick";
    info.PasswordDigest = "0123456789abcdef0123456789abcdef";
    info.HallValue101 = -2;
    info.HallValue103 = 3;
    info.GiftValue = 500;
    info.Money = -7;
    info.Rights = 0x21;
    info.MicRights = 0x3F;
    info.UserType = 5;
    info.ManagerKind = 3;
    info.RoomTicket = 0x11223344;
    info.PeerIP = 0x0100007F;  // 127.0.0.1
    info.PeerPort = 50000;
    return info;
}

TEST(TRoomSelfInfo, WritesEveryFieldAtItsOffset) {
    const Bytes bytes = Sample().ToBytes();
    ASSERT_EQ(bytes.size(), TRoomSelfInfo::kSize);
    RecordReader r(bytes);
    EXPECT_EQ(r.ReadInt32(), 10086);
    r.Seek(4);
    // The nickname is a length byte at 4 plus 30 characters, so the digest's length byte sits at
    // 35 (4 + 1 + 30), with its 32 characters ending before 68.
    EXPECT_EQ(r.ReadStr(30), "nick");
    r.Seek(35);
    EXPECT_EQ(r.ReadStr(32), "0123456789abcdef0123456789abcdef");
    r.Seek(101);
    EXPECT_EQ(r.ReadInt16(), -2);
    EXPECT_EQ(r.ReadInt16(), 3);
    r.Seek(107);
    EXPECT_EQ(r.ReadInt32(), 500);
    EXPECT_EQ(r.ReadInt32(), -7);
    r.Seek(121);
    EXPECT_EQ(r.ReadInt32(), 0x21);
    EXPECT_EQ(r.ReadInt32(), 0x3F);
    EXPECT_EQ(r.ReadInt16(), 5);
    EXPECT_EQ(r.ReadInt16(), 3);
    r.Seek(657);
    EXPECT_EQ(r.ReadInt32(), 0x11223344);
    // PeerIP 0x0100007F is stored low byte first, which puts 127 at 661 and 1 at 664: the address
    // in network order.
    EXPECT_EQ(bytes[661], 127);  // the address bytes in network order
    EXPECT_EQ(bytes[664], 1);
    r.Seek(665);
    EXPECT_EQ(r.ReadUInt16(), 50000);
    // Unnamed bytes are zero.
    for (std::size_t i : {68u, 100u, 105u, 115u, 133u, 656u, 667u, 686u}) {
        EXPECT_EQ(bytes[i], 0) << i;
    }
    EXPECT_TRUE(r.ok());
}

TEST(TRoomSelfInfo, RoundTripsAndReadsInsideALargerRecord) {
    const TRoomSelfInfo info = Sample();
    RecordWriter w;
    // Two leading ints put the record at offset 8; the trailing 99 shows that Read consumes
    // exactly kSize bytes.
    w.WriteInt32(824156).WriteInt32(20011);
    info.Write(w);
    w.WriteInt32(99);
    RecordReader r(w.bytes());
    r.Seek(8);
    TRoomSelfInfo back;
    ASSERT_TRUE(back.Read(r));
    EXPECT_EQ(back, info);
    EXPECT_EQ(r.ReadInt32(), 99);  // the reader stands right after the record
}

// The record read from a buffer that holds just it.
std::optional<TRoomSelfInfo> ReadWhole(const Bytes& bytes) {
    RecordReader reader(bytes);
    TRoomSelfInfo info;
    // A Read that finds too few bytes returns false, which becomes nullopt here.
    if (!info.Read(reader)) {
        return std::nullopt;
    }
    return info;
}

TEST(TRoomSelfInfo, ShortRecordsAndLongTextsAreSafe) {
    Bytes bytes = Sample().ToBytes();
    // One byte short of kSize is refused, and so is empty input.
    bytes.resize(TRoomSelfInfo::kSize - 1);
    EXPECT_FALSE(ReadWhole(bytes).has_value());
    EXPECT_FALSE(ReadWhole({}).has_value());

    TRoomSelfInfo longText;
    longText.NickName = std::string(40, 'n');
    longText.PasswordDigest = std::string(40, 'd');
    // Forty characters are cut to the field widths on writing: 30 for the nickname and 32 for the
    // digest.
    const auto back = ReadWhole(longText.ToBytes());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->NickName, std::string(30, 'n'));
    EXPECT_EQ(back->PasswordDigest, std::string(32, 'd'));

    Bytes lying = Sample().ToBytes();
    // A length byte of 255 claims more than the 30 characters the field holds. Reading clamps it
    // to 30, and the digest, at its fixed offset, reads back intact.
    lying[4] = 255;  // a length byte beyond the field
    const auto clamped = ReadWhole(lying);
    ASSERT_TRUE(clamped.has_value());
    EXPECT_EQ(clamped->NickName.size(), 30u);
    EXPECT_EQ(clamped->PasswordDigest, Sample().PasswordDigest);
}

}  // namespace
}  // namespace zov
