// A 5,000-user room with its user column on screen: the room server's 20121
// batches read and added to the model while the four trees (users,
// managers, microphone queue, hidden) follow every change, then the visible
// tree painted. And a search recheck of all four trees with the repaint.
// Goals: ingest < 200 ms, search recheck < 50 ms.
//
// Run: build/<dir>/bench/usertrees_bench (offscreen unless a display is set)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/Gbk.h"
#include "protocol/RoomRecords.h"
#include "room/UserManage.h"
#include "room/UserTreePanel.h"
#include "room/UserTreeView.h"

namespace {

constexpr int kUsers = 5000;
constexpr int kUsersPerBatch = 500;

std::vector<zov::Bytes> Batches() {
    std::mt19937 random(7);
    // Distinct numbers in no particular order, as a busy room's would be.
    std::vector<std::int32_t> ids;
    for (int i = 0; i < kUsers; ++i) {
        ids.push_back(100000 + i * 7);
    }
    std::shuffle(ids.begin(), ids.end(), random);
    std::vector<zov::Bytes> batches;
    zov::UserListBatch batch;
    for (int i = 0; i < kUsers; ++i) {
        zov::TUserInfoUserMng u;
        u.userId = ids[static_cast<std::size_t>(i)];
        u.nickName = zov::Utf8ToGbk("用户" + std::to_string(i));
        u.faceIndex = static_cast<std::int16_t>(i % 40);
        u.userType = static_cast<std::int16_t>(1 + i % 5);
        u.levelName = zov::Utf8ToGbk("注册用户");
        u.userSortKey = static_cast<std::uint8_t>(random() % 6);
        if (i % 50 == 0) {
            u.managerKind = 2;
            u.managerSortKey = static_cast<std::uint8_t>(random() % 60);
            u.managerPicture = "mgr2";
        }
        u.micState = i % 40 == 1 ? 6 : 0;
        u.hidden = i % 100 == 3 ? 1 : 0;
        batch.users.push_back(u);
        if (static_cast<int>(batch.users.size()) == kUsersPerBatch) {
            batches.push_back(batch.Write());
            batch.users.clear();
        }
    }
    return batches;
}

struct Room {
    Room() : panel(tabs) {
        tabs.SetOwnUserId(100003);
        panel.LoadPictures(QCoreApplication::applicationDirPath() + "/../app");
        panel.resize(240, 600);
        panel.show();
        QApplication::processEvents();
    }
    void Ingest(const std::vector<zov::Bytes>& batches) {
        zov::UserListBatch received;
        for (const zov::Bytes& record : batches) {
            if (received.Read(record)) {
                for (const zov::TUserInfoUserMng& user : received.users) {
                    tabs.Model().AddUser(user);
                }
            }
        }
        QApplication::processEvents();  // the visible tree paints
    }
    zov::RoomUserTabs tabs;
    zov::TUserTreePanel panel;
};

void BM_IngestRoomWithTrees(benchmark::State& state) {
    const std::vector<zov::Bytes> batches = Batches();
    for (auto _ : state) {
        state.PauseTiming();
        auto room = std::make_unique<Room>();
        state.ResumeTiming();
        room->Ingest(batches);
        benchmark::DoNotOptimize(room->panel.Tree(zov::UserTab::Users)->RowCount());
        state.PauseTiming();
        room.reset();
        state.ResumeTiming();
    }
    state.counters["users"] = kUsers;
}
BENCHMARK(BM_IngestRoomWithTrees)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SearchRecheck(benchmark::State& state) {
    const std::vector<zov::Bytes> batches = Batches();
    Room room;
    room.Ingest(batches);
    bool narrow = true;
    for (auto _ : state) {
        // Typing narrows to a few users, clearing lists everybody again.
        room.panel.SearchBox()->setText(narrow ? QStringLiteral("12") : QString());
        QApplication::processEvents();
        narrow = !narrow;
        benchmark::DoNotOptimize(room.panel.Tree(zov::UserTab::Users)->RowCount());
    }
}
BENCHMARK(BM_SearchRecheck)->Unit(benchmark::kMillisecond)->MinTime(2.0);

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
