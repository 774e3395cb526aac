#pragma once
// zovserver as a process for end-to-end tests: a database in a temporary
// folder with the demo hall and what a test adds to it, the program on
// system-chosen ports (a relay port where the test picks it), the ports it
// reports, its console socket, and zovbots logged in to its hall.
// Header-only: the programs that use it link zovserverlib (for the store), the
// rest of the support library does not.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DemoSeed.h"
#include "Store.h"
#include "ZovbotProcess.h"

namespace zov::testing {

class ZovserverProcessFixture : public ::testing::Test {
protected:
    using BotProcess = ZovbotProcess;
    static constexpr int kWaitMs = 30000;

    static QString AppDir() { return qEnvironmentVariable("ZOV_APP_DIR"); }

    // The one QCoreApplication of the test program, named `name`.
    static void EnsureCoreApplication(const char* name) {
        static std::string programName = name;
        static int argc = 1;
        static char* argv[] = {programName.data(), nullptr};
        if (QCoreApplication::instance() == nullptr) {
            new QCoreApplication(argc, argv);
        }
    }

    void TearDown() override {
        bots_.clear();
        server_.terminate();
        server_.waitForFinished(5000);
    }

    // The demo hall in a fresh database `file` of the work folder, `prepare`
    // run on its store, then the server on it with `extraArgs` and the relay
    // on `relayPort` (0: chosen by the system). Reads the ports from the
    // server's line "hall udp H, room lines udp A/B/C" followed by
    // `portsTail`; `match` receives that line's match.
    void StartZovserver(const QString& file, const std::function<void(server::Store&)>& prepare,
                        std::uint16_t relayPort, const QStringList& extraArgs,
                        const QString& portsTail = {}, QRegularExpressionMatch* match = nullptr) {
        ASSERT_FALSE(AppDir().isEmpty());
        ASSERT_TRUE(work_.isValid());
        const std::string db = work_.filePath(file).toStdString();
        {
            std::string error;
            auto store = server::Store::Open(db, &error);
            ASSERT_TRUE(store) << error;
            server::SeedDemoHallIfEmpty(*store, 1000);
            prepare(*store);
            if (HasFatalFailure()) {
                return;
            }
        }
        server_.setProgram(AppDir() + QStringLiteral("/zovserver"));
        server_.setArguments(QStringList{QStringLiteral("--db"), QString::fromStdString(db),
                                         QStringLiteral("--hall-port"), QStringLiteral("0"),
                                         QStringLiteral("--room-port1"), QStringLiteral("0"),
                                         QStringLiteral("--room-port2"), QStringLiteral("0"),
                                         QStringLiteral("--room-port3"), QStringLiteral("0"),
                                         QStringLiteral("--relay-port"), QString::number(relayPort),
                                         QStringLiteral("--http-port"), QStringLiteral("0"),
                                         QStringLiteral("--hash-iterations"),
                                         QStringLiteral("1000"), QStringLiteral("--quiet")} +
                             extraArgs);
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.start();
        ASSERT_TRUE(server_.waitForStarted(kWaitMs));
        QElapsedTimer clock;
        clock.start();
        QString output;
        const QRegularExpression ports(
            QStringLiteral("hall udp (\\d+), room lines udp (\\d+)/(\\d+)/(\\d+)") + portsTail);
        while (clock.elapsed() < kWaitMs) {
            server_.waitForReadyRead(200);
            output += QString::fromUtf8(server_.readAll());
            const auto found = ports.match(output);
            if (found.hasMatch()) {
                hallPort_ = found.captured(1);
                roomPorts_ =
                    found.captured(2) + u',' + found.captured(3) + u',' + found.captured(4);
                if (match != nullptr) {
                    *match = found;
                }
                return;
            }
        }
        FAIL() << output.toStdString();
    }

    // A bot on the server's hall and room lines, logged in (user 0: a
    // guest); `number` receives its user number, 0 without a login.
    BotProcess& LoggedInBot(int user, const char* password, int* number) {
        QStringList args{QStringLiteral("--hall"), QStringLiteral("127.0.0.1:") + hallPort_,
                         QStringLiteral("--room-ports"), roomPorts_, QStringLiteral("--json")};
        if (user == 0) {
            args << QStringLiteral("--guest");
        } else {
            args << QStringLiteral("--user") << QString::number(user)
                 << QStringLiteral("--password") << QString::fromUtf8(password);
        }
        bots_.push_back(std::make_unique<BotProcess>(AppDir() + QStringLiteral("/zovbot"), args));
        BotProcess& bot = *bots_.back();
        EXPECT_TRUE(bot.Started());
        const auto login = bot.Wait(QStringLiteral("login"));
        EXPECT_TRUE(login) << bot.Log();
        *number = login ? login->value(QStringLiteral("user")).toInt() : 0;
        return bot;
    }

    // One line through the server's console socket at `path`; the reply,
    // nothing when the console does not answer.
    static std::optional<QByteArray> ConsoleReply(const QString& path, const QString& line) {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(kWaitMs)) {
            return std::nullopt;
        }
        socket.write((line + u'\n').toUtf8());
        socket.waitForBytesWritten(kWaitMs);
        QByteArray reply;
        while (!reply.contains('\n') && socket.waitForReadyRead(kWaitMs)) {
            reply += socket.readAll();
        }
        return reply;
    }

    QTemporaryDir work_;
    QProcess server_;
    QString hallPort_;
    QString roomPorts_;
    std::vector<std::unique_ptr<BotProcess>> bots_;
};

}  // namespace zov::testing
