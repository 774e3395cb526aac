#pragma once
// Event<Args...>: one event of a core object with any number of listeners.
// Connect returns a token that Disconnect takes back; a ScopedConnection
// disconnects when it goes. Raising calls the listeners in the order they
// connected; a listener may connect or disconnect listeners (itself
// included) while it runs: one disconnected before its turn is not called,
// one connected during the raise is called from the next raise on.
// Single thread (the thread of the object that raises it).

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zov {

class EventConnection {
public:
    EventConnection() = default;
    EventConnection(std::weak_ptr<void> owner, std::function<void()> disconnect)
        : owner_(std::move(owner)), disconnect_(std::move(disconnect)) {}
    // Disconnects the listener unless the event is already gone.
    void Disconnect() {
        if (disconnect_ && !owner_.expired()) {
            disconnect_();
        }
        disconnect_ = nullptr;
    }

private:
    std::weak_ptr<void> owner_;
    std::function<void()> disconnect_;
};

// Disconnects its listener when it goes out of scope.
class ScopedConnection {
public:
    ScopedConnection() = default;
    ScopedConnection(EventConnection connection) : connection_(std::move(connection)) {}
    ScopedConnection(ScopedConnection&&) = default;
    ScopedConnection& operator=(ScopedConnection&& other) {
        if (this != &other) {
            connection_.Disconnect();
            connection_ = std::move(other.connection_);
            other.connection_ = EventConnection();
        }
        return *this;
    }
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;
    ~ScopedConnection() { connection_.Disconnect(); }

private:
    EventConnection connection_;
};

template <class... Args>
class Event {
public:
    using Listener = std::function<void(Args...)>;

    Event() : state_(std::make_shared<State>()) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    EventConnection Connect(Listener listener) {
        const std::uint64_t id = ++state_->nextId;
        state_->entries.push_back({id, std::make_shared<Listener>(std::move(listener))});
        std::weak_ptr<State> weak = state_;
        return EventConnection(weak, [weak, id] {
            if (auto state = weak.lock()) {
                state->Remove(id);
            }
        });
    }
    bool HasListeners() const { return !state_->entries.empty(); }
    void DisconnectAll() { state_->entries.clear(); }

    // Raises the event.
    // A listener may destroy the event's owner: the raise then calls nobody
    // else.
    void operator()(Args... args) const {
        if (state_->entries.empty()) {
            return;
        }
        const std::weak_ptr<State> alive = state_;
        const std::vector<Entry> snapshot = state_->entries;
        for (const Entry& entry : snapshot) {
            const std::shared_ptr<State> state = alive.lock();
            if (state && state->Contains(entry.id)) {
                (*entry.listener)(args...);
            }
        }
    }

private:
    struct Entry {
        std::uint64_t id;
        std::shared_ptr<Listener> listener;
    };
    struct State {
        std::uint64_t nextId = 0;
        std::vector<Entry> entries;
        void Remove(std::uint64_t id) {
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                if (it->id == id) {
                    entries.erase(it);
                    return;
                }
            }
        }
        bool Contains(std::uint64_t id) const {
            for (const Entry& entry : entries) {
                if (entry.id == id) {
                    return true;
                }
            }
            return false;
        }
    };
    std::shared_ptr<State> state_;
};

}  // namespace zov
