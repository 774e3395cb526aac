/*
 * Starts the zovserver program on the given database with fast password hashing and every port set
 * to 0, then reads its output until the first line break and takes the hall port and three room
 * ports from it. Start returns false when no such line arrives. The destructor ends a process that
 * is still running.
 */
#include "BenchServer.h"

#include <QRegularExpression>
#include <QStringList>

namespace zov::bench {

BenchServer::~BenchServer() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        // Waits at most 5 s for the process to end after the terminate request.
        process_.waitForFinished(5000);
    }
}

bool BenchServer::Start(const QString& appDir, const QString& databasePath) {
    QStringList args = {QStringLiteral("--db"), databasePath, QStringLiteral("--hash-iterations"),
                        QStringLiteral("1000"), QStringLiteral("--quiet")};
    for (const char* option : {"--hall-port", "--room-port1", "--room-port2", "--room-port3",
                               "--relay-port", "--http-port"}) {
        args << QString::fromLatin1(option) << QStringLiteral("0");
    }
    process_.start(appDir + QStringLiteral("/zovserver"), args);
    QString output;
    // Waits at most 100 times 100 ms, so about 10 s, stopping as soon as the collected output
    // holds a newline; a line split across reads is joined before matching.
    for (int i = 0; i < 100 && !output.contains(u'\n'); ++i) {
        process_.waitForReadyRead(100);
        output += QString::fromUtf8(process_.readAll());
    }
    const auto ports =
        QRegularExpression(QStringLiteral("hall udp (\\d+), room lines udp (\\d+)/(\\d+)/(\\d+)"))
            .match(output);
    if (!ports.hasMatch()) {
        return false;
    }
    hallPort = static_cast<std::uint16_t>(ports.captured(1).toUInt());
    for (int i = 0; i < 3; ++i) {
        roomPorts[i] = static_cast<std::uint16_t>(ports.captured(2 + i).toUInt());
    }
    return true;
}

}  // namespace zov::bench
