#pragma once
// What the relay's component tests share: a clock the test moves, a policy
// the test scripts, tickets issued to 127.0.0.1, record builders and a
// relay on an ephemeral loopback port with helpers that play senders and
// viewers the way the real links do.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "Relay.h"
#include "UdpProbe.h"
#include "transport/Coding.h"
#include "transport/EnvelopeKeys.h"

namespace zov::server {

using namespace zov::media;
using zov::testing::UdpProbe;

class AtomicClock final : public IClock {
public:
    std::int64_t NowMs() const override { return now_; }
    void Advance(std::int64_t ms) { now_ += ms; }

private:
    std::atomic<std::int64_t> now_{5'000'000};
};

// Holders and who may watch them, set by the test.
class ScriptedPolicy final : public IRelayPolicy {
public:
    bool MaySend(std::int32_t user) override {
        std::lock_guard g(lock_);
        return holders_.count(user) != 0;
    }
    bool MayWatch(std::int32_t viewer, std::int32_t holder) override {
        std::lock_guard g(lock_);
        return holders_.count(holder) != 0 && viewers_.count({viewer, holder}) != 0;
    }
    void Hold(std::int32_t user, bool on) {
        std::lock_guard g(lock_);
        on ? (void)holders_.insert(user) : (void)holders_.erase(user);
    }
    void Watch(std::int32_t viewer, std::int32_t holder, bool on = true) {
        std::lock_guard g(lock_);
        on ? (void)viewers_.insert({viewer, holder}) : (void)viewers_.erase({viewer, holder});
    }

private:
    std::mutex lock_;
    std::set<std::int32_t> holders_;
    std::set<std::pair<std::int32_t, std::int32_t>> viewers_;
};

constexpr std::int32_t kHolder = 100, kViewer = 200, kStranger = 300, kOther = 400;
// Every ticket was issued to a hall session on 127.0.0.1.
inline const std::map<std::int32_t, std::int32_t> kTickets = {
    {111111111, kHolder}, {222222222, kViewer}, {333333333, kStranger}, {444444444, kOther}};

inline std::optional<MediaTicketOwner> OwnerOfTicket(std::int32_t t) {
    const auto it = kTickets.find(t);
    if (it == kTickets.end())
        return std::nullopt;
    return MediaTicketOwner{it->second, LoopbackIpv4()};
}

inline std::int32_t TicketOf(std::int32_t user) {
    for (const auto& [ticket, u] : kTickets) {
        if (u == user)
            return ticket;
    }
    return 0;
}

inline Bytes Login(std::int32_t code, std::int32_t user, std::int32_t field) {
    return LinkLogin{code, MediaLoginText(TicketOf(user), kDefaultTicketKey), field, 0}.Write();
}

inline Bytes Data(std::uint32_t seq, std::uint8_t channel, std::uint8_t fill = 0x5A) {
    Bytes out(kChannelHeaderSize + 3, fill);
    WriteChannelHeader(out.data(), seq, 3, channel);
    return out;
}

inline std::uint32_t SeqOf(const Bytes& b) {
    const auto p = ParseChannelPack(b.data(), static_cast<int>(b.size()));
    return p ? p->sequence : 0xFFFFFFFFu;
}

class RelayTest : public ::testing::Test {
protected:
    RelayTest() { Use(policy, Settings()); }

    static RelaySettings Settings() {
        RelaySettings s;
        s.ticketKey = std::string(kDefaultTicketKey);
        s.servingAddress = LoopbackIpv4();
        return s;
    }
    // A new relay on a new port with this policy and these settings.
    void Use(IRelayPolicy& rights, const RelaySettings& s) {
        relay.reset();
        relay = std::make_unique<Relay>(clock, timers, rights, OwnerOfTicket, s);
        std::string error;
        EXPECT_TRUE(relay->Open(LoopbackIpv4(), 0, &error)) << error;
        port = relay->BoundPort();
    }

    // Sender login from `probe`; returns the 3001 reply.
    std::optional<SenderLoginReply> SenderLogin(UdpProbe& probe, std::int32_t user,
                                                std::int32_t field = 0) {
        probe.Send(port, Login(kSenderLogin, user, field));
        const Bytes reply = probe.Next();
        return SenderLoginReply::Read(reply.data(), static_cast<int>(reply.size()));
    }
    // Viewer login from `login`, subscription from `media`, and the answer
    // to the relay's probe that a real receiver's gap repair gives.
    std::optional<ReceiverLoginReply> Watch(UdpProbe& login, UdpProbe& media, std::int32_t viewer,
                                            std::int32_t holder, std::uint32_t mask = 3) {
        login.Send(port, Login(kReceiverLogin, viewer, holder));
        const Bytes reply = login.Next();
        auto r = ReceiverLoginReply::Read(reply.data(), static_cast<int>(reply.size()));
        media.Send(port, Subscribe{holder, mask}.Write());
        if (r && r->relayAddress != 0) {
            EXPECT_TRUE(AnswerProbe(media));
        }
        return r;
    }
    // Reads the two probe datagrams (n, n+2 on the probe channel) and asks
    // for n+1 as a receiver's endpoint does; false when no probe came.
    bool AnswerProbe(UdpProbe& media, std::uint32_t* number = nullptr) {
        const Bytes first = media.Next(), second = media.Next();
        const auto a = ParseChannelPack(first.data(), static_cast<int>(first.size()));
        const auto b = ParseChannelPack(second.data(), static_cast<int>(second.size()));
        if (!a || !b || a->channel != Relay::kProbeChannel || b->sequence != a->sequence + 2 ||
            a->payloadSize != 0) {
            return false;
        }
        if (number) {
            *number = a->sequence;
        }
        Bytes request(kResendSize);
        ResendRequest{a->sequence + 1, static_cast<std::uint8_t>(Relay::kProbeChannel)}.Write(
            request.data());
        media.Send(port, request);
        Sync(media);
        return true;
    }
    // Waits until the relay has handled everything `probe` sent before: a
    // refused login always gets its answer, taken out of turn so that what
    // else came stays unread.
    void Sync(UdpProbe& probe) {
        probe.Send(port, Login(kReceiverLogin, kStranger, kStranger));
        probe.Take([](const Bytes& b) { return b.size() == ReceiverLoginReply::kSize; });
    }

    AtomicClock clock;
    ManualScheduler timers;
    ScriptedPolicy policy;
    std::unique_ptr<Relay> relay;
    std::uint16_t port = 0;
};

}  // namespace zov::server
