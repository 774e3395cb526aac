#pragma once
// The two media links over TBufferUDP.
//
// TSendClient logs in to the relay (3000 every 2 s, 10 tries) and then sends
// numbered channel data to it; TRecvClient logs in naming the watched user
// (1501), learns the serving relay from 1502, subscribes there (1001 on
// login, on a mask change and every 30 s) and hands each channel payload to
// OnData. States: 0 idle, 1 logging in, 2 connected, 3 refused, 4 no answer.
//
// Threads: Start, Stop, SetChannel and the timers run on the scheduler's
// (main) thread. Login replies arrive on the endpoints' receive threads and
// are only stored there; a short reply timer applies them on the main thread
// while logging in. SendData may be called from any thread. OnData runs on the
// media endpoint's receive thread; Stop returns once that thread has ended,
// so no OnData runs after it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/Clock.h"
#include "media/link/BufferUdp.h"
#include "media/link/MediaRecords.h"
#include "transport/EnvelopeKeys.h"
#include "transport/Udp.h"

namespace zov::media {

enum class LinkState : std::uint8_t {
    Idle = 0,
    LoggingIn = 1,
    Connected = 2,
    Refused = 3,
    NoAnswer = 4,
};

inline constexpr int kLoginIntervalMs = 2000;
inline constexpr int kLoginTries = 10;
inline constexpr int kSubscribeIntervalMs = 30000;
// How often stored login replies are applied while logging in.
inline constexpr int kReplyPollMs = 20;

class TSendClient {
public:
    TSendClient(IScheduler& scheduler, std::int32_t userId, std::int32_t reserved,
                std::int32_t mediaTicket, std::string ticketKey = std::string(kDefaultTicketKey));
    ~TSendClient();

    void Start(std::uint32_t address, std::uint16_t port);
    void Stop();
    // Any thread; only while connected. True when the datagram went out.
    bool SendData(int channel, const std::uint8_t* data, int size);

    LinkState State() const { return state_; }
    bool Connected() const { return connected_; }
    TBufferUDP& Endpoint() { return endpoint_; }

    // Receive thread of the endpoint (public for tests and fuzzers).
    void OnEndpointData(std::uint32_t address, std::uint16_t port, int length,
                        const std::uint8_t* data);
    // The reply timer's work (tests on a manual clock may call it).
    void ApplyReplies();

private:
    void LoginStep();
    void Close();

    IScheduler& scheduler_;
    const std::int32_t userId_;
    const std::int32_t reserved_;
    const std::int32_t ticket_;
    const std::string ticketKey_;
    TBufferUDP endpoint_;
    std::unique_ptr<ITimer> loginTimer_;
    std::unique_ptr<ITimer> replyTimer_;
    int tries_ = 0;
    std::atomic<std::uint32_t> relayAddress_{0};
    std::atomic<std::uint16_t> relayPort_{0};
    std::atomic<LinkState> state_{LinkState::Idle};
    std::atomic<bool> connected_{false};
    std::mutex inboxLock_;  // guards inbox_
    std::optional<SenderLoginReply> inbox_;
};

class TRecvClient {
public:
    // (channel, payload, size); the payload is valid only during the call.
    using DataHandler = std::function<void(int, const std::uint8_t*, int)>;

    TRecvClient(IScheduler& scheduler, std::int32_t watchedUser, std::int32_t reserved,
                std::int32_t mediaTicket, std::string ticketKey = std::string(kDefaultTicketKey));
    ~TRecvClient();

    // Channel 0 sets the whole mask (0x00FFFFFF or 0); 1..32 one bit; other
    // values change nothing. A changed mask is sent at once when connected.
    void SetChannel(int channel, bool on);
    std::uint32_t ChannelMask() const { return mask_; }

    void Start(std::uint32_t address, std::uint16_t port);
    void Stop();

    // Set before Start; runs on the media endpoint's receive thread.
    void SetOnData(DataHandler handler) { onData_ = std::move(handler); }

