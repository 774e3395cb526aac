// The hall receive path fed with arbitrary records of every hall code, from
// the hall server's address and from strangers: the link's packet handler
// (decipher, header check, queue), the 100 ms drain, the session's own
// records and the room entry answers it hands on to HallRooms.
//
// Input: one set-up byte, then records of [code byte][sender byte][uint16
// length][length bytes].
//  set-up: bit 0 a 10009 from the hall server first (connected), bit 1 then a
//          login answer (logged in), bit 2 entries started for rooms 5 and 6,
//          bit 3 the room server's address accepted as a sender.
//  code:   one of the hall codes (byte % count); 0xFF takes the code from the
//          first four body bytes instead.
//  sender: bits 0-1 the hall server at the hall port, the hall's address at
//          the first room port, a stranger at the hall port, a stranger at a
//          port taken from the length; bit 2 the body goes out as it stands
//          (no header, not enciphered); bit 3 half a minute passes afterwards
//          (keep-alive and silence checks).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzRecord.h"
#include "common/Bytes.h"
#include "common/Clock.h"
#include "hall/HallRooms.h"
#include "hall/HallSession.h"
#include "protocol/HallRecords.h"
#include "protocol/RoomSelfInfo.h"
#include "session/ChatConfig.h"
#include "transport/ControlLink.h"
#include "transport/Encrypt.h"

namespace {

constexpr std::uint32_t kHall = zov::WireIpv4(0x7F000001);
constexpr std::uint32_t kStranger = zov::WireIpv4(0x7F000009);
constexpr std::uint16_t kHallPort = 23456;

constexpr std::int32_t kCodes[] = {
    zov::hallcmd::kRegister,        zov::hallcmd::kRegisterAnswer,
    zov::hallcmd::kServerInfo,      zov::hallcmd::kServerInfoAnswer,
    zov::hallcmd::kKeepAlive,       zov::hallcmd::kKeepAliveAnswer,
    zov::hallcmd::kLogin,           zov::hallcmd::kLoginAnswer,
    zov::hallcmd::kLogout,          zov::hallcmd::kRestart,
    zov::hallcmd::kSelfInfoChange,  zov::hallcmd::kSelfInfoChangeAnswer,
    zov::hallcmd::kRoomServerQuery, zov::hallcmd::kRoomServerAnswer,
    zov::hallcmd::kRoomEnter,       zov::hallcmd::kRoomEnterAnswer,
};

// Sends go nowhere; the session's receive handler is kept so the input can be
// delivered the way the packet layer's receive thread does.
class CapturingLink final : public zov::IControlLink {
public:
    explicit CapturingLink(PacketHandler& handler) : handler_(handler) {}
    void Open(PacketHandler onPacket) override { handler_ = std::move(onPacket); }
    void Close() override { handler_ = nullptr; }
    bool Send(std::uint32_t, std::uint16_t, const zov::Bytes& message) override {
        return !message.empty();
    }

private:
    PacketHandler& handler_;
};

struct Harness {
    zov::ManualScheduler clock;
    zov::TzovChatCFG config;
    zov::TRoomSelfInfo myUser;
    zov::IControlLink::PacketHandler handler;
    std::unique_ptr<zov::HallSession> session;
    std::unique_ptr<zov::HallRooms> rooms;

    explicit Harness(zov::TEncrypt& encrypt) {
        config.HallServers = {kHall};
        config.PortHall = kHallPort;
        session = std::make_unique<zov::HallSession>(clock, encrypt, config, myUser,
                                                     std::make_unique<CapturingLink>(handler));
        rooms = std::make_unique<zov::HallRooms>(clock, *session, config, myUser);
        session->OnOtherRecord = [this](const zov::QueuedRecord& r) { rooms->HandleHallRecord(r); };
        rooms->OnAsk = [](const std::string&, const std::string&) { return true; };
        session->Start();
        session->StartSearch();
    }
    ~Harness() {
        rooms.reset();
        session->Close();
    }

    void Deliver(zov::TEncrypt& encrypt, std::uint32_t address, std::uint16_t port,
                 zov::Bytes record, bool asItStands) {
        if (!asItStands) {
            encrypt.EncryptData(record);
        }
        if (handler) {
            // Exactly the received bytes: ASan sees any read past them.
            const auto copy =
                std::make_unique<std::uint8_t[]>(std::max<std::size_t>(record.size(), 1));
            std::copy(record.begin(), record.end(), copy.get());
            handler(address, port, copy.get(), static_cast<int>(record.size()));
        }
        clock.Advance(zov::HallSession::kDrainIntervalMs);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static zov::TEncrypt encrypt;
    if (size == 0) {
        return 0;
    }
    Harness h(encrypt);
    const std::uint8_t setup = data[0];
    if (setup & 1) {
        zov::HallServerInfo info;
        info.command = zov::hallcmd::kServerInfoAnswer;
        h.Deliver(encrypt, kHall, kHallPort, info.Write(), false);
        if (setup & 2) {
            zov::HallLoginAnswer answer;
            answer.userId = 10004;
            answer.rights = 1;  // five rooms
            answer.hallPageUrl = "http://127.0.0.1/hall";
            h.Deliver(encrypt, kHall, kHallPort, answer.Write(), false);
        }
    }
    if (setup & 4) {
        for (const std::int32_t room : {5, 6}) {
            h.clock.Advance(zov::HallRooms::kEntrySpacingMs);
            h.rooms->EnterRoom(room);
        }
    }
    if (setup & 8) {
        h.session->AcceptFrom(kHall, h.config.PortRoom1);
    }

    std::size_t at = 1;
    while (at + 4 <= size && h.handler) {
        const std::uint8_t selector = data[at];
        const std::uint8_t sender = data[at + 1];
        const std::size_t length = data[at + 2] | (static_cast<std::size_t>(data[at + 3]) << 8);
        at += 4;
        const std::size_t take = std::min(length, size - at);
        const std::uint8_t* body = data + at;
        at += take;

        std::uint32_t address = kHall;
        std::uint16_t port = kHallPort;
        switch (sender & 3) {
            case 1:
                port = h.config.PortRoom1;
                break;
            case 2:
                address = kStranger;
                break;
            case 3:
                address = kStranger;
                port = static_cast<std::uint16_t>(length);
                break;
            default:
                break;
        }
        const bool asItStands = (sender & 4) != 0;
        zov::Bytes record;
        if (asItStands) {
            record.assign(body, body + take);
        } else {
            record = zov::fuzz::MakeRecord(selector, kCodes, body, take);
        }
        h.Deliver(encrypt, address, port, std::move(record), asItStands);
        if (sender & 8) {
            h.clock.Advance(zov::HallSession::kKeepAliveIntervalMs);
        }
    }
    h.clock.Advance(10000);  // search rounds, the close timer, pending closes
    return 0;
}
