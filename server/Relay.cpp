#include "Relay.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "ServerTypes.h"
#include "transport/UdpException.h"

namespace zov::server {

using namespace zov::media;

class Relay::Socket final : public TUDP {
public:
    explicit Socket(Relay& relay) : relay_(relay) {}
    ~Socket() override { SetActive(false); }

protected:
    void DoReadPack(std::uint32_t address, std::uint16_t port, int length,
                    const std::uint8_t* data) override {
        relay_.HandleDatagram(address, port, length, data);
    }

private:
    Relay& relay_;
};

Relay::Relay(const IClock& clock, IScheduler& timers, IRelayPolicy& policy, TicketLookup users,
             RelaySettings settings)
    : clock_(clock),
      timers_(timers),
      policy_(policy),
      users_(std::move(users)),
      settings_(std::move(settings)),
      socketOwner_(std::make_unique<Socket>(*this)),
      socket_(*socketOwner_) {
    repairTimer_ = timers_.CreateTimer([this] {
        RepairTick();
        const int every = std::max(1, settings_.sweepMs / 100);
        if (++repairTicks_ >= every) {
            repairTicks_ = 0;
            Sweep();
        }
    });
}

Relay::~Relay() {
    Close();
}

bool Relay::Open(std::uint32_t listenAddress, std::uint16_t port, std::string* error) {
    try {
        socket_.Socket().SetLocalAddress(listenAddress);
        socket_.Socket().SetReceiveBufferSize(4 << 20);
        socket_.SetPort(port);
        socket_.SetActive(true);
    } catch (const TUDPException& e) {
        if (error) {
            *error = std::string("relay port ") + std::to_string(port) + ": " + e.what();
        }
        return false;
    }
    repairTimer_->Start(100);
    return true;
}

void Relay::Close() {
    repairTimer_->Stop();
    socket_.SetActive(false);
}

void Relay::Reply(std::uint32_t address, std::uint16_t port, const Bytes& bytes) {
    socket_.Send(address, port, static_cast<int>(bytes.size()), bytes.data());
}

std::optional<std::int32_t> Relay::UserOf(const std::string& loginText) const {
    const auto ticket = TicketFromLoginText(loginText, settings_.ticketKey);
    if (!ticket || !users_) {
        return std::nullopt;
    }
    return users_(*ticket);
}

bool Relay::LoginAllowed(std::uint32_t address) {
    std::lock_guard guard(stateLock_);
    LoginWindow& w = logins_[address];
    const std::int64_t now = Now();
    if (now - w.startMs >= settings_.loginWindowMs || w.count == 0) {
        w.startMs = now;
        w.count = 0;
    }
    if (++w.count > settings_.loginsPerAddress) {
        ++counters_.loginsThrottled;
        return false;
    }
    return true;
}

void Relay::HandleDatagram(std::uint32_t address, std::uint16_t port, int length,
                           const std::uint8_t* data) {
    if (data == nullptr || length < 4 || length > kMaxDatagram) {
        return;
    }
    const std::uint32_t magic = PeekUInt32(data);
    if (magic == kChannelMagic) {
        OnData(address, port, length, data);
        return;
    }
    if (magic == kResendMagic) {
        if (const auto request = ResendRequest::Read(data, length)) {
            OnResendRequest(address, port, *request);
        }
        return;
    }
    if (const auto login = LinkLogin::Read(data, length)) {
        if (!LoginAllowed(address)) {
            return;
        }
        if (login->code == kSenderLogin) {
            OnSenderLogin(address, port, *login);
        } else {
            OnReceiverLogin(address, port, *login);
        }
    } else if (const auto sub = Subscribe::Read(data, length)) {
        OnSubscribe(address, port, *sub);
    } else if (const auto leave = Leave::Read(data, length)) {
        OnLeave(address, port, *leave);
    } else {
        std::lock_guard guard(stateLock_);
        ++counters_.ignored;
    }
}

void Relay::OnSenderLogin(std::uint32_t address, std::uint16_t port, const LinkLogin& login) {
    SenderLoginReply reply;
    reply.user = login.user;  // the client compares the echo with its own field
    reply.result = 1;
    const auto user = UserOf(login.loginText);
    if (user && policy_.MaySend(*user)) {
        std::lock_guard guard(stateLock_);
        auto it = streams_.find(*user);
        if (it == streams_.end() && static_cast<int>(streams_.size()) < settings_.maxStreams) {
            it = streams_.try_emplace(*user).first;
        }
        if (it != streams_.end()) {
            Stream& stream = it->second;
            if (stream.senderAddress != address || stream.senderPort != port) {
                // A later login (a new sending link) rebinds the stream; the
                // upload numbering starts afresh, so the rings of the old link
                // (same numbers, other data) must not answer resend requests.
                senders_.erase(Key(stream.senderAddress, stream.senderPort));
                if (const auto other = senders_.find(Key(address, port));
                    other != senders_.end() && other->second != *user) {
                    EndStreamLocked(other->second);
                }
                stream.senderAddress = address;
                stream.senderPort = port;
                senders_[Key(address, port)] = *user;
                for (Channel& ch : stream.channels) {
                    ch.upload.Reset();
                    ch.ring.reset();
                }
                for (Subscriber& sub : stream.subscribers) {
                    sub.started = 0;
                }
            }
            reply.result = 0;
        }
    }
    if (reply.result != 0) {
        std::lock_guard guard(stateLock_);
        ++counters_.ignored;
    }
    Reply(address, port, reply.Write());
}

void Relay::OnReceiverLogin(std::uint32_t address, std::uint16_t port, const LinkLogin& login) {
    ReceiverLoginReply reply;
    const auto viewer = UserOf(login.loginText);
    const std::int32_t watched = login.user;
    bool admitted = false;
    if (viewer && *viewer != watched && policy_.MayWatch(*viewer, watched)) {
        std::lock_guard guard(stateLock_);
        if (streams_.count(watched) != 0) {
            admissions_[{address, watched}][*viewer] = Now();
            admitted = true;
        }
    }
    if (admitted) {
        const std::uint32_t serving = settings_.servingAddress;
        reply.relayAddress = serving != 0 ? serving : socket_.Socket().LocalAddress();
        reply.relayPort = settings_.servingPort != 0 ? settings_.servingPort : BoundPort();
        reply.text = "zovserver relay";
    }
    Reply(address, port, reply.Write());
}

void Relay::OnSubscribe(std::uint32_t address, std::uint16_t port, const Subscribe& sub) {
    std::lock_guard guard(stateLock_);
    const std::int64_t now = Now();
    const auto stream = streams_.find(sub.watched);
    if (stream == streams_.end()) {
        ++counters_.ignored;
        return;
    }
    auto& subs = stream->second.subscribers;
    for (Subscriber& s : subs) {
        if (s.address == address && s.port == port) {
            s.mask = sub.mask;  // keep-alive or a new mask
            s.lastMs = now;
            return;
        }
    }
    // A new subscription needs a recent admission of this host for the
    // watched user (the 1501 came from another socket of the same host); the
    // most recent one names the viewer.
    const auto admitted = admissions_.find({address, sub.watched});
    std::int32_t viewer = 0;
    std::int64_t at = 0;
    bool found = false;
    if (admitted != admissions_.end()) {
        for (const auto& [v, ms] : admitted->second) {
            if (!found || ms >= at) {
                viewer = v;
                at = ms;
                found = true;
            }
        }
    }
    if (!found || now - at > settings_.admissionMs ||
        subscriptionsOf_[address] >= settings_.maxSubscriptionsPerAddress) {
        ++counters_.ignored;
        return;
    }
    subs.push_back({address, port, viewer, sub.mask, now});
    ++subscriptionsOf_[address];
    subscribed_[Key(address, port)].push_back(sub.watched);
}

void Relay::OnLeave(std::uint32_t address, std::uint16_t port, const Leave& leave) {
    std::lock_guard guard(stateLock_);
    const auto stream = streams_.find(leave.watched);
    if (stream == streams_.end()) {
        return;
    }
    auto& subs = stream->second.subscribers;
    for (auto it = subs.begin(); it != subs.end(); ++it) {
        if (it->address == address && it->port == port) {
            subs.erase(it);
            if (--subscriptionsOf_[address] <= 0) {
                subscriptionsOf_.erase(address);
            }
            auto& watched = subscribed_[Key(address, port)];
            std::erase(watched, leave.watched);
            if (watched.empty()) {
                subscribed_.erase(Key(address, port));
            }
            return;
        }
    }
}

void Relay::OnData(std::uint32_t address, std::uint16_t port, int length,
                   const std::uint8_t* data) {
    const auto pack = ParseChannelPack(data, length);
    std::lock_guard guard(stateLock_);
    const auto sender = senders_.find(Key(address, port));
    if (!pack || !ValidChannel(pack->channel) || sender == senders_.end()) {
        ++counters_.ignored;  // nothing from anyone but a bound sender
        return;
    }
    Stream& stream = streams_.at(sender->second);
    Channel& ch = stream.channels[pack->channel];
    if (!ch.ring) {
        ch.ring = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(kSlots) * kSlotSize);
    }
    const std::uint32_t s = pack->sequence;
    const std::uint32_t bit = ChannelBit(pack->channel);
    ch.upload.NoteReceive(static_cast<std::uint32_t>(Now()));
    if (ch.upload.NeedsRestart(s)) {
        ch.upload.Restart(s);
        for (Subscriber& sub : stream.subscribers) {
            sub.started &= ~bit;  // numbers before the restart are another stream's
        }
    }
    ch.upload.Arrive(s, address, port);
    std::uint8_t* slot = ch.ring.get() + static_cast<std::size_t>(s % kSlots) * kSlotSize;
    std::memcpy(slot, data, static_cast<std::size_t>(length));
    ++stream.received;
    fanout_.clear();
    for (Subscriber& sub : stream.subscribers) {
        if ((sub.mask & bit) != 0) {
            if ((sub.started & bit) == 0) {
                sub.started |= bit;
                sub.firstSent[pack->channel] = s;
            }
            fanout_.push_back({sub.address, sub.port, slot, length});
        }
    }
    if (!fanout_.empty()) {
        stream.forwarded += static_cast<std::uint64_t>(
            socket_.SendBatch(fanout_.data(), static_cast<int>(fanout_.size())));
    }
}