    LinkState State() const { return state_; }
    bool Connected() const { return connected_; }
    std::uint32_t RelayAddress() const { return relayAddress_; }
    std::uint16_t RelayPort() const { return relayPort_; }
    std::string RelayText() const;
    TBufferUDP& Media() { return media_; }
    std::int32_t WatchedUser() const { return watched_; }

    // Receive thread of the login endpoint (public for tests and fuzzers).
    void OnLoginData(std::uint32_t address, std::uint16_t port, int length,
                     const std::uint8_t* data);
    void ApplyReplies();

private:
    void TimerStep();
    void SendSubscribe();
    void OnMediaPack(std::uint32_t address, std::uint16_t port, int length,
                     const std::uint8_t* data);

    IScheduler& scheduler_;
    const std::int32_t watched_;
    const std::int32_t reserved_;
    const std::int32_t ticket_;
    const std::string ticketKey_;
    TUDP login_;
    TBufferUDP media_;
    std::unique_ptr<ITimer> timer_;
    std::unique_ptr<ITimer> replyTimer_;
    int tries_ = 0;
    std::uint32_t loginAddress_ = 0;
    std::uint16_t loginPort_ = 0;
    std::atomic<std::uint32_t> relayAddress_{0};
    std::atomic<std::uint16_t> relayPort_{0};
    std::string relayText_;  // main thread
    std::atomic<std::uint32_t> mask_{0};
    std::atomic<LinkState> state_{LinkState::Idle};
    std::atomic<bool> connected_{false};
    DataHandler onData_;
    std::mutex inboxLock_;  // guards inbox_
    std::optional<ReceiverLoginReply> inbox_;
};

// The sending component: at most one TSendClient, created by Start and freed
// by Stop. SendPack may be called from any thread (capture threads).
class TzovSendUDP {
public:
    explicit TzovSendUDP(IScheduler& scheduler) : scheduler_(scheduler) {}
    ~TzovSendUDP();
    void SetTicketKey(std::string key) { ticketKey_ = std::move(key); }

    void Start(std::int32_t userId, const std::string& userName, std::uint32_t address,
               std::uint16_t port, std::int32_t mediaTicket);
    void Stop();
    // Drops the payload unless a client exists and is connected.
    bool SendPack(int channel, const std::uint8_t* data, int size);

    LinkState State() const;
    // Runs f(client) under the client lock when a client exists.
    void WithClient(const std::function<void(TSendClient&)>& f);

private:
    IScheduler& scheduler_;
    std::string ticketKey_{kDefaultTicketKey};
    mutable std::mutex clientLock_;  // guards client_ against SendPack
    std::unique_ptr<TSendClient> client_;
};

// The receiving component: at most one TRecvClient. OnAVPack runs on the
// media endpoint's receive thread while Active; Stop returns only when no
// OnAVPack can run any more.
class TzovRecvUDP {
public:
    using AVPackHandler = std::function<void(TzovRecvUDP&, std::uint8_t, const std::uint8_t*, int)>;

    explicit TzovRecvUDP(IScheduler& scheduler) : scheduler_(scheduler) {}
    ~TzovRecvUDP();
    void SetTicketKey(std::string key) { ticketKey_ = std::move(key); }
    // Set before Start.
    void SetOnAVPack(AVPackHandler handler) { onAVPack_ = std::move(handler); }

    void Start(std::int32_t userId, const std::string& userName, std::uint32_t address,
               std::uint16_t port, bool video, bool audio, std::int32_t mediaTicket);
    void Stop();
    bool Active() const { return active_; }
    LinkState State() const { return client_ ? client_->State() : LinkState::Idle; }
    TRecvClient* Client() { return client_.get(); }

private:
    IScheduler& scheduler_;
    std::string ticketKey_{kDefaultTicketKey};
    std::atomic<bool> active_{false};
    AVPackHandler onAVPack_;
    std::unique_ptr<TRecvClient> client_;
};

}  // namespace zov::media
