// How much of a core a client uses while nothing happens: a room window in
// room 1001 (whose description runs in the news ticker) where two members
// say a line every 5 s, beside a bare QtWebEngine window of the same size
// showing a small page, measured in the same run. The room is measured shown,
// shown with its news strip hidden, shown with nobody chatting, and behind
// the hall page; the differences say what the ticker and the chat lines cost.
// CPU is the time on a CPU of every thread of this process and its
// QtWebEngine processes (zovserver left out), to the nanosecond. Beside it
// stands how often the main thread woke: a timer that polls while nothing
// happens shows there first.

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEngineView>
#include <iostream>

#include "BenchClient.h"
#include "BenchFigures.h"
#include "BenchServer.h"
#include "ProcessTree.h"
#include "chat/ChatWebProfile.h"
#include "common/Gbk.h"
#include "hall/HallRooms.h"
#include "hall/RoomHallForm.h"
#include "protocol/RoomRecords.h"
#include "room/ChatMultiForm.h"
#include "room/ChatPnl.h"
#include "room/NewsTicker.h"
#include "room/RoomSession.h"
#include "session/ChatConfig.h"
#include "session/Globals.h"
#include "session/PasswordVault.h"
#include "transport/Coding.h"

namespace {

using namespace zov;

// The zovserver process the room talks to: a child of this program, but not
// the client's CPU.
int excludedPid = 0;

double ClientCpuSeconds() {
    const double all = bench::CpuSecondsOf(static_cast<int>(QCoreApplication::applicationPid()));
    return excludedPid > 0 ? all - bench::CpuSecondsOf(excludedPid) : all;
}

// Runs the event loop for `ms` as an application's own loop runs: asleep
// until something happens. (QTest::qWait wakes every 10 ms, which would count
// here as the client's work.)
void RunEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// What the client used while `seconds` passed with the event loop running:
// its share of one core and how often its main thread woke.
struct IdleFigures {
    double coreShare = 0;
    double wakeupsPerSecond = 0;
};

IdleFigures Measure(int seconds) {
    RunEventLoop(2000);  // let start-up work settle
    const int self = static_cast<int>(QCoreApplication::applicationPid());
    const double before = ClientCpuSeconds();
    const long sleepsBefore = bench::MainThreadSleeps(self);
    RunEventLoop(seconds * 1000);
    return {(ClientCpuSeconds() - before) / seconds,
            static_cast<double>(bench::MainThreadSleeps(self) - sleepsBefore) / seconds};
}

std::string Percent(double share) {
    return QString::number(share * 100, 'f', 2).toStdString() + "% of a core";
}

std::string Wakeups(double perSecond) {
    return "main thread woke " + QString::number(perSecond, 'f', 1).toStdString() +
           " times a second";
}

// Two members chatting: a line every 5 s, alternating, as the room server
// would hand them to the room.
void Chat(RoomSession& session, int line) {
    ChatBroadcast chat;
    chat.message.senderId = 900001 + line % 2;
    chat.message.senderNick = UnicodeToGbk(QStringLiteral("访客%1").arg(line % 2));
    chat.message.time = "12:00:00";
    chat.message.font.name = UnicodeToGbk(QStringLiteral("宋体"));
    chat.message.text = UnicodeToGbk(QStringLiteral("第%1句：今天天气不错").arg(line));
    session.DispatchRecord(chat.Write());
}

int Run(int seconds) {
    const QString appDir = qEnvironmentVariable("ZOV_APP_DIR");
    QTemporaryDir dir;

    IdleFigures bare;
    {
        QWebEngineView view;
        view.resize(TfrmRoomHall::kWidth, TfrmRoomHall::kHeight);
        QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
        view.setHtml(QStringLiteral("<html><body><p>空闲的网页窗口</p></body></html>"));
        view.show();
        loaded.wait(30000);
        bare = Measure(seconds);
    }
    std::cout << "bare QtWebEngine window: " << Percent(bare.coreShare) << ", "
              << Wakeups(bare.wakeupsPerSecond) << " (load " << bench::LoadAverageText() << ")\n";

    bench::BenchServer server;
    if (!server.Start(appDir, dir.path() + QStringLiteral("/hall.db"))) {
        std::cerr << "zovserver did not start\n";
        return 1;
    }
    excludedPid = static_cast<int>(server.ProcessId());
    bench::PrepareBenchClient(appDir, dir.path(), server);
    TzovChatCFG& config = gChatCFG();
    TRoomSelfInfo& me = MyUser();
    me.UserID = 10004;
    me.PasswordDigest = MD5Hex("member123");
    PasswordVault vault(config);

    TfrmRoomHall hall(config, me, vault);
    hall.ShowMessage = [](const QString& caption, const QString& text) {
        std::cerr << caption.toStdString() << ": " << text.toStdString() << '\n';
    };
    hall.AskQuestion = [](const QString&, const QString&) { return true; };
    QSignalSpy pageShown(&hall, &TfrmRoomHall::HallPageShown);
    QSignalSpy roomOpened(&hall, &TfrmRoomHall::RoomOpened);
    hall.show();
    if (!pageShown.wait(30000)) {
        std::cerr << "no hall page\n";
        return 1;
    }
    RunEventLoop(HallRooms::kEntrySpacingMs + 50);  // the hall spaces entries
    hall.Rooms().EnterRoom(1001);
    if (!roomOpened.wait(15000) || hall.Panel(1001) == nullptr ||
        hall.Panel(1001)->RoomWindow() == nullptr) {
        std::cerr << "room 1001 did not open\n";
        return 1;
    }
    TfrmChatMulti* room = hall.Panel(1001)->RoomWindow();
    std::cout << "news ticker " << (room->Ticker()->Running() ? "running" : "still") << '\n';
    int line = 0;
    QTimer chatter;
    QObject::connect(&chatter, &QTimer::timeout, [&] { Chat(room->Session(), line++); });
    chatter.start(5000);

    const auto report = [bare](const char* what, const IdleFigures& room) {
        const auto ratio = [](double value, double reference) {
            return QString::number(value / std::max(reference, 1e-6), 'f', 1).toStdString();
        };
        std::cout << what << ": " << Percent(room.coreShare) << " ("
                  << ratio(room.coreShare, bare.coreShare) << " x the bare window), "
                  << Wakeups(room.wakeupsPerSecond) << " ("
                  << ratio(room.wakeupsPerSecond, bare.wakeupsPerSecond) << " x) (load "
                  << bench::LoadAverageText() << ")\n";
    };
    report("room window shown, two members chatting every 5 s (goal 1%)", Measure(seconds));
    // The same with the news strip hidden (it stays still while unseen): what
    // the ticker costs the shown window.
    room->Ticker()->hide();
    report("room window shown, news strip hidden", Measure(seconds));
    room->Ticker()->show();
    // Nobody chatting: what the chat lines cost (each one repaints a chat pane,
    // and the window around it is composed again).
    chatter.stop();
    report("room window shown, nobody chatting", Measure(seconds));
    chatter.start(5000);
    hall.WMShowHall();  // the hall page in front, the room behind it
    report("room behind the hall page, two members chatting", Measure(seconds));
    chatter.stop();
    hall.Rooms().ForceClose = true;
    hall.close();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("ZOV_SECRET_STORE", "off");
    zov::RegisterChatSchemes();
    zov::LimitWebRenderers();
    QApplication app(argc, argv);
    zov::CreateGlobalsWithoutKeyLibrary();
    const int seconds = std::max(5, qEnvironmentVariableIntValue("ZOV_IDLE_SECONDS"));
    const int status = Run(seconds);
    zov::DestroyGlobals();
    return status;
}
