#pragma once
// TPackUdp: the reliable fragmenting packet layer of every control channel
// (hall, registration, rooms) and of zovserver's hall and room ports.
//
// Wire format (little-endian):
//   fragment        int32 -1 | int16 1000 | int32 fragment id | int16 sequence |
//                   uint16 total | uint16 offset | uint16 length | data
//                   (18 + length bytes, length 1..800)
//   acknowledgement int32 -1 | int16 1001 | int32 fragment id   (10 bytes)
// A message (at most 65535 bytes) is cut into pieces of min(800, left) bytes.
// Every fragment received is acknowledged, also a duplicate; an unacknowledged
// fragment goes out at most four times (the resend check runs every 500 ms
// while anything is unacknowledged or partly received, and waits more than
// 700, 900 and 1100 ms); the last 5001 (sender, id) keys received are
// remembered to drop duplicates (a setting); partial messages are reassembled
// per sender and discarded after ten minutes. Datagrams not in this format
// are handed to OnPacket unchanged. A send policy (TPeerSendPolicy) may allow a
// peer fewer transmissions, or none.
//
// Threads and locks:
//   - receive thread (the endpoint's): HandleDatagram -> acks, seen set,
//     reassembly, OnPacket. OnPacket runs without any lock of this layer held,
//     so a handler may call SendPacket; it must not set Active. The acks of
//     one receive batch go out together at its end (ackQueue_, this thread
//     only); HandleDatagram called from elsewhere acknowledges at once.
//   - main thread (the scheduler's): Active, OnRetransmitTimer (resends and
//     the ten-minute purge), the waker that restarts it.
//   - any thread: SendPacket / SendData.
//   pendingLock_    guards pending_, the fragment id and sequence counters.
//   reassemblyLock_ guards reassembly_ and every partial message.
//   seenLock_       guards seen_ and seenOrder_ (in practice one thread).
//   The three are never held together. The scheduler's NowMs must be callable
//   from any thread (QtScheduler is; tests that receive on real sockets use a
//   thread-safe scheduler).
//
// A server sets the port (and the bind address through Endpoint().Socket())
// before Active := true; SO_REUSEADDR stays off unless the owner asks for it.
//
// Safety rules beyond the plain protocol, since a server receives from anyone:
//   - a fragment must lie inside its message (offset + length <= total), sit
//     on an 800-byte boundary with the length the sender's cutting gives, and
//     agree with the total of earlier fragments of the same message; otherwise
//     it is dropped without an acknowledgement;
//   - a message completes only when every 800-byte piece has arrived once;
//   - partial messages are matched by the sender's exact address and port, and
//     the bytes they hold are capped per sender and in total (oldest dropped);
//   - an acknowledgement cancels a pending fragment only when it comes from
//     the address and port the fragment was sent to;
//   - a layer on a fixed port starts its fragment id and sequence counters at
//     random values, so peers that remember recent keys never take its fresh
//     messages for duplicates after a restart.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/Clock.h"
#include "transport/BlockMemoryMng.h"
#include "transport/HashList.h"
#include "transport/Udp.h"

