#include "ServerTypes.h"

#include <QDateTime>
#include <cstdio>

namespace zov::server {

std::string DottedIp(std::uint32_t ip) {
    // Network order: the first address byte is the lowest byte of the value.
    return std::to_string(ip & 0xFF) + "." + std::to_string((ip >> 8) & 0xFF) + "." +
           std::to_string((ip >> 16) & 0xFF) + "." + std::to_string(ip >> 24);
}

std::string FormatPeer(const Peer& peer) {
    return DottedIp(peer.ip) + ":" + std::to_string(peer.port);
}

EventLog::EventLog(Writer writer) : writer_(std::move(writer)) {}

void EventLog::Line(const std::string& text) const {
    if (writer_) {
        writer_(text);
        return;
    }
    const std::string stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    std::fprintf(stderr, "%s %s\n", stamp.c_str(), text.c_str());
}

}  // namespace zov::server
