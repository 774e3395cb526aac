// Arbitrary records into the hall service, room entry and every hall record
// reader. Input: byte 0 picks the command, byte 1 the port and sender, the rest
// is the body after the 8-byte header.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "DemoSeed.h"
#include "HallService.h"
#include "RoomEntryService.h"
#include "protocol/HallRecords.h"
#include "transport/RecordHeader.h"

namespace {

using namespace zov;
using namespace zov::server;

// Discards every reply and only adds up their sizes, so the services can answer with no network
// behind them.
class NullSink : public IRecordSink {
public:
    void SendRecord(Via, const Peer&, const Bytes& record) override { sent += record.size(); }
    std::size_t sent = 0;
};

// Built once per process, because the fuzz entry holds it in a static. The in-memory store, demo
// hall and service state therefore carry over from one input to the next.
struct World {
    World() {
        std::string error;
        store = Store::Open(":memory:", &error);
        SeedDemoHallIfEmpty(*store, 1000);
        // The order matters: the hall service takes the store, and the entry service takes both
        // the store and the hall.
        hall = std::make_unique<HallService>(*store, clock, sink, passwords, HallSettings{}, log);
        entry = std::make_unique<RoomEntryService>(*store, clock, sink, *hall, log);
    }
    ManualScheduler clock;
    NullSink sink;
    InlinePasswordWorker passwords{1000};
    EventLog log{[](const std::string&) {}};
    std::unique_ptr<Store> store;
    std::unique_ptr<HallService> hall;
    std::unique_ptr<RoomEntryService> entry;
};

// Indexed by data[0] modulo its 16 entries. For example, byte 17 picks index 1, which is 10008.
constexpr std::int32_t kCommands[] = {10001, 10008, 10021, 11000, 11002, 19021, 20007, 20010,
                                      10002, 10009, 10022, 11001, 11003, 19022, 20008, 20011};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    if (size < 2) {
        return 0;
    }
    const std::int32_t command = kCommands[data[0] % std::size(kCommands)];
    RecordWriter w = StartRecord(command);
    Bytes record = std::move(w).take();
    record.insert(record.end(), data + 2, data + size);
    // Bits 0-1 of byte 1 pick the sender port, from 40000 to 40003. Bits 2-3 pick where the record
    // goes: 0 goes to the hall, 1-3 become a Via for room entry. For example, 0x0D gives sender
    // 40001 and Via 3.
    const Peer from{0x0100007F, static_cast<std::uint16_t>(40000 + (data[1] & 3))};
    const int port = (data[1] >> 2) & 3;
    if (port == 0) {
        world.hall->HandleRecord(record, from);
    } else {
        world.entry->HandleRecord(static_cast<Via>(port), record, from);
    }
    // Moves the manual clock one second per input, so anything scheduled by earlier records can
    // come due.
    world.clock.Advance(1000);

    // Every reader parses the same record whatever its command, so each one meets headers and
    // bodies not meant for it. The results are ignored.
    HallServerInfo a;
    a.Read(record);
    HallLoginRequest b;
    b.Read(record);
    HallLoginAnswer c;
    c.Read(record);
    HallLogout d;
    d.Read(record);
    HallKeepAlive e;
    e.Read(record);
    RegisterRecord f;
    f.Read(record);
    SelfInfoChangeRequest g;
    g.Read(record);
    RoomServerQuery h;
    h.Read(record);
    RoomEnterRequest i;
    i.Read(record);
    RoomEnterAnswer j;
    j.Read(record);
    return 0;
}
