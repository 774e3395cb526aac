// Where windows open, under a real window manager (openbox) on a private
// display of the size given with --screen=WxH: the hall window and every kind
// of dialog and message box lie fully on the screen with their title bar,
// centred, and the window manager draws their titles uncut. Screenshots of
// the whole screen land in <build>/tests/placement-<size>-artifacts/.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QInputDialog>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstring>
#include <functional>
#include <memory>

#include "UiTestSupport.h"
#include "hall/HallDialogs.h"
#include "hall/HallRooms.h"
#include "hall/RoomHallForm.h"
#include "session/ChatConfig.h"
#include "session/Globals.h"
#include "session/LoginForm.h"
#include "session/PasswordVault.h"
#include "session/PlainMessageBox.h"
#include "session/RegisterForm.h"

namespace zov {
namespace {

QSize gScreen;  // from --screen

QString Artifacts() {
    return QStringLiteral("placement-%1x%2").arg(gScreen.width()).arg(gScreen.height());
}

QRect Available() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Waits until the window manager has framed the window and given it focus.
bool WaitFramedAndActive(QWidget& window) {
    return uitest::WaitFor(
        [&] {
            const QWindow* handle = window.windowHandle();
            return handle != nullptr && handle->isExposed() && !handle->frameMargins().isNull() &&
                   window.isActiveWindow();
        },
        10000);
}

// The frame and the client area as the window system has them now (a
// widget's own frameGeometry() may lag behind the window manager's framing).
QRect Frame(const QWidget& window) {
    return window.windowHandle()->frameGeometry();
}
QRect Client(const QWidget& window) {
    return window.windowHandle()->geometry();
}

QImage Grab(const QRect& area) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The title bar: the frame above the client area.
QRect TitleBar(const QWidget& window) {
    const QRect frame = Frame(window);
    return {frame.x(), frame.y(), frame.width(), Client(window).y() - frame.y()};
}

// The area once the window manager has finished drawing it (two grabs
// 100 ms apart agree).
QImage SettledGrab(const QRect& area) {
    QImage last = Grab(area);
    for (int tries = 0; tries < 30; ++tries) {
        QTest::qWait(100);
        QImage next = Grab(area);
        if (next == last) {
            return next;
        }
        last = std::move(next);
    }
    return last;
}

// How wide the window manager draws the window's title, in pixels: the
// columns of its title bar that change when the title is made invisible (a
// zero-width space, without the application's name after it).
int DrawnTitleWidth(QWidget& window) {
    const QRect bar = TitleBar(window);
    const QImage shown = SettledGrab(bar);
    const QString title = window.windowTitle();
    const QString appName = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QString());
    window.setWindowTitle(QStringLiteral("\u200b"));
    uitest::WaitFor([&] { return Grab(bar) != shown; }, 3000);
    const QImage blank = SettledGrab(bar);
    QGuiApplication::setApplicationDisplayName(appName);
    window.setWindowTitle(title);
    uitest::WaitFor([&] { return Grab(bar) == shown; }, 3000);
    if (blank.size() != shown.size()) {
        return -1;
    }
    int first = -1;
    int last = -1;
    for (int x = 0; x < shown.width(); ++x) {
        for (int y = 0; y < shown.height(); ++y) {
            if (shown.pixel(x, y) != blank.pixel(x, y)) {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

// The width of `title` drawn uncut: in a window wider than any title here.
int NaturalTitleWidth(const QString& title) {
    QWidget wide;
    wide.setWindowTitle(title);
    wide.resize(Available().width() - 80, 120);
    wide.show();
    wide.activateWindow();
    if (!WaitFramedAndActive(wide)) {
        return -1;
    }
    return DrawnTitleWidth(wide);
}

// The frame lies inside the available area with a title bar, centred on
// `over` as far as the area allows.
void ExpectPlaced(const QWidget& window, const QRect& over, const char* what) {
    SCOPED_TRACE(what);
    const QRect frame = Frame(window);
    const QRect area = Available();
    EXPECT_TRUE(area.contains(frame))
        << frame.x() << ',' << frame.y() << ' ' << frame.width() << 'x' << frame.height();
    EXPECT_GE(Client(window).y() - frame.y(), 12) << "no title bar above the client area";
    const QRect target = over.intersected(area);
    if (frame.width() < area.width() && target.contains(frame.center())) {
        EXPECT_NEAR(frame.center().x(), target.center().x(), 2);
    }
    if (frame.height() < area.height()) {
        EXPECT_NEAR(frame.center().y(), target.center().y(), 2);
    }
}

class PlacementUi : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(install_.ok());
        config_.AppPath = install_.Path();
        config_.HallServers = {};  // no server: the hall stays on its search
        MyUser() = {};
        // As the client does: titles read "<title> — 聊天室".
        QGuiApplication::setApplicationDisplayName(QStringLiteral("聊天室"));
    }

    uitest::TestInstallation install_{{QStringLiteral("Skin"), QStringLiteral("Picture")}};
    TzovChatCFG config_;
    PasswordVault vault_{config_};
};

TEST_F(PlacementUi, HallWindowOpensWholeCentredAndSizedToTheScreen) {
    TfrmRoomHall hall(config_, MyUser(), vault_);
    hall.ShowMessage = [](const QString&, const QString&) {};
    const int natural = NaturalTitleWidth(hall.windowTitle());
    ASSERT_GT(natural, 0);
    hall.show();
    ASSERT_TRUE(WaitFramedAndActive(hall));
    uitest::WaitFor([&] { return Available().contains(Frame(hall)); }, 2000);
    ExpectPlaced(hall, Available(), "hall");
    // The design size where the screen has room for it, else what the screen
    // has, never below what the layout needs.
    const QSize frameExtra = Frame(hall).size() - hall.size();
    const QSize expected = QSize(TfrmRoomHall::kWidth, TfrmRoomHall::kHeight)
                               .boundedTo(Available().size() - frameExtra);
    EXPECT_EQ(hall.size(), expected.expandedTo(hall.minimumSizeHint()));
    EXPECT_GE(DrawnTitleWidth(hall), natural - 2);
    uitest::SaveArtifact(hall, Artifacts(), QStringLiteral("hall.png"));
    QGuiApplication::primaryScreen()->grabWindow(0).save(uitest::ArtifactDir(Artifacts()) +
                                                         QStringLiteral("/screen-hall.png"));
    hall.Rooms().ForceClose = true;
    hall.close();
}

struct DialogCase {
    const char* name;
    QString title;
    // Opens the window (a modal one returns when the test has closed it);
    // the test finds it by its title.
    std::function<void(QWidget* owner, TzovChatCFG& config, PasswordVault& vault)> open;
};

QWidget* ShownWindowTitled(const QString& title) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->windowTitle() == title) {
            return top;
        }
    }
    return nullptr;
}

