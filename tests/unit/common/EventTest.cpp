// Event<Args...>: several listeners, in order; disconnecting by token or by
// scope; listeners that change the listener list or destroy the owner while
// the event is raised.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/Event.h"

namespace zov {
namespace {

TEST(EventTest, EveryListenerHearsInConnectOrderUntilDisconnected) {
    Event<int, const std::string&> event;
    std::vector<std::string> heard;
    EventConnection a = event.Connect(
        [&](int n, const std::string& s) { heard.push_back("a" + std::to_string(n) + s); });
    event.Connect(
        [&](int n, const std::string& s) { heard.push_back("b" + std::to_string(n) + s); });
    event(1, "x");
    a.Disconnect();
    a.Disconnect();  // twice: nothing
    event(2, "y");
    EXPECT_EQ(heard, (std::vector<std::string>{"a1x", "b1x", "b2y"}));
    EXPECT_TRUE(event.HasListeners());
}

TEST(EventTest, AScopedConnectionDisconnectsWhenItGoes) {
    Event<> event;
    int calls = 0;
    {
        ScopedConnection scoped = event.Connect([&] { ++calls; });
        event();
    }
    event();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(event.HasListeners());
}

TEST(EventTest, ConnectionsOutliveTheirEvent) {
    auto event = std::make_unique<Event<>>();
    ScopedConnection scoped = event->Connect([] {});
    EventConnection plain = event->Connect([] {});
    event.reset();
    plain.Disconnect();  // the event is gone: nothing to do, no crash
}

TEST(EventTest, ListenersChangingTheListDuringARaise) {
    struct Case {
        const char* name;
        std::vector<std::string> firstRaise;
        std::vector<std::string> secondRaise;
    };
    // The first listener disconnects the second, disconnects itself, or
    // connects a new one; the change counts from the moment it is made, a new
    // listener from the next raise.
    const Case cases[] = {
        {"drop next", {"first"}, {"first"}},
        {"drop self", {"first", "second"}, {"second"}},
        {"add", {"first", "second"}, {"first", "second", "added"}},
    };
    for (const Case& c : cases) {
        Event<> event;
        std::vector<std::string> heard;
        EventConnection first;
        EventConnection second;
        bool done = false;
        const std::string name = c.name;
        first = event.Connect([&] {
            heard.push_back("first");
            if (done) {
                return;
            }
            done = true;
            if (name == "drop next") {
                second.Disconnect();
            } else if (name == "drop self") {
                first.Disconnect();
            } else {
                event.Connect([&] { heard.push_back("added"); });
            }
        });
        second = event.Connect([&] { heard.push_back("second"); });
        event();
        EXPECT_EQ(heard, c.firstRaise) << c.name;
        heard.clear();
        event();
        EXPECT_EQ(heard, c.secondRaise) << c.name;
    }
}

TEST(EventTest, AListenerMayDestroyTheEventsOwner) {
    struct Owner {
        Event<> done;
    };
    auto owner = std::make_unique<Owner>();
    int later = 0;
    owner->done.Connect([&] { owner.reset(); });
    owner->done.Connect([&] { ++later; });
    owner->done();
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(later, 0);
}

}  // namespace
}  // namespace zov
