/*
 * Implements TBufferUDP. SendChannelData stamps each payload with a channel header and a
 * per-channel sequence, stores it in ring slot sequence mod slotCount, and sends it. DoReadPack
 * sorts incoming datagrams three ways: resend requests (answered from the ring), channel data
 * (tracked per channel by ChannelReceiver in HandleData), and everything else (passed to TUDP).
 * RetryTick, on the scheduler timer, collects overdue gaps and sends resend requests after
 * releasing the lock. Where both mutexes are held, receiveLock_ is taken before ringLock_.
 */
#include "media/link/BufferUdp.h"

#include <cstring>
#include <exception>
#include <thread>

#include "media/link/MediaLog.h"

namespace zov::media {

// Out-of-range sizes fall back to the defaults. A slot must be larger than the header and at most
// kMaxDatagram; for example, a slotCount of 0 becomes 200.
TBufferUDP::TBufferUDP(IScheduler& scheduler, int slotCount, int slotSize)
    : scheduler_(scheduler),
      slotCount_(slotCount > 0 ? slotCount : kDefaultSlots),
      slotSize_(slotSize > kChannelHeaderSize && slotSize <= kMaxDatagram ? slotSize
                                                                          : kDefaultSlotSize) {
    // The timer is created here but only started by SetActive(true).
    retryTimer_ = scheduler_.CreateTimer([this] { RetryTick(); });
}

TBufferUDP::~TBufferUDP() {
    retryTimer_->Stop();
    TUDP::SetActive(false);  // the receive thread ends before the members go
}

std::uint32_t TBufferUDP::NowTick() const {
    // Truncated to 32 bits, so the tick wraps.
    return static_cast<std::uint32_t>(scheduler_.NowMs());
}

std::uint32_t TBufferUDP::ReceiveTick() const {
    return receiveTick_.load(std::memory_order_relaxed);
}

bool TBufferUDP::Transmit(std::uint32_t address, std::uint16_t port, int length,
                          const std::uint8_t* data) {
    return Send(address, port, length, data);
}

bool TBufferUDP::SendChannelData(int channel, std::uint32_t address, std::uint16_t port,
                                 const std::uint8_t* data, int size) {
    if (!ValidChannel(channel)) {
        return false;
    }
    // The payload must fit in the slot after the header; size 0 with null data is allowed.
    if (size < 0 || size > slotSize_ - kChannelHeaderSize || (size > 0 && data == nullptr)) {
        qCWarning(lcMedia) << "TBufferUDP.SendChannelData: payload of" << size
                           << "bytes refused on channel" << channel;
        return false;
    }
    std::lock_guard lock(ringLock_);
    SendChannel& ch = send_[channel];
    // The ring is allocated on the first send on that channel; ClearChannels frees it.
    if (!ch.ring) {
        ch.ring = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(slotCount_) *
                                                   static_cast<std::size_t>(slotSize_));
    }
    // With 200 slots, sequence 205 lands in slot 5 and overwrites sequence 5, so only the last
    // slotCount datagrams can be resent.
    std::uint8_t* slot =
        ch.ring.get() +
        static_cast<std::size_t>(ch.nextSequence % static_cast<std::uint32_t>(slotCount_)) *
            static_cast<std::size_t>(slotSize_);
    WriteChannelHeader(slot, ch.nextSequence, static_cast<std::uint16_t>(size),
                       static_cast<std::uint8_t>(channel));
    if (size > 0) {
        std::memcpy(slot + kChannelHeaderSize, data, static_cast<std::size_t>(size));
    }
    ch.nextSequence = NextSequence(ch.nextSequence);
    // Sent while the ring lock is held, so another sender cannot overwrite the slot mid-send.
    return Transmit(address, port, kChannelHeaderSize + size, slot);
}

void TBufferUDP::SetActive(bool active) {
    // Compared before forwarding, so a call with the current state only forwards and resets
    // nothing.
    const bool changed = active != Active();
    TUDP::SetActive(active);
    if (!changed) {
        return;
    }
    // The receive thread is not running here: opened just now, or joined.
    receiveTick_ = NowTick();
    ResetReceiveState();
    {
        std::lock_guard lock(ringLock_);
        for (SendChannel& ch : send_) {
            ch.nextSequence = 0;
        }
    }
    if (active) {
        retryTimer_->Start(kRetryIntervalMs);
    } else {
        retryTimer_->Stop();
    }
}

void TBufferUDP::ResetReceiveState() {
    std::lock_guard lock(receiveLock_);
    for (ChannelReceiver& ch : receive_) {
        ch.Reset();
    }
    echoCount_ = 0;
}

