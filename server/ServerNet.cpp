/*
 * Runs four UDP lines, each a TPackUdp on the listen address and one configured port, and all four
 * share one SourceProof as their send policy. Receive threads decipher each packet, tag it with
 * its line and queue it. Drain on the main thread then passes each record to the handler.
 * SendRecord enciphers a copy of a record and sends it from the socket of the chosen line.
 */
#include "ServerNet.h"

#include "transport/UdpException.h"

namespace zov::server {

ServerNet::ServerNet(IScheduler& scheduler, TEncrypt& envelope, std::uint32_t listenIp,
                     std::array<std::uint16_t, 4> ports, std::function<void()> wake,
                     SourceProofLimits proof)
    : scheduler_(scheduler),
      envelope_(envelope),
      listenIp_(listenIp),
      ports_(ports),
      wake_(std::move(wake)),
      proof_(scheduler, proof) {}

ServerNet::~ServerNet() {
    Close();
}

bool ServerNet::Open(std::string* error) {
    for (int i = 0; i < 4; ++i) {
        auto layer = std::make_unique<TPackUdp>(scheduler_);
        // Array index i is the Via with that value: 0 is the hall, and 1 to 3 are the room lines.
        const Via via = static_cast<Via>(i);
        layer->SetOnPacket([this, via](std::uint32_t ip, std::uint16_t port,
                                       const std::uint8_t* data,
                                       int len) { OnPacket(via, ip, port, data, len); });
        layer->SetSendPolicy(&proof_);
        layer->SetPort(ports_[i]);
        // The local address is set before activation so that the bind uses the listen address.
        layer->Endpoint().Socket().SetLocalAddress(listenIp_);
        try {
            layer->SetActive(true);
        } catch (const std::exception& e) {
            if (error) {
                *error = "cannot bind " + DottedIp(listenIp_) + ":" + std::to_string(ports_[i]) +
                         ": " + e.what();
            }
            // Releases the lines already bound, so Open leaves either all four lines open or none.
            Close();
            return false;
        }
        layers_[i] = std::move(layer);
    }
    return true;
}

void ServerNet::Close() {
    for (auto& layer : layers_) {
        if (layer) {
            layer->SetActive(false);
            layer.reset();
        }
    }
    // Dropping the queued records keeps packets received before Close out of a later Drain.
    queue_.Clear();
}

void ServerNet::Vouch(Via, const Peer& peer) {
    proof_.Vouch(peer.ip, peer.port);
}

std::uint16_t ServerNet::BoundPort(Via via) const {
    const auto& layer = layers_[static_cast<int>(via)];
    return layer ? layer->BoundPort() : 0;
}

void ServerNet::OnPacket(Via via, std::uint32_t ip, std::uint16_t port, const std::uint8_t* data,
                         int len) {
    std::optional<QueuedRecord> queued = RecordQueue::Decipher(envelope_, ip, port, data, len);
    if (!queued) {
        return;  // malformed envelope or header: dropped
    }
    queued->line = static_cast<int>(via);
    // Wakes only when the queue goes from empty to non-empty, so a burst of packets costs a single
    // wake.
    if (queue_.Push(std::move(*queued)) == RecordQueue::PushResult::QueuedFirst && wake_) {
        wake_();
    }
}

int ServerNet::Drain() {
    // The whole queue is taken at once, so the handler runs outside the queue's lock. Without a
    // handler the records are still counted but are discarded.
    const std::deque<QueuedRecord> batch = queue_.TakeAll();
    for (const auto& in : batch) {
        if (handler_) {
            handler_(static_cast<Via>(in.line), in.record, Peer{in.address, in.port});
        }
    }
    return static_cast<int>(batch.size());
}

void ServerNet::SendRecord(Via via, const Peer& to, const Bytes& record) {
    auto& layer = layers_[static_cast<int>(via)];
    if (!layer || record.empty()) {
        return;
    }
    // A copy is needed because EncryptData seals in place and the caller's record is const.
    Bytes sealed = record;
    envelope_.EncryptData(sealed);
    layer->SendPacket(to.ip, to.port, static_cast<int>(sealed.size()), sealed.data());
}

}  // namespace zov::server
