// The sign-in windows driven through their widgets.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "MessageBoxAnswerer.h"
#include "ServerProcess.h"
#include "UiTestSupport.h"
#include "common/AppPaths.h"
#include "common/IniFile.h"
#include "hall/HallSession.h"
#include "hall/RoomHallForm.h"
#include "protocol/RoomSelfInfo.h"
#include "session/ChatConfig.h"
#include "session/Globals.h"
#include "session/KeyLibrary.h"
#include "session/LoginForm.h"
#include "session/LoginIds.h"
#include "session/PasswordVault.h"
#include "session/RegisterForm.h"
#include "session/SetSkin.h"
#include "transport/Coding.h"

namespace zov {
namespace {

using uitest::MessageBoxAnswerer;
using uitest::ServerProcess;
using uitest::TestInstallation;

class SignInUi : public ::testing::Test {
protected:
    void SetUp() override {
        // Every path below is derived from the install, so it is checked first; a failed ASSERT in
        // SetUp stops the test before its body runs.
        ASSERT_TRUE(install_.ok());
        appPath_ = install_.Path();
        config_.AppPath = appPath_;
        // myUser_ starts empty in every test, so any UserID or digest seen afterwards was written
        // by the dialog under test.
        myUser_ = {};
    }

    // The file name is appended to appPath_ with no separator, as every path in these tests is, so
    // the installation path is used as one that already ends in a separator.
    QString LoginInfo() const { return appPath_ + QStringLiteral("LoginInfo.dat"); }

