// The microphones' relay book while the relay's threads ask it (the receive
// thread and the sweep: may this user send, may that viewer watch) and the
// room thread changes it (holders taking and leaving microphones, private
// viewers admitted, room membership changing), with operator grants behind
// it. Every answer must match a state the book really had during the
// question. Run under ThreadSanitizer in the threads stage.

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "LiveDirectory.h"
#include "MicrophoneService.h"
#include "RelayPolicy.h"

namespace zov::server {
namespace {

constexpr std::int32_t kRoom = 1001;
constexpr std::int32_t kViewer = 7;     // in the room; admitted to every private microphone
constexpr std::int32_t kStranger = 8;   // never in the room, never admitted
constexpr std::int32_t kWanderer = 9;   // enters and leaves the room all the time
constexpr std::int32_t kGranted = 500;  // an operator grant (relay-allow) in the room
constexpr std::int32_t kFirstHolder = 100000;
constexpr int kHolders = 20000;
constexpr int kHeld = 40;  // holders on a microphone at once
constexpr int kSyncEvery = 200;

bool IsPublic(int index) {
    return index % 2 == 0;
}

TEST(MicRelayBookThreads, AnswersMatchTheBookWhileTheRoomThreadChangesIt) {
    LiveDirectory directory;
    directory.SetRoomMembers(kRoom, {kViewer, kGranted});
    RelayGrants grants(directory);
    ASSERT_TRUE(grants.Allow(kRoom, kGranted));
    MicRelayBook book(directory, &grants);

    // Holders [cleared, granted) are on a microphone; all three only grow.
    // `clearing` is raised before a holder leaves, `cleared` after: a holder
    // at or above `clearing` once the question is answered held throughout.
    std::atomic<int> granted{0};
    std::atomic<int> clearing{0};
    std::atomic<int> cleared{0};
    std::atomic<bool> done{false};
    std::atomic<long> checked{0};
    std::atomic<int> asking{2};  // relay threads still asking

    auto relayThread = [&](unsigned seed) {
        std::mt19937 random(seed);
        std::vector<std::string> faults;
        while (!done.load(std::memory_order_acquire)) {
            const int before = cleared.load(std::memory_order_acquire);
            const int known = granted.load(std::memory_order_acquire);
            if (known == 0) {
                std::this_thread::yield();
                continue;
            }
            // Mostly holders near the edges, where the changes happen.
            const int spread = std::min(known, 3 * kHeld);
            const int index = known - 1 - static_cast<int>(random() % spread);
            const std::int32_t holder = kFirstHolder + index;
            const bool send = book.MaySend(holder);
            const bool viewer = book.MayWatch(kViewer, holder);
            const bool self = book.MayWatch(holder, holder);
            const bool stranger = book.MayWatch(kStranger, holder);
            const bool wanderer = book.MayWatch(kWanderer, holder);
            const int after = clearing.load(std::memory_order_acquire);
            const std::string at = " holder index " + std::to_string(index);
            if (index >= after) {  // held during the whole question
                if (!send || !viewer || !self) {
                    faults.push_back("a holder was refused" + at);
                }
            } else if (index < before) {  // gone before the question
                if (send || viewer || self || wanderer) {
                    faults.push_back("a holder who left was admitted" + at);
                }
            }
            if (stranger) {
                faults.push_back("a stranger may watch" + at);
            }
            if (!IsPublic(index) && wanderer) {
                faults.push_back("a member not admitted watches a private microphone" + at);
            }
            // The operator's grant answers for users the book does not hold.
            if (!book.MaySend(kGranted) || !book.MayWatch(kViewer, kGranted) ||
                book.MayWatch(kStranger, kGranted)) {
                faults.push_back("the operator grant changed");
            }
            if (faults.size() > 10) {
                break;
            }
            checked.fetch_add(1, std::memory_order_relaxed);
        }
        asking.fetch_sub(1);
        return faults;
    };

    std::vector<std::string> receiveFaults, sweepFaults;
    std::thread receive([&] { receiveFaults = relayThread(1); });
    std::thread sweep([&] { sweepFaults = relayThread(2); });

    // The room thread: microphones taken and left, viewers admitted, the
    // wanderer entering and leaving.
    for (int i = 0; i < kHolders; ++i) {
        const std::int32_t holder = kFirstHolder + i;
        book.SetSender(holder, kRoom, IsPublic(i));
        if (!IsPublic(i)) {
            book.SetViewers(holder, {kViewer});
        }
        granted.store(i + 1, std::memory_order_release);
        if (i >= kHeld) {
            clearing.store(i - kHeld + 1, std::memory_order_release);
            book.ClearSender(kFirstHolder + i - kHeld);
            cleared.store(i - kHeld + 1, std::memory_order_release);
        }
        // Now and then wait for the relay to ask, so that asking and changing
        // overlap however the machine schedules the threads.
        if (i % kSyncEvery == 0) {
            const long seen = checked.load();
            while (checked.load() == seen && asking.load() > 0) {
                std::this_thread::yield();
            }
        }
        if (i % 16 == 0) {
            directory.SetRoomMembers(
                kRoom, i % 32 == 0 ? std::set<std::int32_t>{kViewer, kGranted, kWanderer}
                                   : std::set<std::int32_t>{kViewer, kGranted});
        }
    }
    done.store(true, std::memory_order_release);
    receive.join();
    sweep.join();

    for (const auto* faults : {&receiveFaults, &sweepFaults}) {
        for (const std::string& fault : *faults) {
            ADD_FAILURE() << fault;
        }
    }
    EXPECT_GE(checked.load(), kHolders / kSyncEvery);  // asked while the book changed
    // Afterwards: the last holders still hold, the rest left.
    EXPECT_TRUE(book.MaySend(kFirstHolder + kHolders - 1));
    EXPECT_FALSE(book.MaySend(kFirstHolder));
}

}  // namespace
}  // namespace zov::server