namespace zov {

struct TPackUdpLimits {
    // Bytes held in partial messages of one sender (address + port).
    std::size_t maxPartialBytesPerSender = 8u << 20;
    // Partial messages of one sender.
    int maxPartialsPerSender = 1024;
    // Bytes held in partial messages of all senders together.
    std::size_t maxPartialBytesTotal = 64u << 20;
    // Fragment keys remembered to drop duplicates (one more is held while a
    // new key is added). A resend that arrives after its key was pushed out
    // is delivered again, so a layer that receives more than about this many
    // fragments in 3.6 s (a busy server) should raise it.
    int seenKeyLimit = 5000;
};

// How much a layer may send to a peer that has not yet shown it receives at
// its address. A server sets one, so that a forged source address cannot
// turn its answers into a flood towards someone else; a layer without one
// (the client's, which talks only to servers it chose) sends every message
// with the full four transmissions.
class TPeerSendPolicy {
public:
    virtual ~TPeerSendPolicy() = default;
    // Before a message of `bytes` bytes on the wire goes to the peer: how
    // many times each of its fragments may go out (1..kMaxTransmissions), or
    // 0 to send nothing. Any thread.
    virtual int Admit(std::uint32_t address, std::uint16_t port, std::size_t bytes) = 0;
    // The peer acknowledged a fragment it was sent (receive thread).
    virtual void Acknowledged(std::uint32_t address, std::uint16_t port) = 0;
};

class TPackUdp {
public:
    static constexpr std::int32_t kMarker = -1;
    static constexpr std::int16_t kTypeFragment = 1000;
    static constexpr std::int16_t kTypeAck = 1001;
    static constexpr int kHeaderSize = 18;
    static constexpr int kAckSize = 10;
    static constexpr int kMaxFragmentData = 800;
    static constexpr int kMaxMessage = 65535;
    static constexpr int kTimerIntervalMs = 500;
    static constexpr int kMaxTransmissions = 4;
    static constexpr std::int64_t kPartialLifetimeMs = 600000;
    static constexpr int kPurgeEveryRuns = 60;
    static constexpr std::int32_t kMaxFragmentId = 2147483646;
    static constexpr std::int32_t kMaxSequence = 65530;

    // (sender address network order, sender port host order, data, length);
    // the data is valid only during the call.
    using PacketHandler =
        std::function<void(std::uint32_t, std::uint16_t, const std::uint8_t*, int)>;

    explicit TPackUdp(IScheduler& scheduler, TPackUdpLimits limits = {});
    virtual ~TPackUdp();  // sets Active false
    TPackUdp(const TPackUdp&) = delete;
    TPackUdp& operator=(const TPackUdp&) = delete;

    // Set before Active := true.
    void SetOnPacket(PacketHandler handler) { onPacket_ = std::move(handler); }
    // The sending policy (owned by the caller, outliving the layer). Set
    // before Active := true.
    void SetSendPolicy(TPeerSendPolicy* policy) { policy_ = policy; }
    // Local port (0: the system chooses); a non-zero port makes this a
    // fixed-port layer (random counters). Set before Active := true.
    void SetPort(std::uint16_t port) { port_ = port; }
    std::uint16_t Port() const { return port_; }
    // The port bound while active.
    std::uint16_t BoundPort() const { return endpoint_.BoundPort(); }
    // The underlying endpoint, e.g. to choose the bind address before opening.
    TUDP& Endpoint() { return endpoint_; }

    // True opens the endpoint (TUDPException on failure) and starts the
    // resend timer; false stops the timer, closes the endpoint, resets both
    // counters and empties every table. Main thread.
    void SetActive(bool active);
    bool Active() const { return active_; }

    // Copies the message and sends it reliably. False for a length outside
    // 0..65535, a null pointer with a length, or a message the send policy
    // refuses; a 0-byte message sends nothing.
    bool SendPacket(std::uint32_t address, std::uint16_t port, int length, const void* data);
    // Reliable as above, or one plain datagram when `reliable` is false.
    bool SendData(std::uint32_t address, std::uint16_t port, bool reliable, int length,
                  const void* data);

    // The receive path for one datagram; the endpoint calls it on its receive
    // thread, fuzzers and tests call it directly.
    void HandleDatagram(std::uint32_t address, std::uint16_t port, const std::uint8_t* data,
                        int length);

    // One run of the resend timer (main thread; the scheduler calls it).
    void OnRetransmitTimer();

    // Figures for tests and tools.
    int PendingCount() const;
    int PartialCount() const;
    std::size_t PartialBytes() const;
    int SeenCount() const;
    int FragmentPoolSlots() const { return fragmentPool_.TotalSlots(); }

protected:
    // Every datagram this layer puts on the wire goes through here, in bulk
    // where it can (the fragments of one message, the acknowledgements of one
    // receive batch); tests override it to watch the wire. Errors are ignored
    // by the callers.
    virtual void SendDatagrams(const TOutDatagram* datagrams, int count);

private:
    struct Pending;
    struct Partial;

