/*
 * Checks how TzovChatCFG reads the installation's Config.ini and site.ini, which each test writes
 * into a scratch installation through the fixture's Write, Read and Path. Missing files give the
 * defaults, and bad ports or bad [Keys] values fall back to built-in values while good ones
 * replace them. Writing the SavePwd flag or a remembered password changes only its own part of the
 * files, and remembered passwords go into a per-user folder, scrambled as hex. Creating the
 * globals must give an encryptor keyed with the configured envelope key, and destroying them must
 * reset the shared state.
 */
#include <gtest/gtest.h>

#include <QFileInfo>

#include "SessionFixture.h"
#include "common/Gbk.h"
#include "common/IniFile.h"
#include "session/ChatConfig.h"
#include "session/Globals.h"
#include "transport/Coding.h"

namespace zov {
namespace {

using ConfigTest = test::TempInstallation;

// MediaTicket is set first so the test shows LoadConfig resets it to 0 rather than keeping the old
// value.
TEST_F(ConfigTest, MissingFilesGiveTheDefaults) {
    TzovChatCFG cfg;
    cfg.MediaTicket = 99;
    cfg.LoadConfig();
    EXPECT_EQ(cfg.AppPath, AppPaths::AppPath());
    EXPECT_EQ(cfg.PortHall, 23456);
    EXPECT_EQ(cfg.PortRoom1, 20011);
    EXPECT_EQ(cfg.PortRoom2, 20022);
    EXPECT_EQ(cfg.PortRoom3, 20033);
    EXPECT_EQ(cfg.HallURLID, 0);
    EXPECT_EQ(cfg.ClientID, 0);
    EXPECT_EQ(cfg.MediaTicket, 0);
    EXPECT_TRUE(cfg.ApplicationTitle.isEmpty());
    EXPECT_EQ(cfg.PayPageUrl, TzovChatCFG::kDefaultPayPageUrl);
    EXPECT_TRUE(cfg.HallServers.empty());  // no key library
    EXPECT_EQ(cfg.Keys, DefaultEnvelopeKeys());
    cfg.LoadLoginSet();
    EXPECT_FALSE(cfg.SavePwd);
}

TEST_F(ConfigTest, ReadsConfigAndSiteFiles) {
    // The file is GBK with CRLF endings. 40000 is kept, while 70000 is out of the port range and
    // "abc" is not a number, so those keep 20022 and 20033; RoomPort maps rooms 1 to 3 to these
    // ports and gives 0 for room 4.
    Write("Config.ini", Utf8ToGbk("[ServerHall]\r\nPortHall=40000\r\nPortRoom1=1\r\n"
                                  "PortRoom2=70000\r\nPortRoom3=abc\r\nHallURLID=7\r\n"
                                  "PayPageUrl=http://pay/x\r\nrechargestr=http://r\r\n"
                                  "ChargeGIftURL=http://g\r\nApplicationTitle=测试聊天室\r\n"
                                  "[HallLoginSet]\r\nSavePwd=1\r\n"));
    Write("site.ini", "[SET]\nClientID=42\n");
    TzovChatCFG cfg;
    cfg.LoadConfigFiles();
    cfg.LoadLoginSet();
    EXPECT_EQ(cfg.PortHall, 40000);  // above 32767 stays a valid port
    EXPECT_EQ(cfg.PortRoom1, 1);
    EXPECT_EQ(cfg.PortRoom2, 20022);  // out of range: default
    EXPECT_EQ(cfg.PortRoom3, 20033);  // not a number: default
    EXPECT_EQ(cfg.RoomPort(1), 1);
    EXPECT_EQ(cfg.RoomPort(3), 20033);
    EXPECT_EQ(cfg.RoomPort(4), 0);
    EXPECT_EQ(cfg.HallURLID, 7);
    EXPECT_EQ(cfg.PayPageUrl, "http://pay/x");
    EXPECT_EQ(cfg.rechargestr, "http://r");
    EXPECT_EQ(cfg.ChargeGIftURL, "http://g");
    // The GBK title is decoded, so it compares equal to the UTF-8 literal.
    EXPECT_EQ(cfg.ApplicationTitle, "测试聊天室");
    EXPECT_EQ(cfg.ClientID, 42);
    EXPECT_TRUE(cfg.SavePwd);
}

// Commented and empty values are ignored; PasswordScrambleKey is read as hex, so "010203" becomes
// three bytes, while text keys are taken as written.
TEST_F(ConfigTest, KeysSectionOverridesTheBuiltInKeysAndRefusesBadValues) {
    Write("Config.ini",
          "[Keys]\n"
          ";EnvelopeKey=commented out\n"
          "UserIdParamKey=other-user-key\n"
          "ServerEntryKey=entry\n"
          "PasswordScrambleKey=010203\n"
          "TicketKey=00112233\n"   // wrong size: built-in value stays
          "PasswordParamKey=\n");  // empty: built-in value stays
    TzovChatCFG cfg;
    cfg.LoadConfigFiles();
    EXPECT_EQ(cfg.Keys.envelopeKey, kDefaultEnvelopeKey);
    EXPECT_EQ(cfg.Keys.userIdParamKey, "other-user-key");
    EXPECT_EQ(cfg.Keys.serverEntryKey, "entry");
    EXPECT_EQ(cfg.Keys.passwordScrambleKey, std::string("\x01\x02\x03"));
    EXPECT_EQ(cfg.Keys.ticketKey, kDefaultTicketKey);
    EXPECT_EQ(cfg.Keys.passwordParamKey, kDefaultPasswordParamKey);

    // An envelope key shorter than 16 bytes is refused; a 19-byte one is taken as written.
    Write("Config.ini", "[Keys]\nEnvelopeKey=short\n");
    cfg.LoadConfigFiles();
    EXPECT_EQ(cfg.Keys.envelopeKey, kDefaultEnvelopeKey);  // fewer than 16 bytes
    Write("Config.ini", "[Keys]\nEnvelopeKey=0123456789abcdefXYZ\n");
    cfg.LoadConfigFiles();
    EXPECT_EQ(cfg.Keys.envelopeKey, "0123456789abcdefXYZ");
}

TEST_F(ConfigTest, TheShippedKeyCommentsHoldTheBuiltInValues) {
    // Uncommenting the [Keys] lines of the sample Config.ini must change nothing.
    IniFile shipped(QString::fromLocal8Bit(qgetenv("ZOV_SOURCE_DIR")) + "/data/install/Config.ini");
    ASSERT_TRUE(shipped.SectionExists("Keys"));
    std::string uncommented;
    uncommented = "[Keys]\n";
    for (const char* key : {"EnvelopeKey", "UserIdParamKey", "PasswordParamKey", "ServerEntryKey",
                            "PasswordScrambleKey", "TicketKey"}) {
        EXPECT_FALSE(shipped.ValueExists("Keys", key)) << key << " is active";
    }
    const std::string text = shipped.ToBytes();
    // Each line right after a newline that starts with ';', holds '=' and has no space counts as a
    // commented-out key; for "\n;TicketKey=..." the substring starts two characters past pos,
    // dropping the newline and the semicolon.
    for (std::size_t pos = text.find("\n;"); pos != std::string::npos;
         pos = text.find("\n;", pos + 1)) {
        const std::size_t end = text.find('\n', pos + 1);
        const std::string line = text.substr(pos + 2, end - pos - 2);
        if (line.find('=') != std::string::npos && line.find(' ') == std::string::npos) {
            uncommented += line + "\n";
        }
    }
    Write("Config.ini", uncommented);
    TzovChatCFG cfg;
    cfg.LoadConfigFiles();
    EXPECT_EQ(cfg.Keys, DefaultEnvelopeKeys());
    // The TicketKey line must have been found, so the test cannot pass with nothing uncommented.
    EXPECT_NE(uncommented.find("TicketKey="), std::string::npos);
}

TEST_F(ConfigTest, WriteSavePwdKeepsTheRestOfConfigIni) {
    Write("Config.ini", "; note\n[Set]\nSkinIndex=1\n");
    TzovChatCFG cfg;
    cfg.LoadConfigFiles();
    ASSERT_TRUE(cfg.WriteSavePwd(true));
    // The existing comment and section stay byte-for-byte; the new section is appended after a
    // blank line.
    EXPECT_EQ(Read("Config.ini"), "; note\n[Set]\nSkinIndex=1\n\n[HallLoginSet]\nSavePwd=1\n");
    cfg.LoadLoginSet();
    EXPECT_TRUE(cfg.SavePwd);
    ASSERT_TRUE(cfg.WriteSavePwd(false));
    cfg.LoadLoginSet();
    EXPECT_FALSE(cfg.SavePwd);
}

// Blanks and tabs at either end are trimmed while the inner space stays; GBK bytes and the empty
// password survive. SavedPwd is set to "stale" before each read, so a read that leaves it
// untouched fails.
TEST_F(ConfigTest, RememberedPasswordRoundTripTrimsBlanks) {
    TzovChatCFG cfg;
    cfg.LoadConfigFiles();
    const struct {
        std::string written;
        std::string read;
    } cases[] = {
        {"secret", "secret"},
        {"  padded pass \t", "padded pass"},
        {Utf8ToGbk("密码123"), Utf8ToGbk("密码123")},
        {"", ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(cfg.WriteUserPwd(12345, c.written));
        cfg.SavedPwd = "stale";
        cfg.ReadUserPwd(12345);
        EXPECT_EQ(cfg.SavedPwd, c.read) << c.written;
    }
    // Stored scrambled as upper-case hex, never in clear, readable by the owner only.
    ASSERT_TRUE(cfg.WriteUserPwd(12345, "secret"));
    const std::string file = Read("12345/Config.ini");
    EXPECT_EQ(file, "[Set]\nUserPwd=" + ScrambleToHex("secret") + "\n");
    EXPECT_EQ(file.find("secret"), std::string::npos);
    const auto perms = QFileInfo(Path("12345/Config.ini")).permissions();
    EXPECT_FALSE(perms & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
}

// Lower-case hex with a '-' inserted after the first byte still decodes to "abc"; an absent key
// and a missing folder both clear SavedPwd, even from "stale".
TEST_F(ConfigTest, ReadUserPwdAcceptsEitherCaseSkipsOtherCharactersAndMissingFolders) {
    TzovChatCFG cfg;
    cfg.LoadConfigFiles();
    const std::string hex = ScrambleToHex("abc");
    QString lower = QString::fromStdString(hex).toLower();
    lower.insert(2, "-");
    Write("77/Config.ini", "[Set]\nUserPwd=" + lower.toStdString() + "\n");
    cfg.ReadUserPwd(77);
    EXPECT_EQ(cfg.SavedPwd, "abc");
    Write("78/Config.ini", "[Set]\nOther=1\n");
    cfg.ReadUserPwd(78);
    EXPECT_EQ(cfg.SavedPwd, "");  // key absent
    cfg.SavedPwd = "stale";
    cfg.ReadUserPwd(79);  // no folder
    EXPECT_EQ(cfg.SavedPwd, "");
}

// Zero and negative user numbers are refused and no folder named after them is created; reading
// for -5 leaves SavedPwd empty.
TEST_F(ConfigTest, PerUserFolderOnlyForPositiveNumbers) {
    TzovChatCFG cfg;
    cfg.LoadConfigFiles();
    EXPECT_FALSE(cfg.WriteUserPwd(0, "x"));
    EXPECT_FALSE(cfg.WriteUserPwd(-5, "x"));
    EXPECT_FALSE(QFileInfo::exists(Path("0")));
    EXPECT_FALSE(QFileInfo::exists(Path("-5")));
    cfg.ReadUserPwd(-5);
    EXPECT_EQ(cfg.SavedPwd, "");
}

TEST_F(ConfigTest, GlobalsTakeTheConfiguredEnvelopeKey) {
    Write("Config.ini", "[Keys]\nEnvelopeKey=ABCDEFGHIJKLMNOPQRSTUVWXYZ012345\n");
    CreateGlobalsWithoutKeyLibrary();
    ASSERT_TRUE(GlobalsCreated());
    EXPECT_EQ(gChatCFG().Keys.envelopeKey, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    // Encrypting the same record three ways shows the global encryptor uses the configured key: it
    // differs from a default TEncrypt and matches one built with that key.
    Bytes record{0x5C, 0x93, 0x0C, 0x00, 1, 0, 0, 0};
    Bytes viaGlobal = record;
    gEncrypt().EncryptData(viaGlobal);
    TEncrypt builtIn;
    Bytes viaBuiltIn = record;
    builtIn.EncryptData(viaBuiltIn);
    EXPECT_NE(viaGlobal, viaBuiltIn);
    TEncrypt configured("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    Bytes viaConfigured = record;
    configured.EncryptData(viaConfigured);
    EXPECT_EQ(viaGlobal, viaConfigured);
    // Destroying the globals resets the user to number 0, and gChatCFG then throws
    // std::logic_error.
    MyUser().UserID = 5;
    DestroyGlobals();
    EXPECT_FALSE(GlobalsCreated());
    EXPECT_EQ(MyUser().UserID, 0);
    EXPECT_THROW(gChatCFG(), std::logic_error);
}

}  // namespace
}  // namespace zov
