// Skin switching on real widgets, and the zovchat start-up paths.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include "UiTestSupport.h"
#include "common/IniFile.h"
#include "session/SetSkin.h"
#include "session/StartParams.h"
#include "transport/Coding.h"

namespace zov {
namespace {

// Creates any missing parent folders first, so a nested path like Skin/red.qss works in a fresh
// temporary folder; a failed open ends only this helper with a fatal failure, and the calling test
// goes on.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Each test gets its own temporary installation folder whose Skin.ini lists four entries: two real
// skins, one whose file is absent and one pointing outside Skin. The application style sheet is
// cleared before and after each test, so no test inherits another's styling.
class SetSkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The trailing slash lets every path below be built by plain concatenation.
        app_ = dir_.path() + u'/';
        WriteFile(app_ + "Skin/Skin.ini",
                  "[Skin]\n红=red.qss\n绿=green.qss\n丢失=missing.qss\n外面=../escape.qss\n");
        // The role rule comes before the plain QToolButton rule, but its attribute selector is
        // more specific, so it still wins for a tool button carrying that role.
        WriteFile(app_ + "Skin/red.qss",
                  "QPushButton { color: #ff0000; }\n"
                  "QToolButton[zovSkinRole=\"roomnamebutton\"] { color: #0000ff; }\n"
                  "QToolButton { color: #ff0000; }\n"
                  "QLabel { background: url(\"$SKIN_DIR/red/x.png\"); }\n");
        WriteFile(app_ + "Skin/green.qss", "QPushButton { color: #00ff00; }\n");
        // The file really exists one level up, so the "外面" entry is refused for leaving the Skin
        // folder, not for being missing.
        WriteFile(app_ + "escape.qss", "QPushButton { color: #123456; }\n");
        qApp->setStyleSheet(QString());
    }
    void TearDown() override { qApp->setStyleSheet(QString()); }

    // -1 means Config.ini holds no Set/SkinIndex at all, which keeps "never saved" apart from a
    // saved 0.
    int SavedIndex() const {
        return IniFile(app_ + "Config.ini").ReadInteger("Set", "SkinIndex", -1);
    }
    // ensurePolished applies the current application style sheet before the palette is read, so
    // the colour reflects the active skin.
    static QColor TextColour(QWidget& widget) {
        widget.ensurePolished();
        return widget.palette().color(widget.foregroundRole());
    }

    QTemporaryDir dir_;
    QString app_;
};

TEST_F(SetSkinTest, ListsSkinsAndAppliesTheSavedOneAtOnce) {
    // The saved index is 1, so constructing TSetSkin alone must load green.qss with no SelectSkin
    // call.
    WriteFile(app_ + "Config.ini", "[Set]\nSkinIndex=1\n");
    TSetSkin skin(nullptr, app_);
    EXPECT_EQ(skin.SkinCount(), 4);
    EXPECT_EQ(skin.SkinName(0), "红");
    EXPECT_EQ(skin.SkinName(3), "外面");
    // One past the last entry gives an empty name rather than a failure.
    EXPECT_EQ(skin.SkinName(4), "");
    EXPECT_EQ(skin.gSkinIndex(), 1);
    EXPECT_EQ(qApp->styleSheet(), "QPushButton { color: #00ff00; }\n");
    QPushButton button("x");
    EXPECT_EQ(TextColour(button), QColor("#00ff00"));
}

TEST_F(SetSkinTest, SelectingASkinRestylesExistingWidgetsAndIsRemembered) {
    TSetSkin skin(nullptr, app_);
    QPushButton button("x");
    // The button is shown before the switch, so the checks cover restyling a widget that is
    // already on screen.
    button.show();
    ASSERT_TRUE(skin.SelectSkin(1));
    EXPECT_EQ(TextColour(button), QColor("#00ff00"));
    EXPECT_EQ(SavedIndex(), 1);
    ASSERT_TRUE(skin.SelectSkin(0));
    EXPECT_EQ(TextColour(button), QColor("#ff0000"));
    EXPECT_EQ(SavedIndex(), 0);
    // "$SKIN_DIR/red/x.png" must come out as app_ + "Skin/red/x.png" in the loaded style data.
    EXPECT_TRUE(skin.gSkinData().contains(app_ + "Skin/red/x.png"));  // $SKIN_DIR resolved
}

TEST_F(SetSkinTest, MissingOrEscapingFileKeepsTheCurrentSkin) {
    TSetSkin skin(nullptr, app_);
    ASSERT_TRUE(skin.SelectSkin(1));
    const QString before = qApp->styleSheet();
    EXPECT_FALSE(skin.SelectSkin(2));  // listed but missing
    EXPECT_FALSE(skin.SelectSkin(3));  // points outside the Skin folder
    // A refused selection leaves the index, the style sheet and the saved Config.ini exactly as
    // skin 1 left them.
    EXPECT_EQ(skin.gSkinIndex(), 1);
    EXPECT_EQ(qApp->styleSheet(), before);
    EXPECT_EQ(SavedIndex(), 1);
}

TEST_F(SetSkinTest, IndexBeyondTheListSelectsTheFirstSkin) {
    // Index 9 is past the four entries: the constructor falls back to 0 and writes 0 back to
    // Config.ini.
    WriteFile(app_ + "Config.ini", "[Set]\nSkinIndex=9\n");
    TSetSkin skin(nullptr, app_);
    EXPECT_EQ(skin.gSkinIndex(), 0);
    EXPECT_EQ(SavedIndex(), 0);
    ASSERT_TRUE(skin.SelectSkin(1));
    // A negative index is also taken as the first skin, and the call still reports success.
    ASSERT_TRUE(skin.SelectSkin(-4));
    EXPECT_EQ(skin.gSkinIndex(), 0);
}

