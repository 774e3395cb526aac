#pragma once
// A scripted control-channel peer over real loopback sockets: its own packet
// layer on a system-chosen port deciphers what arrives, drops anything without
// a valid record header and hands each record, with its sender and command,
// to the script. Component tests put it where a hall or room server would be.
//
// Threads: the script runs on the packet layer's receive thread (it may call
// Send there); the peer is created and destroyed on the test's main thread.
// Members a script touches must outlive the peer (declare them before it).

#include <cstdint>
#include <functional>

#include "common/Bytes.h"
#include "common/Clock.h"
#include "transport/Encrypt.h"
#include "transport/PackUdp.h"

namespace zov::testing {

class LoopbackPeer {
public:
    // (sender address network order, sender port host order, command, record)
    using Script =
        std::function<void(std::uint32_t, std::uint16_t, std::int32_t, const Bytes& record)>;

    // Starts receiving at once.
    LoopbackPeer(IScheduler& scheduler, Script script);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    std::uint16_t Port() const { return pack_.BoundPort(); }
    // Enciphers the record and sends it reliably (any thread).
    void Send(std::uint32_t address, std::uint16_t port, Bytes record);

private:
    TEncrypt encrypt_;
    Script script_;
    TPackUdp pack_;
};

}  // namespace zov::testing
