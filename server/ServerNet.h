#pragma once
// The server's UDP side: one reliable packet layer (TPackUdp) per port (hall
// and the three room lines), all bound to the listen address so that every
// reply leaves from the socket and address the request reached. Records are
// deciphered and header-checked on the receive threads and queued; the main
// thread drains the queue (Drain) and sends through SendRecord.
//
// Threads: OnPacket of each layer runs on that layer's receive thread and only
// deciphers and queues (the queue locks itself). Open, Close, Drain and the
// handler run on the main thread; SendRecord may be called from any thread.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ServerTypes.h"
#include "SourceProof.h"
#include "common/Clock.h"
#include "transport/Encrypt.h"
#include "transport/PackUdp.h"
#include "transport/RecordQueue.h"

namespace zov::server {

class ServerNet final : public IRecordSink {
public:
    using Handler = std::function<void(Via, const Bytes&, const Peer&)>;
    static constexpr std::size_t kMaxQueued = 100000;

    // ports: hall, room line 1, 2, 3 (0 lets the system choose, for tests).
    // wake is called from a receive thread when the queue turns non-empty.
    // proof: what unproven peers may be sent (SourceProof.h).
    ServerNet(IScheduler& scheduler, TEncrypt& envelope, std::uint32_t listenIp,
              std::array<std::uint16_t, 4> ports, std::function<void()> wake = {},
              SourceProofLimits proof = {});
    ~ServerNet() override;

    // Binds every port; false with a message when one cannot be bound.
    bool Open(std::string* error);
    void Close();

    void SetHandler(Handler handler) { handler_ = std::move(handler); }
    // Hands every queued record to the handler; returns how many.
    int Drain();

    void SendRecord(Via via, const Peer& to, const Bytes& record) override;
    void Vouch(Via via, const Peer& peer) override;
    // The peers that never acknowledged since the last call (a timer).
    SourceProof::Silent SweepSources() { return proof_.Sweep(); }
    const SourceProof& sources() const { return proof_; }

    std::uint16_t BoundPort(Via via) const;
    std::uint32_t ListenIp() const { return listenIp_; }

private:
    void OnPacket(Via via, std::uint32_t ip, std::uint16_t port, const std::uint8_t* data, int len);

    IScheduler& scheduler_;
    TEncrypt& envelope_;
    std::uint32_t listenIp_;
    std::array<std::uint16_t, 4> ports_;
    std::function<void()> wake_;
    SourceProof proof_;  // shared by the four ports: a peer is its address and port
    std::array<std::unique_ptr<TPackUdp>, 4> layers_;
    Handler handler_;
    RecordQueue queue_{kMaxQueued};
};

}  // namespace zov::server
