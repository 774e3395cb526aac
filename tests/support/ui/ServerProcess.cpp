/*
 * Starts a zovserver on a database in its own temporary folder. Each setting is first written by a
 * separate "admin set" run on that database, in map key order; a failing run stops start-up and
 * keeps its standard error in output_. The server then starts with every port 0 except an optional
 * fixed hall port. The constructor reads its merged output until the start-up line names the
 * ports, the process ends, or 20 s pass. Started() turns true only when the ports were read.
 */
#include "ServerProcess.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include "UiTestSupport.h"

namespace zov::uitest {

namespace {

// Bounds each admin run and the wait for the start-up line.
constexpr int kStartTimeoutMs = 20000;

QString ServerProgram() {
    return InstalledAppDir() + QStringLiteral("/zovserver");
}

// The admin runs and the server get the same database and hash-iteration options.
QStringList DatabaseArguments(const QString& db) {
    return {QStringLiteral("--db"), db, QStringLiteral("--hash-iterations"),
            QStringLiteral("1000")};
}

}  // namespace

ServerProcess::ServerProcess(const std::map<QString, QString>& settings,
                             std::uint16_t fixedHallPort) {
    // Without a temporary folder no port is read, so Started() stays false.
    if (!dir_.isValid()) {
        return;
    }
    const QString db = dir_.filePath(QStringLiteral("hall.db"));
    for (const auto& [key, value] : settings) {
        // The admin command seeds the demo hall on first use.
        QProcess admin;
        admin.start(ServerProgram(), QStringList{QStringLiteral("admin")}
                                         << DatabaseArguments(db)
                                         << QStringList{QStringLiteral("set"), key, value});
        // A time-out and a non-zero exit are both failures; the server is never started.
        if (!admin.waitForFinished(kStartTimeoutMs) || admin.exitCode() != 0) {
            output_ += QString::fromUtf8(admin.readAllStandardError());
            return;
        }
    }
    QStringList args = DatabaseArguments(db);
    args << QStringLiteral("--quiet");
    // Port 0 for each option lets the system choose that port.
    for (const char* option : {"--hall-port", "--room-port1", "--room-port2", "--room-port3",
                               "--relay-port", "--http-port"}) {
        args << QString::fromLatin1(option) << QStringLiteral("0");
    }
    if (fixedHallPort != 0) {
        // Replaces the value just after "--hall-port", which the loop above placed.
        args[args.indexOf(QStringLiteral("--hall-port")) + 1] = QString::number(fixedHallPort);
    }
    process_.setProgram(ServerProgram());
    process_.setArguments(args);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start();
    // The whole start-up line: the space after the web port says its digits
    // all arrived.
    const QRegularExpression ports(
        QStringLiteral("hall udp (\\d+), room lines udp (\\d+)/(\\d+)/(\\d+), web http (\\d+) "));
    QElapsedTimer clock;
    clock.start();
    // Each pass waits up to 100 ms for output and matches against everything read so far, so a
    // start-up line split over reads still matches once it is whole.
    while (clock.elapsed() < kStartTimeoutMs && process_.state() != QProcess::NotRunning) {
        process_.waitForReadyRead(100);
        output_ += QString::fromUtf8(process_.readAll());
        const auto match = ports.match(output_);
        if (match.hasMatch()) {
            // For "hall udp 40001, room lines udp 40002/40003/40004, web http 40005 " this gives
            // roomPorts {40002, 40003, 40004}, httpPort 40005 and hallPort 40001.
            for (int line = 0; line < 3; ++line) {
                roomPorts[line] = static_cast<std::uint16_t>(match.captured(2 + line).toUInt());
            }
            httpPort = static_cast<std::uint16_t>(match.captured(5).toUInt());
            hallPort = static_cast<std::uint16_t>(match.captured(1).toUInt());
            return;
        }
    }
}

ServerProcess::~ServerProcess() {
    if (process_.state() != QProcess::NotRunning) {
        // Asks the server to end first and kills it only when it is still running after 5 s.
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
}

QString ServerProcess::RoomPortsArgument() const {
    // For room ports 40002, 40003 and 40004 this gives "40002,40003,40004".
    return QStringLiteral("%1,%2,%3").arg(roomPorts[0]).arg(roomPorts[1]).arg(roomPorts[2]);
}

QString ServerProcess::Output() {
    // Once the process has ended, only the text read so far is returned.
    if (process_.state() != QProcess::NotRunning) {
        output_ += QString::fromUtf8(process_.readAll());
    }
    return output_;
}

}  // namespace zov::uitest
