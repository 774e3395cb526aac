/*
 * Connects the peer's packet layer to its cipher. Each delivered packet is copied, deciphered and,
 * if it has a record command, passed to the script. Send enciphers a record and hands it to the
 * layer.
 */
#include "LoopbackPeer.h"

#include "transport/RecordHeader.h"

namespace zov::testing {

LoopbackPeer::LoopbackPeer(IScheduler& scheduler, Script script)
    : script_(std::move(script)), pack_(scheduler) {
    pack_.SetOnPacket(
        [this](std::uint32_t address, std::uint16_t port, const std::uint8_t* data, int length) {
            Bytes record(data, data + length);
            try {
                encrypt_.DecryptData(record);
            } catch (const TEncryptError&) {
                // A packet that fails to decipher is dropped silently and never reaches the
                // script.
                return;
            }
            if (const auto command = RecordCommand(record)) {
                script_(address, port, *command, record);
            }
        });
    pack_.SetActive(true);
}

LoopbackPeer::~LoopbackPeer() {
    pack_.SetActive(false);
}

void LoopbackPeer::Send(std::uint32_t address, std::uint16_t port, Bytes record) {
    encrypt_.EncryptData(record);
    pack_.SendPacket(address, port, static_cast<int>(record.size()), record.data());
}

}  // namespace zov::testing
