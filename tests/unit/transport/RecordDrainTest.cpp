// The receive drain of the control channels: records in arrival order, the
// first at once, a burst spaced, no timer while the queue is empty, and a
// handler's modal box that lets no other record through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Clock.h"
#include "transport/RecordDrain.h"

namespace zov {
namespace {

QueuedRecord Numbered(int n) {
    QueuedRecord r;
    r.command = n;
    return r;
}

class RecordDrainTest : public ::testing::Test {
protected:
    static constexpr int kSpacing = 30;
    ManualScheduler clock{0};
    std::vector<std::pair<int, std::int64_t>> handled;  // command, time
    RecordDrain drain{clock, kSpacing, [this](const QueuedRecord& r) {
                          handled.emplace_back(r.command, clock.NowMs());
                      }};
};

TEST_F(RecordDrainTest, TheFirstRecordGoesAtOnceABurstIsSpacedAndAnEmptyQueueSleeps) {
    drain.Start();
    clock.Advance(1000);
    EXPECT_EQ(clock.ActiveTimerCount(), 0) << "asleep while nothing waits";
    for (int i = 1; i <= 3; ++i) {
        drain.Push(Numbered(i));
    }
    clock.Advance(200);
    drain.Push(Numbered(4));  // long after the burst: at once again
    clock.Advance(10);
    drain.Push(Numbered(5));  // 10 ms after the last one: waits out the spacing
    clock.Advance(100);
    const std::vector<std::pair<int, std::int64_t>> expected = {
        {1, 1000}, {2, 1030}, {3, 1060}, {4, 1200}, {5, 1230}};
    EXPECT_EQ(handled, expected);
    EXPECT_EQ(clock.ActiveTimerCount(), 0);
}

TEST_F(RecordDrainTest, AStoppedDrainKeepsItsRecordsAndStartHandsThemOver) {
    drain.Push(Numbered(1));
    drain.Push(Numbered(2));
    clock.Advance(100);
    EXPECT_TRUE(handled.empty()) << "not started";
    drain.Start();
    clock.Advance(30);
    EXPECT_EQ(handled.size(), 2u);
    drain.Stop();
    drain.Push(Numbered(3));
    clock.Advance(100);
    EXPECT_EQ(handled.size(), 2u);
    EXPECT_EQ(drain.Size(), 1u);
    drain.Clear();
    drain.Start();
    clock.Advance(100);
    EXPECT_EQ(handled.size(), 2u) << "cleared records are gone";
}

// A handler that opens a modal box runs the event loop: a record that
// arrives meanwhile waits until the handler returns, and the drain looks
// for it once a spacing inside the box instead of spinning (a spinning
// drain would never let this manual clock finish the box's 300 ms).
TEST(RecordDrain, AHandlerInsideAModalBoxGetsNoOtherRecord) {
    ManualScheduler clock(0);
    std::vector<std::pair<int, std::int64_t>> order;
    RecordDrain* self = nullptr;
    RecordDrain drain(clock, 30, [&](const QueuedRecord& r) {
        order.emplace_back(r.command, clock.NowMs());
        if (r.command == 1) {
            self->Push(Numbered(2));
            EXPECT_FALSE(self->Step());
            clock.Advance(300);  // the box's event loop, open for 300 ms
            order.emplace_back(-1, clock.NowMs());
        }
    });
    self = &drain;
    drain.Start();
    drain.Push(Numbered(1));
    clock.Advance(400);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], std::make_pair(1, std::int64_t{0}));
    EXPECT_EQ(order[1], std::make_pair(-1, std::int64_t{300}));
    EXPECT_EQ(order[2].first, 2);
    EXPECT_LE(order[2].second, 330) << "at most a spacing after the box closed";
}

TEST(RecordDrain, AFullQueueDropsAndSaysSo) {
    ManualScheduler clock(0);
    RecordDrain drain(
        clock, 30, [](const QueuedRecord&) {}, 2);
    EXPECT_EQ(drain.Push(Numbered(1)), RecordQueue::PushResult::QueuedFirst);
    EXPECT_EQ(drain.Push(Numbered(2)), RecordQueue::PushResult::Queued);
    EXPECT_EQ(drain.Push(Numbered(3)), RecordQueue::PushResult::Full);
    EXPECT_EQ(drain.Size(), 2u);
}

}  // namespace
}  // namespace zov
