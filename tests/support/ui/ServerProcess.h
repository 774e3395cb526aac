#pragma once
// A zovserver process for UI tests: a fresh demo hall in its own temporary
// folder, every port chosen by the system (read back from the start-up
// line), optional settings written with `zovserver admin set` before start.
// The process is ended when the object goes.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <map>

namespace zov::uitest {

class ServerProcess {
public:
    // Settings are database settings (e.g. room_session_timeout_ms); a hall
    // port of 0 is chosen by the system (a test that starts the server late,
    // after a client looked for it, names the port it used).
    explicit ServerProcess(const std::map<QString, QString>& settings = {},
                           std::uint16_t fixedHallPort = 0);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // True once the start-up line named the ports.
    bool Started() const { return hallPort != 0; }
    // "P1,P2,P3": the room line ports as zovbot's --room-ports takes them.
    QString RoomPortsArgument() const;
    // What the server printed so far (for failure messages).
    QString Output();

    std::uint16_t hallPort = 0;
    std::uint16_t roomPorts[3] = {0, 0, 0};
    std::uint16_t httpPort = 0;

private:
    QTemporaryDir dir_;
    QProcess process_;
    QString output_;
};

}  // namespace zov::uitest