void TBufferUDP::ClearChannels() {
    ResetReceiveState();
    std::lock_guard lock(ringLock_);
    for (SendChannel& ch : send_) {
        ch = SendChannel{};
    }
}

// Needs ringLock_. The slot must still carry the magic and this exact sequence; after 205
// overwrites slot 5, a request for 5 is refused.
bool TBufferUDP::SlotHolds(int channel, std::uint32_t sequence) const {
    const SendChannel& ch = send_[channel];
    if (!ch.ring) {
        return false;
    }
    const std::uint8_t* slot =
        ch.ring.get() +
        static_cast<std::size_t>(sequence % static_cast<std::uint32_t>(slotCount_)) *
            static_cast<std::size_t>(slotSize_);
    return PeekUInt32(slot) == kChannelMagic && PeekUInt32(slot + 4) == sequence;
}

// Clearing the magic makes SlotHolds false for every old sequence on this channel.
void TBufferUDP::ZeroRing(int channel) {
    SendChannel& ch = send_[channel];
    if (ch.ring) {
        std::memset(ch.ring.get(), 0,
                    static_cast<std::size_t>(slotCount_) * static_cast<std::size_t>(slotSize_));
    }
}

void TBufferUDP::DoReadPack(std::uint32_t address, std::uint16_t port, int length,
                            const std::uint8_t* data) {
    // The filter applies only when an address is set; the port must then match as well.
    const std::uint32_t onlyAddress = sourceAddress_;
    if (onlyAddress != 0 && (address != onlyAddress || port != sourcePort_)) {
        ++dropped_;
        return;
    }
    try {
        // Under 4 bytes there is no room for a magic, so the datagram goes to TUDP. Oversized
        // datagrams are dropped.
        if (length < 4 || length > kMaxDatagram) {
            if (length > kMaxDatagram) {
                ++dropped_;
                return;
            }
            TUDP::DoReadPack(address, port, length, data);
            return;
        }
        const std::uint32_t magic = PeekUInt32(data);
        // A resend request is recognised by its magic plus exact size; a malformed one or a bad
        // channel counts as dropped.
        if (magic == kResendMagic && length == kResendSize) {
            const auto request = ResendRequest::Read(data, length);
            if (request && ValidChannel(request->channel)) {
                AnswerResend(address, port, *request);
            } else {
                ++dropped_;
            }
            return;
        }
        if (magic == kChannelMagic && ParseChannelPack(data, length)) {
            HandleData(address, port, length, data);
            return;
        }
        TUDP::DoReadPack(address, port, length, data);
    } catch (const std::exception& e) {
        ++dropped_;
        qCWarning(lcMedia) << "TBufferUDP.DoReadPack:" << e.what();
    } catch (...) {
        ++dropped_;
        qCWarning(lcMedia) << "TBufferUDP.DoReadPack: unknown error";
    }
}

void TBufferUDP::AnswerResend(std::uint32_t address, std::uint16_t port,
                              const ResendRequest& request) {
    std::lock_guard lock(ringLock_);
    if (!SlotHolds(request.channel, request.sequence)) {
        return;
    }
    const std::uint8_t* slot =
        send_[request.channel].ring.get() +
        static_cast<std::size_t>(request.sequence % static_cast<std::uint32_t>(slotCount_)) *
            static_cast<std::size_t>(slotSize_);
    // The payload length comes from header bytes 8..9, little-endian. A length of 100 gives header
    // + 100, and a length that exceeds the slot is refused.
    const int size = kChannelHeaderSize + (slot[8] | slot[9] << 8);
    if (size > slotSize_) {
        return;
    }
    ++resendsAnswered_;
    Transmit(address, port, size, slot);
}