void Relay::OnResendRequest(std::uint32_t address, std::uint16_t port,
                            const ResendRequest& request) {
    if (!ValidChannel(request.channel)) {
        return;
    }
    std::lock_guard guard(stateLock_);
    const auto watched = subscribed_.find(Key(address, port));
    if (watched == subscribed_.end()) {
        ++counters_.ignored;  // only subscribers are answered
        return;
    }
    for (const std::int32_t user : watched->second) {
        const auto stream = streams_.find(user);
        if (stream == streams_.end()) {
            continue;
        }
        const Channel& ch = stream->second.channels[request.channel];
        const auto& subs = stream->second.subscribers;
        const auto sub = std::find_if(subs.begin(), subs.end(), [&](const Subscriber& s) {
            return s.address == address && s.port == port;
        });
        if (!ch.ring || sub == subs.end() || !sub->MayRepair(request.channel, request.sequence)) {
            continue;
        }
        const std::uint8_t* slot =
            ch.ring.get() + static_cast<std::size_t>(request.sequence % kSlots) * kSlotSize;
        if (PeekUInt32(slot) == kChannelMagic && PeekUInt32(slot + 4) == request.sequence) {
            const int size = kChannelHeaderSize + (slot[8] | slot[9] << 8);
            socket_.Send(address, port, size, slot);
            ++stream->second.resendsAnswered;
            return;
        }
    }
}

