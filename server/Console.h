#pragma once
// The operator console: command lines from stdin (when it is a terminal or a
// pipe the operator keeps open) and, optionally, from a local socket, each
// answered by ServerApp::RunConsoleCommand. Lines are at most
// ConsoleLines::kMaxLineBytes long; the socket path is never taken over from
// anything but an old socket (ConsoleLines.h).

#include <QObject>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;
class QSocketNotifier;

namespace zov::server {

class ConsoleLines;

class Console : public QObject {
public:
    using Runner = std::function<std::string(const std::string&)>;
    explicit Console(Runner runner);
    ~Console() override;

    void ListenOnStdin();
    // Local socket path; false when it cannot be created.
    bool ListenOnSocket(const std::string& path, std::string* error);

private:
    void ReadStdin();

    Runner runner_;
    std::unique_ptr<QSocketNotifier> stdinNotifier_;
    std::unique_ptr<ConsoleLines> stdinLines_;
    std::unique_ptr<QLocalServer> socketServer_;
};

}  // namespace zov::server
