// Arbitrary room records into zovserver's room sessions. A guest is logged in
// and bound to a room first (and again whenever its session ended), so the
// records reach the session code: byte 0 picks the command, byte 1 whether
// the header (user, room, ticket, tokens) is the session's own and which
// sender it comes from, the rest is the body after the 26-byte header.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "AdminService.h"
#include "DemoSeed.h"
#include "HallService.h"
#include "RoomEntryService.h"
#include "RoomService.h"
#include "protocol/HallRecords.h"
#include "protocol/RoomRecords.h"
#include "protocol/RoomSelfInfo.h"
#include "transport/RecordHeader.h"

namespace {

using namespace zov;
using namespace zov::server;

// Keeps only the latest record of three commands, keyed by command, and discards everything else.
// World reads the stored answers back to learn the guest's id and room ticket.
class KeepLastSink : public IRecordSink {
public:
    void SendRecord(Via, const Peer&, const Bytes& record) override {
        const auto command = RecordCommand(record);
        if (command &&
            (*command == hallcmd::kLoginAnswer || *command == hallcmd::kRoomEnterAnswer ||
             *command == roomcmd::kRoomEntered)) {
            last[*command] = record;
        }
    }
    std::map<std::int32_t, Bytes> last;
};

constexpr Peer kHallSocket{0x0100007F, 40000};
constexpr Peer kRoomSocket{0x0100007F, 40001};
constexpr Peer kStranger{0x0100007F, 40002};

// Static in the fuzz entry, so one store, one guest and its room session persist across inputs.
// The services are built in the order of the references they take.
struct World {
    World() {
        std::string error;
        store = Store::Open(":memory:", &error);
        SeedDemoHallIfEmpty(*store, 1000);
        hall = std::make_unique<HallService>(*store, clock, sink, passwords, HallSettings{}, log);
        entry = std::make_unique<RoomEntryService>(*store, clock, sink, *hall, log);
        rooms = std::make_unique<RoomService>(*store, clock, sink, *entry, nullptr, log);
        admin = std::make_unique<AdminService>(*store, clock, *rooms, log);
        HallLoginRequest login;
        hall->HandleRecord(login.Write(), kHallSocket);
        HallLoginAnswer answer;
        // The guest's id comes from the login answer the sink captured, because the sink is the
        // only place replies arrive.
        answer.Read(sink.last[hallcmd::kLoginAnswer]);
        user = answer.userId;
    }
    // Binds the guest to room 1001 when it has no session there.
    void EnsureBound() {
        // Nothing to do while the guest is still a member of room 1001. A record that ended the
        // session makes the next input bind it again.
        if (rooms->FindMember(1001, user)) {
            return;
        }
        RoomEnterRequest enter;
        enter.userId = user;
        enter.roomId = 1001;
        // Binding takes two steps. The room-entry service answers a request from the hall socket
        // with a ticket, then the room service binds with that ticket from the room socket. If no
        // answer parses, this input runs unbound.
        entry->HandleRecord(Via::Room1, enter.Write(), kHallSocket);
        RoomEnterAnswer answer;
        if (!answer.Read(sink.last[hallcmd::kRoomEnterAnswer])) {
            return;
        }
        EnterRoomRequest bind;
        bind.userId = user;
        bind.roomId = 1001;
        bind.ticket = answer.self.RoomTicket;
        rooms->HandleRecord(Via::Room1, bind.Write(), kRoomSocket);
    }
    ManualScheduler clock;
    KeepLastSink sink;
    InlinePasswordWorker passwords{1000};
    EventLog log{[](const std::string&) {}};
    std::unique_ptr<Store> store;
    std::unique_ptr<HallService> hall;
    std::unique_ptr<RoomEntryService> entry;
    std::unique_ptr<RoomService> rooms;
    std::unique_ptr<AdminService> admin;
    std::int32_t user = 0;
};

// Picked by data[0] modulo 15. 19012 appears three times, so it is drawn three times as often; for
// example, byte 4 selects it.
constexpr std::int32_t kCommands[] = {20013, 10021, 20015, 19012, 19012, 19012, 30001, 12345,
                                      19003, 19111, 19017, 19018, 80031, 19001, 19009};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    if (size < 2) {
        return 0;
    }
    world.EnsureBound();
    // member is null when binding failed. The header then keeps only the command, and its other
    // fields stay at their defaults.
    const RoomMember* member = world.rooms->FindMember(1001, world.user);
    RoomRequestHeader header;
    header.command = kCommands[data[0] % std::size(kCommands)];
    // With bit 0 of byte 1 set, the header carries the bound session's own user, room, ticket and
    // tokens. Otherwise it carries defaults.
    if (member && (data[1] & 1)) {
        header = RoomRequestHeader{header.command, member->userId, member->roomId,
                                   member->ticket, member->tokenA, member->tokenB};
    }
    Bytes record = header.Write();
    record.insert(record.end(), data + 2, data + size);
    // Bit 1 sends from an unknown port instead of the room socket, bit 2 picks the second room
    // line, and bit 3 moves the clock 30 s. For example, 0x0B gives an own header from the
    // stranger on Room1, then advances the clock.
    const Peer from = (data[1] & 2) ? kStranger : kRoomSocket;
    const Via via = (data[1] & 4) ? Via::Room2 : Via::Room1;
    world.rooms->HandleRecord(via, record, from);
    if (data[1] & 8) {
        world.clock.Advance(30000);
    }

    // Both readers get the record whatever its command, and their results are ignored.
    ChatRequest chat;
    chat.Read(record);
    EnterRoomRequest enter;
    enter.Read(record);
    return 0;
}
