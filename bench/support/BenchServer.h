#pragma once
// A zovserver process for a benchmark: a fresh demo hall in the given
// database, every port chosen by the system and read back from its start-up
// line, quick password hashing; ended with the object.

#include <QProcess>
#include <QString>
#include <cstdint>

namespace zov::bench {

class BenchServer {
public:
    BenchServer() = default;
    ~BenchServer();
    BenchServer(const BenchServer&) = delete;
    BenchServer& operator=(const BenchServer&) = delete;

    // appDir holds the zovserver program; false when it did not start.
    bool Start(const QString& appDir, const QString& databasePath);

    // The server process, to leave out of a client's CPU figures.
    qint64 ProcessId() const { return process_.processId(); }

    std::uint16_t hallPort = 0;
    std::uint16_t roomPorts[3] = {0, 0, 0};

private:
    QProcess process_;
};

}  // namespace zov::bench
