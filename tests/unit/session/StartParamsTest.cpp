/*
 * Checks how start arguments become a StartDecision. Exactly two arguments are decrypted with the
 * user-number and password keys from EnvelopeKeys; any other count leads to the login box.
 * ApplyStartDecision then copies the result into the chat configuration and the own profile.
 * Arguments are built with MakeStartParams and EncryptParam, so each test is a round trip covering
 * number parsing, digest truncation and the TCodingError thrown for malformed ciphertext.
 */
#include <gtest/gtest.h>

#include "protocol/RoomSelfInfo.h"
#include "session/ChatConfig.h"
#include "session/StartParams.h"
#include "transport/Coding.h"

namespace zov {
namespace {

const EnvelopeKeys& Keys() {
    return DefaultEnvelopeKeys();
}

// Encrypts plain text under the given key into the text form of one argument.
QString Param(const std::string& plain, std::string_view key) {
    return QString::fromStdString(EncryptParam(plain, key));
}

TEST(StartParams, AnyCountButTwoShowsTheLoginBox) {
    const QString p = Param("123", kDefaultUserIdParamKey);
    // Zero, one or three copies of a valid parameter all give the login box with user 0.
    for (const QStringList& args : {QStringList{}, QStringList{p}, QStringList{p, p, p}}) {
        const StartDecision d = DecideStart(args, Keys());
        EXPECT_EQ(d.path, StartDecision::Path::LoginBox) << args.size();
        EXPECT_EQ(d.userId, 0);
    }
    // One garbage parameter is not decoded at all.
    EXPECT_NO_THROW(DecideStart({"not hex"}, Keys()));
}

TEST(StartParams, TwoParametersDecodeTheUserNumberAndDigest) {
    const std::string digest = MD5Hex("secret");
    const StartDecision d = DecideStart(MakeStartParams(10086, digest, Keys()), Keys());
    EXPECT_EQ(d.path, StartDecision::Path::Params);
    EXPECT_EQ(d.userId, 10086);
    EXPECT_EQ(d.passwordDigest, digest);

    TzovChatCFG cfg;
    TRoomSelfInfo me;
    ApplyStartDecision(d, cfg, me);
    EXPECT_TRUE(cfg.StartedByParams);
    EXPECT_EQ(me.UserID, 10086);
    EXPECT_EQ(me.PasswordDigest, digest);
}

TEST(StartParams, UserNumberThatIsNotANumberIsZero) {
    const struct {
        const char* plain;
        std::int32_t userId;
    } cases[] = {
        {"abc", 0},
        {"12x", 0},
        {"", 0},
        {" 42 ", 42},
        {"+7", 7},
        {"-5", -5},
        {"2147483647", 2147483647},
        {"2147483648", 0},  // does not fit
    };
    for (const auto& c : cases) {
        // Each case pairs the number with a valid 32-character digest, so only the user number
        // varies.
        const StartDecision d = DecideStart({Param(c.plain, kDefaultUserIdParamKey),
                                             Param(std::string(32, 'a'), kDefaultPasswordParamKey)},
                                            Keys());
        EXPECT_EQ(d.path, StartDecision::Path::Params);
        EXPECT_EQ(d.userId, c.userId) << c.plain;
    }
}

TEST(StartParams, DigestKeepsTheFirst32CharactersUntrimmed) {
    const QString user = Param("1", kDefaultUserIdParamKey);
    const std::string long40 = " " + std::string(39, 'f');
    // A 40-character decoded digest, its leading blank included, is cut to its first 32
    // characters; shorter text is kept as it is.
    EXPECT_EQ(DecideStart({user, Param(long40, kDefaultPasswordParamKey)}, Keys()).passwordDigest,
              long40.substr(0, 32));
    EXPECT_EQ(DecideStart({user, Param("short", kDefaultPasswordParamKey)}, Keys()).passwordDigest,
              "short");
    // Parameter 1 is trimmed before decoding.
    EXPECT_EQ(DecideStart({"  " + user + " ", Param("d", kDefaultPasswordParamKey)}, Keys()).userId,
              1);
}

TEST(StartParams, MalformedParametersFailWithTheDecodingError) {
    const QString good = Param("1", kDefaultUserIdParamKey);
    // The cases are non-hex text, 2 bytes where 8 are needed, and 12 bytes: the 8 leading bytes
    // plus 4 bytes of ciphertext.
    const QStringList bad[] = {
        {"xyz", good},   // not hexadecimal
        {good, "0011"},  // shorter than 8 bytes
        {good,
         "0100000000000000"
         "00112233"},  // ciphertext not a multiple of 16
    };
    for (const QStringList& args : bad) {
        EXPECT_THROW(DecideStart(args, Keys()), TCodingError) << args.join(' ').toStdString();
    }
}

TEST(StartParams, ConfiguredKeysAreUsed) {
    EnvelopeKeys keys;
    keys.userIdParamKey = "mine";
    keys.passwordParamKey = "also mine";
    const QStringList params = MakeStartParams(55, "digest", keys);
    EXPECT_EQ(DecideStart(params, keys).userId, 55);
    // Garbage from the wrong key gives user 0 rather than an error.
    EXPECT_EQ(DecideStart(params, Keys()).userId, 0);  // other key: garbage, not a number
}

}  // namespace
}  // namespace zov
