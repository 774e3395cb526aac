// The room dispatcher fed with arbitrary records of every received code.
// Input: records of [code byte][uint16 length][length bytes]. The code byte
// picks one of the room's received codes (byte % count); 0xFF takes the code
// from the first four body bytes instead. Each record is given the magic and
// the code and handed to DispatchRecord of one session, so users added by one
// record are there for the next. The automatic reply is on, so private
// messages also run the send path.
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzRecord.h"
#include "common/Clock.h"
#include "protocol/RoomCodes.h"
#include "protocol/RoomRights.h"
#include "protocol/RoomSelfInfo.h"
#include "room/MicrophoneMediaLog.h"
#include "room/RoomSession.h"
#include "session/ChatConfig.h"
#include "session/TypeConfig.h"
#include "transport/ControlLink.h"
#include "transport/Encrypt.h"

namespace {

class NullLink final : public zov::IControlLink {
public:
    void Open(PacketHandler) override {}
    void Close() override {}
    bool Send(std::uint32_t, std::uint16_t, const zov::Bytes& message) override {
        return !message.empty();
    }
};

const std::vector<std::int32_t>& KnownCodes() {
    static const std::vector<std::int32_t> codes = [] {
        std::vector<std::int32_t> out;
        for (const zov::RoomCodeInfo& info : zov::kRoomCodes) {
            if (info.direction == zov::RoomCodeDirection::Received) {
                out.push_back(info.code);
            }
        }
        return out;
    }();
    return codes;
}

struct Shared {
    zov::TEncrypt encrypt;
    zov::TzovChatCFG config;
    zov::TRoomSelfInfo myUser;
    std::unique_ptr<zov::TzovTypeCFG> typeCfg;
    QTemporaryDir dir;
    Shared() {
        config.AppPath = dir.path() + QStringLiteral("/");
        typeCfg = std::make_unique<zov::TzovTypeCFG>(QString());  // no file: built-in only
        myUser.UserID = 1000;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Shared shared;
    zov::ManualScheduler scheduler;
    zov::RoomSession session(scheduler, shared.encrypt, shared.config, shared.myUser,
                             shared.typeCfg.get(), std::make_unique<NullLink>());
    session.SetAdapterAddress("");
    // The microphones' media calls run too (described, then dropped).
    zov::MicrophoneMediaLog media([](const std::string&) {});
    session.Microphones().SetMedia(&media);
    session.SetAutoReply(QStringLiteral("auto"), false);
    session.Admin().SetIpLocator(nullptr);  // no web requests from the fuzzer
    zov::TRoomInfo room;
    room.roomId = 5;
    room.welcomeTexts = {"w<b>1</b>", "", "w3"};
    zov::TRoomSelfInfo self;
    self.UserID = 1000;
    self.UserType = 2;
    self.Rights =
        zov::RightMask(zov::RoomRight::ReadPrivateChat) | zov::RightMask(zov::RoomRight::MicOnOff) |
        zov::RightMask(zov::RoomRight::MicOrder) | zov::RightMask(zov::RoomRight::Silence) |
        zov::RightMask(zov::RoomRight::LookUpAddress);
    self.MicRights = 0x3F;
    session.InitRoom(room, self, 0x0100007F);

    const std::vector<std::int32_t>& codes = KnownCodes();
    std::size_t at = 0;
    while (at + 3 <= size) {
        const std::uint8_t selector = data[at];
        const std::size_t length = data[at + 1] | (static_cast<std::size_t>(data[at + 2]) << 8);
        at += 3;
        const std::size_t take = std::min(length, size - at);
        const std::uint8_t* body = data + at;
        at += take;
        const zov::Bytes record = zov::fuzz::MakeRecord(selector, codes, body, take);
        session.DispatchRecord(record);
    }
    scheduler.Advance(11000);  // pending-request time-outs and the countdown
    session.Close();
    session.Microphones().SetMedia(nullptr);
    return 0;
}
