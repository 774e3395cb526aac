/*
 * Wraps a TPackUdp as the hall link. Open installs the packet handler and activates, but a second
 * Open while active keeps the first handler. Close deactivates only when active, so the destructor
 * can always call it. Send returns false without sending while inactive.
 */
#include "hall/HallLink.h"

#include "transport/PackUdp.h"

namespace zov {

PackUdpHallLink::PackUdpHallLink(IScheduler& scheduler)
    : pack_(std::make_unique<TPackUdp>(scheduler)) {}

PackUdpHallLink::~PackUdpHallLink() {
    Close();
}

void PackUdpHallLink::Open(PacketHandler onPacket) {
    if (pack_->Active()) {
        return;
    }
    pack_->SetOnPacket(std::move(onPacket));
    pack_->SetActive(true);
}

void PackUdpHallLink::Close() {
    if (pack_->Active()) {
        pack_->SetActive(false);
    }
}

bool PackUdpHallLink::Send(std::uint32_t address, std::uint16_t port, const Bytes& message) {
    if (!pack_->Active()) {
        return false;
    }
    return pack_->SendPacket(address, port, static_cast<int>(message.size()), message.data());
}

std::uint16_t PackUdpHallLink::BoundPort() const {
    return pack_->BoundPort();
}

}  // namespace zov
