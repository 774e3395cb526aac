// Media links end to end: a zovserver process, a sending zovbot granted from
// the console and three watching zovbots in its room. First clean, then with
// an impairing proxy on the upload hop (sender -> relay) and on the download
// hop (relay -> watchers): every probe that arrives is intact, and what is
// still missing after repair stays within what two requests per gap allow.
// Then video: one zovbot's moving test pattern played out by another.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "LossyUdpProxy.h"
#include "MediaE2E.h"
#include "common/GetTick.h"

namespace {

using namespace zov::e2e;
using zov::testing::Impairment;
using zov::testing::LossyUdpProxy;

// Streams for `seconds` under the proxies' current impairment and returns,
// per watcher and channel, the probes of this phase and those still missing.
struct Phase {
    long probes = 0, missing = 0, repaired = 0;
};

TEST_F(MediaE2E, AGrantedBotStreamsToThreeWatchersRepairingLossOnBothHops) {
    const std::uint16_t relayPort = FreeUdpPort();
    const std::uint32_t loopback = zov::LoopbackIpv4();
    LossyUdpProxy upload(loopback, relayPort, {});
    LossyUdpProxy download(loopback, relayPort, {});
    StartServer(relayPort, download.Port());

    int holder = 0;
    BotProcess& sender = Bot(10004, "member123", &holder);
    std::vector<BotProcess*> watchers;
    for (int i = 0; i < 3; ++i) {
        int number = 0;
        watchers.push_back(&Bot(0, "", &number));
    }

    // Not granted: the relay refuses the sending link.
    const QString relay = QStringLiteral("127.0.0.1:") + QString::number(relayPort);
    sender.Command(QStringLiteral("link-send ") + relay);
    EXPECT_TRUE(sender.Wait(QStringLiteral("link-state"),
                            Fields({{QStringLiteral("state"), QStringLiteral("refused")}})))
        << sender.Log();
    sender.Command(QStringLiteral("link-stop"));

    EXPECT_NE(Console(QStringLiteral("relay-allow 1001 %1").arg(holder)).find("may send"),
              std::string::npos);
    sender.Command(
        QStringLiteral("link-send 127.0.0.1:%1 --rate 50 --size 300").arg(upload.Port()));
    ASSERT_TRUE(sender.Wait(QStringLiteral("link-state"),
                            Fields({{QStringLiteral("state"), QStringLiteral("connected")}})))
        << sender.Log();
    for (BotProcess* w : watchers) {
        w->Command(QStringLiteral("link-watch %1 %2").arg(relay).arg(holder));
        ASSERT_TRUE(w->Wait(QStringLiteral("link-state"),
                            Fields({{QStringLiteral("state"), QStringLiteral("connected")}})))
            << w->Log();
    }
    const std::string streams = Console(QStringLiteral("streams"));
    EXPECT_NE(streams.find("3 subscribers"), std::string::npos) << streams;
    const long rssStart = RssKb(server_.processId());

    struct Case {
        const char* name;
        double drop;
        double maxMissing;  // fraction of the phase's probes
        int seconds;
    };
    // Two requests per gap: a datagram is lost on a hop when it and both
    // request/answer rounds fail, p(1-(1-p)^2)^2 -- about 0.05% per hop at 5%
    // and 2.6% at 20%, against 5% and 20% without repair. The bounds leave
    // room for chance and for gaps at the phase's edges.
    const Case cases[] = {
        {"clean", 0.0, 0.0, 3},
        {"5% drop on both hops", 0.05, 0.02, 10},
        {"20% drop on both hops", 0.20, 0.12, 10},
    };
    std::map<std::pair<int, int>, Totals> before;
    for (int i = 0; i < 3; ++i) {
        for (int channel : {1, 2}) {
            before[{i, channel}] = Read(*watchers[static_cast<std::size_t>(i)], holder, channel);
        }
    }
    std::uint32_t seed = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        long phaseProbes = 0;
        long phaseMissing = 0;
        Impairment impairment;
        impairment.dropRate = c.drop;
        impairment.duplicateRate = c.drop > 0 ? 0.02 : 0.0;
        impairment.reorderRate = c.drop > 0 ? 0.02 : 0.0;
        impairment.maxDelayMs = c.drop > 0 ? 5 : 0;
        impairment.seed = seed++;
        upload.SetImpairment(impairment);
        impairment.seed = seed++;
        download.SetImpairment(impairment);
        QElapsedTimer run;
        run.start();
        while (run.elapsed() < c.seconds * 1000) {
            QCoreApplication::processEvents();
            sender.Wait(QStringLiteral("never"), {}, 200);
        }
        upload.SetImpairment({});
        download.SetImpairment({});
        for (int i = 0; i < 3; ++i) {
            for (int channel : {1, 2}) {
                SCOPED_TRACE(
                    QStringLiteral("watcher %1 channel %2").arg(i).arg(channel).toStdString());
                const Totals now = Read(*watchers[static_cast<std::size_t>(i)], holder, channel);
                Totals& was = before[{i, channel}];
                const long probes = now.highest - was.highest;
                const long missing = now.missing - was.missing;
                EXPECT_GT(probes, c.seconds * 25);  // the stream flowed
                EXPECT_EQ(now.corrupt, 0);          // payloads intact
                EXPECT_LE(static_cast<double>(missing), c.maxMissing * static_cast<double>(probes))
                    << missing << " of " << probes;
                if (c.drop >= 0.2) {
                    EXPECT_GT(now.repaired - was.repaired, 0);  // repairs did arrive
                }
                phaseProbes += probes;
                phaseMissing += missing;
                was = now;
            }
        }
        std::printf("%s: %ld of %ld probes missing after repair\n", c.name, phaseMissing,
                    phaseProbes);
    }
    const long rssEnd = RssKb(server_.processId());
    EXPECT_LT(rssEnd - rssStart, 64 * 1024) << rssStart << " -> " << rssEnd << " kB";