bool Relay::Subscriber::MayRepair(int channel, std::uint32_t sequence) const {
    // Numbers wrap: "from the first on" is a signed distance.
    return (started & ChannelBit(channel)) != 0 &&
           static_cast<std::int32_t>(sequence - firstSent[channel]) >= 0;
}

void Relay::RepairTick() {
    struct Ask {
        std::uint32_t address;
        std::uint16_t port;
        std::uint8_t bytes[kResendSize];
    };
    std::vector<Ask> asks;
    {
        std::lock_guard guard(stateLock_);
        const auto now = static_cast<std::uint32_t>(Now());
        for (auto& entry : streams_) {
            auto& stream = entry.second;  // a plain reference: lambdas below capture it
            for (int c = kFirstChannel; c <= kLastChannel; ++c) {
                Channel& ch = stream.channels[c];
                if (!ch.ring) {
                    continue;
                }
                ch.upload.Retry(now,
                                [&](std::uint32_t seq, std::uint32_t address, std::uint16_t port) {
                                    Ask a{address, port, {}};
                                    ResendRequest{seq, static_cast<std::uint8_t>(c)}.Write(a.bytes);
                                    asks.push_back(a);
                                    ++stream.repairsAsked;
                                });
            }
        }
    }
    for (const Ask& a : asks) {
        socket_.Send(a.address, a.port, kResendSize, a.bytes);
    }
}

void Relay::EndStreamLocked(std::int32_t user) {
    const auto it = streams_.find(user);
    if (it == streams_.end()) {
        return;
    }
    for (const Subscriber& s : it->second.subscribers) {
        if (--subscriptionsOf_[s.address] <= 0) {
            subscriptionsOf_.erase(s.address);
        }
        const auto watched = subscribed_.find(Key(s.address, s.port));
        if (watched != subscribed_.end()) {
            std::erase(watched->second, user);
            if (watched->second.empty()) {
                subscribed_.erase(watched);
            }
        }
    }
    senders_.erase(Key(it->second.senderAddress, it->second.senderPort));
    std::erase_if(admissions_, [user](const auto& a) { return a.first.second == user; });
    streams_.erase(it);
}

