#pragma once
// zovserver's options: command line over the config file over the defaults.

#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>

namespace zov::server {

struct ServerConfig {
    std::string listen = "127.0.0.1";  // address every socket binds to
    std::string advertise;             // address put into URLs and relay records; default listen
    std::uint16_t hallPort = 23456;
    std::uint16_t roomPorts[3] = {20011, 20022, 20033};
    std::uint16_t relayPort = 20050;
    std::uint16_t httpPort = 8080;
    std::string database;       // default: zovserver.db beside the program
    int hashIterations = 0;     // 0: the default PBKDF2 cost
    std::string consoleSocket;  // local socket for the operator console (optional)
    bool quiet = false;         // no session log lines

    std::string AdvertisedAddress() const { return advertise.empty() ? listen : advertise; }
};

// Parses the options (arguments without the program name). Returns nothing and
// sets error on a bad option or value; help is set for --help.
std::optional<ServerConfig> ParseServerOptions(const QStringList& args, const std::string& appDir,
                                               std::string* error, bool* help);

std::string ServerUsage();

}  // namespace zov::server