TEST_F(SetSkinTest, EmptyListChangesNothing) {
    WriteFile(app_ + "Skin/Skin.ini", "[Skin]\n");
    TSetSkin skin(nullptr, app_);
    EXPECT_EQ(skin.SkinCount(), 0);
    EXPECT_FALSE(skin.SelectSkin(0));  // the default zovroom.skn is not there
    // With nothing to load, the application keeps its empty style sheet.
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
}

TEST_F(SetSkinTest, SkinRoleSelectsItsOwnRule) {
    TSetSkin skin(nullptr, app_);
    ASSERT_TRUE(skin.SelectSkin(0));
    QToolButton tab;
    tab.show();
    EXPECT_EQ(TextColour(tab), QColor("#ff0000"));
    // The colour changes on a widget already shown, so setting a role must take effect at once.
    TSetSkin::SetSkinRole(&tab, "roomnamebutton");
    EXPECT_EQ(TextColour(tab), QColor("#0000ff"));
    TSetSkin::SetSkinRole(&tab, "toolbutton");
    EXPECT_EQ(TextColour(tab), QColor("#ff0000"));
}

// Reads the shipped skins from the ZOV_SOURCE_DIR environment variable's data/install/Skin folder.
TEST(ShippedSkins, EveryListedSkinLoads) {
    // A copy: selecting a skin writes SkinIndex into the installation's Config.ini.
    const QString shipped =
        QString::fromLocal8Bit(qgetenv("ZOV_SOURCE_DIR")) + "/data/install/Skin/";
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("Skin")));
    for (const QString& name : QDir(shipped).entryList(QDir::Files)) {
        ASSERT_TRUE(QFile::copy(shipped + name, dir.filePath("Skin/" + name)));
    }
    TSetSkin skin(nullptr, dir.path());
    ASSERT_GE(skin.SkinCount(), 2);
    // The room's user tabs, as the room window's 220-pixel column shows them
    // with a busy room's counts: every tab whole, no scroll arrows.
    QTabWidget userTabs;
    TSetSkin::SetSkinRole(&userTabs, QStringLiteral("tab"));
    for (const char* caption : {"用户 /120", "管理 /12", "麦序 /10", "隐身 /1"})
        userTabs.addTab(new QWidget, QString::fromUtf8(caption));
    userTabs.resize(220, 200);
    userTabs.show();
    // For each skin, the four tab widths added together must fit in the 220-pixel width.
    for (int i = 0; i < skin.SkinCount(); ++i) {
        EXPECT_TRUE(skin.SelectSkin(i)) << skin.SkinName(i).toStdString();
        // A leftover placeholder would mean an image path the style cannot find.
        EXPECT_FALSE(skin.gSkinData().contains("$SKIN_DIR"));
        QApplication::processEvents();
        int needed = 0;
        for (int t = 0; t < userTabs.count(); ++t)
            needed += userTabs.tabBar()->tabRect(t).width();
        EXPECT_LE(needed, userTabs.width()) << skin.SkinName(i).toStdString();
    }
    qApp->setStyleSheet(QString());
}

// zovchat itself, in a copy of the installation folder (it writes SkinIndex).
class ZovchatStart : public ::testing::Test {
protected:
    // Copies the program and its three data files from ZOV_APP_DIR; the executable's permissions
    // are copied too, so the copy can still be run.
    void SetUp() override {
        const QString built = QString::fromLocal8Bit(qgetenv("ZOV_APP_DIR"));
        for (const char* name : {"zovchat", "vemro_C.key", "Config.ini", "vemro_C.txt"}) {
            ASSERT_TRUE(QFile::copy(built + "/" + name, dir_.filePath(name))) << name;
        }
        QFile::setPermissions(dir_.filePath("zovchat"), QFile::permissions(built + "/zovchat"));
    }
    // Runs zovchat on the offscreen platform, so no display is needed; after 60 s it is killed and
    // the test fails, and the exit code is read either way.
    int Run(const QStringList& args, QString* out = nullptr, QString* err = nullptr) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.start(dir_.filePath("zovchat"), args);
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "zovchat did not end";
        }
        if (out != nullptr) {
            *out = QString::fromUtf8(process.readAllStandardOutput());
        }
        if (err != nullptr) {
            *err = QString::fromUtf8(process.readAllStandardError());
        }
        return process.exitCode();
    }
    QTemporaryDir dir_;
};

// Only the path that ends before any window: the login box and the hall
// window are tested with the sign-in forms.
TEST_F(ZovchatStart, MalformedParametersEndTheProgramWithTheDecodingError) {
    // The two valid start parameters; each case spoils exactly one of them: non-hex text first,
    // too short a second one, or well-formed hex the decryption step refuses. Every case must exit
    // with code 2 and name its error on standard error.
    const QStringList two = MakeStartParams(10086, MD5Hex("pw"), DefaultEnvelopeKeys());
    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{"nothex", two[1]}, "Invalid hexadecimal text"},
        {{two[0], "0011"}, "Encoded text too short"},
        {{two[0], "0100000000000000AABBCCDD"}, "Invalid buffer size for decryption"},
    };
    for (const auto& c : cases) {
        QString out;
        QString err;
        EXPECT_EQ(Run(c.args, &out, &err), 2) << c.message;
        EXPECT_TRUE(err.contains(c.message)) << err.toStdString();
    }
}

}  // namespace
}  // namespace zov

// These tests need no chat panes or globals, so the runner starts with default options.
int main(int argc, char** argv) {
    return zov::uitest::RunUiTests(argc, argv, {});
}
