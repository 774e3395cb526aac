// The record envelope (TEA, zero padding, trailing length) and the record
// header check.
#include <gtest/gtest.h>

#include <random>

#include "TestBytes.h"
#include "transport/Encrypt.h"
#include "transport/RecordHeader.h"

namespace zov {
namespace {

using test::HexBytes;

// Fills the buffer from a seeded Mersenne Twister, keeping the low byte of each output, so each
// seed gives the same bytes on every run.
Bytes RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(rng());
    return out;
}

TEST(EnvelopeTest, SizesAndRoundTrip) {
    const struct {
        std::size_t record, enciphered;
    } cases[] = {{0, 4}, {1, 12}, {7, 12}, {8, 12}, {9, 20}, {75, 84}, {65535, 65540}};
    TEncrypt cipher;
    for (const auto& c : cases) {
        const Bytes record = RandomBytes(c.record, static_cast<unsigned>(c.record));
        Bytes buffer = record;
        ASSERT_EQ(cipher.EncryptData(buffer), c.enciphered) << c.record;
        ASSERT_EQ(buffer.size(), c.enciphered);
        // The trailer is the last four bytes and must state the original record length, not the
        // padded one.
        RecordReader trailer(buffer.data() + buffer.size() - 4, 4);
        EXPECT_EQ(trailer.ReadInt32(), static_cast<std::int32_t>(c.record));
        // DecryptData returns the record length and cuts the buffer back to it, dropping the
        // padding and the trailer.
        ASSERT_EQ(cipher.DecryptData(buffer), c.record);
        EXPECT_EQ(buffer, record) << c.record;
    }
}

// The wire form is checked against the published TEA block function: the
// record's blocks as little-endian word pairs under the key's first 16 bytes.
TEST(EnvelopeTest, WireFormIsTeaOfZeroPaddedBlocksPlusLength) {
    const Bytes record = HexBytes("5C930C00E8030000AB");  // 9 bytes: header and one body byte
    Bytes buffer = record;
    TEncrypt cipher;
    cipher.EncryptData(buffer);

    const TeaKey key = TeaKeyFromText(kDefaultEnvelopeKey);
    Bytes padded = record;
    // Zero padding to 16 bytes gives the two TEA blocks that the 9-byte record occupies.
    padded.resize(16, 0);
    RecordReader plain(padded);
    RecordReader wire(buffer);
    for (int block = 0; block < 2; ++block) {
        std::uint32_t v0 = plain.ReadUInt32(), v1 = plain.ReadUInt32();
        TeaEncryptBlock(v0, v1, key);
        EXPECT_EQ(wire.ReadUInt32(), v0);
        EXPECT_EQ(wire.ReadUInt32(), v1);
    }
    // After the two blocks come the stated length 9 and nothing more.
    EXPECT_EQ(wire.ReadInt32(), 9);
    EXPECT_EQ(wire.remaining(), 0u);
}

TEST(EnvelopeTest, EmptyRecordIsJustItsLength) {
    TEncrypt cipher;
    Bytes buffer;
    EXPECT_EQ(cipher.EncryptData(buffer), 4u);
    EXPECT_EQ(buffer, HexBytes("00000000"));
    EXPECT_EQ(cipher.DecryptData(buffer), 0u);
    EXPECT_TRUE(buffer.empty());
}

TEST(EnvelopeTest, LengthArgumentLimitsTheRecord) {
    TEncrypt cipher;
    Bytes buffer = HexBytes("0102030405060708090A");
    // Only the first 3 bytes are enciphered: one 8-byte block plus the trailer makes 12.
    EXPECT_EQ(cipher.EncryptData(buffer, 3), 12u);
    EXPECT_EQ(cipher.DecryptData(buffer), 3u);
    EXPECT_EQ(buffer, HexBytes("010203"));

    // Trailing bytes beyond `length` are not part of the enciphered input.
    Bytes sealed = HexBytes("AABB");
    cipher.EncryptData(sealed);
    sealed.push_back(0xEE);
    // Passing size - 1 keeps the appended 0xEE out of the envelope, so the 2-byte record comes
    // back intact.
    EXPECT_EQ(cipher.DecryptData(sealed, sealed.size() - 1), 2u);
    EXPECT_EQ(sealed, HexBytes("AABB"));
}

TEST(EnvelopeTest, MalformedInputRaisesAndLeavesBufferAlone) {
    TEncrypt cipher;
    Bytes valid = RandomBytes(20, 7);
    cipher.EncryptData(valid);  // 28 bytes, stated length 20

    // Copies the valid envelope and overwrites its trailer with the given stated length.
    auto withLength = [&](std::int32_t stated) {
        Bytes b = valid;
        RecordWriter w;
        w.WriteInt32(stated);
        std::copy(w.bytes().begin(), w.bytes().end(), b.end() - 4);
        return b;
    };
    const struct {
        const char* what;
        Bytes input;
    } cases[] = {
        {"empty", {}},
        {"three bytes", HexBytes("010203")},
        {"five bytes", HexBytes("0000000000")},
        {"eleven bytes", Bytes(11, 0)},
        {"blocks not a multiple of 8", Bytes(valid.begin() + 1, valid.end())},
        {"stated length beyond the data", withLength(25)},
        {"negative stated length", withLength(-1)},
    };
    // The cases cover fewer than 4 bytes, block parts of 1, 7 or 23 bytes that are not a multiple
    // of 8, and stated lengths above the 24 data bytes or below zero. Each must raise the same
    // message and leave the buffer unchanged.
    for (const auto& c : cases) {
        Bytes buffer = c.input;
        try {
            cipher.DecryptData(buffer);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const TEncryptError& e) {
            EXPECT_STREQ(e.what(), "Invalid data size!") << c.what;
        }
        EXPECT_EQ(buffer, c.input) << c.what;
    }
    // A stated length equal to the data or shorter is a record as sent.
    Bytes full = withLength(24);
    EXPECT_EQ(cipher.DecryptData(full), 24u);
}

TEST(EnvelopeTest, KeyIsASetting) {
    const Bytes record = HexBytes("5C930C00E8030000");
    TEncrypt builtIn;
    // The key text is a constructor argument; the default-constructed object uses the built-in
    // key.
    TEncrypt other("another key of sixteen+ bytes");
    Bytes a = record, b = record;
    builtIn.EncryptData(a);
    other.EncryptData(b);
    EXPECT_NE(a, b);

    // Only the first 16 bytes of the key text count.
    TEncrypt cut(std::string(kDefaultEnvelopeKey.substr(0, 16)) + "different tail");
    Bytes c = record;
    cut.EncryptData(c);
    EXPECT_EQ(c, a);

    // SetKey changes the key of an existing object, so builtIn can now open what other sealed.
    builtIn.SetKey("another key of sixteen+ bytes");
    EXPECT_EQ(builtIn.DecryptData(b), record.size());
    EXPECT_EQ(b, record);
}

TEST(RecordHeaderTest, MagicAndCommandRange) {
    const struct {
        std::int32_t magic;
        std::int32_t command;
        bool accepted;
    } cases[] = {
        {kRecordMagic, 0, true},
        {kRecordMagic, 99999, true},
        {kRecordMagic, 11001, true},
        {kRecordMagic, 100000, false},
        {kRecordMagic, -1, false},
        {kRecordMagic + 1, 11001, false},
        {0, 0, false},
        {kRecordMagic, INT32_MIN, false},
    };
    // A header is accepted only when its first word equals kRecordMagic and the command word lies
    // in 0..99999, and RecordCommand returns a value exactly when IsValidRecordHeader accepts.
    for (const auto& c : cases) {
        RecordWriter w;
        w.WriteInt32(c.magic).WriteInt32(c.command);
        EXPECT_EQ(IsValidRecordHeader(w.bytes()), c.accepted) << c.magic << " " << c.command;
        EXPECT_EQ(RecordCommand(w.bytes()).has_value(), c.accepted);
    }
}

TEST(RecordHeaderTest, ShortRecordsAreDroppedAndBodiesIgnored) {
    EXPECT_FALSE(IsValidRecordHeader(Bytes{}));
    EXPECT_FALSE(IsValidRecordHeader(HexBytes("5C930C00E80300")));  // 7 bytes
    // A null pointer fails even with a stated size of 8.
    EXPECT_FALSE(IsValidRecordHeader(nullptr, 8));
    // Only the first 8 bytes are read; the command word F8 2A 00 00 is 0x2AF8 = 11000 in
    // little-endian order, and trailing body bytes do not change the result.
    EXPECT_EQ(RecordCommand(HexBytes("5C930C00F82A0000")), 11000);
    EXPECT_EQ(RecordCommand(HexBytes("5C930C00F82A0000FFFFFFFF")), 11000);
}

TEST(RecordHeaderTest, StartRecordWritesMagicAndCommand) {
    RecordWriter w = StartRecord(20010);
    w.WriteInt32(7);
    // 20010 is 0x4E2A, so after the magic come 2A 4E 00 00, then the written 7 as 07 00 00 00.
    EXPECT_EQ(w.bytes(), HexBytes("5C930C002A4E000007000000"));
}

}  // namespace
}  // namespace zov
