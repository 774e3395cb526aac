#pragma once
// A zovbot process (headless client on the same room core) driven from a UI
// test: commands on its standard input, its JSON events collected as they
// arrive while the test's event loop runs, so the windows under test keep
// working while the test waits for a bot.

#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

namespace zov::uitest {

class ServerProcess;

using EventMatch = std::function<bool(const QJsonObject&)>;
// Matches events whose field `key` equals `value`.
EventMatch Field(const char* key, const QJsonValue& value);

class BotProcess {
public:
    // user 0: a guest; otherwise a demo account with its password.
    BotProcess(const ServerProcess& server, int user, const QString& password = QString());
    ~BotProcess();
    BotProcess(const BotProcess&) = delete;
    BotProcess& operator=(const BotProcess&) = delete;

    // Waits for the hall login; the number the server gave (guests get one
    // of the guest range), 0 when the login failed.
    int Login(int timeoutMs = 20000);
    int Number() const { return number_; }

    void Command(const QString& line);
    // Enters the room and waits until the room session is entered.
    bool Enter(int roomId, int timeoutMs = 20000);

    // The first event not yet taken for which `match` holds; earlier events
    // that do not match stay for later calls.
    std::optional<QJsonObject> Wait(const QString& event, const EventMatch& match = {},
                                    int timeoutMs = 20000);
    // True when no such event arrives within ms.
    bool None(const QString& event, const EventMatch& match, int ms);

    // Ends the bot without leaving its rooms (no 20015): the server must
    // expire it.
    void KillHard();
    // "quit", then the exit status (-1 when it did not end).
    int Quit(int timeoutMs = 20000);
    QString Log() const { return log_.join(u'\n'); }

private:
    std::optional<QJsonObject> Take(const QString& event, const EventMatch& match);
    void ReadLines();

    QProcess process_;
    std::deque<QJsonObject> pending_;
    QStringList log_;
    int number_ = 0;
};

}  // namespace zov::uitest
