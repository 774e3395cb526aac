#pragma once
// The datagram side of a control channel (the hall window's connection, the
// registration dialog, a room's connection): a reliable packet layer on a
// system-chosen local port. The protocol objects talk to this interface so
// tests can put a scripted peer in its place.
//
// Threads: the handler given to Open runs on the link's receive thread; Open,
// Close and Send are called from the main thread.

#include <cstdint>
#include <functional>
#include <memory>

#include "common/Bytes.h"
#include "common/Clock.h"

namespace zov {

class TPackUdp;

class IControlLink {
public:
    // (source address network order, source port host order, data, length);
    // the data is valid only during the call.
    using PacketHandler =
        std::function<void(std::uint32_t, std::uint16_t, const std::uint8_t*, int)>;

    virtual ~IControlLink() = default;
    // Starts receiving; raises TUDPException when the socket cannot be opened.
    virtual void Open(PacketHandler onPacket) = 0;
    // Stops receiving and drops whatever is still unacknowledged. Idempotent.
    virtual void Close() = 0;
    // Sends one (enciphered) message reliably; false when it was not taken.
    virtual bool Send(std::uint32_t address, std::uint16_t port, const Bytes& message) = 0;
};

// The real link: a TPackUdp over its own UDP endpoint.
class PackUdpControlLink final : public IControlLink {
public:
    explicit PackUdpControlLink(IScheduler& scheduler);
    ~PackUdpControlLink() override;
    void Open(PacketHandler onPacket) override;
    void Close() override;
    bool Send(std::uint32_t address, std::uint16_t port, const Bytes& message) override;
    // The local port while open (tests, diagnostics).
    std::uint16_t BoundPort() const;

private:
    std::unique_ptr<TPackUdp> pack_;
};

}  // namespace zov
