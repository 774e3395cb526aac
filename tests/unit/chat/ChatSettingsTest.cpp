/*
 * Tests chat font settings and the chat target list. Font styles are read from text by substring
 * and written back in one fixed order. The settings path depends on the third argument: 0 gives
 * shared folder 0, and 2 gives the user's own folder. Loading a missing file gives defaults, and
 * saved values round-trip through an INI file. The target list starts with an everybody entry at
 * index 0 that cannot be removed, and it allows whisper only while a named user is selected.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "chat/ChatSettings.h"
#include "common/IniFile.h"

namespace zov {
namespace {

TEST(FontSettings, StylesReadAsSubstringsAndWriteInFixedOrder) {
    struct Case {
        const char* text;
        int bits;
        const char* written;
    };
    // Each case gives input text, the bits it parses to, and the text those bits write back.
    // "[fsItalic,fsBold]" parses to Bold|Italic and writes back as "[fsBold,fsItalic]". The
    // space-separated case shows that reading does not need brackets or commas.
    const Case cases[] = {
        {"[]", 0, "[]"},
        {"[fsItalic,fsBold]", kFontBold | kFontItalic, "[fsBold,fsItalic]"},
        {"fsStrikeOut fsUnderline", kFontUnderline | kFontStrikeOut, "[fsUnderline,fsStrikeOut]"},
        {"[fsbold]", 0, "[]"},  // case-sensitive
        {"[fsBold,fsItalic,fsUnderline,fsStrikeOut]", 15,
         "[fsBold,fsItalic,fsUnderline,fsStrikeOut]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseFontStyles(QString::fromUtf8(c.text)), c.bits) << c.text;
        EXPECT_EQ(FormatFontStyles(c.bits), QString::fromUtf8(c.written)) << c.text;
    }
}

TEST(FontSettings, ManagersHaveTheirOwnFileOthersShareFolderZero) {
    // A third argument of 0 ignores the id and uses folder 0, while 2 uses the id 55 as the folder
    // name.
    EXPECT_EQ(FontSettingsPath(QStringLiteral("/app/Picture/"), 55, 0),
              QStringLiteral("/app/Picture/0/config.ini"));
    EXPECT_EQ(FontSettingsPath(QStringLiteral("/app/Picture/"), 55, 2),
              QStringLiteral("/app/Picture/55/config.ini"));
}

TEST(FontSettings, DefaultsAndRoundTrip) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/0/config.ini");
    // The file does not exist yet in the fresh temporary directory, so the load returns the
    // defaults checked below.
    const TChatFont defaults = LoadFontSettings(path);
    EXPECT_EQ(defaults.name, QStringLiteral("宋体"));
    EXPECT_EQ(defaults.size, 11);
    EXPECT_EQ(defaults.color, 0u);
    EXPECT_EQ(defaults.styles, 0);
    const TChatFont font{QStringLiteral("黑体"), 14, 0x0000FF, kFontItalic | kFontBold};
    ASSERT_TRUE(SaveFontSettings(path, font));
    const TChatFont back = LoadFontSettings(path);
    EXPECT_EQ(back.name, font.name);
    EXPECT_EQ(back.size, 14);
    EXPECT_EQ(back.color, 0x0000FFu);
    EXPECT_EQ(back.styles, kFontItalic | kFontBold);
    // The raw stored value keeps the fixed Bold-before-Italic order, whatever order the flags were
    // ORed in.
    EXPECT_EQ(IniFile(path).ReadString(QStringLiteral("FONTCONFIG"), QStringLiteral("FontStyles")),
              QStringLiteral("[fsBold,fsItalic]"));
}

TEST(ChatTargets, WhisperOnlyForANamedUserAndRemovalFallsBackToEverybody) {
    TChatTargetList t;
    EXPECT_EQ(t.TargetId(), 0);
    EXPECT_EQ(t.TargetNick(), QStringLiteral("大家"));
    EXPECT_FALSE(t.WhisperAllowed());
    // SelectChatTarget returns the user's index, appending a new entry or returning the index
    // already held, as the repeat of 55 shows.
    EXPECT_EQ(t.SelectChatTarget(55, QStringLiteral("小明")), 1);
    EXPECT_TRUE(t.WhisperAllowed());
    EXPECT_EQ(t.SelectChatTarget(66, QStringLiteral("红")), 2);
    EXPECT_EQ(t.SelectChatTarget(55, QStringLiteral("小明")), 1);  // already listed
    EXPECT_EQ(t.Entries().size(), 3u);
    t.Select(0);
    EXPECT_FALSE(t.WhisperAllowed());
    t.Select(1);
    // Removing the selected entry returns its old index and sets the selection back to 0, and
    // entry 66 shifts down to index 1.
    EXPECT_EQ(t.RemoveChatTarget(55), 1);  // the selected one
    EXPECT_EQ(t.Selected(), 0);
    EXPECT_EQ(t.TargetId(), 0);
    EXPECT_EQ(t.Entries().size(), 2u);
    t.Select(1);
    EXPECT_EQ(t.TargetId(), 66);
    // An unknown id and id 0 both return -1 and leave the selection on 66.
    EXPECT_EQ(t.RemoveChatTarget(77), -1);
    EXPECT_EQ(t.RemoveChatTarget(0), -1);  // everybody always stays
    EXPECT_EQ(t.TargetId(), 66);
}

}  // namespace
}  // namespace zov
