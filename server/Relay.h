#pragma once
// The media relay on its own UDP port. Senders log in (3000, found by their
// media ticket) and send numbered channel data; the relay keeps the last 200
// datagrams of each stream and channel, forwards each one unchanged to the
// subscribers of that channel, answers their resend requests from the ring
// and repairs the upload hop itself by asking the sender for gaps. Viewers
// log in (1501, found by ticket) and are told where to subscribe (1502);
// their subscriptions (1001) come from another socket of the same host,
// refresh every 30 s and expire after 90 s; 1002 ends one.
//
// Nobody can point the relay at a third party:
// - a login counts only from the address of the hall session its ticket was
//   issued to; anything else is dropped without an answer;
// - an admission (1501) belongs to the viewer's ticket and lets exactly one
//   new endpoint of that address subscribe; subscriptions are capped per
//   ticket, per ticket and stream, per stream and per address;
// - a new subscription gets nothing but a probe until its endpoint proved it
//   receives there: the probe is two empty datagrams on channel 32 numbered
//   n and n+2 with a secret random n; a real receiver's endpoint asks for
//   n+1 (its ordinary gap repair), and only then is the stream forwarded;
// - a resend request is answered at most twice per number and subscriber;
//   upload repair requests go only to the bound sending endpoint, at most
//   two per datagram it sent (with a small bank);
// - an endpoint bound to one user's stream is never re-bound by another's
//   ticket;
// - admissions and subscriptions end as soon as the right ends
//   (RightsChanged, called by the room side) and at every sweep.
//
// Who may send and watch comes from IRelayPolicy. Everything is in memory;
// every table is bounded by count.
//
// Threads: datagrams are handled and forwarded on the relay socket's receive
// thread, never waiting for the main loop. Streams, subscriptions and
// admissions are shared with the main thread (sweep, upload repair timer,
// rights changes, console) under stateLock_. The policy is asked outside that
// lock.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "RelayLogins.h"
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
    int subscriptionsPerTicket = 16;
    // A viewer's links to one stream; a newer one replaces the oldest.
    int subscriptionsPerTicketAndStream = 2;
    int subscribersPerStream = 512;
    int loginsPerAddress = 40;  // within loginWindowMs
    std::int64_t loginWindowMs = 10000;
    int loginAddresses = 4096;  // the login table's bound
    std::int64_t admissionMs = 60000;
    std::int64_t subscriptionMs = 90000;
    int probesPerRound = 8;  // probes to an unproven endpoint, one per probeIntervalMs
    std::int64_t probeIntervalMs = 500;
    int resendsPerNumber = 2;  // answers per number and subscriber
    // Upload repair requests per datagram the holder sent (a gap is asked
    // for twice), banked up to repairBank per stream.
    int repairsPerDatagram = 2;
    int repairBank = 200;
    int sweepMs = 1000;
    // Where probe numbers come from; empty: the system's random source.
    // Fuzzers set a fixed sequence so that their inputs can answer probes.
    std::function<std::uint32_t()> probeNumbers;
};

class Relay {
public:
    using TicketLookup = std::function<std::optional<MediaTicketOwner>(std::int32_t ticket)>;

    // The channel of the endpoint probes (the streams use 1 and 2).
    static constexpr int kProbeChannel = media::kLastChannel;

