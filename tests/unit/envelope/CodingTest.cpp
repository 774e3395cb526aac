// Parameter encoding, hexadecimal text and the remembered-password scrambling.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "TestBytes.h"
#include "common/Gbk.h"
#include "transport/Coding.h"

namespace zov {
namespace {

using test::Hex;

// Runs the call and passes only if it throws TCodingError with exactly this message; an exception
// of another type escapes to gtest and fails the test.
void ExpectCodingError(const std::function<void()>& call, const std::string& message) {
    try {
        call();
        ADD_FAILURE() << "no error, expected " << message;
    } catch (const TCodingError& e) {
        EXPECT_EQ(e.what(), message);
    }
}

TEST(ParamTest, RoundTripsForEverySelectorAndLength) {
    const std::string texts[] = {"",
                                 "7",
                                 "10001",
                                 std::string(15, 'a'),
                                 std::string(16, 'b'),
                                 std::string(17, 'c'),
                                 "0cc175b9c0f1b6a831c399e269772661",
                                 Utf8ToGbk("聊天室.example.com")};
    for (int selector : {0, 1, 2}) {
        for (const std::string& text : texts) {
            const std::string encoded = EncryptParam(text, "pemkorvitado", selector);
            // Input is zero-padded to a multiple of 16 bytes, and each byte becomes two hex digits
            // after the 8-byte length prefix. A 17-byte text has 32 cipher bytes, so it gives 2 ×
            // (8 + 32) = 80 digits, and an empty text gives just the 16-digit prefix.
            const std::size_t blocks = (text.size() + 15) / 16 * 16;
            EXPECT_EQ(encoded.size(), 2 * (8 + blocks));
            const std::string decoded = DecryptParam(encoded, "pemkorvitado", selector);
            // Every block comes back, padding zeros included.
            EXPECT_EQ(decoded.size(), blocks);
            // TextBeforeZero drops the zero padding to recover the text that went in.
            EXPECT_EQ(TextBeforeZero(decoded), text) << selector;
            // Lower-case hex reads the same.
            std::string lower = encoded;
            for (char& ch : lower)
                ch = static_cast<char>(std::tolower(ch));
            EXPECT_EQ(DecryptParam(lower, "pemkorvitado", selector), decoded);
        }
    }
}

TEST(ParamTest, LengthPrefixIsLittleEndianInt64) {
    const std::string encoded = EncryptParam(std::string(300, 'x'), "hopsa#!!*");
    // 300 is 0x012C, so the prefix bytes are 2C 01 followed by six zero bytes, written as 16
    // upper-case hex digits.
    EXPECT_EQ(encoded.substr(0, 16), "2C01000000000000");
}

TEST(ParamTest, KeyTextIsCutToTheKeySize) {
    // Selector 0 takes only 16 key bytes, so the XYZ tail changes nothing; selector 1 uses a
    // different key size and gives a different result.
    const std::string encoded = EncryptParam("host", "0123456789abcdefXYZ", 0);
    EXPECT_EQ(EncryptParam("host", "0123456789abcdef", 0), encoded);
    EXPECT_NE(EncryptParam("host", "0123456789abcdefXYZ", 1), encoded);
    // A wrong key deciphers to something else, not to an error.
    EXPECT_NE(TextBeforeZero(DecryptParam(encoded, "wexilb", 0)), "host");
}

TEST(ParamTest, MalformedTextFails) {
    const std::string valid = EncryptParam("10001", "pemkorvitado");
    const struct {
        std::string text;
        int selector;
        std::string message;
    } cases[] = {
        {"zz", 0, "Invalid hexadecimal text"},
        {valid.substr(0, 10) + "g" + valid.substr(11), 0, "Invalid hexadecimal text"},
        {"", 0, "Encoded text too short"},
        {"00112233445566", 0, "Encoded text too short"},
        {valid.substr(0, valid.size() - 2), 0, "Invalid buffer size for decryption"},
        {valid + "00", 0, "Invalid buffer size for decryption"},
        {valid, 3, "Invalid key size selector"},
        {valid, -1, "Invalid key size selector"},
    };
    // Text shorter than 16 digits lacks the 8-byte prefix. Dropping or adding one digit pair
    // leaves 15 or 17 cipher bytes, which is not a whole number of 16-byte blocks. Selectors
    // outside 0..2 are refused.
    for (const auto& c : cases) {
        ExpectCodingError([&] { DecryptParam(c.text, "pemkorvitado", c.selector); }, c.message);
    }
    // Encryption checks the selector as well.
    ExpectCodingError([] { EncryptParam("x", "k", 3); }, "Invalid key size selector");
}

TEST(ParamTest, OddLengthTextTakesTheLastDigitAsOneByte) {
    // 8 prefix bytes and 15 full pairs plus one lone digit: still 16 cipher bytes.
    const std::string valid = EncryptParam("10001", "pemkorvitado");
    // The 48-digit valid text cut by one digit leaves 47 digits, and the last digit still makes a
    // 24th byte.
    EXPECT_EQ(DecryptParam(valid.substr(0, valid.size() - 1), "pemkorvitado").size(), 16u);
    // A zero prefix with no cipher bytes decodes to an empty result rather than failing.
    EXPECT_EQ(DecryptParam("0000000000000000", "k"), "");
}

TEST(HexTextTest, HexTextToStrTable) {
    const std::pair<std::string, std::string> cases[] = {
        {"4g1", Hex("0401")},
        {"", ""},
        {"ABcd", Hex("ABCD")},
        {"a", Hex("0A")},
        {"zz", ""},
        {"1 2 3", Hex("010203")},
        {"123", Hex("1203")},
        {"0x1F", Hex("001F")},
        {"FF-00", Hex("FF00")},
    };
    // HexTextToStr is lenient. A character that is not a hex digit ends the current pair and is
    // skipped, and a lone digit before it or at the end becomes one byte, so "4g1" gives 04 01,
    // "0x1F" gives 00 1F and "zz" gives nothing.
    for (const auto& [text, bytes] : cases) {
        EXPECT_EQ(HexTextToStr(text), bytes) << text;
    }
}

TEST(HexTextTest, StrToHexTextRoundTripsEveryByte) {
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    // Output is two upper-case digits per byte, 512 for the 256 byte values, and both parsers read
    // it back.
    const std::string hex = StrToHexText(all);
    EXPECT_EQ(hex.size(), 512u);
    EXPECT_EQ(hex.substr(0, 8), "00010203");
    EXPECT_EQ(hex.substr(504), "FCFDFEFF");
    EXPECT_EQ(HexTextToStr(hex), all);
    EXPECT_EQ(StrictHexToBytes(hex), all);
}

TEST(HexTextTest, StrictHexRejectsOddAndForeignCharacters) {
    // StrictHexToBytes returns no value for an odd length, a separator, a 0x prefix or any non-hex
    // character, yet accepts the empty text and mixed case.
    for (const char* bad : {"0", "ABC", "0g", "12 34", "0x12"}) {
        EXPECT_FALSE(StrictHexToBytes(bad).has_value()) << bad;
    }
    EXPECT_EQ(StrictHexToBytes(""), "");
    EXPECT_EQ(StrictHexToBytes("aBcD"), Hex("ABCD"));
}

TEST(XorScrambleTest, KeyBytesFollowTheRotationAndUndoThemselves) {
    const std::string key = Hex("010203");
    // Byte i takes key byte (i + 1) mod 3: 02, 03, 01, 02.
    EXPECT_EQ(XorScramble("AAAA", key), std::string("CB@C"));
    const std::string password = Utf8ToGbk("密码 pass\x01");
    for (const std::string_view k : {std::string_view(key), kDefaultPasswordScrambleKey}) {
        // Scrambling twice with the same key restores the text, because XOR with the same byte
        // undoes itself.
        EXPECT_EQ(XorScramble(XorScramble(password, k), k), password);
        EXPECT_EQ(HexToUnscramble(ScrambleToHex(password, k), k), password);
        // ScrambleToHex is the hex text of the XOR result, and HexToUnscramble reverses both
        // steps.
        EXPECT_EQ(ScrambleToHex(password, k), StrToHexText(XorScramble(password, k)));
    }
    // A short key is zero-padded: its missing bytes leave the text unchanged.
    EXPECT_EQ(XorScramble("abc", ""), "abc");
    // With key 00 00 FF, byte 0 takes key byte 1 (00) and stays 'a'. Byte 1 takes key byte 2 (FF),
    // so 'b' (0x62) becomes 0x9D. Byte 2 takes key byte 0 and stays 'c'.
    EXPECT_EQ(XorScramble("abc", Hex("0000FF")), std::string("a\x9D"
                                                             "c"));
}

}  // namespace
}  // namespace zov
