/*
 * Starts a zovbot child process aimed at a test server's loopback hall and room ports, writes
 * commands to its standard input and collects its standard output line by line. Every line goes
 * into a log, and each line that parses as a JSON object goes into a queue of pending events.
 * Lines are read when Qt signals new output and again inside each wait, because WaitFor keeps the
 * event loop running while it polls. Wait, Take and None remove events from that queue by their
 * "event" name and an optional matcher, so an event is consumed at most once and earlier unmatched
 * events keep their order. Number is meaningful only after Login.
 */
#include "BotProcess.h"

#include <QJsonDocument>

#include "ServerProcess.h"
#include "UiTestSupport.h"

namespace zov::uitest {

// The key is captured as a raw pointer, not copied, so it must stay valid as long as the matcher
// lives; string literals do.
EventMatch Field(const char* key, const QJsonValue& value) {
    return [key, value](const QJsonObject& o) { return o.value(QString::fromUtf8(key)) == value; };
}

BotProcess::BotProcess(const ServerProcess& server, int user, const QString& password) {
    // --json makes the bot print its events as JSON lines, which ReadLines parses; the room ports
    // go as "P1,P2,P3".
    QStringList args{QStringLiteral("--hall"), QStringLiteral("127.0.0.1:%1").arg(server.hallPort),
                     QStringLiteral("--room-ports"), server.RoomPortsArgument(),
                     QStringLiteral("--json")};
    // User 0 logs in as a guest and ignores the password; any other number logs in as that
    // account.
    if (user == 0) {
        args << QStringLiteral("--guest");
    } else {
        args << QStringLiteral("--user") << QString::number(user) << QStringLiteral("--password")
             << password;
    }
    // Output is parsed only when the event loop runs this slot, or when Wait and None call
    // ReadLines themselves.
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { ReadLines(); });
    process_.start(InstalledAppDir() + QStringLiteral("/zovbot"), args);
}

BotProcess::~BotProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// Only complete lines are consumed; a partial last line stays in QProcess's buffer until its
// newline arrives.
void BotProcess::ReadLines() {
    while (process_.canReadLine()) {
        const QByteArray line = process_.readLine().trimmed();
        log_ << QString::fromUtf8(line);
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject()) {
            pending_.push_back(document.object());
        }
    }
}

// Waits for the first "login" event whatever its fields; 0 on time-out or when the bot ended
// first. The result is also kept for Number().
int BotProcess::Login(int timeoutMs) {
    const auto login = Wait(QStringLiteral("login"), {}, timeoutMs);
    number_ = login ? login->value(QStringLiteral("user")).toInt() : 0;
    return number_;
}

void BotProcess::Command(const QString& line) {
    process_.write((line + u'\n').toUtf8());
}

// True only for a "room-entered" event whose "room" field equals roomId; entries for other rooms
// stay queued.
bool BotProcess::Enter(int roomId, int timeoutMs) {
    Command(QStringLiteral("enter %1").arg(roomId));
    return Wait(QStringLiteral("room-entered"), Field("room", roomId), timeoutMs).has_value();
}

// Scans in arrival order; an empty matcher accepts any event of that name. Only the first hit is
// removed.
std::optional<QJsonObject> BotProcess::Take(const QString& event, const EventMatch& match) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->value(QStringLiteral("event")).toString() == event && (!match || match(*it))) {
            QJsonObject found = *it;
            pending_.erase(it);
            return found;
        }
    }
    return std::nullopt;
}

std::optional<QJsonObject> BotProcess::Wait(const QString& event, const EventMatch& match,
                                            int timeoutMs) {
    std::optional<QJsonObject> found;
    // Each 20 ms poll reads new lines and tries Take. Polling stops early once the process has
    // ended, since no more events can come, so a crashed bot fails a 20 s wait at once.
    WaitFor(
        [&] {
            ReadLines();
            found = Take(event, match);
            return found.has_value() || process_.state() == QProcess::NotRunning;
        },
        timeoutMs);
    return found;
}

// Lets the full ms pass with the event loop running, then checks once; a matching event found
// there is consumed and gives false.
bool BotProcess::None(const QString& event, const EventMatch& match, int ms) {
    WaitFor([] { return false; }, ms);
    ReadLines();
    return !Take(event, match).has_value();
}

void BotProcess::KillHard() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();  // SIGKILL: no leave record
        process_.waitForFinished(5000);
    }
}

// Closing standard input after the command lets the bot see end of input too. -1 covers both a
// time-out and a crash or kill.
int BotProcess::Quit(int timeoutMs) {
    Command(QStringLiteral("quit"));
    process_.closeWriteChannel();
    if (!WaitFor([this] { return process_.state() == QProcess::NotRunning; }, timeoutMs)) {
        return -1;
    }
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

}  // namespace zov::uitest
