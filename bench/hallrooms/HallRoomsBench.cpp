// The hall window with five rooms entered through real clicks on the hall
// page of a fresh zovserver. Reports, per room, the time from the click to
// the room's user list showing the own user, and the resident memory (VmRSS)
// of this process and all its descendants (QtWebEngine's processes) once
// every room holds 50 users and 200 chat lines.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <iostream>
#include <map>

#include "BenchClient.h"
#include "BenchServer.h"
#include "ProcessTree.h"
#include "chat/ChatWebProfile.h"
#include "common/Gbk.h"
#include "hall/HallRooms.h"
#include "hall/RoomHallForm.h"
#include "protocol/RoomRecords.h"
#include "room/ChatMultiForm.h"
#include "room/ChatPnl.h"
#include "room/RoomSession.h"
#include "room/UserTreePanel.h"
#include "room/UserTreeView.h"
#include "session/ChatConfig.h"
#include "session/Globals.h"
#include "session/KeyLibrary.h"
#include "session/PasswordVault.h"
#include "transport/Coding.h"

namespace {

using namespace zov;

// Integer division by 1024 turns the kilobyte figures into whole megabytes, so 1536 KB prints as 1
// MB and anything under 1024 KB as 0 MB.
std::string Describe(const bench::TreeMemory& memory) {
    return "proportional set " + std::to_string(memory.pssKb / 1024) + " MB, summed resident " +
           std::to_string(memory.rssKb / 1024) + " MB, in " + std::to_string(memory.processes) +
           " processes";
}

// Asks the hall page for the first link whose href starts with "zovroomid:<roomId>,", scrolls it
// to the middle of the view so a click at its centre lands on it, and returns its box in view
// coordinates. runJavaScript answers asynchronously, so the event loop is spun until the callback
// sets done. The result is an empty QRect when no link matches or no answer comes in time.
QRect LinkRect(QWebEngineView* view, std::int32_t roomId) {
    QRect rect;
    bool done = false;
    view->page()->runJavaScript(
        QStringLiteral(
            "(function(){var a=document.querySelector('a[href^=\"zovroomid:%1,\"]');"
            "if(!a)return null;a.scrollIntoView({block:'center'});"
            "var r=a.getBoundingClientRect();return [r.left,r.top,r.width,r.height];})()")
            .arg(roomId),
        QWebEngineScript::ApplicationWorld, [&](const QVariant& result) {
            // The script returns null when no link matches; toList then gives an empty list, so
            // only a four-number answer fills rect. toInt truncates the fractional pixel values.
            const QVariantList r = result.toList();
            if (r.size() == 4) {
                rect = QRect(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt());
            }
            done = true;
        });
    // At most 200 waits of 10 ms, about 2 s, then whatever rect holds is returned.
    for (int i = 0; i < 200 && !done; ++i) {
        QTest::qWait(10);
    }
    return rect;
}

// A busy room for the memory figure: 49 more users (50 with the own user)
// and 200 public lines, handed to the room's dispatch as the room server
// would send them.
void FillRoom(RoomSession& session) {
    constexpr int kOtherUsers = 49;
    constexpr int kLines = 200;
    // The step of 100 per room exceeds the 49 users, so ids never overlap between rooms. For
    // example, room 1003 gives firstUser 1000300 and users 1000300 to 1000348.
    const std::int32_t firstUser = 900000 + session.RoomId() * 100;
    UserListBatch batch;
    for (int i = 0; i < kOtherUsers; ++i) {
        TUserInfoUserMng user;
        user.userId = firstUser + i;
        user.nickName = UnicodeToGbk(QStringLiteral("访客%1").arg(i));
        user.userType = 1;
        batch.users.push_back(user);
    }
    // The whole user list is dispatched as one batch before any chat line, so every line below
    // names a sender already in the room's list.
    session.DispatchRecord(batch.Write());
    for (int line = 0; line < kLines; ++line) {
        ChatBroadcast chat;
        // line % 49 cycles through the senders, and nick and id use the same index so they stay
        // paired. The 200 lines are 4 x 49 + 4, so the first four users speak five lines and the
        // rest four.
        chat.message.senderId = firstUser + line % kOtherUsers;
        chat.message.senderNick = UnicodeToGbk(QStringLiteral("访客%1").arg(line % kOtherUsers));
        chat.message.time = "12:00:00";
        chat.message.font.name = UnicodeToGbk(QStringLiteral("宋体"));
        chat.message.text =
            UnicodeToGbk(QStringLiteral("第%1行：大家好，今天的节目很精彩").arg(line));
        session.DispatchRecord(chat.Write());
    }
}

// Returns 1 when the server or the hall page fails. It logs in as 10001, clicks into five rooms
// one after another, then fills them and prints the memory figure.
int Run() {
    const QString appDir = qEnvironmentVariable("ZOV_APP_DIR");
    // Declared before server, so the server is destroyed first and the temporary folder with its
    // database is removed afterwards.
    QTemporaryDir dir;
    bench::BenchServer server;
    if (!server.Start(appDir, dir.path() + QStringLiteral("/hall.db"))) {
        std::cerr << "zovserver did not start\n";
        return 1;
    }
    bench::PrepareBenchClient(appDir, dir.path(), server);
    TzovChatCFG& config = gChatCFG();
    TRoomSelfInfo& me = MyUser();
    me.UserID = 10001;  // five rooms
    me.PasswordDigest = MD5Hex("admin123");
    PasswordVault vault(config);

    int status = 0;
    {
        TfrmRoomHall hall(config, me, vault);
        // Messages go to stderr and every question answers yes, so no dialog waits for a person
        // during the run.
        hall.ShowMessage = [](const QString& caption, const QString& text) {
            std::cerr << caption.toStdString() << ": " << text.toStdString() << '\n';
        };
        hall.AskQuestion = [](const QString&, const QString&) { return true; };
        // The spy is connected before show(), so a signal emitted while showing is not missed.
        QSignalSpy pageShown(&hall, &TfrmRoomHall::HallPageShown);
        hall.show();
        if (!pageShown.wait(30000)) {
            std::cerr << "no hall page\n";
            return 1;
        }
        std::cout << "hall page shown: "
                  << Describe(bench::MemoryOf(QCoreApplication::applicationPid())) << '\n';
        for (const std::int32_t room : {1001, 1002, 1003, 1004, 1005}) {
            // Each click waits out the hall's spacing between entries plus 50 ms margin.
            QTest::qWait(HallRooms::kEntrySpacingMs + 50);
            // The hall page is brought to the front before its link is measured. The 100 ms wait
            // lets it lay out, since the rectangle comes from the page's current layout.
            hall.WMShowHall();
            QTest::qWait(100);
            const QRect rect = LinkRect(hall.wbHall, room);
            // QWebEngineView takes mouse input through its focus proxy child when it has one, so
            // the click is sent there.
            QWidget* target = hall.wbHall->focusProxy() ? hall.wbHall->focusProxy() : hall.wbHall;
            // The clock starts just before the click. The figure covers entry and the first fill
            // of the user list, polled every 5 ms up to 15 s.
            QElapsedTimer clock;
            clock.start();
            QTest::mouseClick(target, Qt::LeftButton, {}, rect.center());
            bool shown = false;
            while (clock.elapsed() < 15000 && !shown) {
                QTest::qWait(5);
                TChatPnl* panel = hall.Panel(room);
                shown = panel && panel->RoomWindow() &&
                        panel->RoomWindow()->UserPanel()->Tree(UserTab::Users)->RowCount() > 0;
            }
            std::cout << "room " << room << ": click to user list "
                      << (shown ? QString::number(clock.elapsed()).toStdString() + " ms"
                                : std::string("not shown (entry refused or no answer)"))
                      << '\n';
        }
        // Rooms are filled only after all five entries, so busy rooms do not slow the entry
        // timings; rooms without a window are skipped.
        for (const std::int32_t room : {1001, 1002, 1003, 1004, 1005}) {
            if (TChatPnl* panel = hall.Panel(room); panel && panel->RoomWindow()) {
                FillRoom(panel->RoomWindow()->Session());
            }
        }
        QTest::qWait(5000);  // the panes take the lines in
        std::cout << "hall and " << hall.Rooms().OpenRoomCount()
                  << " rooms open, 50 users and 200 lines each: "
                  << Describe(bench::MemoryOf(QCoreApplication::applicationPid()))
                  << " (goal 600 MB)\n";
        hall.Rooms().ForceClose = true;
        hall.close();
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // These calls come before QApplication is constructed. The globals are made after it and
    // destroyed only after Run, so every window in Run finds them.
    qputenv("ZOV_SECRET_STORE", "off");
    zov::RegisterChatSchemes();
    zov::LimitWebRenderers();
    QApplication app(argc, argv);
    zov::CreateGlobalsWithoutKeyLibrary();
    const int status = Run();
    zov::DestroyGlobals();
    return status;
}
