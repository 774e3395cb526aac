#pragma once
// A scripted hall/room client for tests and benchmarks: one TPackUdp on an
// ephemeral loopback port, the envelope, and a queue of the records received.
// Waiting pumps the caller's loop (server draining, Qt events) while it polls.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "common/Bytes.h"
#include "common/Clock.h"
#include "transport/Encrypt.h"
#include "transport/PackUdp.h"

class QCoreApplication;

namespace zov::testing {

// The process's QCoreApplication for tests that run a server in-process or
// wait on Qt processes without a GUI; created on first use, never destroyed.
QCoreApplication& TestCoreApplication();

class ScriptedClient {
public:
    using Pump = std::function<void()>;

    // localIp: the loopback address the socket binds to (network order;
    // default 127.0.0.1), so one process can play several sources.
    ScriptedClient(IScheduler& scheduler, TEncrypt& envelope, std::uint32_t localIp = 0);
    ~ScriptedClient();

    void Send(std::uint16_t port, const Bytes& record);
    // The first received record with this command (earlier ones of other
    // commands stay queued), or nothing after timeoutMs.
    std::optional<Bytes> WaitFor(std::int32_t command, const Pump& pump, int timeoutMs = 5000);
    // True when no record with this command arrives within ms.
    bool NothingFor(std::int32_t command, const Pump& pump, int ms);

    std::uint16_t Port() const { return layer_->BoundPort(); }
    std::uint32_t Ip() const;

private:
    std::optional<Bytes> TakeFirst(std::int32_t command);

    TEncrypt& envelope_;
    std::uint32_t localIp_;
    std::unique_ptr<TPackUdp> layer_;
    std::mutex lock_;  // guards received_
    std::deque<Bytes> received_;
};

}  // namespace zov::testing