    TestInstallation install_{{QStringLiteral("Skin"), QStringLiteral("Picture/ImgsHead16.bmp")}};
    QString appPath_;
    TzovChatCFG config_;
    TRoomSelfInfo myUser_;
    PasswordVault vault_{config_};
};

// Table-driven. Each case types a number and a password, clicks Login and expects one of two
// outcomes: one message box with the given text and the dialog still shown, or no box and an
// accepted dialog. cleared says whether the dialog empties both boxes after its message.
TEST_F(SignInUi, LoginBoxValidationMessages) {
    struct Case {
        const char* number;
        const char* password;
        const char* message;  // empty: accepted
        bool cleared;
    };
    // Trace of the cases. A password of spaces counts as empty, so fields are trimmed before the
    // emptiness check. "12x" and an 11-digit number both fail as non-numeric and clear the boxes.
    // "-5" gets past that check but is refused as negative, with the boxes kept. " 123 " with " pw
    // " is trimmed to 123 and "pw" and accepted.
    const Case cases[] = {
        {"", "secret", "用户号,密码不能为空！", false},
        {"123", "   ", "用户号,密码不能为空！", false},
        {"12x", "secret", "用户号密码为数字!", true},
        {"99999999999", "secret", "用户号密码为数字!", true},
        {"-5", "secret", "用户号小于0!", false},
        {" 123 ", " pw ", "", false},
    };
    for (const Case& c : cases) {
        // A new dialog and an empty user per case keep one case's result from leaking into the
        // next.
        myUser_ = {};
        TfrmLogin login(config_, myUser_, vault_);
        login.show();
        // setEditText bypasses the keystroke filter checked in the next test; that is how letters
        // and a minus sign reach the validation at all.
        login.edtUserID->setEditText(QString::fromUtf8(c.number));  // as pasted
        login.edtUserPwd->setText(QString::fromUtf8(c.password));
        // The answerer records the text of each message box shown while it lives. It is created
        // before the click so the box raised by the click is caught.
        MessageBoxAnswerer answers;
        QTest::mouseClick(login.btnLogin, Qt::LeftButton);
        // Lets the click's queued events and the answered box finish before the results are read.
        QTest::qWait(50);
        // An empty C string marks the accepted case.
        if (*c.message == 0) {
            EXPECT_TRUE(answers.texts.isEmpty());
            EXPECT_EQ(login.result(), QDialog::Accepted);
            EXPECT_EQ(myUser_.UserID, 123);
            // The digest kept is the MD5 hex of the trimmed password, while PlainPwd keeps the
            // trimmed text itself.
            EXPECT_EQ(myUser_.PasswordDigest, MD5Hex("pw"));
            EXPECT_EQ(config_.PlainPwd, "pw");
        } else {
            ASSERT_EQ(answers.texts.size(), 1) << c.number;
            EXPECT_EQ(answers.texts[0], QString::fromUtf8(c.message)) << c.number;
            EXPECT_TRUE(login.isVisible());
            // The number box is expected empty when the case clears or when it was blank from the
            // start: "12x" leaves it empty, while "-5" stays in place.
            EXPECT_EQ(login.edtUserID->currentText().isEmpty(), c.cleared || *c.number == 0);
            EXPECT_EQ(login.edtUserPwd->text().isEmpty(), c.cleared);
        }
    }
}

// Keys typed into the number box pass a filter: "12a3 -4" leaves "1234", dropping letters, the
// space and the minus. The guest button then accepts the dialog with no number and overwrites the
// preset UserID 77 and digest "x" with 0 and empty.
TEST_F(SignInUi, NumberBoxTakesDigitsOnlyAndGuestNeedsNothing) {
    TfrmLogin login(config_, myUser_, vault_);
    login.show();
    QTest::keyClicks(login.edtUserID->lineEdit(), QStringLiteral("12a3 -4"));
    EXPECT_EQ(login.edtUserID->currentText(), QStringLiteral("1234"));
    login.edtUserID->setEditText(QString());
    myUser_.UserID = 77;
    myUser_.PasswordDigest = "x";
    QTest::mouseClick(login.btn_TouristUser, Qt::LeftButton);
    EXPECT_EQ(login.result(), QDialog::Accepted);
    EXPECT_EQ(myUser_.UserID, 0);
    EXPECT_TRUE(myUser_.PasswordDigest.empty());
}

TEST_F(SignInUi, RememberedNumbersAndPasswords) {
    // Numbers are added as 30003, 30002, 30001. The dialog later lists 30001 first and 30003 last,
    // so the last one added is on top.
    ASSERT_TRUE(AddLoginID(QStringLiteral("30003"), LoginInfo()));
    ASSERT_TRUE(AddLoginID(QStringLiteral("30002"), LoginInfo()));
    ASSERT_TRUE(AddLoginID(QStringLiteral("30001"), LoginInfo()));
    ASSERT_TRUE(vault_.WriteUserPwd(30001, "first pw"));
    ASSERT_TRUE(vault_.WriteUserPwd(30003, "third"));
    if (!vault_.SecretStoreAvailable()) {
        // The fallback file is the user's alone.
        const QFile::Permissions perms = QFile::permissions(config_.UserConfigPath(30001));
        // Without a system secret store the vault writes to a file under the user's config path,
        // which must be readable by its owner only.
        EXPECT_TRUE(perms & QFile::ReadOwner);
        EXPECT_FALSE(perms & (QFile::ReadGroup | QFile::ReadOther));
    }
    // With SavePwd on, the dialog fills in the password stored for the shown number and ticks the
    // remember box.
    config_.SavePwd = true;
    TfrmLogin login(config_, myUser_, vault_);
    login.show();
    ASSERT_EQ(login.edtUserID->count(), 3);
    EXPECT_EQ(login.edtUserID->currentText(), QStringLiteral("30001"));
    EXPECT_EQ(login.edtUserPwd->text(), QStringLiteral("first pw"));
    EXPECT_TRUE(login.CBMemPwd->isChecked());
    // Changing the chosen number reloads the password box. It is empty for 30002, which has
    // nothing stored, and "third" for 30003.
    login.edtUserID->setCurrentIndex(1);
    EXPECT_EQ(login.edtUserPwd->text(), QString());
    login.edtUserID->setCurrentIndex(2);
    EXPECT_EQ(login.edtUserPwd->text(), QStringLiteral("third"));

    // Logging in with the box ticked writes SavePwd and keeps what the hall
    // login answer will remember.
    QTest::mouseClick(login.btnLogin, Qt::LeftButton);
    // The login stores the remember flag and the plain password in config_. It also writes SavePwd
    // to Config.ini under [HallLoginSet]; that value is read back with false as the default, so a
    // missing key fails the check.
    EXPECT_TRUE(config_.RememberPwd);
    EXPECT_EQ(config_.PlainPwd, "third");
    EXPECT_TRUE(IniFile(appPath_ + QStringLiteral("Config.ini"))
                    .ReadBool(QStringLiteral("HallLoginSet"), QStringLiteral("SavePwd"), false));
}

TEST_F(SignInUi, DeleteUserRemovesOnlyThatFolder) {
    AddLoginID(QStringLiteral("30002"), LoginInfo());
    AddLoginID(QStringLiteral("30001"), LoginInfo());
    vault_.WriteUserPwd(30001, "pw");
    QFile extra(appPath_ + QStringLiteral("30001/notes.txt"));
    ASSERT_TRUE(extra.open(QIODevice::WriteOnly));
    extra.close();
    QFile keep(appPath_ + QStringLiteral("keep.txt"));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();

    TfrmLogin login(config_, myUser_, vault_);
    login.show();
    {
        // This answerer answers Cancel. Its scope ends before the next answerer is made, so each
        // attempt gets its own answer.
        MessageBoxAnswerer cancel(QMessageBox::Cancel);
        login.LabDelUserClick();
        QTest::qWait(50);
        ASSERT_EQ(cancel.texts.size(), 1);
        EXPECT_EQ(cancel.texts[0], QStringLiteral("此操作将删除该帐号的所有信息"));
    }
    EXPECT_TRUE(QDir(appPath_ + QStringLiteral("30001")).exists());
    {
        MessageBoxAnswerer ok;
        login.LabDelUserClick();
        QTest::qWait(50);
    }
    EXPECT_FALSE(QDir(appPath_ + QStringLiteral("30001")).exists());
    EXPECT_TRUE(QFile::exists(appPath_ + QStringLiteral("keep.txt")));
    QStringList left;
    ReadLoginIDs(left, LoginInfo());
    EXPECT_EQ(left, QStringList{QStringLiteral("30002")});
    EXPECT_EQ(login.edtUserID->count(), 1);
    EXPECT_EQ(login.edtUserID->currentText(), QStringLiteral("30002"));

    // Texts that are not a user number never name a folder.
    for (const char* text : {"..", ".", "../x", "0", "-1", "/tmp", ""}) {
        // With appPath_/30002/ as the base, ".." would name the install itself and "/tmp" a folder
        // outside it. Only a positive number names a folder, so each of these texts returns false
        // and deletes nothing.
        EXPECT_FALSE(TfrmLogin::DeleteUserFolder(appPath_ + QStringLiteral("30002/"),
                                                 QString::fromUtf8(text)))
            << text;
    }
    EXPECT_TRUE(QFile::exists(appPath_ + QStringLiteral("keep.txt")));
    // A per-user folder that is a link: the link goes, its target stays.
    QDir().mkpath(appPath_ + QStringLiteral("elsewhere"));
    // Here 40004 is a symbolic link to a sibling folder. Deleting that user removes the link and
    // reports success, but the file in the link's target is still there afterwards.
    QFile target(appPath_ + QStringLiteral("elsewhere/precious.txt"));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.close();
    ASSERT_TRUE(
        QFile::link(appPath_ + QStringLiteral("elsewhere"), appPath_ + QStringLiteral("40004")));
    EXPECT_TRUE(TfrmLogin::DeleteUserFolder(appPath_, QStringLiteral("40004")));
    EXPECT_TRUE(QFile::exists(appPath_ + QStringLiteral("elsewhere/precious.txt")));
    EXPECT_FALSE(QFileInfo(appPath_ + QStringLiteral("40004")).isSymLink());
}

// TSetSkin is built with no parent over the install's skins, and at least two are needed. The
// login panel's pixel at (2,2) is sampled under skin 0 and skin 1 and must differ. Skin 1's data
// must become the application style sheet, and its index 1 must be written to Config.ini under
// [Set] SkinIndex.
TEST_F(SignInUi, SkinSwitchingRepaintsTheLoginBox) {
    TSetSkin skin(nullptr, appPath_);
    ASSERT_GE(skin.SkinCount(), 2);
    TfrmLogin login(config_, myUser_, vault_);
    login.show();
    // The waits let each style-sheet change repaint before the panel is grabbed.
    QTest::qWait(50);
    auto panelColour = [&login] {
        auto* panel = login.findChild<QWidget*>(QStringLiteral("PnlControls"));
        return panel->grab().toImage().pixelColor(2, 2);
    };
    ASSERT_TRUE(skin.SelectSkin(0));
    QTest::qWait(50);
    const QColor first = panelColour();
    ASSERT_TRUE(skin.SelectSkin(1));
    QTest::qWait(50);
    EXPECT_EQ(qApp->styleSheet(), skin.gSkinData());
    EXPECT_NE(panelColour(), first);
    EXPECT_EQ(IniFile(appPath_ + QStringLiteral("Config.ini"))
                  .ReadInteger(QStringLiteral("Set"), QStringLiteral("SkinIndex"), -1),
              1);
    // The style sheet is application-wide, so it is reset to keep skin 1 out of later tests.
    qApp->setStyleSheet(QString());
}

// With no hall servers the dialog can only fail. Keys "1a23" in the age box leave "12": the letter
// is dropped and input stops at two digits. Three clicks give three messages in order: all-space
// passwords, differing passwords, then the failure. Register stays disabled while an attempt runs
// and is enabled again after the 2.6 s wait.
TEST_F(SignInUi, RegistrationDialogChecksItsFields) {
    config_.HallServers = {};
    TfrmRegister dialog(config_);
    dialog.show();
    EXPECT_EQ(dialog.size(), QSize(TfrmRegister::kWidth, TfrmRegister::kHeight));
    EXPECT_EQ(dialog.HeadPictures().size(), 40);
    QTest::keyClicks(dialog.edt_Age, QStringLiteral("1a23"));
    EXPECT_EQ(dialog.edt_Age->text(), QStringLiteral("12"));
    MessageBoxAnswerer answers;
    dialog.edt_NickName->setText(QStringLiteral("小明"));
    dialog.edt_Pwd->setText(QStringLiteral("  "));
    dialog.edt_Pwds->setText(QStringLiteral("  "));
    QTest::mouseClick(dialog.btn_Register, Qt::LeftButton);
    dialog.edt_Pwd->setText(QStringLiteral("abc"));
    dialog.edt_Pwds->setText(QStringLiteral("abd"));
    QTest::mouseClick(dialog.btn_Register, Qt::LeftButton);
    // No hall server: the first attempt reports failure.
    dialog.edt_Pwds->setText(QStringLiteral("abc"));
    QTest::mouseClick(dialog.btn_Register, Qt::LeftButton);
    EXPECT_FALSE(dialog.btn_Register->isEnabled());
    QTest::qWait(2600);
    EXPECT_EQ(answers.texts,
              (QStringList{QStringLiteral("资料没有填写完整！请填写：密码"),
                           QStringLiteral("两次输入密码不相同！"), QStringLiteral("注册失败！")}));
    EXPECT_TRUE(dialog.btn_Register->isEnabled());
}

TEST_F(SignInUi, RegistrationAgainstZovserverFillsTheLoginBox) {
    ServerProcess server;
    // A real server process is started, and its output is printed if the start fails. The login
    // box is then pointed at it over loopback on the server's hall port.
    ASSERT_TRUE(server.Started()) << server.Output().toStdString();
    config_.HallServers = {ResolveIpv4("127.0.0.1")};
    config_.PortHall = server.hallPort;
    TfrmLogin login(config_, myUser_, vault_);
    login.show();
    MessageBoxAnswerer answers;
    // llbRegisterClick opens the registration dialog modally and returns only when it closes. The
    // form is therefore filled from a timer that fires inside that dialog's event loop, and the
    // ASSERT there returns only from the lambda.
    QTimer::singleShot(200, [&] {
        auto* dialog = qobject_cast<TfrmRegister*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->edt_NickName->setText(QStringLiteral("界面测试"));
        dialog->edt_Age->setText(QStringLiteral("30"));
        dialog->edt_Pwd->setText(QStringLiteral("ui pass"));
        dialog->edt_Pwds->setText(QStringLiteral("ui pass"));
        dialog->SelectHead(3);
        QTest::mouseClick(dialog->btn_Register, Qt::LeftButton);
    });
    login.llbRegisterClick();  // modal until the number is granted
    // Success is reported in one box whose text is the prefix followed by the new number; mid()
    // cuts the prefix off, so prefix plus "20001" gives "20001".
    ASSERT_EQ(answers.texts.size(), 1);
    EXPECT_TRUE(answers.texts[0].startsWith(QStringLiteral("您的ID是：")));
    const QString number = answers.texts[0].mid(QStringLiteral("您的ID是：").size());
    EXPECT_GE(number.toInt(), 20000);
    EXPECT_EQ(login.edtUserID->currentText(), number);
    EXPECT_EQ(login.edtUserPwd->text(), QStringLiteral("ui pass"));
    // Enter now logs in with the new number (no second registration form).
    bool registrationAgain = false;
    // After registering, Return must log in rather than open registration again. A timer at 300 ms
    // rejects any registration dialog that has appeared and records it, and the 400 ms wait below
    // outlasts that timer.
    QTimer::singleShot(300, [&] {
        if (auto* again = qobject_cast<TfrmRegister*>(QApplication::activeModalWidget())) {
            registrationAgain = true;
            again->reject();
        }
    });
    // A key goes to whatever has focus, so the login button must hold it for Return to press it.
    QWidget* focused = login.focusWidget();  // where the user's next key goes
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused, login.btnLogin);
    QTest::keyClick(focused, Qt::Key_Return);
    QTest::qWait(400);
    EXPECT_FALSE(registrationAgain);
    EXPECT_EQ(login.result(), QDialog::Accepted);
    EXPECT_EQ(myUser_.UserID, number.toInt());
}

// With no servers and no user, the title reads as a guest login, and the status moves from
// preparing to searching within 3.3 s. Closing asks a question that includes the application
// title, and Cancel keeps the window. The search then times out and reports through ShowMessage,
// which here records "caption|text" instead of showing a box. A close answered OK finally hides
// the window.
TEST_F(SignInUi, HallWindowShowsTheSearchAndAsksBeforeClosing) {
    config_.HallServers = {};
    config_.ApplicationTitle = QStringLiteral("演示");
    TfrmRoomHall hall(config_, myUser_, vault_);
    EXPECT_EQ(hall.windowTitle(), QStringLiteral("房间大厅(游客登录)"));
    EXPECT_EQ(hall.StatusText(), QString::fromUtf8(halltext::kPreparing));
    QStringList shown;
    hall.ShowMessage = [&shown](const QString& caption, const QString& text) {
        shown << caption + u'|' + text;
    };
    hall.show();
    QTest::qWait(3300);
    EXPECT_EQ(hall.StatusText(), QString::fromUtf8(halltext::kSearching));
    {
        MessageBoxAnswerer cancel(QMessageBox::Cancel);
        hall.close();
        QTest::qWait(50);
        ASSERT_EQ(cancel.texts.size(), 1);
        EXPECT_EQ(cancel.texts[0], QStringLiteral("您确定退出演示吗？"));
    }
    EXPECT_TRUE(hall.isVisible());
    // Together with the earlier 3.3 s, this wait outlasts the 9 s search timeout.
    QTest::qWait(9000);  // the search times out at 9 s
    EXPECT_EQ(shown, QStringList{QStringLiteral("提示|连接超时！")});
    EXPECT_TRUE(hall.isVisible());
    MessageBoxAnswerer ok;
    hall.close();
    QTest::qWait(50);
    EXPECT_FALSE(hall.isVisible());
}

}  // namespace
}  // namespace zov

int main(int argc, char** argv) {
    return zov::uitest::RunUiTests(argc, argv, {.globals = true});
}
