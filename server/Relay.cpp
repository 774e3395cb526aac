/*
 * Forwards live media over UDP from each holder's sending endpoint to viewers allowed to watch
 * him. Logins carry a hall ticket valid only from its session's address. A sender login binds the
 * endpoint to the user's stream, and a receiver login records an admission; a later subscribe from
 * that address turns the newest fresh admission into a subscriber, who gets data only after
 * answering a probe. Sender datagrams fill per-channel rings, are fanned out to proven subscribers
 * and answer resends. A 100 ms timer asks senders for gaps, reprobes, expires state and rechecks
 * rights. stateLock_ guards the state; the policy is asked without it.
 */
#include "Relay.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "ServerTypes.h"
#include "transport/UdpException.h"

namespace zov::server {

using namespace zov::media;

// Passes every datagram the socket reads to HandleDatagram, and is deactivated in its destructor
// so that reads stop with it.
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

// The initializer of logins_ reads the member settings_, not the moved-from parameter, so it
// depends on settings_ being initialized first.
Relay::Relay(const IClock& clock, IScheduler& timers, IRelayPolicy& policy, TicketLookup owners,
             RelaySettings settings)
    : clock_(clock),
      timers_(timers),
      policy_(policy),
      owners_(std::move(owners)),
      settings_(std::move(settings)),
      logins_(settings_.loginsPerAddress, settings_.loginWindowMs, settings_.loginAddresses),
      socketOwner_(std::make_unique<Socket>(*this)),
      socket_(*socketOwner_) {
    // Open starts this timer at 100 ms. Each tick repairs and probes, and every sweepMs / 100
    // ticks (at least one) it also sweeps; sweepMs 5000 gives a sweep every 50 ticks, about every
    // 5 s.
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

// Any TUDPException leaves the relay closed, with the message in *error, and the timer starts only
// once the socket is up. 4 << 20 asks for a 4 MiB receive buffer.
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

// Gives nothing when the login text does not decode under ticketKey or when no lookup was
// supplied.
std::optional<MediaTicketOwner> Relay::OwnerOf(const std::string& loginText) const {
    const auto ticket = TicketFromLoginText(loginText, settings_.ticketKey);
    if (!ticket || !owners_) {
        return std::nullopt;
    }
    return owners_(*ticket);
}

void Relay::HandleDatagram(std::uint32_t address, std::uint16_t port, int length,
                           const std::uint8_t* data) {
    // Datagrams shorter than the 4-byte tag or longer than kMaxDatagram are dropped before any
    // lock is taken.
    if (data == nullptr || length < 4 || length > kMaxDatagram) {
        return;
    }
    // The data and resend tags are checked first. Everything else is tried as login, subscribe and
    // leave, in that order, and an unrecognized datagram only bumps the ignored counter.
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
        OnLogin(address, port, *login);
    } else if (const auto sub = Subscribe::Read(data, length)) {
        OnSubscribe(address, port, *sub);
    } else if (const auto leave = Leave::Read(data, length)) {
        OnLeave(address, port, *leave);
    } else {
        std::lock_guard guard(stateLock_);
        ++counters_.ignored;
    }
}

void Relay::OnLogin(std::uint32_t address, std::uint16_t port, const LinkLogin& login) {
    // A ticket counts only from the address its hall session came from; a
    // login from anywhere else is no client of ours and gets no answer (an
    // answer would go to whoever the source names).
    const auto owner = OwnerOf(login.loginText);
    {
        std::lock_guard guard(stateLock_);
        if (!owner || owner->address != address) {
            ++counters_.loginsFromElsewhere;
            return;
        }
        // The per-address throttle is consulted only after the ticket check, so logins from other
        // addresses never use up the real client's allowance.
        if (!logins_.Allow(address, Now())) {
            ++counters_.loginsThrottled;
            return;
        }
    }
    // Any code other than kSenderLogin is handled as a receiver login.
    if (login.code == kSenderLogin) {
        OnSenderLogin(address, port, login, owner->user);
    } else {
        OnReceiverLogin(address, port, login, owner->user);
    }
}

void Relay::OnSenderLogin(std::uint32_t address, std::uint16_t port, const LinkLogin& login,
                          std::int32_t user) {
    SenderLoginReply reply;
    reply.user = login.user;  // the client compares the echo with its own field
    // Result 1 is the refusal: sending not allowed, the endpoint belongs to another user, or the
    // stream table is full. It becomes 0 only when a stream is bound, and the reply goes out
    // either way.
    reply.result = 1;
    if (policy_.MaySend(user)) {
        std::lock_guard guard(stateLock_);
        const auto bound = senders_.find(Key(address, port));
        auto it = streams_.find(user);
        if (bound != senders_.end() && bound->second != user) {
            // Another user's sending endpoint stays his.
            ++counters_.takeoversRefused;
            it = streams_.end();
        } else if (it == streams_.end() &&
                   static_cast<int>(streams_.size()) < settings_.maxStreams) {
            // A new stream is created only while fewer than maxStreams exist; otherwise it stays
            // at end and the login is refused.
            it = streams_.try_emplace(user).first;
        }
        if (it != streams_.end()) {
            Stream& stream = it->second;
            if (stream.senderAddress != address || stream.senderPort != port) {
                // A later login of the same user (a new sending link) rebinds
                // the stream; the upload numbering starts afresh, so the rings
                // of the old link (same numbers, other data) must not answer
                // resend requests.
                senders_.erase(Key(stream.senderAddress, stream.senderPort));
                stream.senderAddress = address;
                stream.senderPort = port;
                stream.repairTokens = 0;
                senders_[Key(address, port)] = user;
                for (Channel& ch : stream.channels) {
                    ch.upload.Reset();
                    ch.ring.reset();
                }
                for (Subscriber& sub : stream.subscribers) {
                    sub.Restarted(~0u);
                    sub.resends = ResendLedger{};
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

void Relay::OnReceiverLogin(std::uint32_t address, std::uint16_t port, const LinkLogin& login,
                            std::int32_t viewer) {
    ReceiverLoginReply reply;
    const std::int32_t watched = login.user;
    bool admitted = false;
    // A user cannot watch himself, and an admission is recorded only while the watched user has a
    // stream. Otherwise the reply is sent with its default fields.
    if (viewer != watched && policy_.MayWatch(viewer, watched)) {
        std::lock_guard guard(stateLock_);
        if (streams_.count(watched) != 0) {
            // Keyed by (watched, viewer), so a repeated login by the same viewer replaces the
            // address and time of the earlier one.
            admissions_[{watched, viewer}] = {address, Now()};
            admitted = true;
        }
    }
    if (admitted) {
        const std::uint32_t serving = settings_.servingAddress;
        // A zero servingAddress or servingPort falls back to the socket's own local address and
        // bound port.
        reply.relayAddress = serving != 0 ? serving : socket_.Socket().LocalAddress();
        reply.relayPort = settings_.servingPort != 0 ? settings_.servingPort : BoundPort();
        reply.text = "zovserver relay";
    }
    Reply(address, port, reply.Write());
}

std::optional<Relay::Probe> Relay::NextProbeLocked(Subscriber& sub, std::int64_t now) {
    // Proven subscribers, and those that have used up their round of probes, get no probe.
    if (sub.proven || sub.probesLeft <= 0) {
        return std::nullopt;
    }
    // A fresh secret number each time, far from the last one, so that the
    // receiver's channel restarts there and sees the gap anew.
    std::uint32_t nonce = 0;
    do {
        const std::uint32_t drawn = settings_.probeNumbers ? settings_.probeNumbers()
                                                           : static_cast<std::uint32_t>(random_());
        // The draw maps into 0x1000 .. 0xFFFF0FFF. The loop redraws while the result lies within
        // 1000 of the current nonce in either direction, with unsigned wrap: after 5000, a draw
        // landing on 5600 is redrawn. previousNonce keeps the last round answerable.
        nonce = 0x1000u + drawn % 0xFFFF0000u;
    } while (sub.nonce != 0 && (nonce - sub.nonce < 1000u || sub.nonce - nonce < 1000u));
    sub.previousNonce = sub.nonce;
    sub.nonce = nonce;
    --sub.probesLeft;
    sub.probedMs = now;
    ++counters_.probesSent;
    return Probe{sub.address, sub.port, nonce};
}

// Two headers on the probe channel carry nonce and nonce + 2 with nothing between them. A request
// for the missing nonce + 1 on that channel is exactly what CheckProofLocked accepts as proof.
void Relay::SendProbe(const Probe& probe) {
    std::uint8_t bytes[2][kChannelHeaderSize];
    WriteChannelHeader(bytes[0], probe.nonce, 0, kProbeChannel);
    WriteChannelHeader(bytes[1], probe.nonce + 2, 0, kProbeChannel);
    socket_.Send(probe.address, probe.port, kChannelHeaderSize, bytes[0]);
    socket_.Send(probe.address, probe.port, kChannelHeaderSize, bytes[1]);
}

void Relay::OnSubscribe(std::uint32_t address, std::uint16_t port, const Subscribe& sub) {
    std::optional<Probe> probe;
    {
        std::lock_guard guard(stateLock_);
        const std::int64_t now = Now();
        const auto stream = streams_.find(sub.watched);
        if (stream == streams_.end()) {
            ++counters_.ignored;
            return;
        }
        auto& subs = stream->second.subscribers;
        const auto known = std::find_if(subs.begin(), subs.end(), [&](const Subscriber& s) {
            return s.address == address && s.port == port;
        });
        if (known != subs.end()) {
            known->mask = sub.mask;  // keep-alive or a new mask
            known->lastMs = now;
            // An endpoint that let a whole round of probes pass gets another
            // round with the client's next keep-alive.
            if (!known->proven && known->probesLeft <= 0 &&
                now - known->roundMs >= settings_.subscriptionMs / 3) {
                known->probesLeft = settings_.probesPerRound;
                known->roundMs = now;
                probe = NextProbeLocked(*known, now);
            }
        } else {
            // A new subscription takes the latest fresh admission of this
            // address for the watched user (the 1501 came from another
            // socket of the same host); the admission names the viewer.
            auto admission = admissions_.end();
            // Admissions are ordered by (watched, viewer), so INT32_MIN starts the scan at this
            // watched user's first entry, and the loop stops when the key changes. Among entries
            // from this address within admissionMs, the latest wins, with >= letting a later entry
            // with an equal time win.
            for (auto it = admissions_.lower_bound({sub.watched, INT32_MIN});
                 it != admissions_.end() && it->first.first == sub.watched; ++it) {
                if (it->second.address == address &&
                    now - it->second.atMs <= settings_.admissionMs &&
                    (admission == admissions_.end() || it->second.atMs >= admission->second.atMs)) {
                    admission = it;
                }
            }
            // The per-address cap is checked before anything changes.
            const auto ofAddress = subscriptionsOf_.find(address);
            if (admission == admissions_.end() ||
                (ofAddress != subscriptionsOf_.end() &&
                 ofAddress->second >= settings_.maxSubscriptionsPerAddress)) {
                ++counters_.ignored;
                return;
            }
            const std::int32_t viewer = admission->first.second;
            // The viewer's newest link to this stream replaces his oldest.
            int ofViewer = 0;
            const Subscriber* oldest = nullptr;
            for (const Subscriber& s : subs) {
                if (s.viewer == viewer) {
                    ++ofViewer;
                    oldest = oldest == nullptr || s.createdMs < oldest->createdMs ? &s : oldest;
                }
            }
            // When the viewer already has subscriptionsPerTicketAndStream links to this stream,
            // the one with the smallest createdMs is dropped to make room.
            if (oldest != nullptr && ofViewer >= settings_.subscriptionsPerTicketAndStream) {
                const std::uint64_t gone = Key(oldest->address, oldest->port);
                DropSubscribersLocked(sub.watched, stream->second, [&](const Subscriber& s) {
                    return Key(s.address, s.port) == gone;
                });
            }
            const auto total = subscriptionsOfViewer_.find(viewer);
            // The per-stream cap and the viewer's total cap are checked after that drop; either
            // one refuses the subscription.
            if (static_cast<int>(subs.size()) >= settings_.subscribersPerStream ||
                (total != subscriptionsOfViewer_.end() &&
                 total->second >= settings_.subscriptionsPerTicket)) {
                ++counters_.ignored;
                return;
            }
            // The admission is used up, so each receiver login yields at most one subscription.
            admissions_.erase(admission);
            Subscriber added;
            added.address = address;
            added.port = port;
            added.viewer = viewer;
            added.mask = sub.mask;
            added.createdMs = added.lastMs = added.roundMs = now;
            added.probesLeft = settings_.probesPerRound;
            probe = NextProbeLocked(added, now);
            subs.push_back(std::move(added));
            ++subscriptionsOf_[address];
            ++subscriptionsOfViewer_[viewer];
            // subscribed_ lists every stream an endpoint subscribes to; OnResendRequest uses it to
            // find the ring to answer from.
            subscribed_[Key(address, port)].push_back(sub.watched);
        }
    }
    if (probe) {
        SendProbe(*probe);
    }
}

// Only this endpoint's subscription to the named stream ends; an unknown stream is ignored.
void Relay::OnLeave(std::uint32_t address, std::uint16_t port, const Leave& leave) {
    std::lock_guard guard(stateLock_);
    const auto stream = streams_.find(leave.watched);
    if (stream != streams_.end()) {
        DropSubscribersLocked(leave.watched, stream->second, [&](const Subscriber& s) {
            return s.address == address && s.port == port;
        });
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
    // senders_ and streams_ change together in sender login and EndStreamLocked, so a bound
    // endpoint's user always has a stream here.
    Stream& stream = streams_.at(sender->second);
    Channel& ch = stream.channels[pack->channel];
    if (!ch.ring) {
        // Each channel's ring is allocated on its first data: kSlots slots of kSlotSize bytes.
        ch.ring = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(kSlots) * kSlotSize);
    }
    const std::uint32_t s = pack->sequence;
    const std::uint32_t bit = ChannelBit(pack->channel);
    ch.upload.NoteReceive(static_cast<std::uint32_t>(Now()));
    if (ch.upload.NeedsRestart(s)) {
        ch.upload.Restart(s);
        for (Subscriber& sub : stream.subscribers) {
            sub.Restarted(bit);  // numbers before the restart are another stream's
        }
    }
    ch.upload.Arrive(s, address, port);
    // What the holder sends is what his upload repair may ask for.
    stream.repairTokens =
        std::min(stream.repairTokens + settings_.repairsPerDatagram, settings_.repairBank);
    // Sequence s lands in slot s % kSlots and overwrites any earlier number sharing that slot;
    // OnResendRequest checks the stored number before answering.
    std::uint8_t* slot = ch.ring.get() + static_cast<std::size_t>(s % kSlots) * kSlotSize;
    std::memcpy(slot, data, static_cast<std::size_t>(length));
    ++stream.received;
    fanout_.clear();
    for (Subscriber& sub : stream.subscribers) {
        // Only proven subscribers with this channel's bit in their mask get data. The first number
        // each receives on a channel becomes the lower bound for its repairs.
        if (sub.proven && (sub.mask & bit) != 0) {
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

// Each channel gets a 200-entry table, allocated on first use, counting answers per sequence at
// sequence % 200. Example with limit 2: requests for 7, 7, 7 give true, true, false, and a request
// for 207 resets slot 7.
bool Relay::ResendLedger::Take(int channel, std::uint32_t sequence, int limit) {
    auto& table = channels_[static_cast<std::size_t>(channel)];
    if (!table) {
        table = std::make_unique<std::array<Entry, 200>>();
    }
    Entry& entry = (*table)[sequence % 200];
    if (entry.sequence != sequence || entry.answers == 0) {
        entry = {sequence, 0};
    }
    if (entry.answers >= limit) {
        return false;
    }
    ++entry.answers;
    return true;
}

void Relay::CheckProofLocked(std::int32_t holder, Stream& stream, Subscriber& sub,
                             const ResendRequest& request) {
    // Proof is a probe-channel request for the number between the two probe headers, of either the
    // current or the previous round.
    const bool answered = request.channel == kProbeChannel &&
                          (request.sequence == sub.nonce + 1 ||
                           (sub.previousNonce != 0 && request.sequence == sub.previousNonce + 1));
    if (answered) {
        sub.proven = true;
        ++counters_.endpointsProven;
        return;
    }
    ++counters_.ignored;
    // After more than kWrongProofLimit wrong answers, this endpoint's subscription to this stream
    // is dropped.
    if (++sub.wrongProofs > kWrongProofLimit) {
        // Guessing: the subscription ends; a real client logs in again.
        const std::uint64_t gone = Key(sub.address, sub.port);
        DropSubscribersLocked(holder, stream,
                              [&](const Subscriber& s) { return Key(s.address, s.port) == gone; });
    }
}

void Relay::OnResendRequest(std::uint32_t address, std::uint16_t port,
                            const ResendRequest& request) {
    if (!ValidChannel(request.channel)) {
        return;
    }
    std::lock_guard guard(stateLock_);
    const auto watchedIt = subscribed_.find(Key(address, port));
    if (watchedIt == subscribed_.end()) {
        ++counters_.ignored;  // only subscribers are answered
        return;
    }
    // Copied because dropping a subscriber below edits, or erases, this entry of subscribed_.
    const std::vector<std::int32_t> watched = watchedIt->second;
    for (const std::int32_t user : watched) {
        const auto stream = streams_.find(user);
        if (stream == streams_.end()) {
            continue;
        }
        auto& subs = stream->second.subscribers;
        const auto sub = std::find_if(subs.begin(), subs.end(), [&](const Subscriber& s) {
            return s.address == address && s.port == port;
        });
        if (sub == subs.end()) {
            continue;
        }
        // A request from an unproven endpoint counts only as a proof attempt, and the search ends
        // there.
        if (!sub->proven) {
            CheckProofLocked(user, stream->second, *sub, request);
            return;
        }
        const Channel& ch = stream->second.channels[request.channel];
        // Numbers before the subscriber's first forwarded one are not repaired; the next watched
        // stream is tried instead.
        if (!ch.ring || !sub->MayRepair(request.channel, request.sequence)) {
            continue;
        }
        const std::uint8_t* slot =
            ch.ring.get() + static_cast<std::size_t>(request.sequence % kSlots) * kSlotSize;
        // The slot must still hold a data packet with this very number; once s + kSlots has
        // overwritten it, the request goes unanswered.
        if (PeekUInt32(slot) == kChannelMagic && PeekUInt32(slot + 4) == request.sequence) {
            // resendsPerNumber limits the answers per number for each subscriber; a request past
            // it is refused and counted.
            if (!sub->resends.Take(request.channel, request.sequence, settings_.resendsPerNumber)) {
                ++counters_.resendsRefused;
                return;
            }
            // The packet length is kChannelHeaderSize plus the 16-bit payload size stored
            // little-endian in bytes 8 and 9.
            const int size = kChannelHeaderSize + (slot[8] | slot[9] << 8);
            socket_.Send(address, port, size, slot);
            ++stream->second.resendsAnswered;
            return;
        }
    }
}

// Example: firstSent 0xFFFFFFF0 and sequence 5 give a distance of 21, so repair is allowed across
// the wrap; sequence 0xFFFFFFE0 gives -16 and is refused.
bool Relay::Subscriber::MayRepair(int channel, std::uint32_t sequence) const {
    // Numbers wrap: "from the first on" is a signed distance.
    return (started & ChannelBit(channel)) != 0 &&
           static_cast<std::int32_t>(sequence - firstSent[channel]) >= 0;
}

// Resend requests and probes are built under the lock and sent only after it is released.
void Relay::RepairTick() {
    struct Ask {
        std::uint32_t address;
        std::uint16_t port;
        std::uint8_t bytes[kResendSize];
    };
    std::vector<Ask> asks;
    std::vector<Probe> probes;
    {
        std::lock_guard guard(stateLock_);
        const std::int64_t nowMs = Now();
        // Truncated the same way as the time OnData passes to NoteReceive.
        const auto now = static_cast<std::uint32_t>(nowMs);
        for (auto& entry : streams_) {
            auto& stream = entry.second;  // a plain reference: lambdas below capture it
            for (int c = kFirstChannel; c <= kLastChannel; ++c) {
                Channel& ch = stream.channels[c];
                if (!ch.ring) {
                    continue;
                }
                // Only the bound sending endpoint is asked, and no more often
                // than it sends; a gap beyond that budget is given up.
                ch.upload.Retry(now, [&](std::uint32_t seq, std::uint32_t, std::uint16_t) {
                    if (stream.repairTokens <= 0) {
                        ++stream.repairsWithheld;
                        return;
                    }
                    --stream.repairTokens;
                    Ask a{stream.senderAddress, stream.senderPort, {}};
                    ResendRequest{seq, static_cast<std::uint8_t>(c)}.Write(a.bytes);
                    asks.push_back(a);
                    ++stream.repairsAsked;
                });
            }
            for (Subscriber& sub : stream.subscribers) {
                // An unproven subscriber is probed again once probeIntervalMs has passed, for as
                // long as its round has probes left.
                if (!sub.proven && nowMs - sub.probedMs >= settings_.probeIntervalMs) {
                    if (const auto probe = NextProbeLocked(sub, nowMs)) {
                        probes.push_back(*probe);
                    }
                }
            }
        }
    }
    for (const Ask& a : asks) {
        socket_.Send(a.address, a.port, kResendSize, a.bytes);
    }
    for (const Probe& p : probes) {
        SendProbe(p);
    }
}

// Decrements the per-address and per-viewer counts, erasing each at zero, and removes holder from
// the endpoint's list in subscribed_.
void Relay::UnindexLocked(const Subscriber& sub, std::int32_t holder) {
    if (const auto a = subscriptionsOf_.find(sub.address);
        a != subscriptionsOf_.end() && --a->second <= 0) {
        subscriptionsOf_.erase(a);
    }
    if (const auto v = subscriptionsOfViewer_.find(sub.viewer);
        v != subscriptionsOfViewer_.end() && --v->second <= 0) {
        subscriptionsOfViewer_.erase(v);
    }
    if (const auto w = subscribed_.find(Key(sub.address, sub.port)); w != subscribed_.end()) {
        std::erase(w->second, holder);
        if (w->second.empty()) {
            subscribed_.erase(w);
        }
    }
}

// Every removal of a subscriber goes through UnindexLocked, so the counts and subscribed_ stay in
// step with the subscriber lists.
template <typename Drop>
void Relay::DropSubscribersLocked(std::int32_t holder, Stream& stream, Drop&& drop) {
    std::erase_if(stream.subscribers, [&](const Subscriber& s) {
        if (!drop(s)) {
            return false;
        }
        UnindexLocked(s, holder);
        return true;
    });
}

// An unknown user is a no-op. Otherwise the subscribers, the sender binding and every pending
// admission to watch this user go before the stream does.
void Relay::EndStreamLocked(std::int32_t user) {
    const auto it = streams_.find(user);
    if (it == streams_.end()) {
        return;
    }
    DropSubscribersLocked(user, it->second, [](const Subscriber&) { return true; });
    senders_.erase(Key(it->second.senderAddress, it->second.senderPort));
    admissions_.erase(admissions_.lower_bound({user, INT32_MIN}),
                      admissions_.upper_bound({user, INT32_MAX}));
    streams_.erase(it);
}

bool Relay::EndStream(std::int32_t user) {
    std::lock_guard guard(stateLock_);
    const bool had = streams_.count(user) != 0;
    EndStreamLocked(user);
    return had;
}

// Subscribers silent for longer than subscriptionMs and admissions older than admissionMs expire,
// and the login throttle table is trimmed too.
void Relay::ExpireLocked(std::int64_t now) {
    for (auto& [user, stream] : streams_) {
        DropSubscribersLocked(user, stream, [&](const Subscriber& s) {
            return now - s.lastMs > settings_.subscriptionMs;
        });
    }
    std::erase_if(admissions_,
                  [&](const auto& a) { return now - a.second.atMs > settings_.admissionMs; });
    logins_.Sweep(now);
}

void Relay::Sweep() {
    {
        std::lock_guard guard(stateLock_);
        ExpireLocked(Now());
    }
    CheckRights();
}

void Relay::RightsChanged() {
    CheckRights();
}

// Snapshots holders and (viewer, holder) pairs under the lock, asks the policy without it, then
// locks again to apply the results. Changes made in between are tolerated: EndStreamLocked ignores
// a stream already gone, and erasing a missing admission does nothing.
void Relay::CheckRights() {
    using Pair = std::pair<std::int32_t, std::int32_t>;  // (viewer, holder)
    std::vector<std::int32_t> holders;
    std::vector<Pair> pairs;
    {
        std::lock_guard guard(stateLock_);
        for (const auto& [user, stream] : streams_) {
            holders.push_back(user);
            for (const Subscriber& s : stream.subscribers) {
                pairs.emplace_back(s.viewer, user);
            }
        }
        for (const auto& [key, admission] : admissions_) {
            pairs.emplace_back(key.second, key.first);
        }
    }
    // The policy is asked outside the lock, once per pair.
    std::sort(pairs.begin(), pairs.end());
    // Deduplicated, so a viewer with several links and an admission to the same holder is asked
    // about only once.
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    std::vector<std::int32_t> ended;
    for (const std::int32_t user : holders) {
        if (!policy_.MaySend(user)) {
            ended.push_back(user);
        }
    }
    std::vector<Pair> refused;
    for (const Pair& p : pairs) {
        if (!policy_.MayWatch(p.first, p.second)) {
            refused.push_back(p);
        }
    }
    if (ended.empty() && refused.empty()) {
        return;
    }
    std::lock_guard guard(stateLock_);
    for (const std::int32_t user : ended) {
        EndStreamLocked(user);
    }
    for (const auto& pair : refused) {
        // Plain copies: clang 14 cannot capture a structured binding in a lambda.
        const std::int32_t viewer = pair.first;
        const std::int32_t holder = pair.second;
        // A refused pair loses both its admission and every subscription of that viewer to that
        // holder.
        admissions_.erase({holder, viewer});
        if (const auto stream = streams_.find(holder); stream != streams_.end()) {
            DropSubscribersLocked(holder, stream->second,
                                  [viewer](const Subscriber& s) { return s.viewer == viewer; });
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
        info.repairsWithheld = stream.repairsWithheld;
        info.resendsAnswered = stream.resendsAnswered;
        for (const Subscriber& s : stream.subscribers) {
            info.subscribers.push_back({s.address, s.port, s.viewer, s.mask, s.proven});
        }
        out.push_back(std::move(info));
    }
    std::sort(out.begin(), out.end(),
              [](const StreamInfo& a, const StreamInfo& b) { return a.user < b.user; });
    return out;
}

// Streams and counters are read under separate locks, so they can reflect slightly different
// moments.
std::string Relay::Describe() const {
    std::ostringstream out;
    const auto streams = Streams();
    const Counters c = Stats();
    if (streams.empty()) {
        out << "no streams\n";
    }
    for (const StreamInfo& s : streams) {
        out << "  stream " << s.user << " from " << FormatPeer({s.senderAddress, s.senderPort})
            << ": received " << s.received << ", forwarded " << s.forwarded
            << ", upload repairs asked " << s.repairsAsked << " (withheld " << s.repairsWithheld
            << "), resends answered " << s.resendsAnswered << ", " << s.subscribers.size()
            << " subscribers\n";
        for (const SubscriberInfo& sub : s.subscribers) {
            out << "    viewer " << sub.viewer << " at " << FormatPeer({sub.address, sub.port})
                << " mask 0x" << std::hex << sub.mask << std::dec
                << (sub.proven ? "" : " (endpoint not yet proven)") << "\n";
        }
    }
    // What peers tried that the relay refused, since start.
    out << "  refused since start: logins from elsewhere than the ticket's address "
        << c.loginsFromElsewhere << ", logins throttled " << c.loginsThrottled
        << ", another user's sending endpoint " << c.takeoversRefused << ", resends past the limit "
        << c.resendsRefused << "; probes answered " << c.endpointsProven << " of " << c.probesSent
        << "\n";
    return out.str();
}

Relay::Counters Relay::Stats() const {
    std::lock_guard guard(stateLock_);
    return counters_;
}

std::size_t Relay::LoginTableSize() const {
    std::lock_guard guard(stateLock_);
    return logins_.Size();
}

}  // namespace zov::server