void CheckDialog(const DialogCase& c, QWidget& owner, int natural) {
    QWidget* window = nullptr;
    ASSERT_TRUE(
        uitest::WaitFor([&] { return (window = ShownWindowTitled(c.title)) != nullptr; }, 5000));
    ASSERT_TRUE(WaitFramedAndActive(*window));
    uitest::WaitFor([&] { return Available().contains(Frame(*window)); }, 2000);
    const bool owned = window->parentWidget() != nullptr;
    ExpectPlaced(*window, owned ? Frame(owner) : Available(), c.name);
    EXPECT_GE(DrawnTitleWidth(*window), natural - 2) << "the title is cut";
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        uitest::ArtifactDir(Artifacts()) +
        QStringLiteral("/screen-%1.png").arg(QString::fromUtf8(c.name).replace(u' ', u'-')));
    if (auto* dialog = qobject_cast<QDialog*>(window)) {
        dialog->reject();
    }
    window->close();
}

TEST_F(PlacementUi, DialogsAndMessageBoxesOpenWholeWithTheirTitleUncut) {
    const std::vector<DialogCase> cases = {
        {"login box", QStringLiteral("登录"),
         [](QWidget*, TzovChatCFG& config, PasswordVault& vault) {
             auto* login = new TfrmLogin(config, MyUser(), vault);
             login->setAttribute(Qt::WA_DeleteOnClose);
             login->show();
         }},
        {"registration", QStringLiteral("用户注册"),
         [](QWidget*, TzovChatCFG& config, PasswordVault&) {
             auto* form = new TfrmRegister(config);
             form->setAttribute(Qt::WA_DeleteOnClose);
             form->show();
         }},
        {"room password", QStringLiteral("密码管理"),
         [](QWidget* owner, TzovChatCFG&, PasswordVault&) {
             auto* box = new TPasswordMng(1001, owner);
             box->ShowWrongPassword();
             box->show();
         }},
        {"level too low", QStringLiteral("提示"),
         [](QWidget* owner, TzovChatCFG&, PasswordVault&) {
             (new TfrmShowMessage2(1001, QStringLiteral("http://127.0.0.1/pay"), {}, owner))
                 ->show();
         }},
        {"message box", QStringLiteral("提示"),
         [](QWidget* owner, TzovChatCFG&, PasswordVault&) {
             ShowPlainMessage(owner, QStringLiteral("提示"), QStringLiteral("连接超时！"));
         }},
        {"question without an owner", QStringLiteral("退出"),
         [](QWidget*, TzovChatCFG&, PasswordVault&) {
             AskPlainQuestion(nullptr, QStringLiteral("退出"), QStringLiteral("确定退出？"));
         }},
        {"standard input dialog", QStringLiteral("自动回复"),
         [](QWidget* owner, TzovChatCFG&, PasswordVault&) {
             QInputDialog::getText(owner, QStringLiteral("自动回复"),
                                   QStringLiteral("输入自动回复内容"));
         }},
    };

    // The windows that own dialogs: a hall-sized window in the screen's
    // top-left corner, so "centred over it" differs from "centred on screen".
    QWidget owner;
    owner.setWindowTitle(QStringLiteral("房间大厅"));
    owner.resize(QSize(700, 500).boundedTo(Available().size() - QSize(40, 80)));
    owner.move(Available().topLeft());
    owner.show();
    ASSERT_TRUE(WaitFramedAndActive(owner));

    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int natural = NaturalTitleWidth(c.title);
        ASSERT_GT(natural, 0);
        owner.activateWindow();
        // Looked at from the event loop, so that a modal box's own loop runs
        // the checks too; closing the window ends that loop.
        bool checked = false;
        QTimer::singleShot(0, &owner, [&] {
            CheckDialog(c, owner, natural);
            checked = true;
        });
        c.open(&owner, config_, vault_);
        ASSERT_TRUE(uitest::WaitFor([&] { return checked; }, 60000));
        ASSERT_TRUE(uitest::WaitFor([&] { return ShownWindowTitled(c.title) == nullptr; }, 5000));
    }
}

}  // namespace
}  // namespace zov

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        int width = 0;
        int height = 0;
        if (std::sscanf(argv[i], "--screen=%dx%d", &width, &height) == 2) {
            zov::gScreen = QSize(width, height);
        }
    }
    if (!zov::gScreen.isValid()) {
        zov::gScreen = QSize(1024, 768);
    }
    return zov::uitest::RunUiTests(argc, argv,
                                   {.globals = true, .windowManagerScreen = zov::gScreen});
}
