// A 5,000-user room: its 20121 user list batches dispatched into a fresh
// session (model, four tab lists, entry announcements), and a search recheck
// of all four lists. Goals: ingest < 200 ms, recheck < 50 ms.
//
// Run: build/<dir>/bench/room_bench
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/Gbk.h"
#include "protocol/RoomSelfInfo.h"
#include "room/RoomSession.h"
#include "session/ChatConfig.h"
#include "session/TypeConfig.h"
#include "transport/ControlLink.h"
#include "transport/Encrypt.h"

namespace {

// The ingest benchmark fails the run unless the model holds exactly this many users after all
// batches are dispatched.
constexpr int kUsers = 5000;
// Batches only flushes a full batch, so kUsers must stay a multiple of this value: 5000 / 500
// gives exactly ten batches with nothing left over.
constexpr int kUsersPerBatch = 500;  // 61,024 bytes: one message of the packet layer

// A control link that opens and closes as no-ops and reports every send as succeeded, so the
// session runs with no network at all.
class NullLink final : public zov::IControlLink {
public:
    void Open(PacketHandler) override {}
    void Close() override {}
    bool Send(std::uint32_t, std::uint16_t, const zov::Bytes&) override { return true; }
};

// Builds every user with fields that vary by index, so the lists see a mix of types, sort keys,
// managers and mic states. For example, i = 100 gives userId 100700, userType 1, managerKind 1
// (every 50th user) and micState 6 (every 100th user).
std::vector<zov::Bytes> Batches() {
    std::vector<zov::Bytes> batches;
    zov::UserListBatch batch;
    for (int i = 0; i < kUsers; ++i) {
        zov::TUserInfoUserMng u;
        u.userId = 100000 + i * 7;
        // The nickname is converted to GBK before it goes into the record.
        u.nickName = zov::Utf8ToGbk("用户" + std::to_string(i));
        u.userType = static_cast<std::int16_t>(1 + i % 4);
        u.managerKind = static_cast<std::int16_t>(i % 50 == 0 ? 1 : 0);
        u.userSortKey = static_cast<std::uint8_t>(i % 9);
        u.managerSortKey = static_cast<std::uint8_t>(i % 5);
        u.micState = static_cast<std::uint8_t>(i % 100 == 0 ? 6 : 0);
        u.levelName = i % 2 ? "VIP" : "Guest";
        u.title = "t";
        batch.users.push_back(u);
        // A full batch is serialised with Write, and its user list is cleared so the next 500
        // users start a new batch.
        if (batch.users.size() == kUsersPerBatch) {
            batches.push_back(batch.Write());
            batch.users.clear();
        }
    }
    return batches;
}

// One fresh session together with everything it is given. The members are destroyed in reverse
// order, so session goes first, before the config, cipher, scheduler and type config it was
// handed.
struct Room {
    zov::ManualScheduler scheduler;
    zov::TEncrypt encrypt;
    zov::TzovChatCFG config;
    zov::TRoomSelfInfo myUser;
    QTemporaryDir dir;
    std::unique_ptr<zov::TzovTypeCFG> typeCfg;
    std::unique_ptr<zov::RoomSession> session;
    // Counts each line the session reports through OnAppendLine.
    std::size_t lines = 0;

    Room() {
        // AppPath gets the temporary directory plus a trailing slash, so every Room starts from
        // its own empty folder.
        config.AppPath = dir.path() + QStringLiteral("/");
        typeCfg = std::make_unique<zov::TzovTypeCFG>(QString());
        session = std::make_unique<zov::RoomSession>(scheduler, encrypt, config, myUser,
                                                     typeCfg.get(), std::make_unique<NullLink>());
        session->OnAppendLine.Connect([this](const QString&, bool) { ++lines; });
        session->SetAdapterAddress("");
        zov::TRoomInfo room;
        room.roomId = 1;
        zov::TRoomSelfInfo self;
        self.UserID = 1;
        // The session is set up for room 1 as user 1 before any record is dispatched into it.
        session->InitRoom(room, self, 0x0100007F);
    }
};

// The batches are built once, outside the timing. Each iteration pauses the clock while it builds
// and destroys a Room, so only the ten DispatchRecord calls and the final count are timed.
void BM_Ingest5000Users(benchmark::State& state) {
    const std::vector<zov::Bytes> batches = Batches();
    for (auto _ : state) {
        state.PauseTiming();
        auto room = std::make_unique<Room>();
        state.ResumeTiming();
        for (const zov::Bytes& batch : batches) {
            room->session->DispatchRecord(batch);
        }
        // DoNotOptimize on the count keeps the dispatch work from being optimised away.
        benchmark::DoNotOptimize(room->session->Users().Model().GetCount());
        state.PauseTiming();
        // The check runs while the clock is paused. Any count other than 5000 marks the run as
        // failed.
        if (room->session->Users().Model().GetCount() != kUsers) {
            state.SkipWithError("users missing");
        }
        // The room is destroyed while the clock is paused, so tearing down 5000 users is not
        // timed.
        room.reset();
        state.ResumeTiming();
    }
    state.SetLabel("goal < 200 ms");
}
BENCHMARK(BM_Ingest5000Users)->Unit(benchmark::kMillisecond);

// The room is filled once before the timed loop. Each iteration then flips the search text between
// "12" and empty, so every call gets a text different from the last one and rechecks all four
// lists.
void BM_SearchRecheck5000Users(benchmark::State& state) {
    Room room;
    for (const zov::Bytes& batch : Batches()) {
        room.session->DispatchRecord(batch);
    }
    bool filtered = false;
    for (auto _ : state) {
        room.session->Users().SetSearchText(filtered ? QString() : QStringLiteral("12"));
        filtered = !filtered;
    }
    state.SetLabel("goal < 50 ms");
}
BENCHMARK(BM_SearchRecheck5000Users)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