void TBufferUDP::HandleData(std::uint32_t address, std::uint16_t port, int length,
                            const std::uint8_t* data) {
    // Sequence at offset 4 and channel at offset 10, the same layout SlotHolds and AnswerResend
    // read.
    const std::uint32_t s = PeekUInt32(data + 4);
    const int channel = data[10];
    if (!ValidChannel(channel)) {
        ++dropped_;
        return;
    }
    {
        std::lock_guard lock(receiveLock_);
        ChannelReceiver& ch = receive_[channel];
        ch.NoteReceive(ReceiveTick());
        // Takes ringLock_ inside receiveLock_, keeping the lock order. Zeroing the ring means
        // earlier sent sequences no longer match as echoes.
        auto restart = [&](std::uint32_t at) {
            ch.Restart(at);
            std::lock_guard ringGuard(ringLock_);
            ZeroRing(channel);
            ++restarts_;
        };
        if (ch.NeedsRestart(s)) {
            restart(s);
        }
        bool echo = false;
        {
            std::lock_guard ringGuard(ringLock_);
            // A received sequence that this channel's own send ring still holds counts as an echo.
            echo = send_[channel].ring && SlotHolds(channel, s);
        }
        // Echoes must be consecutive, because any non-echo resets the count. With kEchoLimit 10,
        // echoes 1..10 are dropped, and the 11th restarts the channel and is then processed.
        if (echo) {
            ++echoCount_;
            if (echoCount_ <= kEchoLimit) {
                ++echoesDropped_;
                return;
            }
            echoCount_ = 0;
            restart(s);
        } else {
            echoCount_ = 0;
        }
        if (!ch.Started()) {
            // The first datagram of a viewer that joins a running stream:
            // what came before it was never his, so it is not asked for (the
            // relay's ring would answer with old sound that plays at once).
            ch.Join(s);
        }
        // The sender's address and port are passed along with the sequence.
        ch.Arrive(s, address, port);
    }
    // Runs after receiveLock_ is released, so a handler may call Highest or IsMissing without
    // deadlocking.
    if (onReadPack_) {
        onReadPack_(address, port, length, data);
    }
}

void TBufferUDP::RetryTick() {
    bool expected = false;
    // Stops a second tick from overlapping one still sending.
    if (!retrying_.compare_exchange_strong(expected, true)) {
        return;  // the previous tick still runs
    }
    struct Request {
        std::uint32_t address;
        std::uint16_t port;
        std::uint8_t bytes[kResendSize];
    };
    std::vector<Request> requests;
    {
        std::lock_guard lock(receiveLock_);
        const std::uint32_t now = NowTick();
        // Publishes the clock for ReceiveTick on the receive thread.
        receiveTick_.store(now, std::memory_order_relaxed);
        for (int c = kFirstChannel; c <= kLastChannel; ++c) {
            // Retry returns how many sequences were given up and calls back once per sequence to
            // request. Requests are only collected here, so the sends below do not hold
            // receiveLock_ against the receive thread.
            givenUp_ += static_cast<std::uint64_t>(receive_[c].Retry(
                now, [&](std::uint32_t sequence, std::uint32_t address, std::uint16_t port) {
                    Request r{address, port, {}};
                    ResendRequest{sequence, static_cast<std::uint8_t>(c)}.Write(r.bytes);
                    requests.push_back(r);
                }));
        }
    }
    for (const Request& r : requests) {
        Transmit(r.address, r.port, kResendSize, r.bytes);
        ++requestsSent_;
        // Yields between sends so a burst of requests does not monopolise the thread.
        std::this_thread::yield();
    }
    retrying_ = false;
}

TBufferUDP::Counters TBufferUDP::Stats() const {
    // Each counter is read separately, so the set is not one consistent snapshot.
    return Counters{requestsSent_, givenUp_, resendsAnswered_, echoesDropped_, restarts_, dropped_};
}

std::uint32_t TBufferUDP::Highest(int channel) const {
    // Diagnostics answer 0 or false for a channel outside the valid range.
    if (!ValidChannel(channel)) {
        return 0;
    }
    std::lock_guard lock(receiveLock_);
    return receive_[channel].Highest();
}

bool TBufferUDP::IsMissing(int channel, std::uint32_t sequence) const {
    if (!ValidChannel(channel)) {
        return false;
    }
    std::lock_guard lock(receiveLock_);
    return receive_[channel].IsMissing(sequence);
}

int TBufferUDP::MissingCount(int channel) const {
    if (!ValidChannel(channel)) {
        return 0;
    }
    std::lock_guard lock(receiveLock_);
    return receive_[channel].MissingCount();
}

std::uint32_t TBufferUDP::NextSendSequence(int channel) const {
    if (!ValidChannel(channel)) {
        return 0;
    }
    std::lock_guard lock(ringLock_);
    return send_[channel].nextSequence;
}

// Only the next number is changed; the ring and its slots are left as they are.
void TBufferUDP::SetNextSendSequence(int channel, std::uint32_t sequence) {
    if (ValidChannel(channel)) {
        std::lock_guard lock(ringLock_);
        send_[channel].nextSequence = sequence;
    }
}

bool TBufferUDP::HasRing(int channel) const {
    if (!ValidChannel(channel)) {
        return false;
    }
    std::lock_guard lock(ringLock_);
    return static_cast<bool>(send_[channel].ring);
}

}  // namespace zov::media