    // clock: read on any thread; timers: the main thread's.
    Relay(const IClock& clock, IScheduler& timers, IRelayPolicy& policy, TicketLookup owners,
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
    // A right may have ended (a holder left his microphone, a viewer was
    // forbidden or left the room): asks the policy about every stream,
    // admission and subscription now.
    void RightsChanged();

    struct SubscriberInfo {
        std::uint32_t address = 0;
        std::uint16_t port = 0;
        std::int32_t viewer = 0;
        std::uint32_t mask = 0;
        bool proven = false;
    };
    struct StreamInfo {
        std::int32_t user = 0;
        std::uint32_t senderAddress = 0;
        std::uint16_t senderPort = 0;
        std::uint64_t received = 0;
        std::uint64_t forwarded = 0;
        std::uint64_t repairsAsked = 0;
        std::uint64_t repairsWithheld = 0;
        std::uint64_t resendsAnswered = 0;
        std::vector<SubscriberInfo> subscribers;
    };
    std::vector<StreamInfo> Streams() const;
    std::string Describe() const;  // the console's "streams"

    struct Counters {
        std::uint64_t ignored = 0;  // unknown sources, junk, refused
        std::uint64_t loginsThrottled = 0;
        std::uint64_t loginsFromElsewhere = 0;  // ticket unknown or issued to another address
        std::uint64_t takeoversRefused = 0;
        std::uint64_t probesSent = 0;
        std::uint64_t endpointsProven = 0;
        std::uint64_t resendsRefused = 0;  // numbers already answered twice
    };
    Counters Stats() const;
    std::size_t LoginTableSize() const;

private:
    // Per channel, how often each number in the ring was resent to one
    // subscriber (slot = number mod 200).
    class ResendLedger {
    public:
        // Counts one answer; false once the number had `limit` answers.
        bool Take(int channel, std::uint32_t sequence, int limit);

    private:
        struct Entry {
            std::uint32_t sequence = 0;
            int answers = 0;
        };
        std::array<std::unique_ptr<std::array<Entry, 200>>, media::kLastChannel + 1> channels_;
    };
    struct Subscriber {
        std::uint32_t address = 0;
        std::uint16_t port = 0;
        std::int32_t viewer = 0;
        std::uint32_t mask = 0;
        std::int64_t createdMs = 0;
        std::int64_t lastMs = 0;
        // Per channel, the first sequence forwarded to this subscriber (bit
        // n-1 of `started` says channel n has one): resend requests are
        // answered from there on, never with what was sent before he joined.
        std::uint32_t started = 0;
        std::array<std::uint32_t, media::kLastChannel + 1> firstSent{};
        // The endpoint's proof: nothing is forwarded before it.
        bool proven = false;
        std::uint32_t nonce = 0, previousNonce = 0;
        int probesLeft = 0;
        std::int64_t probedMs = 0;
        std::int64_t roundMs = 0;  // when the current round of probes began
        int wrongProofs = 0;
        ResendLedger resends;
        bool MayRepair(int channel, std::uint32_t sequence) const;
        void Restarted(std::uint32_t bits) { started &= ~bits; }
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
        int repairTokens = 0;
        std::uint64_t received = 0, forwarded = 0, repairsAsked = 0, repairsWithheld = 0,
                      resendsAnswered = 0;
    };
    struct Admission {
        std::uint32_t address = 0;
        std::int64_t atMs = 0;
    };
    struct Probe {
        std::uint32_t address;
        std::uint16_t port;
        std::uint32_t nonce;
    };
    class Socket;
    static constexpr int kSlots = 200;
    static constexpr int kSlotSize = 2048;
    static constexpr int kWrongProofLimit = 16;
    static std::uint64_t Key(std::uint32_t address, std::uint16_t port) {
        return static_cast<std::uint64_t>(address) << 16 | port;
    }

    void OnLogin(std::uint32_t address, std::uint16_t port, const media::LinkLogin& login);
    void OnSenderLogin(std::uint32_t address, std::uint16_t port, const media::LinkLogin& login,
                       std::int32_t user);
    void OnReceiverLogin(std::uint32_t address, std::uint16_t port, const media::LinkLogin& login,
                         std::int32_t viewer);
    void OnSubscribe(std::uint32_t address, std::uint16_t port, const media::Subscribe& sub);
    void OnLeave(std::uint32_t address, std::uint16_t port, const media::Leave& leave);
    void OnData(std::uint32_t address, std::uint16_t port, int length, const std::uint8_t* data);
    void OnResendRequest(std::uint32_t address, std::uint16_t port,
                         const media::ResendRequest& request);
    std::optional<MediaTicketOwner> OwnerOf(const std::string& loginText) const;
    void Reply(std::uint32_t address, std::uint16_t port, const Bytes& bytes);

    // Under stateLock_.
    std::optional<Probe> NextProbeLocked(Subscriber& sub, std::int64_t now);
    void SendProbe(const Probe& probe);
    void CheckProofLocked(std::int32_t holder, Stream& stream, Subscriber& sub,
                          const media::ResendRequest& request);
    void UnindexLocked(const Subscriber& sub, std::int32_t holder);
    template <typename Drop>
    void DropSubscribersLocked(std::int32_t holder, Stream& stream, Drop&& drop);
    void EndStreamLocked(std::int32_t user);
    void ExpireLocked(std::int64_t now);
    void CheckRights();
    std::int64_t Now() const { return clock_.NowMs(); }

    const IClock& clock_;
    IScheduler& timers_;
    IRelayPolicy& policy_;
    TicketLookup owners_;
    RelaySettings settings_;
    std::unique_ptr<ITimer> repairTimer_;
    int repairTicks_ = 0;

    mutable std::mutex stateLock_;  // guards everything below
    std::unordered_map<std::int32_t, Stream> streams_;
    std::unordered_map<std::uint64_t, std::int32_t> senders_;  // sender endpoint -> user
    // Subscriber endpoint -> watched users (resend requests are answered
    // only to subscribers).
    std::unordered_map<std::uint64_t, std::vector<std::int32_t>> subscribed_;
    std::unordered_map<std::uint32_t, int> subscriptionsOf_;       // per source address
    std::unordered_map<std::int32_t, int> subscriptionsOfViewer_;  // per ticket (viewer)
    // (watched, viewer) -> the address the 1501 came from and when; taken by
    // the first new subscription from that address.
    std::map<std::pair<std::int32_t, std::int32_t>, Admission> admissions_;
    RelayLogins logins_;
    Counters counters_;
    std::random_device random_;         // probe numbers
    std::vector<TOutDatagram> fanout_;  // receive thread scratch

    std::unique_ptr<Socket> socketOwner_;
    TUDP& socket_;
};

}  // namespace zov::server
