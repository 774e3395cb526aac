/*
 * Tests the little-endian record encoding of RecordWriter and RecordReader. Writer calls chain.
 * String[n] writes a length byte followed by n bytes, raw fields are zero-padded to their width,
 * and counted text writes a 4-byte count followed by the bytes. The reader keeps an ok flag. Any
 * read past the end clears it and returns zero, and every later read also returns zero.
 */
#include <gtest/gtest.h>

#include "common/Bytes.h"

using zov::RecordReader;
using zov::RecordWriter;

TEST(RecordWriterReader, RoundTripsEveryFieldKindLittleEndian) {
    RecordWriter w;
    w.WriteInt32(824156).WriteInt16(-2).WriteUInt8(0xAB).WriteInt64(-5).WriteStr(5, "hello world");
    w.WriteRaw(3, "xy").WriteCountedText("tail");
    const auto& b = w.bytes();
    // The field sizes are int32 4, int16 2, uint8 1, int64 8, String[5] 1+5, Raw(3) 3, and counted
    // text 4+4.
    ASSERT_EQ(b.size(), 4u + 2 + 1 + 8 + 6 + 3 + 4 + 4);
    // 824156 is 0x000C935C, stored low byte first.
    EXPECT_EQ(b[0], 0x5C);
    EXPECT_EQ(b[1], 0x93);
    EXPECT_EQ(b[2], 0x0C);
    // Offset 15 = 4+2+1+8 holds the String[5] length byte.
    EXPECT_EQ(b[15], 5);  // String[5] keeps the first five bytes

    RecordReader r(b);
    EXPECT_EQ(r.ReadInt32(), 824156);
    EXPECT_EQ(r.ReadInt16(), -2);
    EXPECT_EQ(r.ReadUInt8(), 0xAB);
    EXPECT_EQ(r.ReadInt64(), -5);
    EXPECT_EQ(r.ReadStr(5), "hello");
    // Raw of width 3 pads "xy" with one zero byte.
    EXPECT_EQ(r.ReadRaw(3), std::string("xy\0", 3));
    EXPECT_EQ(r.ReadCountedText(), "tail");
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(RecordReader, ShortRecordsNeverReadPastTheBytes) {
    const std::uint8_t three[] = {1, 2, 3};
    struct Case {
        const char* what;
        std::function<void(RecordReader&)> read;
    };
    // Each case overruns the three bytes. For example, ReadStr(3) needs a length byte plus three
    // data bytes.
    const Case cases[] = {
        {"int32 from 3 bytes", [](RecordReader& r) { EXPECT_EQ(r.ReadInt32(), 0); }},
        {"String[2] needs 3 bytes, String[3] needs 4", [](RecordReader& r) { r.ReadStr(3); }},
        {"counted text with count beyond the data", [](RecordReader& r) { r.ReadCountedText(); }},
        {"skip past the end", [](RecordReader& r) { r.Skip(4); }},
        {"seek past the end", [](RecordReader& r) { r.Seek(4); }},
    };
    for (const auto& c : cases) {
        RecordReader r(three, sizeof three);
        c.read(r);
        EXPECT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.ReadUInt8(), 0) << c.what << ": reads after a short read yield zero";
    }
}

TEST(RecordReader, StringLengthByteIsClampedToTheFieldWidth) {
    // The length byte 200 exceeds the width of 3, so the reader takes three bytes and advances
    // exactly the width, leaving 7 next.
    const std::uint8_t field[] = {200, 'a', 'b', 'c', 7};
    RecordReader r(field, sizeof field);
    EXPECT_EQ(r.ReadStr(3), "abc");
    EXPECT_EQ(r.ReadUInt8(), 7);
}

TEST(RecordReader, NegativeCountIsShort) {
    RecordWriter w;
    // A count of -1 is treated as short input, giving empty text and ok false.
    w.WriteInt32(-1).WriteInt32(0);
    RecordReader r(w.bytes());
    EXPECT_EQ(r.ReadCountedText(), "");
    EXPECT_FALSE(r.ok());
}
