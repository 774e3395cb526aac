#pragma once
// zovbot's client: the same hall connection and registration classes as
// zovchat, reporting each event as one line on standard output (JSON with
// --json) and taking commands from standard input, one per line.

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;

namespace zov {

class HallSession;
class IScheduler;
namespace av {
class TMediaService;
}
class QtScheduler;
class Registration;

namespace bot {

class BotRooms;
class BotLinks;

struct Options {
    QString appDir;
    QString hallHost;            // --hall HOST[:PORT]; empty: the key library
    std::uint16_t hallPort = 0;  // 0: Config.ini PortHall
    // --room-ports P1,P2,P3: the room lines' ports; empty: Config.ini PortRoom1..3
    std::vector<std::uint16_t> roomPorts;
    std::optional<std::int32_t> user;
    QString password;
    bool guest = false;
    QString registerNick;
    QString registerPassword;
    bool json = false;
};

// Parses the arguments without the program name; nothing and *error set on
// a bad command line.
std::optional<Options> ParseOptions(const QStringList& args, QString* error);
QString Usage();

enum ExitCode { kExitClean = 0, kExitRefused = 1, kExitUsage = 2 };

class Bot : public QObject {
    Q_OBJECT
public:
    explicit Bot(Options options);
    ~Bot() override;

    // Starts the registration (when asked) or the login; false when the
    // configuration is unusable (reported already).
    bool Start();

    // One command line from standard input.
    void RunCommand(const QString& line);
    // Prints an event: {"event": name, ...fields}.
    void Emit(const QString& name, QJsonObject fields = {});
    // Ends the program with the status (logs out first).
    void Finish(int status);

    HallSession* session() const { return session_.get(); }
    // The nickname of a profile change in flight (taken into MyUser when the
    // hall server accepts it).
    void SetPendingNickName(const QString& nick) { pendingNick_ = nick; }
    // The open rooms (null until the login succeeded).
    BotRooms* rooms() const { return rooms_.get(); }

    // The command table: name -> (help text, action). Later subsystems add
    // their commands in BotCommands.cpp.
    struct Command {
        QString help;
        std::function<void(Bot&, const QStringList& args)> run;
    };
    static const std::map<QString, Command>& Commands();

    IScheduler& scheduler();
    // The media link commands' state (created on first use).
    BotLinks& links();
    // The process's media service (virtual devices; created on first use).
    av::TMediaService& media();

private:
    void StartLogin(std::int32_t userId, const QString& password);
    void StartRegistration();
    void ReadStandardInput();

    Options options_;
    std::unique_ptr<QtScheduler> scheduler_;
    std::unique_ptr<av::TMediaService> media_;  // outlives the rooms
    std::unique_ptr<BotLinks> links_;           // uses scheduler_
    std::unique_ptr<HallSession> session_;
    QString pendingNick_;
    std::unique_ptr<Registration> registration_;
    std::unique_ptr<BotRooms> rooms_;  // before session_ in destruction: uses it
    std::unique_ptr<QSocketNotifier> stdinNotifier_;
    std::string stdinBuffer_;
    bool finished_ = false;
};

}  // namespace bot
}  // namespace zov
