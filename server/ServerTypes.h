#pragma once
// Small types shared by the server's services.

#include <cstdint>
#include <functional>
#include <string>

#include "common/Bytes.h"

namespace zov::server {

// A UDP peer: IPv4 address as the transport gives it (network order, the
// in_addr layout, which is also the wire form of IPv4 fields) and host-order port.
struct Peer {
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    bool operator==(const Peer&) const = default;
};

std::string FormatPeer(const Peer& peer);  // "a.b.c.d:port"
std::string DottedIp(std::uint32_t ip);    // "a.b.c.d"

// The server's UDP ports: the hall port and the three room lines.
enum class Via { Hall = 0, Room1 = 1, Room2 = 2, Room3 = 3 };
inline int LineOf(Via via) {
    return static_cast<int>(via);
}

// Where services put their records; the network layer enciphers and sends them
// from the socket of `via`.
class IRecordSink {
public:
    virtual ~IRecordSink() = default;
    virtual void SendRecord(Via via, const Peer& to, const Bytes& record) = 0;
};

// One line per session event (stderr by default). Never pass a password or a
// digest to it.
class EventLog {
public:
    using Writer = std::function<void(const std::string&)>;
    explicit EventLog(Writer writer = {});
    void Line(const std::string& text) const;

private:
    Writer writer_;
};

}  // namespace zov::server
