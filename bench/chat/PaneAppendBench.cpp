// Appending 1,000 mixed chat messages (with emotions) to a public pane.
//
// Reports the time until the last message is in the page, the rate of shown
// messages, the longest stall of the main thread while it happened (input is
// handled on that thread: a 5 ms heartbeat timer measures it), and the size
// of the pane after its MaxRow emptying. Goal: >= 500 messages/s shown
// without blocking input.
//
// Run under a display: xvfb-run -a build/<dir>/bench/chat_pane_bench
// (ZOV_APP_DIR: the installation folder, default: the program's ../app).

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "ProcessTree.h"
#include "chat/ChatWebProfile.h"
#include "chat/Emotion.h"
#include "chat/WebChat.h"

using namespace zov;

namespace {

constexpr int kMessages = 1000;
// A thousand messages at twenty per turn take 50 event-loop turns.
constexpr int kPerTurn = 20;  // messages arriving per event-loop turn

}  // namespace

int main(int argc, char** argv) {
    RegisterChatSchemes();
    QApplication app(argc, argv);
    QString appDir = QString::fromLocal8Bit(qgetenv("ZOV_APP_DIR"));
    if (appDir.isEmpty()) {
        appDir = QCoreApplication::applicationDirPath() + QStringLiteral("/../app");
    }
    const QString pictures =
        QDir(appDir).absoluteFilePath(QStringLiteral("Picture")) + QLatin1Char('/');
    TEmotion emotion(appDir);
    const auto all = emotion.AllEmotions();
    // An empty catalogue ends the run, because the emotion choices below take the message number
    // modulo the catalogue size.
    if (all.empty()) {
        std::fprintf(stderr, "no emotions in %s\n", qPrintable(appDir));
        return 1;
    }

    TzovWebChat pane(pictures, &emotion);
    pane.resize(700, 500);
    pane.MaxRow = 200;
    pane.setUserID(1000);
    pane.setCssFile(pictures + QStringLiteral("style.css"));
    pane.setFilter(QStringLiteral("笨蛋|坏人"));
    pane.show();

    QElapsedTimer wait;
    wait.start();
    // The run waits up to 30 s for the page to load and goes on after that either way.
    while (!pane.IsLoaded() && wait.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    // Heartbeat: the longest gap between 5 ms ticks is the worst input delay.
    QElapsedTimer beat;
    qint64 lastBeat = 0;
    qint64 worstGap = 0;
    bool measuring = false;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = beat.elapsed();
        // Only gaps while measuring count. lastBeat is updated on every tick, so the first counted
        // gap starts from a real tick.
        if (measuring) {
            worstGap = std::max(worstGap, now - lastBeat);
        }
        lastBeat = now;
    });
    beat.start();
    heartbeat.start(5);

    int sent = 0;
    QElapsedTimer clock;
    qint64 lastAppendedAt = 0;
    qint64 shownAt = -1;
    // The function is held by a shared pointer so the lambda can capture it and schedule itself
    // again for the next turn.
    auto appendSome = std::make_shared<std::function<void()>>();
    *appendSome = [&, appendSome] {
        for (int i = 0; i < kPerTurn && sent < kMessages; ++i, ++sent) {
            // One emotion steps through the catalogue by message number, the other by seven times
            // it. For example, with 30 emotions, message 12 uses emotions 12 and 84 mod 30 = 24.
            const QString a = QLatin1Char('{') + all[static_cast<size_t>(sent) % all.size()]->code +
                              QLatin1Char('}');
            const QString b = QLatin1Char('{') +
                              all[static_cast<size_t>(sent * 7) % all.size()]->code +
                              QLatin1Char('}');
            // The message number modulo 5 picks one of five kinds of message, so each kind is sent
            // 200 times.
            switch (sent % 5) {
                case 0:
                    pane.ShowChat(
                        55, QStringLiteral("小明"), QStringLiteral("大家"), QStringLiteral("vip"),
                        QStringLiteral("20:00:00"),
                        QStringLiteral("第%1条 大家好 %2%3 你是笨蛋吗").arg(sent).arg(a, b), 1,
                        0x3c14dc, 11, QStringLiteral("宋体"), false, QStringLiteral("大家"), 0);
                    break;
                case 1:
                    pane.ShowChat(66, QStringLiteral("小红"), QStringLiteral("vip"), QString(),
                                  QStringLiteral("20:00:01"),
                                  QStringLiteral("第%1条<BR>两行 &lt;b&gt; %2").arg(sent).arg(a), 0,
                                  0, 12, QStringLiteral("黑体"), true, QStringLiteral("小明"), 55);
                    break;
                case 2:
                    pane.ShowUserEnter(100 + sent, QStringLiteral("访客%1").arg(sent));
                    break;
                case 3:
                    pane.ShowSystemMessage(2, QStringLiteral("【系统】："), QString(),
                                           QStringLiteral("第%1条 系统消息").arg(sent));
                    break;
                default:
                    pane.ShowGift(
                        55, QStringLiteral("小明"), false, QString(), QString(),
                        TChatGiftRecord{7, QStringLiteral("金卡"), QStringLiteral("0507_1.gif")},
                        QStringLiteral("张"), 3, 3, QStringLiteral("小红"), 66);
            }
        }
        if (sent < kMessages) {
            // Scheduling the next turn with a zero timer lets the event loop, and with it the
            // heartbeat, run between turns.
            QTimer::singleShot(0, &pane, *appendSome);
            return;
        }
        // lastAppendedAt marks when every append call has been made. shownAt is set only when the
        // page answers the script.
        lastAppendedAt = clock.elapsed();
        // The last message is shown once the page holds it.
        pane.RunScript(QStringLiteral("document.body.children.length"),
                       [&](const QVariant&) { shownAt = clock.elapsed(); });
    };
    // Gap measuring starts right before the first turn and stops once the last message is shown or
    // 60 s pass.
    measuring = true;
    clock.start();
    QTimer::singleShot(0, &pane, *appendSome);
    while (shownAt < 0 && clock.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    measuring = false;
    if (shownAt < 0) {
        std::printf("the last message was not shown within 60 s\n");
        return 1;
    }

    // Let pictures settle, then measure the pane.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    QVariant sizes;
    bool have = false;
    // The script returns four numbers: the top-level blocks, all elements, the HTML length, and
    // the JavaScript heap in use, or 0 where performance.memory is absent.
    pane.RunScript(
        QStringLiteral("[document.body.children.length,document.getElementsByTagName('*').length,"
                       "document.body.innerHTML.length,"
                       "(performance.memory?performance.memory.usedJSHeapSize:0)]"),
        [&](const QVariant& v) {
            sizes = v;
            have = true;
        });
    // This wait has no time limit and holds until the script's answer arrives.
    while (!have) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const QVariantList s = sizes.toList();
    // The rate is based on when the last message was shown, with at least 1 ms to avoid dividing
    // by zero. For example, 1,600 ms gives 625 messages per second.
    const double rate = kMessages * 1000.0 / std::max<qint64>(1, shownAt);
    std::printf("messages appended: %d (%d per event-loop turn), MaxRow %d\n", kMessages, kPerTurn,
                pane.MaxRow);
    std::printf("all appended after: %lld ms; last message shown after: %lld ms\n",
                static_cast<long long>(lastAppendedAt), static_cast<long long>(shownAt));
    std::printf("shown rate: %.0f messages/s (goal >= 500)\n", rate);
    std::printf("longest main-thread stall while appending: %lld ms\n",
                static_cast<long long>(worstGap));
    std::printf("pane after emptying: %d blocks, %d elements, %d bytes of HTML, JS heap %lld kB\n",
                s.value(0).toInt(), s.value(1).toInt(), s.value(2).toInt(),
                static_cast<long long>(s.value(3).toLongLong() / 1024));
    std::printf("web engine processes resident: %ld kB\n", bench::MemoryOf(getpid()).rssKb);
    // Exit code 2 means the rate missed the goal, and 1 means an earlier failure.
    return rate >= 500 ? 0 : 2;
}
