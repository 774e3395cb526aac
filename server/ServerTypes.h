#pragma once
// Small types shared by the server's services.

#include <cstdint>
#include <functional>
#include <memory>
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
    // The peer holds a session bound with a ticket only a proven peer could
    // have: answer it in full even before it has acknowledged anything.
    virtual void Vouch(Via via, const Peer& peer) {
        (void)via;
        (void)peer;
    }
};

// One line per session event (stderr by default). Never pass a password or a
// digest to it. Lines a peer can cause at will (refusals) go through Limited:
// per cause and source address, the first line of a window is written, the
// rest are counted and summed up in one line when the window has passed
// ("... and 13801 more like it in the last 10 s"). Copies share the counts.
// Any thread.
class EventLog {
public:
    using Writer = std::function<void(const std::string&)>;
    using Clock = std::function<std::int64_t()>;  // monotonic milliseconds
    static constexpr std::int64_t kDefaultWindowMs = 10000;
    // Causes times sources tracked at once; past it a cause's further sources
    // share one entry ("many addresses").
    static constexpr std::size_t kMaxTracked = 10000;

    explicit EventLog(Writer writer = {});
    void Line(const std::string& text) const;
    void Limited(const std::string& cause, std::uint32_t sourceIp, const std::string& text) const;
    // Writes the summaries of windows that have passed (a timer calls it);
    // all: of every window, passed or not (on stopping, so no count is lost).
    void Flush(bool all = false) const;
    // The clock of the windows (default: the steady clock) and their length.
    void SetClock(Clock clock, std::int64_t windowMs = kDefaultWindowMs);

private:
    struct Throttle;
    Writer writer_;
    std::shared_ptr<Throttle> throttle_;
};

}  // namespace zov::server
