#pragma once
// The operator's web pages over HTTP (cpp-httplib), on their own threads:
//   /hall             the hall page; its UserID and password query is checked
//                     against the live hall sessions and never logged
//   /hall/counts      the users present per room, which the page asks for
//                     every hall_page_refresh_ms (default 30 s)
//   /roompic/N.jpg    the room picture of room N
//   /pay              the pay page (levels, how the operator credits coins);
//                     "?RooomID=N" names the room whose level was too high
//   /recharge         "?pay=<user>,<room>,<digest>": the member's balance and
//                     level, checked against the live hall sessions
// Rooms are read through a read-only connection to the database; live counts
// and sessions come from the LiveDirectory. Connections pass the WebGate
// (header, body and time limits, connections per address).

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AccountPages.h"
#include "LiveDirectory.h"
#include "WebGate.h"

namespace httplib {
class Server;
}

namespace zov::server {

class Store;

class WebServer {
public:
    WebServer(std::string databasePath, const LiveDirectory& directory, WebLimits limits = {});
    ~WebServer();

    // Binds and starts serving; false with a message when the port is taken.
    bool Start(const std::string& address, std::uint16_t port, std::string* error);
    void Stop();
    std::uint16_t BoundPort() const { return boundPort_; }

    // The page for a query (exposed for tests).
    std::string HallPageFor(const std::string& userIdText, const std::string& digest);
    // JPEG bytes for a room, empty when the room does not exist.
    std::string RoomPictureFor(std::int32_t roomId);
    std::string HallCounts();
    std::string PayPageFor(const std::string& roomIdText);
    // The getip page's text; empty for a text that is not a dotted address.
    std::string IpLocationFor(const std::string& dotted);
    // Sets *checked to whether the query named a live member.
    std::string RechargePageFor(const std::string& pay, bool* checked);

private:
    Store* OpenStore();                          // under storeLock_
    std::vector<AccountPageLevel> PageLevels();  // under storeLock_

    std::string databasePath_;
    const LiveDirectory& directory_;
    WebLimits limits_;
    std::unique_ptr<GatedHttpServer> http_;
    std::thread thread_;
    std::atomic<bool> listenEnded_{false};
    std::uint16_t boundPort_ = 0;

    std::mutex storeLock_;  // guards store_
    std::unique_ptr<Store> store_;
    std::mutex pictureLock_;  // guards pictures_
    std::map<std::int32_t, std::string> pictures_;
};

}  // namespace zov::server
