/*
 * Runs zovbot as a child process and talks to it synchronously. Command writes a line to its
 * standard input. Wait reads its output line by line into pending_, parsing each line as a JSON
 * object and keeping the newest raw lines in log_. Take hands out the oldest matching event, and
 * Latest and None build on Wait.
 */
#include "ZovbotProcess.h"

#include <signal.h>

#include <QElapsedTimer>
#include <QJsonDocument>

namespace zov::testing {

namespace {
constexpr int kLogLines = 400;  // the newest lines, for failure messages
}

ZovbotProcess::ZovbotProcess(const QString& program, const QStringList& args) {
    process_.setProgram(program);
    process_.setArguments(args);
    process_.start();
    started_ = process_.waitForStarted(kWaitMs);
}

ZovbotProcess::~ZovbotProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

void ZovbotProcess::Command(const QString& line) {
    process_.write((line + u'\n').toUtf8());
    process_.waitForBytesWritten(kWaitMs);
}

std::optional<QJsonObject> ZovbotProcess::Take(const QString& event, const Match& match) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        // An empty match accepts any event of that name.
        if (it->value(QStringLiteral("event")).toString() == event && (!match || match(*it))) {
            QJsonObject found = *it;
            pending_.erase(it);
            return found;
        }
    }
    return std::nullopt;
}

std::optional<QJsonObject> ZovbotProcess::Wait(const QString& event, const Match& match,
                                               int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (auto found = Take(event, match)) {
            return found;
        }
        if (clock.elapsed() > timeoutMs) {
            return std::nullopt;
        }
        // With no full line waiting and the bot gone, no event can come, so Wait gives up before
        // its timeout.
        if (!process_.canReadLine()) {
            if (process_.state() == QProcess::NotRunning) {
                return std::nullopt;
            }
            process_.waitForReadyRead(50);
        }
        while (process_.canReadLine()) {
            const QByteArray line = process_.readLine().trimmed();
            // A line that is not a JSON object is queued as an empty object, which matches no
            // non-empty event name.
            pending_.push_back(QJsonDocument::fromJson(line).object());
            log_ << QString::fromUtf8(line);
            if (log_.size() > kLogLines) {
                log_.removeFirst();
            }
        }
    }
}

std::optional<QJsonObject> ZovbotProcess::Latest(const QString& event, const Match& match,
                                                 int windowMs) {
    std::optional<QJsonObject> last;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < windowMs) {
        // Each call waits only for the rest of the window. Every event found replaces the last
        // one, so the newest event in the window is returned.
        if (auto next = Wait(event, match, static_cast<int>(windowMs - clock.elapsed()))) {
            last = next;
        }
    }
    return last;
}

int ZovbotProcess::Quit() {
    Command(QStringLiteral("quit"));
    // Closing standard input gives the bot end of file after the quit line.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(kWaitMs)) {
        return -1;
    }
    return process_.exitCode();
}

void ZovbotProcess::KillHard() {
    ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
    process_.waitForFinished(5000);
}

}  // namespace zov::testing
