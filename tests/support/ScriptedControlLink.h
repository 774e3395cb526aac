#pragma once
// A scripted hall peer in place of the packet layer: it keeps every record the
// client sends (deciphered) and delivers enciphered records as if they came
// off the wire, through the client's receive path.

#include <cstdint>
#include <vector>

#include "common/Bytes.h"
#include "transport/ControlLink.h"
#include "transport/Encrypt.h"
#include "transport/RecordHeader.h"

namespace zov::testing {

struct SentRecord {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    std::int32_t command = 0;
    Bytes record;
};

class ScriptedControlLink final : public IControlLink {
public:
    // Both sides of the link share the log, so a test keeps it after the
    // session took ownership of the link.
    struct Wire {
        TEncrypt encrypt;
        std::vector<SentRecord> sent;
        PacketHandler handler;
        bool open = false;

        std::vector<SentRecord> SentWith(std::int32_t command) const {
            std::vector<SentRecord> out;
            for (const SentRecord& s : sent) {
                if (s.command == command) {
                    out.push_back(s);
                }
            }
            return out;
        }
        // Delivers a record from (address, port) through the receive path.
        void Deliver(std::uint32_t address, std::uint16_t port, Bytes record) {
            encrypt.EncryptData(record);
            if (handler) {
                handler(address, port, record.data(), static_cast<int>(record.size()));
            }
        }
    };

    explicit ScriptedControlLink(Wire& wire) : wire_(wire) {}
    void Open(PacketHandler onPacket) override {
        wire_.handler = std::move(onPacket);
        wire_.open = true;
    }
    void Close() override {
        wire_.open = false;
        wire_.handler = nullptr;
    }
    bool Send(std::uint32_t address, std::uint16_t port, const Bytes& message) override {
        Bytes plain = message;
        wire_.encrypt.DecryptData(plain);
        wire_.sent.push_back({address, port, RecordCommand(plain).value_or(-1), plain});
        return true;
    }

private:
    Wire& wire_;
};

}  // namespace zov::testing
