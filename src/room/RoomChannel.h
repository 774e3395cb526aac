#pragma once
// RoomChannel: a room window's control channel to its room server. It owns
// the reliable link and the receive drain (one record at a time, 30 ms
// apart), builds the request header (user, room, ticket and the server
// tokens), keeps the presence alive (10021 every 1001 ticks of 30 ms, the
// 300 s silence rule) and holds the pending requests with their time-outs.
// It knows nothing of what the records mean: each drained record goes to
// the dispatcher, which hands it to the feature that owns its code. The
// channel itself owns the keep-alive answer (10022: tokens, last heard).
//
// Receiving: HandlePacket runs on the link's receive thread; it checks the
// sender (only the room server's address and port count), deciphers, checks
// the header and queues. The drain (main thread) hands the records to the
// dispatcher in arrival order, at most one per 30 ms, and sleeps while none
// waits; the keep-alive has its own timer, and the pending requests are
// checked while any waits, so an idle room wakes the program only for its
// keep-alive. Everything else is main thread.

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

#include "common/Bytes.h"
#include "common/Clock.h"
#include "common/Event.h"
#include "protocol/RoomRecords.h"
#include "room/EventOverTime.h"
#include "transport/ControlLink.h"
#include "transport/RecordDrain.h"

namespace zov {

class RoomDispatcher;
class TEncrypt;

class RoomChannel {
public:
    static constexpr int kRecvIntervalMs = 30;
    // The keep-alive goes every 1001 drain periods (about 30 s).
    static constexpr int kKeepAliveIntervalMs = 1001 * kRecvIntervalMs;
    static constexpr std::int64_t kSilenceLimitMs = 300000;

    // Who the channel speaks for: the header fields besides the tokens.
    struct Identity {
        std::int32_t userId = 0;
        std::int32_t roomId = 0;
        std::int32_t ticket = 0;
    };

    // A null link means the real one (a TPackUdp on a system-chosen port).
    RoomChannel(IScheduler& scheduler, TEncrypt& encrypt, RoomDispatcher& dispatcher,
                std::unique_ptr<IControlLink> link = nullptr);
    ~RoomChannel();  // Close()
    RoomChannel(const RoomChannel&) = delete;
    RoomChannel& operator=(const RoomChannel&) = delete;

    // Registers the channel's own code (10022) with the dispatcher.
    void RegisterCodes();

    // Opens the link towards the room server and starts the drain and the
    // keep-alive; last heard is now. When the link cannot open, what it
    // throws (TUDPException) goes on and the channel stays closed: no drain,
    // nothing sent. Once only.
    void Open(std::uint32_t serverAddress, std::uint16_t serverPort, const Identity& identity);
    // Stops the drain and the keep-alive, closes the link, drops queued
    // records and pending requests. Idempotent; a closed channel never opens
    // again.
    void Close();
    bool IsOpen() const { return open_; }

    // Enciphers a copy and sends it to the room server; false when closed.
    bool Send(const Bytes& record);
    RoomRequestHeader Header(std::int32_t command) const;
    void SendKeepAlive();
    // The server's tokens of 20111 and 10022, echoed in every header.
    void AdoptTokens(std::int32_t tokenA, std::int16_t tokenB);

    void HandlePacket(std::uint32_t address, std::uint16_t port, const std::uint8_t* data,
                      int length);
    // Hands the oldest queued record to the dispatcher now (tests and
    // fuzzers); false when none was (closed, empty, or inside a handler).
    bool DrainOne();
    // The keep-alive timer's body: 10021, then the silence check.
    void KeepAliveTick();

    TEventOverTime& Pending() { return pending_; }
    std::uint32_t ServerAddress() const { return serverAddress_; }
    std::uint16_t ServerPort() const { return serverPort_; }
    std::int32_t TokenA() const { return tokenA_; }
    std::int16_t TokenB() const { return tokenB_; }
    std::int64_t LastHeard() const { return lastHeard_; }
    std::size_t QueuedCount() const { return drain_.Size(); }
    std::uint16_t LocalPort() const;

    // No keep-alive answer for more than kSilenceLimitMs, noticed at a
    // keep-alive moment (raised at every such moment until the owner closes).
    Event<> SilenceExceeded;
    // A pending request timed out: its message.
    Event<const QString&> RequestTimedOut;

private:
    void HandleKeepAliveAnswer(const Bytes& record);

    IScheduler& scheduler_;
    TEncrypt& encrypt_;
    RoomDispatcher& dispatcher_;
    std::unique_ptr<IControlLink> link_;
    RecordDrain drain_;
    std::unique_ptr<ITimer> keepAliveTimer_;
    TEventOverTime pending_;

    bool open_ = false;
    bool closed_ = false;
    bool inKeepAlive_ = false;
    std::atomic<bool> overflowLogged_{false};
    Identity identity_;
    std::uint32_t serverAddress_ = 0;
    std::uint16_t serverPort_ = 0;
    std::int32_t tokenA_ = 0;
    std::int16_t tokenB_ = 0;
    std::int64_t lastHeard_ = 0;
};

}  // namespace zov
