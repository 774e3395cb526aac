#pragma once
// The media relay on its own UDP port. Senders log in (3000, found by their
// media ticket) and send numbered channel data; the relay keeps the last 200
// datagrams of each stream and channel, forwards each one unchanged to the
// subscribers of that channel, answers their resend requests from the ring
// (only for datagrams from the first one each subscriber was sent) and repairs the upload hop
// itself by asking the sender for gaps. Viewers log in (1501, found by ticket) and are told where
// to subscribe (1502); their subscriptions (1001) come from another socket of the same host,
// refresh every 30 s and expire after 90 s; 1002 ends one.
//
// Who may send and watch comes from IRelayPolicy. A stream ends when its
// holder may no longer send (the sweep, once a second) or on EndStream.
// Everything is in memory.
//
// Threads: datagrams are handled and forwarded on the relay socket's receive
// thread, never waiting for the main loop. Streams, subscriptions and
// admissions are shared with the main thread (sweep, upload repair timer,
// console) under stateLock_. The policy is asked outside that lock.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "RelayPolicy.h"
#include "common/Clock.h"
#include "media/link/ChannelReceiver.h"
#include "media/link/MediaRecords.h"
#include "transport/Udp.h"

namespace zov::server {

struct RelaySettings {
    std::uint32_t servingAddress = 0;  // network order; what 1502 names
    std::uint16_t servingPort = 0;     // 0: the relay's own port
    std::string ticketKey;             // 13 bytes
    int maxStreams = 64;
    int maxSubscriptionsPerAddress = 64;
    int loginsPerAddress = 40;  // within loginWindowMs
    std::int64_t loginWindowMs = 10000;
    std::int64_t admissionMs = 60000;
    std::int64_t subscriptionMs = 90000;
    int sweepMs = 1000;
};

class Relay {
public:
    using TicketLookup = std::function<std::optional<std::int32_t>(std::int32_t ticket)>;

    // clock: read on any thread; timers: the main thread's.
    Relay(const IClock& clock, IScheduler& timers, IRelayPolicy& policy, TicketLookup users,
          RelaySettings settings);
    ~Relay();

    bool Open(std::uint32_t listenAddress, std::uint16_t port, std::string* error);
    void Close();
    std::uint16_t BoundPort() const { return socket_.BoundPort(); }

    // One datagram (the socket's receive thread; tests and fuzzers call it).
    void HandleDatagram(std::uint32_t address, std::uint16_t port, int length,
                        const std::uint8_t* data);

    // Main thread.
    bool EndStream(std::int32_t user);
    void Sweep();
    void RepairTick();

    struct SubscriberInfo {
        std::uint32_t address = 0;
        std::uint16_t port = 0;
        std::int32_t viewer = 0;
        std::uint32_t mask = 0;
    };
    struct StreamInfo {
        std::int32_t user = 0;
        std::uint32_t senderAddress = 0;
        std::uint16_t senderPort = 0;
        std::uint64_t received = 0;
        std::uint64_t forwarded = 0;
        std::uint64_t repairsAsked = 0;
        std::uint64_t resendsAnswered = 0;
        std::vector<SubscriberInfo> subscribers;
    };
    std::vector<StreamInfo> Streams() const;
    std::string Describe() const;  // the console's "streams"

    struct Counters {
        std::uint64_t ignored = 0;  // unknown sources, junk, refused
        std::uint64_t loginsThrottled = 0;
    };
    Counters Stats() const;

private:
    struct Subscriber {
        std::uint32_t address = 0;
        std::uint16_t port = 0;
        std::int32_t viewer = 0;
        std::uint32_t mask = 0;
        std::int64_t lastMs = 0;
        // Per channel, the first sequence forwarded to this subscriber (bit
        // n-1 of `started` says channel n has one): resend requests are
        // answered from there on, never with what was sent before he joined.
        std::uint32_t started = 0;
        std::array<std::uint32_t, media::kLastChannel + 1> firstSent{};
        bool MayRepair(int channel, std::uint32_t sequence) const;
    };
    struct Channel {
        std::unique_ptr<std::uint8_t[]> ring;  // kSlots x kSlotSize
        media::ChannelReceiver upload;
    };
    struct Stream {
        std::uint32_t senderAddress = 0;
        std::uint16_t senderPort = 0;
        std::array<Channel, media::kLastChannel + 1> channels;
        std::vector<Subscriber> subscribers;
        std::uint64_t received = 0, forwarded = 0, repairsAsked = 0, resendsAnswered = 0;
    };
    class Socket;
    static constexpr int kSlots = 200;
    static constexpr int kSlotSize = 2048;
    static std::uint64_t Key(std::uint32_t address, std::uint16_t port) {
        return static_cast<std::uint64_t>(address) << 16 | port;
    }

    void OnSenderLogin(std::uint32_t address, std::uint16_t port, const media::LinkLogin& login);
    void OnReceiverLogin(std::uint32_t address, std::uint16_t port, const media::LinkLogin& login);
    void OnSubscribe(std::uint32_t address, std::uint16_t port, const media::Subscribe& sub);
    void OnLeave(std::uint32_t address, std::uint16_t port, const media::Leave& leave);
    void OnData(std::uint32_t address, std::uint16_t port, int length, const std::uint8_t* data);
    void OnResendRequest(std::uint32_t address, std::uint16_t port,
                         const media::ResendRequest& request);
    bool LoginAllowed(std::uint32_t address);  // rate limit
    std::optional<std::int32_t> UserOf(const std::string& loginText) const;
    void Reply(std::uint32_t address, std::uint16_t port, const Bytes& bytes);
    void EndStreamLocked(std::int32_t user);  // under stateLock_
    std::int64_t Now() const { return clock_.NowMs(); }

    const IClock& clock_;
    IScheduler& timers_;
    IRelayPolicy& policy_;
    TicketLookup users_;
    RelaySettings settings_;
    std::unique_ptr<ITimer> repairTimer_;
    int repairTicks_ = 0;

    mutable std::mutex stateLock_;  // guards everything below
    std::unordered_map<std::int32_t, Stream> streams_;
    std::unordered_map<std::uint64_t, std::int32_t> senders_;  // sender endpoint -> user
    // Subscriber endpoint -> watched users (resend requests are answered
    // only to subscribers).
    std::unordered_map<std::uint64_t, std::vector<std::int32_t>> subscribed_;
    std::unordered_map<std::uint32_t, int> subscriptionsOf_;  // per source address
    // (source address, watched) -> viewer -> admitted at.
    std::map<std::pair<std::uint32_t, std::int32_t>, std::map<std::int32_t, std::int64_t>>
        admissions_;
    struct LoginWindow {
        std::int64_t startMs = 0;
        int count = 0;
    };
    std::unordered_map<std::uint32_t, LoginWindow> logins_;
    Counters counters_;
    std::vector<TOutDatagram> fanout_;  // receive thread scratch

    std::unique_ptr<Socket> socketOwner_;
    TUDP& socket_;
};

}  // namespace zov::server