    // Denying the grant ends the stream for everyone.
    EXPECT_NE(Console(QStringLiteral("relay-deny 1001 %1").arg(holder)).find("ended"),
              std::string::npos);
    EXPECT_NE(Console(QStringLiteral("streams")).find("no streams"), std::string::npos);
    sender.Command(QStringLiteral("link-stop"));
    for (BotProcess* w : watchers) {
        w->Command(QStringLiteral("link-stop"));
        EXPECT_TRUE(w->Wait(QStringLiteral("link-stopped")));
    }
}

// The sender's ticks are those of this host's monotonic clock (ms, kept to 32
// bits in the frame header).
std::uint32_t NowStamp() {
    return static_cast<std::uint32_t>(zov::TGetTick::SystemTickMs());
}
// Signed distance between two header stamps.
std::int32_t StampsApart(std::uint32_t later, std::uint32_t earlier) {
    return static_cast<std::int32_t>(later - earlier);
}

// The link-frame events (one per shown frame) of the next `ms`.
std::vector<QJsonObject> ShownFrames(BotProcess& watcher, int ms) {
    std::vector<QJsonObject> frames;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        const int left = std::max<int>(1, ms - static_cast<int>(clock.elapsed()));
        if (auto f = watcher.Wait(QStringLiteral("link-frame"), {}, left)) {
            frames.push_back(*f);
        }
    }
    return frames;
}

std::uint32_t Stamp(const QJsonObject& frame) {
    return static_cast<std::uint32_t>(frame.value(QStringLiteral("stamp")).toInteger());
}
std::int32_t Number(const QJsonObject& frame) {
    return frame.value(QStringLiteral("number")).toInt();
}

// Every shown frame carries a readable pattern index and is within the goal.
void ExpectFullQuality(const std::vector<QJsonObject>& frames) {
    for (const QJsonObject& f : frames) {
        EXPECT_GE(f.value(QStringLiteral("pattern")).toInt(), 0) << Number(f);
        EXPECT_GE(f.value(QStringLiteral("psnr")).toDouble(), 32.0) << Number(f);
    }
}

// The first frame sent at or after `from` that was shown, or none.
const QJsonObject* FirstSentFrom(const std::vector<QJsonObject>& frames, std::uint32_t from) {
    const QJsonObject* first = nullptr;
    for (const QJsonObject& f : frames) {
        if (StampsApart(Stamp(f), from) >= 0 &&
            (first == nullptr || StampsApart(Stamp(f), Stamp(*first)) < 0)) {
            first = &f;
        }
    }
    return first;
}

