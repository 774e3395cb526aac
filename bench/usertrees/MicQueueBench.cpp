// A room of 1,000 users with its user column on screen (the "麦序" tab in
// front): the room server's 8011 listing all 1,000 in the queue, and an
// 8035 moving the last of them to the top, each taken by the room's
// microphones into the model and the trees and painted. Goal: < 50 ms each.
//
// Beside each figure, measured in the same run: the reference that takes
// the same list entry by entry with a repaint after each (the queue tab
// follows every entry), and the ratio reference / figure; and the load
// average, since the machine is shared.
//
// Run: build/<dir>/bench/micqueue_bench (offscreen unless a display is set)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTabWidget>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "common/Gbk.h"
#include "protocol/MicrophoneRecords.h"
#include "protocol/RoomInfo.h"
#include "protocol/RoomRecords.h"
#include "protocol/RoomSelfInfo.h"
#include "room/RoomSession.h"
#include "room/UserManage.h"
#include "room/UserTreePanel.h"
#include "room/UserTreeView.h"
#include "session/ChatConfig.h"
#include "session/TypeConfig.h"
#include "transport/ControlLink.h"
#include "transport/Encrypt.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kUsers = 1000;
constexpr int kUsersPerBatch = 500;
constexpr std::int32_t kOwnId = 10001;
constexpr std::int32_t kFirstUser = 200000;

class NullLink final : public zov::IControlLink {
public:
    void Open(PacketHandler) override {}
    void Close() override {}
    bool Send(std::uint32_t, std::uint16_t, const zov::Bytes&) override { return true; }
};

double LoadAverage() {
    std::ifstream f("/proc/loadavg");
    double one = 0;
    f >> one;
    return one;
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::vector<std::int32_t> QueueOrder() {
    // The server's order is not the order of arrival.
    std::vector<std::int32_t> order;
    for (int i = 0; i < kUsers; ++i) {
        order.push_back(kFirstUser + (i * 7919) % kUsers);
    }
    return order;
}

zov::Bytes QueueRecord() {
    zov::MicQueueList list;
    list.users = QueueOrder();
    return list.Write();
}

// The last row moved to the top, the whole queue listed after it.
zov::Bytes ReorderRecord() {
    std::vector<std::int32_t> order = QueueOrder();
    zov::MicOrderAdjusted moved;
    moved.actorId = kFirstUser;
    moved.userId = order.back();
    moved.oldRow = kUsers - 1;
    moved.newRow = 0;
    moved.direction = 0;
    order.insert(order.begin(), order.back());
    order.pop_back();
    moved.users = order;
    return moved.Write();
}

// One room window's users and their column, on screen.
struct MicRoom {
    MicRoom() {
        config.AppPath = dir.path() + QStringLiteral("/");
        session = std::make_unique<zov::RoomSession>(scheduler, encrypt, config, myUser, &typeCfg,
                                                     std::make_unique<NullLink>());
        session->SetAdapterAddress("");
        zov::TRoomInfo room;
        room.roomId = 1001;
        zov::TRoomSelfInfo self;
        self.UserID = kOwnId;
        session->InitRoom(room, self, 0x0100007F);
        panel = std::make_unique<zov::TUserTreePanel>(session->Users());
        panel->SetContext(zov::TUserTreePanel::SessionContext(*session));
        panel->LoadPictures(QCoreApplication::applicationDirPath() + "/../app");
        panel->PageControl()->setCurrentIndex(static_cast<int>(zov::UserTab::MicQueue));
        panel->resize(240, 600);
        panel->show();
        zov::UserListBatch batch;
        for (int i = 0; i < kUsers; ++i) {
            zov::TUserInfoUserMng u;
            u.userId = kFirstUser + i;
            u.nickName = zov::Utf8ToGbk("用户" + std::to_string(i));
            u.faceIndex = static_cast<std::int16_t>(i % 40);
            u.userType = 2;
            u.levelName = zov::Utf8ToGbk("注册用户");
            u.userSortKey = static_cast<std::uint8_t>(i % 6);
            batch.users.push_back(u);
            if (static_cast<int>(batch.users.size()) == kUsersPerBatch) {
                session->DispatchRecord(batch.Write());
                batch.users.clear();
            }
        }
        QApplication::processEvents();
    }
    ~MicRoom() {
        panel.reset();  // before the session whose lists it shows
        session.reset();
    }
    // The records as the room's microphones take them, then the paint.
    double Take(const zov::Bytes& record) {
        const auto start = Clock::now();
        session->DispatchRecord(record);
        QApplication::processEvents();
        return Ms(Clock::now() - start);
    }
    // Reference: entry by entry, the queue tab following each with a paint.
    double TakeEntryByEntry(const std::vector<std::int32_t>& order) {
        const auto start = Clock::now();
        zov::RoomUserTabs& tabs = session->Users();
        zov::TUserListView& queue = tabs.View(zov::UserTab::MicQueue);
        std::int16_t position = 0;
        for (const std::int32_t id : order) {
            zov::TUserInfoUserMng* user = tabs.Model().FindUser(id);
            user->micState = 6;
            user->queuePosition = position++;
            queue.DelUserNode(id);
            queue.AddUserNode(user);
            tabs.Model().RefreshViews();
            QApplication::processEvents();
        }
        return Ms(Clock::now() - start);
    }

    QTemporaryDir dir;
    zov::ManualScheduler scheduler;
    zov::TEncrypt encrypt;
    zov::TzovChatCFG config;
    zov::TRoomSelfInfo myUser;
    zov::TzovTypeCFG typeCfg{QString()};
    std::unique_ptr<zov::RoomSession> session;
    std::unique_ptr<zov::TUserTreePanel> panel;
};

void Report(benchmark::State& state, double figureMs, double referenceMs, int rows) {
    const double n = static_cast<double>(state.iterations());
    state.counters["ref_ms"] = referenceMs / n;
    state.counters["ratio"] = figureMs > 0 ? referenceMs / figureMs : 0;
    state.counters["loadavg"] = LoadAverage();
    state.counters["rows"] = rows;
}

void BM_QueueList8011(benchmark::State& state) {
    const zov::Bytes record = QueueRecord();
    const std::vector<std::int32_t> order = QueueOrder();
    double total = 0, reference = 0;
    int rows = 0;
    for (auto _ : state) {
        {
            MicRoom room;
            const double ms = room.Take(record);
            state.SetIterationTime(ms / 1000.0);
            total += ms;
            rows = room.panel->Tree(zov::UserTab::MicQueue)->RowCount();
        }
        MicRoom naive;
        reference += naive.TakeEntryByEntry(order);
    }
    Report(state, total, reference, rows);
}
BENCHMARK(BM_QueueList8011)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_Reorder8035(benchmark::State& state) {
    const zov::Bytes queued = QueueRecord();
    const zov::Bytes record = ReorderRecord();
    std::vector<std::int32_t> moved = QueueOrder();
    moved.insert(moved.begin(), moved.back());
    moved.pop_back();
    double total = 0, reference = 0;
    int rows = 0;
    for (auto _ : state) {
        {
            MicRoom room;
            room.Take(queued);
            const double ms = room.Take(record);
            state.SetIterationTime(ms / 1000.0);
            total += ms;
            rows = room.panel->Tree(zov::UserTab::MicQueue)->RowCount();
        }
        MicRoom naive;
        naive.Take(queued);
        reference += naive.TakeEntryByEntry(moved);
    }
    Report(state, total, reference, rows);
}
BENCHMARK(BM_Reorder8035)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
