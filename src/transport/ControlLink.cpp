/*
 * Adapts the TPackUdp packet layer to IControlLink. The link owns one TPackUdp: Open hands it the
 * handler and starts it, Close stops it, and Send passes messages on only while it is active.
 */
#include "transport/ControlLink.h"

#include "transport/PackUdp.h"

namespace zov {

PackUdpControlLink::PackUdpControlLink(IScheduler& scheduler)
    : pack_(std::make_unique<TPackUdp>(scheduler)) {}

PackUdpControlLink::~PackUdpControlLink() {
    Close();
}

void PackUdpControlLink::Open(PacketHandler onPacket) {
    // While already open, a second Open keeps the first handler.
    if (pack_->Active()) {
        return;
    }
    pack_->SetOnPacket(std::move(onPacket));
    pack_->SetActive(true);
}

void PackUdpControlLink::Close() {
    if (pack_->Active()) {
        pack_->SetActive(false);
    }
}

bool PackUdpControlLink::Send(std::uint32_t address, std::uint16_t port, const Bytes& message) {
    if (!pack_->Active()) {
        return false;
    }
    return pack_->SendPacket(address, port, static_cast<int>(message.size()), message.data());
}

std::uint16_t PackUdpControlLink::BoundPort() const {
    return pack_->BoundPort();
}

}  // namespace zov