// The test pattern at 176 x 144 and 8 frames a second (key frame every 10)
// crosses the relay: clean, every frame of the stream is shown at >= 32 dB;
// with 5% loss on both hops, what is shown still is; and after a burst the
// repairs cannot cover (frames lost for good), the picture is back with the
// first key frame sent after the burst, within one key interval -- as for a
// viewer who just joined.
TEST_F(MediaE2E, ABotsTestPatternCrossesTheRelayToAnotherBotAtFullQuality) {
    constexpr int kKeyInterval = 10;  // frames, the encoder's
    const std::uint16_t relayPort = FreeUdpPort();
    const std::uint32_t loopback = zov::LoopbackIpv4();
    LossyUdpProxy upload(loopback, relayPort, {});
    LossyUdpProxy download(loopback, relayPort, {});
    StartServer(relayPort, download.Port());
    QTemporaryDir frames;
    ASSERT_TRUE(frames.isValid());

    int holder = 0;
    BotProcess& sender = Bot(10004, "member123", &holder);
    int number = 0;
    BotProcess& watcher = Bot(0, "", &number);
    // Video options the commands refuse, and a file that cannot be read.
    const QString relay = QStringLiteral("127.0.0.1:") + QString::number(relayPort);
    for (const QString& bad :
         {QStringLiteral("link-send %1 --video camera"), QStringLiteral("link-send %1 --video"),
          QStringLiteral("link-send %1 --video file:"), QStringLiteral("link-watch %1 7 --frames"),
          QStringLiteral("link-watch %1 7 --fps 8")}) {
        sender.Command(bad.arg(relay));
        const auto error = sender.Wait(QStringLiteral("error"));
        ASSERT_TRUE(error) << bad.toStdString();
        EXPECT_TRUE(error->value(QStringLiteral("text")).toString().startsWith(u"usage:"))
            << bad.toStdString();
    }
    sender.Command(QStringLiteral("link-send %1 --video file:%2")
                       .arg(relay, work_.filePath(QStringLiteral("missing.mp4"))));
    const auto noFile = sender.Wait(QStringLiteral("link-send"));
    ASSERT_TRUE(noFile) << sender.Log();
    EXPECT_EQ(noFile->value(QStringLiteral("video")).toString(), QStringLiteral("no-source"));
    sender.Command(QStringLiteral("link-stop"));
    ASSERT_TRUE(sender.Wait(QStringLiteral("link-stopped")));

    EXPECT_NE(Console(QStringLiteral("relay-allow 1001 %1").arg(holder)).find("may send"),
              std::string::npos);
    sender.Command(QStringLiteral("link-send 127.0.0.1:%1 --video pattern").arg(upload.Port()));
    const auto sending = sender.Wait(QStringLiteral("link-send"));
    ASSERT_TRUE(sending) << sender.Log();
    EXPECT_EQ(sending->value(QStringLiteral("video")).toString(), QStringLiteral("sending"));
    ASSERT_TRUE(sender.Wait(QStringLiteral("link-state"),
                            Fields({{QStringLiteral("state"), QStringLiteral("connected")}})))
        << sender.Log();

    const std::uint32_t joined = NowStamp();
    watcher.Command(
        QStringLiteral("link-watch %1 %2 --frames %3").arg(relay).arg(holder).arg(frames.path()));

    // Clean.
    const std::vector<QJsonObject> clean = ShownFrames(watcher, 7000);
    ASSERT_GE(clean.size(), 30u) << watcher.Log();
    ExpectFullQuality(clean);
    const std::int32_t firstNumber = Number(clean.front());
    const std::int32_t lastNumber = Number(clean.back());
    const double numbers = lastNumber - firstNumber + 1;
    EXPECT_GE(static_cast<double>(clean.size()), 0.95 * numbers)
        << clean.size() << " of " << numbers;
    // The sender's frame spacing (the capture throttle on the pattern's own rate).
    const double frameMs =
        StampsApart(Stamp(clean.back()), Stamp(clean.front())) / std::max(1.0, numbers - 1);
    EXPECT_GT(frameMs, 100.0);
    EXPECT_LT(frameMs, 180.0);
    const double keyIntervalMs = kKeyInterval * frameMs;
    // A new viewer waits for the next key frame; the frame in flight when it
    // joined is the slack.
    const QJsonObject* firstShown = FirstSentFrom(clean, joined);
    ASSERT_NE(firstShown, nullptr);
    EXPECT_TRUE(firstShown->value(QStringLiteral("key")).toBool());
    EXPECT_LE(StampsApart(Stamp(*firstShown), joined), keyIntervalMs + frameMs);
    // Each shown frame is a PNG named by its frame number and pattern index.
    const QString file = clean.back().value(QStringLiteral("file")).toString();
    EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    EXPECT_TRUE(file.contains(QStringLiteral("-frame%1-pattern%2.png")
                                  .arg(lastNumber)
                                  .arg(clean.back().value(QStringLiteral("pattern")).toInt())))
        << file.toStdString();
    EXPECT_GE(QDir(frames.path()).entryList({QStringLiteral("shown-*.png")}).size(),
              static_cast<qsizetype>(clean.size()));

    // 5% loss, duplicates and reordering on both hops.
    Impairment lossy;
    lossy.dropRate = 0.05;
    lossy.duplicateRate = 0.02;
    lossy.reorderRate = 0.02;
    lossy.maxDelayMs = 5;
    lossy.seed = 21;
    upload.SetImpairment(lossy);
    lossy.seed = 22;
    download.SetImpairment(lossy);
    const std::vector<QJsonObject> impaired = ShownFrames(watcher, 10000);
    ExpectFullQuality(impaired);
    ASSERT_FALSE(impaired.empty());
    EXPECT_GE(static_cast<double>(impaired.size()),
              0.5 * (Number(impaired.back()) - Number(impaired.front()) + 1));

    // A burst of 60% loss for two key intervals: frames lost for good.
    Impairment burst = lossy;
    burst.dropRate = 0.6;
    burst.seed = 23;
    upload.SetImpairment(burst);
    burst.seed = 24;
    download.SetImpairment(burst);
    std::vector<QJsonObject> after = ShownFrames(watcher, static_cast<int>(2 * keyIntervalMs));
    lossy.seed = 25;
    upload.SetImpairment(lossy);
    lossy.seed = 26;
    download.SetImpairment(lossy);
    const std::uint32_t burstEnded = NowStamp();
    const std::vector<QJsonObject> recovered = ShownFrames(watcher, 5000);
    after.insert(after.end(), recovered.begin(), recovered.end());
    ExpectFullQuality(after);
    std::int32_t longestGap = 0;
    for (std::size_t i = 1; i < after.size(); ++i) {
        longestGap = std::max(longestGap, Number(after[i]) - Number(after[i - 1]) - 1);
    }
    EXPECT_GT(longestGap, 0) << "the burst lost frames for good";
    const QJsonObject* back = FirstSentFrom(after, burstEnded);
    ASSERT_NE(back, nullptr) << watcher.Log();
    EXPECT_LE(StampsApart(Stamp(*back), burstEnded), keyIntervalMs + frameMs);
    const auto report = watcher.Latest(QStringLiteral("link-video"), {});
    ASSERT_TRUE(report);
    EXPECT_EQ(report->value(QStringLiteral("below32")).toInteger(), 0);
    EXPECT_GT(report->value(QStringLiteral("lost")).toInteger(), 0);
    std::printf(
        "video: %zu clean, %zu at 5%% loss, %zu around the burst; frame %.0f ms; back "
        "%d ms after the burst; %s\n",
        clean.size(), impaired.size(), after.size(), frameMs, StampsApart(Stamp(*back), burstEnded),
        QJsonDocument(*report).toJson(QJsonDocument::Compact).constData());

    sender.Command(QStringLiteral("link-stop"));
    watcher.Command(QStringLiteral("link-stop"));
    EXPECT_TRUE(watcher.Wait(QStringLiteral("link-stopped")));
}

}  // namespace
