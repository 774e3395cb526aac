#pragma once
// TBufferUDP: the channel endpoint under both media links. It numbers the
// datagrams of channels 1..32, keeps the last `slotCount` sent datagrams of
// each channel in a ring to answer resend requests, notices gaps in what it
// receives and asks the far side to repeat them (twice at most). It repairs
// isolated losses; it does not reorder, delay or de-duplicate. A channel's
// first datagram after activation is where its receiver joined: nothing
// before it is asked for.
//
// Threads:
// - SendChannelData from any thread (capture threads): writes the slot and
//   sends it under the ring lock; resend requests are answered from the ring
//   under the same lock on the receive thread.
// - DoReadPack on the socket's receive thread; OnReadPack and OnData run
//   there. Receive state (highest numbers, last receive ticks, missing
//   tables) is guarded by receiveLock_, shared with the retry timer.
// - SetActive and the retry timer on the scheduler's (main) thread.
//   SetActive(false) returns after the receive thread has ended.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "common/Clock.h"
#include "media/link/ChannelReceiver.h"
#include "media/link/MediaRecords.h"
#include "transport/Udp.h"

namespace zov::media {

class TBufferUDP : public TUDP {
public:
    // (address network order, port, size, whole datagram)
    using ReadPackHandler =
        std::function<void(std::uint32_t, std::uint16_t, int, const std::uint8_t*)>;

    static constexpr int kDefaultSlots = 200;
    static constexpr int kDefaultSlotSize = 2048;
    static constexpr int kRetryIntervalMs = 100;
    static constexpr int kEchoLimit = 10;

    TBufferUDP(IScheduler& scheduler, int slotCount = kDefaultSlots,
               int slotSize = kDefaultSlotSize);
    ~TBufferUDP() override;

    // Numbers and sends one payload on a channel. Does nothing for a channel
    // outside 1..32; refuses (false, nothing written) a payload larger than
    // slot size - 11. True when the datagram was handed to the system.
    bool SendChannelData(int channel, std::uint32_t address, std::uint16_t port,
                         const std::uint8_t* data, int size);

    bool Active() const override { return TUDP::Active(); }
    // Opens/closes the socket; on a real change resets every channel's
    // numbers and missing table (rings stay) and starts/stops the retry timer.
    void SetActive(bool active) override;

    // Takes datagrams only from this source (0/0: from anyone); others are
    // dropped before any handling. Any thread.
    void AcceptOnlyFrom(std::uint32_t address, std::uint16_t port) {
        sourceAddress_ = address;
        sourcePort_ = port;
    }

    // Set before activation; run on the receive thread.
    void SetOnReadPack(ReadPackHandler handler) { onReadPack_ = std::move(handler); }

    // Receive thread (public so tests and fuzzers drive it directly).
    void DoReadPack(std::uint32_t address, std::uint16_t port, int length,
                    const std::uint8_t* data) override;

    // Resets every channel and frees the rings.
    void ClearChannels();

    // One retry step (the timer's; tests call it on their clock).
    void RetryTick();

    // Counters (any thread).
    struct Counters {
        std::uint64_t requestsSent = 0;
        std::uint64_t givenUp = 0;
        std::uint64_t resendsAnswered = 0;
        std::uint64_t echoesDropped = 0;
        std::uint64_t restarts = 0;
        std::uint64_t dropped = 0;  // bad channel or caught errors
    };
    Counters Stats() const;

    // Diagnostics and tests.
    std::uint32_t Highest(int channel) const;
    bool IsMissing(int channel, std::uint32_t sequence) const;
    int MissingCount(int channel) const;
    std::uint32_t NextSendSequence(int channel) const;
    void SetNextSendSequence(int channel, std::uint32_t sequence);
    bool HasRing(int channel) const;
    int SlotSize() const { return slotSize_; }

protected:
    // Every datagram the endpoint emits goes through here (tests capture it).
    virtual bool Transmit(std::uint32_t address, std::uint16_t port, int length,
                          const std::uint8_t* data);

private:
    struct SendChannel {
        std::unique_ptr<std::uint8_t[]> ring;
        std::uint32_t nextSequence = 0;
    };
    void HandleData(std::uint32_t address, std::uint16_t port, int length,
                    const std::uint8_t* data);
    void AnswerResend(std::uint32_t address, std::uint16_t port, const ResendRequest& request);
    bool SlotHolds(int channel, std::uint32_t sequence) const;  // under ringLock_
    void ZeroRing(int channel);
    void ResetReceiveState();
    std::uint32_t NowTick() const;
    // The receive thread's notion of now: the clock as the main thread last
    // read it (activation and every retry tick), so the clock itself is only
    // read on the main thread. Used for the 3-minute idle check only.
    std::uint32_t ReceiveTick() const;

    IScheduler& scheduler_;
    const int slotCount_;
    const int slotSize_;
    ReadPackHandler onReadPack_;

    mutable std::mutex ringLock_;  // guards send_
    std::array<SendChannel, kLastChannel + 1> send_;

    mutable std::mutex receiveLock_;  // guards receive_ (receive thread + retry timer)
    std::array<ChannelReceiver, kLastChannel + 1> receive_;
    int echoCount_ = 0;  // receive thread; reset by SetActive while closed

    std::atomic<std::uint32_t> sourceAddress_{0};
    std::atomic<std::uint16_t> sourcePort_{0};

    std::unique_ptr<ITimer> retryTimer_;
    std::atomic<bool> retrying_{false};
    std::atomic<std::uint32_t> receiveTick_{0};

    std::atomic<std::uint64_t> requestsSent_{0}, givenUp_{0}, resendsAnswered_{0},
        echoesDropped_{0}, restarts_{0}, dropped_{0};
};

}  // namespace zov::media
