#pragma once
// The media end-to-end fixture: a zovserver process with its relay on a
// chosen port (the proxies in front of it need to know it first), its console,
// and zovbots logged in and entered into room 1001.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonObject>
#include <QRegularExpression>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Store.h"
#include "ZovserverProcessFixture.h"
#include "transport/Udp.h"

namespace zov::e2e {

using zov::server::Store;
using BotProcess = zov::testing::ZovbotProcess;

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

class MediaE2E : public zov::testing::ZovserverProcessFixture {
protected:
    static void SetUpTestSuite() { EnsureCoreApplication("media_e2e"); }

    void StartServer(std::uint16_t relayPort, std::uint16_t servingPort) {
        consolePath_ = work_.filePath(QStringLiteral("console"));
        QRegularExpressionMatch ports;
        StartZovserver(
            QStringLiteral("media.db"),
            [servingPort](Store& store) {
                store.PutSetting("relay_serving_address", "127.0.0.1");
                store.PutSetting("relay_serving_port", std::to_string(servingPort));
            },
            relayPort, {QStringLiteral("--console-socket"), consolePath_},
            QStringLiteral(", .*relay udp (\\d+)"), &ports);
        if (ports.hasMatch()) {
            ASSERT_EQ(ports.captured(5).toInt(), relayPort);
        }
    }

    std::string Console(const QString& line) {
        const auto reply = ConsoleReply(consolePath_, line);
        return reply ? reply->toStdString() : "no console";
    }

    BotProcess& Bot(int user, const char* password, int* number) {
        BotProcess& bot = LoggedInBot(user, password, number);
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

    QString consolePath_;
};

}  // namespace zov::e2e
