/*
 * Reads environment switches and attaches timers and signal handlers so the login box and hall run
 * unattended. Login automation waits kSettleMs, saves a picture and may click the guest button.
 * Hall automation prints and saves hall.png on LoggedIn or Failed, and may end the event loop.
 * Room automation waits for HallPageShown, enters the room, and after a stay reports whether it
 * opened. Every connection and single-shot timer uses the window as its context object, so Qt
 * drops them when the window is destroyed.
 */
#include "hall/HallAutomation.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "hall/HallRooms.h"
#include "hall/HallSession.h"
#include "hall/RoomHallForm.h"
#include "protocol/RoomSelfInfo.h"
#include "session/LoginForm.h"

namespace zov {
namespace {

constexpr int kSettleMs = 600;  // lets the window paint before it is captured
constexpr int kDefaultRoomSeconds = 15;

QString ScreenshotPath(const char* fileName) {
    // An unset or empty variable returns an empty path, which every caller takes as "no
    // screenshots".
    const QString dir = qEnvironmentVariable("ZOV_SCREENSHOT_DIR");
    if (dir.isEmpty()) {
        return {};
    }
    // The directory is created on every call, including the mere checks in the Apply functions.
    QDir().mkpath(dir);
    return QDir(dir).filePath(QString::fromLatin1(fileName));
}

void Print(const QString& line) {
    std::fprintf(stdout, "zovchat: %s\n", line.toUtf8().constData());
    // Flushed so each line appears at once when stdout is a pipe read by a test.
    std::fflush(stdout);
}

void SaveShot(QWidget& window, const char* fileName) {
    const QString path = ScreenshotPath(fileName);
    if (!path.isEmpty() && SaveWindowPicture(window, path)) {
        Print(QStringLiteral("screenshot saved to ") + path);
    }
}

}  // namespace

bool SaveWindowPicture(QWidget& window, const QString& path) {
    // Grabs the whole top-level window, not just the given widget.
    return window.window()->grab().save(path, "PNG");
}

void ApplyLoginAutomation(TfrmLogin& login) {
    const bool guest = qgetenv("ZOV_AUTOLOGIN") == "guest";
    const bool shot = !ScreenshotPath("login-box.png").isEmpty();
    if (!guest && !shot) {
        return;
    }
    QTimer::singleShot(kSettleMs, &login, [&login, guest] {
        SaveShot(login, "login-box.png");
        if (guest) {
            login.btn_TouristUser->click();
        }
    });
}

// ZOV_AUTOENTER: the hall page's picture, the room (once the entry spacing
// since the window's creation allows it), then the room's picture and the end
// after a stay.
void ApplyRoomAutomation(TfrmRoomHall& hall, std::int32_t roomId, bool exitWhenDone) {
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("ZOV_ROOM_SECONDS", &ok);
    // A missing, non-numeric, zero or negative value falls back to 15 s; ZOV_ROOM_SECONDS=3 gives
    // 3000 ms.
    const int stayMs = (ok && seconds > 0 ? seconds : kDefaultRoomSeconds) * 1000;
    // Shared so the timer, started when automation is applied, stays alive inside the lambda
    // however late HallPageShown fires.
    auto created = std::make_shared<QElapsedTimer>();
    created->start();
    QObject::connect(
        &hall, &TfrmRoomHall::HallPageShown, &hall, [&hall, created, roomId, exitWhenDone, stayMs] {
            // The wait is at least kSettleMs, and long enough that entry happens kEntrySpacingMs +
            // 100 ms after creation. Once that much time has passed, the wait is just 600 ms.
            const qint64 wait =
                std::max<qint64>(kSettleMs, HallRooms::kEntrySpacingMs + 100 - created->elapsed());
            QTimer::singleShot(static_cast<int>(wait), &hall,
                               [&hall, roomId, exitWhenDone, stayMs] {
                                   SaveShot(hall, "hall.png");
                                   Print(QStringLiteral("entering room %1").arg(roomId));
                                   hall.Rooms().EnterRoom(roomId);
                                   QTimer::singleShot(stayMs, &hall, [&hall, roomId, exitWhenDone] {
                                       // The room is checked once, after the stay, and that one
                                       // answer decides both the printed line and the exit status.
                                       const bool open = hall.Rooms().IsOpen(roomId);
                                       Print(open ? QStringLiteral("room %1 open").arg(roomId)
                                                  : QStringLiteral("room %1 not open").arg(roomId));
                                       SaveShot(hall, "room.png");
                                       if (exitWhenDone) {
                                           QCoreApplication::exit(open ? 0 : 1);
                                       }
                                   });
                               });
        });
}

void ApplyHallAutomation(TfrmRoomHall& hall) {
    const bool exitWhenDone = qgetenv("ZOV_EXIT_WHEN_LOGGED_IN") == "1";
    const bool shot = !ScreenshotPath("hall.png").isEmpty();
    bool entersRoom = false;
    const std::int32_t autoEnter = qEnvironmentVariableIntValue("ZOV_AUTOENTER", &entersRoom);
    // A value of 0 or less, or one that is not a number, means no room entry.
    entersRoom = entersRoom && autoEnter > 0;
    if (!exitWhenDone && !shot && !entersRoom) {
        return;
    }
    if (entersRoom) {
        ApplyRoomAutomation(hall, autoEnter, exitWhenDone);
    }
    if (exitWhenDone) {
        hall.ShowMessage = [](const QString& caption, const QString& text) {
            Print(caption + QStringLiteral(": ") + text);
        };
        hall.Rooms().CloseAsks = false;
        hall.Rooms().ForceClose = true;
        hall.BackToLogin = nullptr;  // a failure ends the run with 1
    }
    // When a room is entered, the run ends from the room automation instead of here.
    const bool exitAtLogin = exitWhenDone && !entersRoom;
    QObject::connect(&hall, &TfrmRoomHall::LoggedIn, &hall, [&hall, exitAtLogin, entersRoom] {
        Print(QStringLiteral("logged in as %1; hall page %2")
                  .arg(hall.session().state() == HallSession::State::LoggedIn ? hall.HallTitle()
                                                                              : QString())
                  .arg(hall.HallPageAddress().section(u'?', 0, 0)));
        QTimer::singleShot(kSettleMs, &hall, [&hall, exitAtLogin, entersRoom] {
            if (!entersRoom) {  // else the hall page is saved before the entry
                SaveShot(hall, "hall.png");
            }
            if (exitAtLogin) {
                QCoreApplication::exit(0);
            }
        });
    });
    QObject::connect(&hall, &TfrmRoomHall::Failed, &hall,
                     [&hall, exitWhenDone](const QString& reason) {
                         Print(QStringLiteral("hall login failed: ") + reason);
                         // The delay lets the failure show on screen before hall.png is taken.
                         QTimer::singleShot(kSettleMs, &hall, [&hall, exitWhenDone] {
                             SaveShot(hall, "hall.png");
                             if (exitWhenDone) {
                                 QCoreApplication::exit(1);
                             }
                         });
                     });
}

}  // namespace zov