    void HandleFragment(std::uint32_t address, std::uint16_t port, const std::uint8_t* data,
                        int length);
    void HandleAck(std::uint32_t address, std::uint16_t port, const std::uint8_t* data, int length);
    void SendDatagram(std::uint32_t address, std::uint16_t port, const std::uint8_t* data,
                      int length);
    void SendAck(std::uint32_t address, std::uint16_t port, std::int32_t fragmentId);
    void FlushAcks();
    // False for a duplicate; otherwise remembers the key.
    bool MarkSeen(std::uint32_t address, std::uint16_t port, std::int32_t fragmentId);
    void Reassemble(std::uint32_t address, std::uint16_t port, std::uint16_t sequence,
                    std::uint16_t total, std::uint16_t offset, const std::uint8_t* piece,
                    std::uint16_t pieceLength);
    bool TotalConflicts(std::uint32_t address, std::uint16_t port, std::uint16_t sequence,
                        std::uint16_t total) const;
    Partial* FindPartialLocked(std::uint32_t address, std::uint16_t port,
                               std::uint16_t sequence) const;
    void MakeRoomLocked(std::uint32_t address, std::uint16_t port, std::size_t needed);
    void UnlinkPartialLocked(Partial* partial);
    void FreePartial(Partial* partial);
    void PurgeOldPartials(std::int64_t now);
    void Deliver(std::uint32_t address, std::uint16_t port, const std::uint8_t* data, int length);
    void ClearTables();
    void ResetCounters(bool randomStart);

    IScheduler& scheduler_;
    const TPackUdpLimits limits_;

    mutable std::mutex pendingLock_;
    mutable std::mutex reassemblyLock_;
    mutable std::mutex seenLock_;

    TUDP endpoint_;
    PacketHandler onPacket_;
    TPeerSendPolicy* policy_ = nullptr;
    bool active_ = false;
    std::uint16_t port_ = 0;

    TBlockMemoryMng fragmentPool_;
    TBlockMemoryMng partialPool_;
    TBlockMemoryMng ackPool_{kAckSize};

    // Seen keys: set and order, oldest first.
    TStringHash seen_{256};
    std::deque<std::string> seenOrder_;

    // Pending fragments by fragment id (pendingLock_).
    THashList pending_{1000};
    std::int32_t fragmentIdCounter_ = 0;
    std::int32_t sequenceCounter_ = 0;

    // Sender key -> first partial message of that key's chain (reassemblyLock_).
    THashList reassembly_{1000};
    Partial* oldestPartial_ = nullptr;  // all partials by age, for the caps and the purge
    Partial* newestPartial_ = nullptr;
    std::size_t partialBytes_ = 0;
    std::uint64_t partialSerial_ = 0;
    struct SenderUse {
        std::size_t bytes = 0;
        int count = 0;
    };
    std::unordered_map<std::uint64_t, SenderUse> senderUse_;  // by address and port

    // Acknowledgements of the datagrams read at one wake-up, sent together
    // when the endpoint reports the end of the batch (receive thread only).
    struct QueuedAck {
        std::uint32_t address;
        std::uint16_t port;
        std::uint8_t bytes[kAckSize];
    };
    std::vector<QueuedAck> ackQueue_;
    bool fromEndpoint_ = false;

    // The resend timer runs only while a fragment waits for its
    // acknowledgement or a partial message waits for its pieces: the first
    // one wakes it (any thread, NeedTimer) and it stops when both tables are
    // empty (SleepWhenIdle), so an idle layer costs no wakeups.
    void NeedTimer();
    bool NothingToWatch() const;
    void SleepWhenIdle();

    std::unique_ptr<ITimer> timer_;
    std::unique_ptr<IWaker> waker_;
    std::atomic<bool> timerAwake_{false};
    std::atomic<bool> timerBusy_{false};
    int timerRuns_ = 0;
};

}  // namespace zov
