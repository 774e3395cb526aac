/*
 * Checks TzovTypeCFG, read from UserLevel.ini: the logo name, three background colours that
 * default to FFFFFF, and the [UserInRoom] user types in file order, each with a welcome format.
 * Text stays as GBK bytes, so expectations go through Utf8ToGbk. FillWelcomeFormat accepts exactly
 * four conversions, each %s except that the fourth may be %d, plus %% for a literal percent sign.
 * FormatWelcome falls back to a built-in notice when a format is refused or empty, and gives empty
 * text for an unknown index.
 */
#include <gtest/gtest.h>

#include "SessionFixture.h"
#include "common/Gbk.h"
#include "session/TypeConfig.h"

namespace zov {
namespace {

using TypeConfigTest = test::TempInstallation;

TEST_F(TypeConfigTest, MissingFileGivesDefaults) {
    // A default-constructed config reads UserLevel.ini from AppPath; with no file every value
    // keeps its default and any type index gives empty text.
    const TzovTypeCFG cfg;
    EXPECT_EQ(cfg.LogoName, "");
    EXPECT_EQ(cfg.GiftBgColor, "FFFFFF");
    EXPECT_EQ(cfg.PubChatBgColor, "FFFFFF");
    EXPECT_EQ(cfg.PriChatBgColor, "FFFFFF");
    EXPECT_TRUE(cfg.UserTypes.empty());
    EXPECT_EQ(cfg.IndexOfType("游客"), -1);
    EXPECT_EQ(cfg.WelcomeText(0), "");
    EXPECT_EQ(cfg.FormatWelcome(0, {}), "");
}

TEST_F(TypeConfigTest, ReadsTypesInFileOrderFromGbkFiles) {
    Write("UserLevel.ini",
          Utf8ToGbk("[LogoName]\r\nLogoName=官方\r\n[BGCOLOR]\r\nPubChat=F0F0F0\r\n"
                    "[UserInRoom]\r\n注册用户=R %s%s%s%s\r\n游客=G %s%s%s%s\r\n"
                    "VIP=\r\n"));
    const TzovTypeCFG cfg;
    EXPECT_EQ(cfg.LogoName, Utf8ToGbk("官方"));
    EXPECT_EQ(cfg.PubChatBgColor, "F0F0F0");
    EXPECT_EQ(cfg.PriChatBgColor, "FFFFFF");
    ASSERT_EQ(cfg.UserTypes.size(), 3u);
    EXPECT_EQ(cfg.UserTypes[0], Utf8ToGbk("注册用户"));
    // The index follows file order, so the second key listed is type 1.
    EXPECT_EQ(cfg.IndexOfType(Utf8ToGbk("游客")), 1);
    EXPECT_EQ(cfg.IndexOfType(Utf8ToGbk("  游客 ")), 1);  // trimmed
    EXPECT_EQ(cfg.IndexOfType("vip"), 2);                 // INI keys ignore case
    EXPECT_EQ(cfg.IndexOfType("member"), -1);
    EXPECT_EQ(cfg.WelcomeText(1), "G %s%s%s%s");
    EXPECT_EQ(cfg.WelcomeText(2), "");  // present but empty
    EXPECT_EQ(cfg.WelcomeText(3), "");
    EXPECT_EQ(cfg.WelcomeText(-1), "");
}

TEST(TzovTypeCFG, FillsOnlyWellFormedWelcomeFormats) {
    // Image, title, link, nick text, and the number 7 used when the fourth conversion is %d.
    const TzovTypeCFG::WelcomeArgs args{"<img>", "title", "link[ UserInfo:7]", "nick(7)", 7};
    const struct {
        const char* format;
        const char* expected;  // nullptr: refused
    } cases[] = {
        {"%s|%s|%s|%s", "<img>|title|link[ UserInfo:7]|nick(7)"},
        {"%s|%s|%s(%d)", "<img>|title|link[ UserInfo:7](7)"},
        {"100%% %s%s%s%s", "100% <img>titlelink[ UserInfo:7]nick(7)"},
        {"%s%s%s", nullptr},      // too few
        {"%s%s%s%s%s", nullptr},  // too many
        {"%d%s%s%s", nullptr},    // %d only in the fourth place
        {"%s%s%s%x", nullptr},    // other conversion
        {"%s%s%s%5s", nullptr},   // widths
        {"%0:s%s%s%s", nullptr},  // positions
        {"%s%s%s%s%", nullptr},   // lone percent at the end
        {"%s%s%s%s%n", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto out = TzovTypeCFG::FillWelcomeFormat(c.format, args);
        if (c.expected == nullptr) {
            EXPECT_FALSE(out.has_value()) << c.format;
        } else {
            ASSERT_TRUE(out.has_value()) << c.format;
            EXPECT_EQ(*out, c.expected);
        }
    }
}

TEST_F(TypeConfigTest, BadFormatsFallBackToTheBuiltInWelcome) {
    Write("UserLevel.ini", "[UserInRoom]\nGood=%s-%s-%s-%s\nBad=%s %n %p\nDefaulted=\n");
    const TzovTypeCFG cfg;
    const TzovTypeCFG::WelcomeArgs args{"", "T", "L", "N(9)", 9};
    // The empty image argument makes the result begin with the first separator.
    EXPECT_EQ(cfg.FormatWelcome(cfg.IndexOfType("Good"), args), "-T-L-N(9)");
    // Bad contains %n and %p and Defaulted is empty, so both give the built-in notice, which shows
    // the title, the link and the number in parentheses.
    const std::string fallback = cfg.FormatWelcome(cfg.IndexOfType("Bad"), args);
    EXPECT_EQ(
        GbkToUtf8(fallback),
        "<FONT STYLE=\"font: 10pt 黑体; color:red\"><b>【系统】: 欢迎 T L(9) 进入房间<b></FONT>");
    EXPECT_EQ(cfg.FormatWelcome(cfg.IndexOfType("Defaulted"), args), fallback);
    // Index 7 is past the three types and gives nothing.
    EXPECT_EQ(cfg.FormatWelcome(7, args), "");
}

TEST(TzovTypeCFG, ShippedUserLevelsAreWellFormed) {
    // Reads the shipped file from ZOV_SOURCE_DIR rather than from AppPath.
    const TzovTypeCFG cfg(QString::fromLocal8Bit(qgetenv("ZOV_SOURCE_DIR")) +
                          "/data/install/UserLevel.ini");
    // Guests and plain registered users get the plain entry notice only: a busy
    // room would otherwise print one "…在房间" line per guest on entry.
    for (const char* level : {"游客", "注册用户"})
        EXPECT_LT(cfg.IndexOfType(Utf8ToGbk(level)), 0) << level;
    // Each listed level must exist, have a name of at most 10 bytes, and carry a format that
    // FillWelcomeFormat accepts.
    for (const char* level : {"会员", "白银会员", "黄金会员", "管理员"}) {
        const int index = cfg.IndexOfType(Utf8ToGbk(level));
        ASSERT_GE(index, 0) << level;
        // size() counts GBK bytes, so 10 bytes is five double-byte characters.
        EXPECT_LE(cfg.UserTypes[static_cast<std::size_t>(index)].size(), 10u) << level;
        EXPECT_TRUE(TzovTypeCFG::FillWelcomeFormat(cfg.WelcomeText(index), {}).has_value())
            << level;
    }
}

}  // namespace
}  // namespace zov
