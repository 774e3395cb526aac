#pragma once
// Registration: the exchange behind the registration dialog. It owns its own
// hall link (a reliable packet layer on a system-chosen port), sends the
// registration request 10001 to the hall servers one after the other, two
// seconds apart, and reports the answer 10002: a granted number, or failure
// ("注册失败！") when a server refuses or every server was tried.
//
// Timers (injected scheduler, main thread): the attempt timer (2000 ms, on
// while an attempt runs) and the drain timer (100 ms, on while open).
// Threads: HandlePacket runs on the link's receive thread and only deciphers
// and queues.
//
// An answer is taken only from a server this registration asked, at the hall
// port; an answer that arrives after the attempts ran out is still honoured
// while the registration is open.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/Clock.h"
#include "protocol/HallRecords.h"
#include "transport/ControlLink.h"
#include "transport/RecordDrain.h"

namespace zov {

class TEncrypt;

class Registration {
public:
    static constexpr int kAttemptIntervalMs = 2000;
    static constexpr int kDrainIntervalMs = 100;

    // hallServers as in TzovChatCFG (wire-form IPv4, 0 = did not resolve).
    Registration(IScheduler& scheduler, TEncrypt& encrypt, std::vector<std::uint32_t> hallServers,
                 std::uint16_t portHall, std::unique_ptr<IControlLink> link = nullptr);
    ~Registration();  // Close()
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    // Opens the link (TUDPException when it cannot) and starts the drain.
    void Open();
    // Closes the link, stops the timers, drops queued records. Idempotent.
    void Close();

    // Starts an attempt with this profile (its number is sent as 0, the
    // adapter address is filled in for every request). The first request
    // leaves one interval later. False while an attempt runs.
    bool Register(const RegisterProfile& profile);
    bool Running() const { return running_; }
    std::int32_t GrantedNumber() const { return granted_; }

    // Timer body.
    void RegisterTimerTimer();

    void HandlePacket(std::uint32_t address, std::uint16_t port, const std::uint8_t* data,
                      int length);

    // The adapter address put into each request (tests replace it).
    std::function<std::string()> MacAddressSource;

    // Events (main thread).
    std::function<void(std::int32_t number)> OnGranted;
    std::function<void()> OnFailed;  // refused, or every server tried
    std::function<void(std::uint32_t address, std::uint16_t port)> OnRequestSent;

private:
    void Stop();
    void HandleRecord(const QueuedRecord& queued);

    IScheduler& scheduler_;
    TEncrypt& encrypt_;
    const std::vector<std::uint32_t> hallServers_;
    const std::uint16_t portHall_;
    std::unique_ptr<IControlLink> link_;
    RecordDrain drain_;
    std::unique_ptr<ITimer> registerTimer_;
    bool open_ = false;
    bool running_ = false;
    std::size_t attempt_ = 0;  // 1-based number of the next server to ask
    RegisterProfile profile_;
    std::int32_t granted_ = 0;
    std::set<std::pair<std::uint32_t, std::uint16_t>> asked_;
};

}  // namespace zov
