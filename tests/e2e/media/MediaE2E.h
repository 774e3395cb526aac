#pragma once
// The media end-to-end fixture: a zovserver process with its relay on a
// chosen port (the proxies in front of it need to know it first), its console,
// and zovbots logged in and entered into room 1001.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DemoSeed.h"
#include "Store.h"
#include "ZovbotProcess.h"
#include "transport/Udp.h"

namespace zov::e2e {

using zov::server::Store;

inline constexpr int kWaitMs = 30000;

inline QString AppDir() {
    return qEnvironmentVariable("ZOV_APP_DIR");
}

using BotProcess = zov::testing::ZovbotProcess;

inline std::unique_ptr<BotProcess> StartBot(const QStringList& args) {
    auto bot = std::make_unique<BotProcess>(AppDir() + QStringLiteral("/zovbot"), args);
    EXPECT_TRUE(bot->Started());
    return bot;
}

inline std::function<bool(const QJsonObject&)> Fields(std::map<QString, QJsonValue> wanted) {
    return [wanted](const QJsonObject& o) {
        for (const auto& [k, v] : wanted) {
            if (o.value(k) != v)
                return false;
        }
        return true;
    };
}

// A port that was free a moment ago (the relay must be known before the
// proxy in front of it, and the proxy before the server's settings).
inline std::uint16_t FreeUdpPort() {
    zov::TUDP probe;
    probe.SetActive(true);
    return probe.BoundPort();
}

inline long RssKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const auto match = QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+)"))
                           .match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLong() : 0;
}

struct Totals {
    long received = 0, missing = 0, highest = -1, repaired = 0, corrupt = 0;
};

class MediaE2E : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "media_e2e";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) {
            new QCoreApplication(argc, argv);
        }
    }
    void TearDown() override {
        bots_.clear();
        server_.terminate();
        server_.waitForFinished(5000);
    }

    void StartServer(std::uint16_t relayPort, std::uint16_t servingPort) {
        ASSERT_FALSE(AppDir().isEmpty());
        ASSERT_TRUE(work_.isValid());
        const std::string db = work_.filePath(QStringLiteral("media.db")).toStdString();
        {
            std::string error;
            auto store = Store::Open(db, &error);
            ASSERT_TRUE(store) << error;
            zov::server::SeedDemoHallIfEmpty(*store, 1000);
            store->PutSetting("relay_serving_address", "127.0.0.1");
            store->PutSetting("relay_serving_port", std::to_string(servingPort));
        }
        consolePath_ = work_.filePath(QStringLiteral("console"));
        server_.setProgram(AppDir() + QStringLiteral("/zovserver"));
        server_.setArguments(
            {QStringLiteral("--db"), QString::fromStdString(db), QStringLiteral("--hall-port"),
             QStringLiteral("0"), QStringLiteral("--room-port1"), QStringLiteral("0"),
             QStringLiteral("--room-port2"), QStringLiteral("0"), QStringLiteral("--room-port3"),
             QStringLiteral("0"), QStringLiteral("--relay-port"), QString::number(relayPort),
             QStringLiteral("--http-port"), QStringLiteral("0"),
             QStringLiteral("--hash-iterations"), QStringLiteral("1000"),
             QStringLiteral("--console-socket"), consolePath_, QStringLiteral("--quiet")});
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.start();
        ASSERT_TRUE(server_.waitForStarted(kWaitMs));
        QElapsedTimer clock;
        clock.start();
        QString output;
        const QRegularExpression ports(QStringLiteral(
            "hall udp (\\d+), room lines udp (\\d+)/(\\d+)/(\\d+), .*relay udp (\\d+)"));
        while (clock.elapsed() < kWaitMs) {
            server_.waitForReadyRead(200);
            output += QString::fromUtf8(server_.readAll());
            const auto match = ports.match(output);
            if (match.hasMatch()) {
                hallPort_ = match.captured(1);
                roomPorts_ =
                    match.captured(2) + u',' + match.captured(3) + u',' + match.captured(4);
                ASSERT_EQ(match.captured(5).toInt(), relayPort);
                return;
            }
        }
        FAIL() << output.toStdString();
    }

    std::string Console(const QString& line) {
        QLocalSocket socket;
        socket.connectToServer(consolePath_);
        if (!socket.waitForConnected(kWaitMs))
            return "no console";
        socket.write((line + u'\n').toUtf8());
        socket.waitForBytesWritten(kWaitMs);
        QByteArray reply;
        while (!reply.contains('\n') && socket.waitForReadyRead(kWaitMs)) {
            reply += socket.readAll();
        }
        return reply.toStdString();
    }

    BotProcess& Bot(int user, const char* password, int* number) {
        QStringList args{QStringLiteral("--hall"), QStringLiteral("127.0.0.1:") + hallPort_,
                         QStringLiteral("--room-ports"), roomPorts_, QStringLiteral("--json")};
        if (user == 0) {
            args << QStringLiteral("--guest");
        } else {
            args << QStringLiteral("--user") << QString::number(user)
                 << QStringLiteral("--password") << QString::fromUtf8(password);
        }
        bots_.push_back(StartBot(args));
        BotProcess& bot = *bots_.back();
        const auto login = bot.Wait(QStringLiteral("login"));
        EXPECT_TRUE(login) << bot.Log();
        *number = login ? login->value(QStringLiteral("user")).toInt() : 0;
        bot.Command(QStringLiteral("enter 1001"));
        EXPECT_TRUE(bot.Wait(QStringLiteral("room-entered"))) << bot.Log();
        return bot;
    }

    // The watcher's latest totals for a channel.
    static Totals Read(BotProcess& bot, int holder, int channel) {
        Totals t;
        const auto stats = bot.Latest(
            QStringLiteral("link-stats"),
            Fields({{QStringLiteral("user"), holder}, {QStringLiteral("channel"), channel}}));
        EXPECT_TRUE(stats) << bot.Log();
        if (stats) {
            t.received = stats->value(QStringLiteral("totalReceived")).toInteger();
            t.missing = stats->value(QStringLiteral("missing")).toInteger();
            t.highest = stats->value(QStringLiteral("highest")).toInteger();
            t.repaired = stats->value(QStringLiteral("totalRepaired")).toInteger();
            t.corrupt = stats->value(QStringLiteral("corrupt")).toInteger();
        }
        return t;
    }

    QTemporaryDir work_;
    QProcess server_;
    QString hallPort_, roomPorts_, consolePath_;
    std::vector<std::unique_ptr<BotProcess>> bots_;
};

}  // namespace zov::e2e
