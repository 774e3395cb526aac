/*
 * Tests how backslash-separated names map under an application root. The fixture points AppPaths
 * at a temporary directory and clears it again in TearDown, and the last test shows that an empty
 * path falls back to the executable's folder. Separators are converted, doubled separators are
 * collapsed, ".." inside the tree is resolved, and case is kept. A name that would leave the root,
 * is absolute, has a drive letter, or contains a NUL maps to an empty string.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "common/AppPaths.h"

namespace zov {
namespace {

class AppPathsTest : public ::testing::Test {
protected:
    void SetUp() override { AppPaths::SetAppPath(dir_.path()); }
    // Clearing the path matters because dir_ is deleted with the fixture, and later tests would
    // otherwise resolve against a removed folder.
    void TearDown() override { AppPaths::SetAppPath(QString()); }
    // root() is the absolute path with a trailing slash, the form AppPath returns.
    QString root() const { return QDir(dir_.path()).absolutePath() + u'/'; }
    QTemporaryDir dir_;
};

TEST_F(AppPathsTest, MapsWindowsStyleNamesUnderAppPathKeepingCase) {
    EXPECT_EQ(AppPaths::AppPath(), root());
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"Picture\\Resource\\HallLogin.bmp", "Picture/Resource/HallLogin.bmp"},
        {"Skin\\Skin.ini", "Skin/Skin.ini"},
        {"Config.ini", "Config.ini"},
        {"Picture\\\\Face\\", "Picture/Face/"},  // doubled separator, folder name
        {"Picture\\Rate\\..\\Rate\\x.gif", "Picture/Rate/x.gif"},
        {"", ""},
    };
    // The ".." in the Rate case resolves inside the tree, and an empty name maps to the root
    // itself.
    for (const auto& c : cases) {
        EXPECT_EQ(AppPaths::File(QString::fromUtf8(c.name)), root() + QString::fromUtf8(c.expected))
            << c.name;
    }
    EXPECT_EQ(AppPaths::File(QStringLiteral("Picture\\Resource\\默认头像.bmp")),
              root() + QStringLiteral("Picture/Resource/默认头像.bmp"));
}

TEST_F(AppPathsTest, RefusesNamesThatLeaveTheInstallation) {
    for (const char* name : {"..\\etc\\passwd", "../x", "Picture/../../x", "/etc/passwd",
                             "\\etc\\passwd", "C:\\Windows\\x", ".."}) {
        EXPECT_TRUE(AppPaths::File(QString::fromUtf8(name)).isEmpty()) << name;
    }
    // A NUL character anywhere makes the name refused.
    EXPECT_TRUE(AppPaths::File(QString(QChar(0)) + "x").isEmpty());
}

TEST_F(AppPathsTest, SafeComponents) {
    EXPECT_TRUE(AppPaths::IsSafeComponent("会员"));
    EXPECT_TRUE(AppPaths::IsSafeComponent("vip.gif"));
    // A component must be non-empty, must not be "." or "..", and must contain neither kind of
    // separator.
    for (const char* bad : {"", ".", "..", "a/b", "a\\b"}) {
        EXPECT_FALSE(AppPaths::IsSafeComponent(QString::fromUtf8(bad))) << bad;
    }
}

TEST_F(AppPathsTest, UserFolderOnlyForPositiveNumbers) {
    EXPECT_EQ(AppPaths::UserFolder(12345), root() + "12345/");
    // Zero and negative ids give an empty string instead of a folder.
    EXPECT_EQ(AppPaths::UserFolder(0), QString());
    EXPECT_EQ(AppPaths::UserFolder(-7), QString());
}

TEST(AppPaths, DefaultsToTheExecutableFolder) {
    AppPaths::SetAppPath(QString());
    const QString path = AppPaths::AppPath();
    EXPECT_TRUE(path.endsWith(u'/'));
    // The check relies on the test binary test_common_apppaths sitting in the default folder.
    EXPECT_TRUE(QDir(path).exists(QStringLiteral("test_common_apppaths")));
}

}  // namespace
}  // namespace zov
