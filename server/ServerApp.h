#pragma once
// zovserver in one object: the store, the hall service, room entry, the UDP
// ports, the web pages and the operator console commands. Runs on the thread
// that owns the Qt event loop (the main thread).

#include <QObject>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "AdminService.h"
#include "HallService.h"
#include "LiveDirectory.h"
#include "PasswordWorker.h"
#include "Relay.h"
#include "RelayPolicy.h"
#include "RoomEntryService.h"
#include "RoomService.h"
#include "ServerConfig.h"
#include "ServerNet.h"
#include "ServerTypes.h"
#include "Store.h"
#include "WebServer.h"
#include "common/Clock.h"
#include "transport/Encrypt.h"

namespace zov::server {

class ServerApp {
public:
    struct Options {
        // Hash checks on worker threads (completions through the Qt event
        // loop); false runs them inline (tests that want determinism).
        bool asyncPasswords = true;
        // Receive threads wake the main loop through Qt; false leaves the
        // draining to the caller (Drain).
        bool qtWake = true;
        // Wall-clock milliseconds since the epoch of stored deadlines
        // (silences); unset: the system clock.
        std::function<std::int64_t()> wallClockMs;
    };

    // services: the clock and timers of the hall and room services;
    // transport: the packet layers' clock (must be callable from any thread).
    ServerApp(ServerConfig config, IScheduler& services, IScheduler& transport, EventLog log,
              Options options);
    ServerApp(ServerConfig config, IScheduler& scheduler, EventLog log)
        : ServerApp(std::move(config), scheduler, scheduler, std::move(log), Options{}) {}
    ~ServerApp();

    // Opens (and seeds) the database, binds every port and starts the pages.
    bool Start(std::string* error);
    void Stop();

    // One line of the operator console; returns the reply text.
    std::string RunConsoleCommand(const std::string& line);
    bool stopRequested() const { return stopRequested_; }

    // Hands queued records to the services (the Qt wake-up does this itself).
    int Drain();

    // What it listens on, for the start-up message.
    std::string Describe() const;
    std::uint16_t BoundPort(Via via) const { return net_ ? net_->BoundPort(via) : 0; }
    std::uint16_t HttpPort() const { return web_ ? web_->BoundPort() : 0; }

    Store& store() { return *store_; }
    HallService& hall() { return *hall_; }
    RoomEntryService& roomEntry() { return *roomEntry_; }
    RoomService& rooms() { return *rooms_; }
    AdminService& admin() { return *admin_; }
    LiveDirectory& directory() { return directory_; }
    Relay& relay() { return *relay_; }
    RelayGrants& relayGrants() { return *grants_; }
    const ServerConfig& config() const { return config_; }

private:
    HallSettings LoadHallSettings() const;
    RoomServiceSettings LoadRoomSettings() const;
    RelaySettings LoadRelaySettings() const;
    SourceProofLimits LoadSourceProofLimits() const;
    // One log line for the sources that never acknowledged (a timer).
    void LogSilentSources();
    std::string RunRelayCommand(const std::string& command, std::istringstream& in);
    std::string RunRoomCommand(const std::string& command, std::istringstream& in);
    std::string RunMicCommand(const std::string& command, std::istringstream& in);
    void Dispatch(Via via, const Bytes& record, const Peer& from);

    ServerConfig config_;
    IScheduler& services_;
    IScheduler& transport_;
    EventLog log_;
    Options options_;
    bool stopRequested_ = false;

    QObject context_;  // target of cross-thread wake-ups; deleting it drops them
    TEncrypt envelope_;
    LiveDirectory directory_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<IPasswordWorker> passwords_;
    std::unique_ptr<ServerNet> net_;
    std::unique_ptr<HallService> hall_;
    std::unique_ptr<RoomEntryService> roomEntry_;
    std::unique_ptr<RoomService> rooms_;
    std::unique_ptr<AdminService> admin_;
    std::unique_ptr<WebServer> web_;
    std::unique_ptr<RelayGrants> grants_;
    std::unique_ptr<MicRelayBook> micBook_;  // the relay's policy: microphones, then grants
    std::unique_ptr<Relay> relay_;
    std::unique_ptr<ITimer> logFlushTimer_;     // summaries of repeated log lines
    std::unique_ptr<ITimer> sourceSweepTimer_;  // sources that never acknowledge
};

}  // namespace zov::server
