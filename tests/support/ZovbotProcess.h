#pragma once
// A zovbot process driven from an end-to-end test without an event loop:
// commands on its standard input, its JSON events read line by line while the
// test waits for one.

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zov::testing {

class ZovbotProcess {
public:
    using Match = std::function<bool(const QJsonObject&)>;
    static constexpr int kWaitMs = 30000;

    ZovbotProcess(const QString& program, const QStringList& args);
    ~ZovbotProcess();
    ZovbotProcess(const ZovbotProcess&) = delete;
    ZovbotProcess& operator=(const ZovbotProcess&) = delete;

    bool Started() const { return started_; }
    // Written at once: QProcess only writes while this process is waited on.
    void Command(const QString& line);

    // The first event (not yet taken) for which match holds; events before it
    // that do not match stay for later calls.
    std::optional<QJsonObject> Wait(const QString& event, const Match& match = {},
                                    int timeoutMs = kWaitMs);
    // True when no such event arrives within ms.
    bool None(const QString& event, const Match& match, int ms) { return !Wait(event, match, ms); }
    // The newest event of a kind that arrives within windowMs (periodic
    // events: the window must exceed their period).
    std::optional<QJsonObject> Latest(const QString& event, const Match& match,
                                      int windowMs = 1200);

    // "quit", then the exit code (-1 when the bot did not end in time).
    int Quit();
    qint64 ProcessId() const { return process_.processId(); }
    // Ends the bot without leaving its rooms: the server must expire it.
    void KillHard();
    std::string Log() const { return log_.join(u'\n').toStdString(); }

private:
    std::optional<QJsonObject> Take(const QString& event, const Match& match);

    QProcess process_;
    bool started_ = false;
    std::vector<QJsonObject> pending_;
    QStringList log_;
};

}  // namespace zov::testing