bool Relay::EndStream(std::int32_t user) {
    std::lock_guard guard(stateLock_);
    const bool had = streams_.count(user) != 0;
    EndStreamLocked(user);
    return had;
}

void Relay::Sweep() {
    struct Watch {
        std::int32_t holder;
        std::uint32_t address;
        std::uint16_t port;
        std::int32_t viewer;
    };
    std::vector<std::int32_t> holders;
    std::vector<Watch> watches;
    {
        std::lock_guard guard(stateLock_);
        const std::int64_t now = Now();
        for (auto& [user, stream] : streams_) {
            holders.push_back(user);
            // Expired subscriptions go first.
            std::vector<Subscriber> keep;
            for (const Subscriber& s : stream.subscribers) {
                if (now - s.lastMs <= settings_.subscriptionMs) {
                    keep.push_back(s);
                    watches.push_back({user, s.address, s.port, s.viewer});
                } else {
                    if (--subscriptionsOf_[s.address] <= 0) {
                        subscriptionsOf_.erase(s.address);
                    }
                    auto& watched = subscribed_[Key(s.address, s.port)];
                    std::erase(watched, user);
                    if (watched.empty()) {
                        subscribed_.erase(Key(s.address, s.port));
                    }
                }
            }
            stream.subscribers = std::move(keep);
        }
        for (auto it = admissions_.begin(); it != admissions_.end();) {
            std::erase_if(it->second,
                          [&](const auto& v) { return now - v.second > settings_.admissionMs; });
            it = it->second.empty() ? admissions_.erase(it) : std::next(it);
        }
        std::erase_if(logins_, [&](const auto& l) {
            return now - l.second.startMs >= settings_.loginWindowMs;
        });
    }
    // The policy is asked outside the lock.
    std::vector<std::int32_t> ended;
    for (const std::int32_t user : holders) {
        if (!policy_.MaySend(user)) {
            ended.push_back(user);
        }
    }
    std::vector<Watch> refused;
    for (const Watch& w : watches) {
        if (!policy_.MayWatch(w.viewer, w.holder)) {
            refused.push_back(w);
        }
    }
    std::lock_guard guard(stateLock_);
    for (const std::int32_t user : ended) {
        EndStreamLocked(user);
    }
    for (const Watch& w : refused) {
        const auto stream = streams_.find(w.holder);
        if (stream == streams_.end()) {
            continue;
        }
        auto& subs = stream->second.subscribers;
        const auto before = subs.size();
        std::erase_if(
            subs, [&](const Subscriber& s) { return s.address == w.address && s.port == w.port; });
        if (subs.size() != before) {
            if (--subscriptionsOf_[w.address] <= 0) {
                subscriptionsOf_.erase(w.address);
            }
            auto& watched = subscribed_[Key(w.address, w.port)];
            std::erase(watched, w.holder);
            if (watched.empty()) {
                subscribed_.erase(Key(w.address, w.port));
            }
        }
    }
}

std::vector<Relay::StreamInfo> Relay::Streams() const {
    std::lock_guard guard(stateLock_);
    std::vector<StreamInfo> out;
    for (const auto& [user, stream] : streams_) {
        StreamInfo info;
        info.user = user;
        info.senderAddress = stream.senderAddress;
        info.senderPort = stream.senderPort;
        info.received = stream.received;
        info.forwarded = stream.forwarded;
        info.repairsAsked = stream.repairsAsked;
        info.resendsAnswered = stream.resendsAnswered;
        for (const Subscriber& s : stream.subscribers) {
            info.subscribers.push_back({s.address, s.port, s.viewer, s.mask});
        }
        out.push_back(std::move(info));
    }
    std::sort(out.begin(), out.end(),
              [](const StreamInfo& a, const StreamInfo& b) { return a.user < b.user; });
    return out;
}

std::string Relay::Describe() const {
    std::ostringstream out;
    const auto streams = Streams();
    if (streams.empty()) {
        return "no streams\n";
    }
    for (const StreamInfo& s : streams) {
        out << "  stream " << s.user << " from " << FormatPeer({s.senderAddress, s.senderPort})
            << ": received " << s.received << ", forwarded " << s.forwarded
            << ", upload repairs asked " << s.repairsAsked << ", resends answered "
            << s.resendsAnswered << ", " << s.subscribers.size() << " subscribers\n";
        for (const SubscriberInfo& sub : s.subscribers) {
            out << "    viewer " << sub.viewer << " at " << FormatPeer({sub.address, sub.port})
                << " mask 0x" << std::hex << sub.mask << std::dec << "\n";
        }
    }
    return out.str();
}

Relay::Counters Relay::Stats() const {
    std::lock_guard guard(stateLock_);
    return counters_;
}

}  // namespace zov::server
