// The hall window with five rooms entered through real clicks on the hall
// page of a fresh zovserver. Reports, per room, the time from the click to
// the room's user list showing the own user, and the resident memory (VmRSS)
// of this process and all its descendants (QtWebEngine's processes).

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <filesystem>
#include <iostream>
#include <map>

#include "chat/ChatWebProfile.h"
#include "common/AppPaths.h"
#include "hall/HallRooms.h"
#include "hall/RoomHallForm.h"
#include "room/ChatMultiForm.h"
#include "room/ChatPnl.h"
#include "room/UserTreePanel.h"
#include "room/UserTreeView.h"
#include "session/ChatConfig.h"
#include "session/Globals.h"
#include "session/KeyLibrary.h"
#include "session/PasswordVault.h"
#include "transport/Coding.h"

namespace {

using namespace zov;

// VmRSS in kB of one process, 0 when it is gone.
long RssKb(int pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const auto match = QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+)"))
                           .match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLong() : 0;
}

// This process and every descendant, with their RSS.
long TreeRssKb(int root, int* processes) {
    std::multimap<int, int> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = entry.toInt(&ok);
        if (!ok) {
            continue;
        }
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QString text = QString::fromLatin1(stat.readAll());
        const QStringList fields = text.mid(text.lastIndexOf(u')') + 2).split(u' ');
        if (fields.size() > 1) {
            children.emplace(fields[1].toInt(), pid);
        }
    }
    long total = 0;
    std::vector<int> todo{root};
    *processes = 0;
    while (!todo.empty()) {
        const int pid = todo.back();
        todo.pop_back();
        total += RssKb(pid);
        ++*processes;
        const auto range = children.equal_range(pid);
        for (auto it = range.first; it != range.second; ++it) {
            todo.push_back(it->second);
        }
    }
    return total;
}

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
            const QVariantList r = result.toList();
            if (r.size() == 4) {
                rect = QRect(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt());
            }
            done = true;
        });
    for (int i = 0; i < 200 && !done; ++i) {
        QTest::qWait(10);
    }
    return rect;
}

int Run() {
    const QString appDir = qEnvironmentVariable("ZOV_APP_DIR");
    QTemporaryDir dir;
    const QString appPath = dir.path() + u'/';
    namespace fs = std::filesystem;
    for (const char* folder : {"Skin", "Picture"}) {
        fs::copy(fs::path(appDir.toStdString()) / folder,
                 (appPath + QString::fromLatin1(folder)).toStdString(),
                 fs::copy_options::recursive);
    }
    AppPaths::SetAppPath(appPath);

    QProcess server;
    server.setProgram(appDir + QStringLiteral("/zovserver"));
    QStringList args = {QStringLiteral("--db"), dir.path() + QStringLiteral("/hall.db"),
                        QStringLiteral("--hash-iterations"), QStringLiteral("1000"),
                        QStringLiteral("--quiet")};
    for (const char* option : {"--hall-port", "--room-port1", "--room-port2", "--room-port3",
                               "--relay-port", "--http-port"}) {
        args << QString::fromLatin1(option) << QStringLiteral("0");
    }
    server.setArguments(args);
    server.start();
    QString output;
    for (int i = 0; i < 100 && !output.contains(u'\n'); ++i) {
        server.waitForReadyRead(100);
        output += QString::fromUtf8(server.readAll());
    }
    const auto ports =
        QRegularExpression(QStringLiteral("hall udp (\\d+), room lines udp (\\d+)/(\\d+)/(\\d+)"))
            .match(output);
    if (!ports.hasMatch()) {
        std::cerr << "zovserver did not start\n";
        return 1;
    }

    TzovChatCFG& config = gChatCFG();
    config.AppPath = appPath;
    config.HallServers = {ResolveIpv4("127.0.0.1")};
    config.PortHall = static_cast<std::uint16_t>(ports.captured(1).toUInt());
    config.PortRoom1 = static_cast<std::uint16_t>(ports.captured(2).toUInt());
    config.PortRoom2 = static_cast<std::uint16_t>(ports.captured(3).toUInt());
    config.PortRoom3 = static_cast<std::uint16_t>(ports.captured(4).toUInt());
    TRoomSelfInfo& me = MyUser();
    me.UserID = 10001;  // five rooms
    me.PasswordDigest = MD5Hex("admin123");
    PasswordVault vault(config);

    int status = 0;
    {
        TfrmRoomHall hall(config, me, vault);
        hall.ShowMessage = [](const QString& caption, const QString& text) {
            std::cerr << caption.toStdString() << ": " << text.toStdString() << '\n';
        };
        hall.AskQuestion = [](const QString&, const QString&) { return true; };
        QSignalSpy pageShown(&hall, &TfrmRoomHall::HallPageShown);
        hall.show();
        if (!pageShown.wait(30000)) {
            std::cerr << "no hall page\n";
            return 1;
        }
        int processes = 0;
        std::cout << "hall page shown: resident "
                  << TreeRssKb(QCoreApplication::applicationPid(), &processes) / 1024 << " MB in "
                  << processes << " processes\n";
        for (const std::int32_t room : {1001, 1002, 1003, 1004, 1005}) {
            QTest::qWait(HallRooms::kEntrySpacingMs + 50);
            hall.WMShowHall();
            QTest::qWait(100);
            const QRect rect = LinkRect(hall.wbHall, room);
            QWidget* target = hall.wbHall->focusProxy() ? hall.wbHall->focusProxy() : hall.wbHall;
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
        QTest::qWait(2000);
        const long kb = TreeRssKb(QCoreApplication::applicationPid(), &processes);
        std::cout << "hall and " << hall.Rooms().OpenRoomCount() << " rooms open: resident "
                  << kb / 1024 << " MB in " << processes << " processes (goal 600 MB)\n";
        hall.Rooms().ForceClose = true;
        hall.close();
    }
    server.terminate();
    server.waitForFinished(5000);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("ZOV_SECRET_STORE", "off");
    zov::RegisterChatSchemes();
    QApplication app(argc, argv);
    zov::CreateGlobalsWithoutKeyLibrary();
    const int status = Run();
    zov::DestroyGlobals();
    return status;
}
