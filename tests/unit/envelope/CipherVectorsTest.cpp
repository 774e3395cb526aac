// Published test vectors: TEA (reference C results), AES-ECB (FIPS-197
// appendix C) through the parameter encoding, MD5 (RFC 1321 suite).
#include <gtest/gtest.h>

#include "TestBytes.h"
#include "transport/Coding.h"
#include "transport/Tea.h"

namespace zov {
namespace {

using test::Hex;

// One block case: a key, the two plaintext words and the two words TEA must produce from them.
struct TeaVector {
    TeaKey key;
    std::uint32_t plain0, plain1, cipher0, cipher1;
};

const TeaVector kTeaVectors[] = {
    {{0, 0, 0, 0}, 0x00000000, 0x00000000, 0x41EA3A0A, 0x94BAA940},
    {{0, 0, 0, 0}, 0x01020304, 0x05060708, 0x6A2F9CF3, 0xFCCF3C55},
    {{0x01234567, 0x12345678, 0x23456789, 0x3456789A},
     0x00000000,
     0x00000000,
     0x34E943B0,
     0x900F5DCB},
    {{0x01234567, 0x12345678, 0x23456789, 0x3456789A},
     0x01020304,
     0x05060708,
     0x773DC179,
     0x878A81C0},
};

TEST(TeaTest, ReferenceVectorsEncipherAndDecipher) {
    for (const TeaVector& v : kTeaVectors) {
        // The block functions change the two words in place, so deciphering the output must
        // restore the plaintext.
        std::uint32_t a = v.plain0, b = v.plain1;
        TeaEncryptBlock(a, b, v.key);
        EXPECT_EQ(a, v.cipher0);
        EXPECT_EQ(b, v.cipher1);
        TeaDecryptBlock(a, b, v.key);
        EXPECT_EQ(a, v.plain0);
        EXPECT_EQ(b, v.plain1);
    }
}

// The bulk routine runs batches of 16 blocks (wide vectors), then of 8, then
// single blocks; every block of every mix must come out as the reference
// single-block result.
TEST(TeaTest, BulkBlocksMatchSingleBlockForEveryCount) {
    const TeaVector& v = kTeaVectors[3];
    // The counts cross each batch boundary. 7 uses only single blocks, 9 is 8 plus 1, 19 is 16
    // plus 3, 25 is 16, 8 and 1, and 40 is two batches of 16 and one of 8.
    for (std::size_t blocks : {1u, 7u, 8u, 9u, 16u, 19u, 25u, 40u}) {
        Bytes data;
        for (std::size_t i = 0; i < blocks; ++i) {
            RecordWriter w;
            // Writing the words through RecordWriter lays out each block in the byte order the
            // bulk routine reads, so every block holds the same plaintext pair.
            w.WriteUInt32(v.plain0).WriteUInt32(v.plain1);
            data.insert(data.end(), w.bytes().begin(), w.bytes().end());
        }
        // Enciphers data.size() bytes in place; here the count is always a whole number of 8-byte
        // blocks.
        TeaEncryptBlocks(data.data(), data.size(), v.key);
        RecordReader r(data);
        for (std::size_t i = 0; i < blocks; ++i) {
            EXPECT_EQ(r.ReadUInt32(), v.cipher0) << blocks << " blocks, block " << i;
            EXPECT_EQ(r.ReadUInt32(), v.cipher1) << blocks << " blocks, block " << i;
        }
        TeaDecryptBlocks(data.data(), data.size(), v.key);
        RecordReader back(data);
        for (std::size_t i = 0; i < blocks; ++i) {
            EXPECT_EQ(back.ReadUInt32(), v.plain0);
            EXPECT_EQ(back.ReadUInt32(), v.plain1);
        }
    }
}

TEST(TeaTest, KeyTextIsFirstSixteenBytesAsLittleEndianWords) {
    EXPECT_EQ(TeaKeyFromText(Hex("67452301785634128967452339A78563")),
              (TeaKey{0x01234567, 0x12345678, 0x23456789, 0x6385A739}));
    // Key text beyond the first 16 bytes is ignored, so a longer text gives the same key as its
    // first 16 bytes.
    EXPECT_EQ(TeaKeyFromText("Kq7!mTz#8vLp$2Wn&Yc4"), TeaKeyFromText("Kq7!mTz#8vLp$2Wn"));
    // A shorter text fills only the words it reaches and leaves the rest zero.
    EXPECT_EQ(TeaKeyFromText("\x01"), (TeaKey{1, 0, 0, 0}));
}

// FIPS-197 appendix C: plaintext 00112233..ff under keys 000102.. of each size.
// The parameter text is the int64 length 16 followed by the ciphertext.
TEST(AesParamTest, Fips197VectorsThroughParameterEncoding) {
    const std::string plain = Hex("00112233445566778899AABBCCDDEEFF");
    const struct {
        // Selectors 0, 1 and 2 pair with the 16-, 24- and 32-byte keys of the FIPS-197 cases.
        int selector;
        std::string key;
        std::string cipherHex;
    } cases[] = {
        {0, Hex("000102030405060708090A0B0C0D0E0F"), "69C4E0D86A7B0430D8CDB78070B4C55A"},
        {1, Hex("000102030405060708090A0B0C0D0E0F1011121314151617"),
         "DDA97CA4864CDFE06EAF70A0EC0D7191"},
        {2, Hex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F"),
         "8EA2B7CA516745BFEAFC49904B496089"},
    };
    for (const auto& c : cases) {
        // The first 16 hex digits are the length 16 as a little-endian int64: 10 followed by seven
        // zero bytes. One whole block needs no padding, so deciphering gives back exactly the 16
        // plaintext bytes.
        const std::string text = "1000000000000000" + c.cipherHex;
        EXPECT_EQ(EncryptParam(plain, c.key, c.selector), text) << c.selector;
        EXPECT_EQ(DecryptParam(text, c.key, c.selector), plain) << c.selector;
    }
}

TEST(Md5Test, Rfc1321Suite) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : cases) {
        EXPECT_EQ(MD5Hex(text), digest) << text;
    }
}

TEST(Md5Test, AlwaysThirtyTwoLowerCaseHexDigits) {
    // The inputs cover the empty string, a NUL and a high byte, a text longer than one 64-byte MD5
    // block, and non-ASCII bytes. None may change the digest's length or its lower case.
    for (const std::string& text : {std::string(), std::string("\0\xFF", 2), std::string(1000, 'x'),
                                    std::string("\xC3\xDC\xC2\xEB")}) {
        const std::string digest = MD5Hex(text);
        ASSERT_EQ(digest.size(), 32u);
        EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos) << digest;
    }
}

}  // namespace
}  // namespace zov
