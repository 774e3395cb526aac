/*
 * Sends messages over one UDP endpoint, either raw or reliably. A reliable message is cut into
 * 800-byte fragments, each with a header. Each fragment stays in pending_ under its id until one
 * of three things ends it: an acknowledgement from its destination, the policy's allowance or
 * kMaxTransmissions. Meanwhile the timer resends it when late. Incoming datagrams are sorted into
 * acknowledgements, fragments and raw data. Each valid fragment is acknowledged and dropped if
 * already seen; otherwise it is delivered whole or gathered in a Partial until all pieces arrive.
 * Three mutexes each guard one table, and the timer sleeps when nothing is pending or partial.
 */
#include "transport/PackUdp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <thread>

#include "transport/TransportLog.h"

namespace zov {

namespace {

// Pieces in the largest message; this sizes the per-message arrays in SendData and the piece
// bitmap of a Partial.
constexpr int kPieceCount =
    (TPackUdp::kMaxMessage + TPackUdp::kMaxFragmentData - 1) / TPackUdp::kMaxFragmentData;  // 82

// Wire integers are little-endian whatever the host order.
std::int32_t GetInt32(const std::uint8_t* p) {
    std::uint32_t v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                      (static_cast<std::uint32_t>(p[2]) << 16) |
                      (static_cast<std::uint32_t>(p[3]) << 24);
    return static_cast<std::int32_t>(v);
}

std::uint16_t GetUInt16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

void PutInt32(std::uint8_t* p, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

void PutUInt16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// The reassembly table's key: address xor ((port << 16) or (not port and FFFF)).
std::int32_t SenderKey(std::uint32_t address, std::uint16_t port) {
    // Example: address 0x0A000001 and port 0x1234 give a mix of 0x1234EDCB and a key of
    // 0x1834EDCA. Different pairs can share a key, so chain walks also compare address and port.
    const std::uint32_t mix = (static_cast<std::uint32_t>(port) << 16) | (~port & 0xFFFFu);
    return static_cast<std::int32_t>(address ^ mix);
}

// Unlike SenderKey, this packs address and port without loss into 48 bits, so senderUse_ tells
// senders apart exactly.
std::uint64_t SenderId(std::uint32_t address, std::uint16_t port) {
    return (static_cast<std::uint64_t>(address) << 16) | port;
}

}  // namespace

// A fragment waiting for its acknowledgement (one fragment-pool block).
struct TPackUdp::Pending {
    std::uint32_t address;
    std::uint16_t port;
    // Sends so far, the first one included.
    std::int32_t transmissions;
    std::int32_t maxTransmissions;  // the policy's allowance
    std::int64_t lastSentMs;
    int datagramLength;
    std::uint8_t datagram[kHeaderSize + kMaxFragmentData];
};

// A message being reassembled (one partial-message-pool block). Linked in its
// sender key's chain and in the age list of all partial messages.
struct TPackUdp::Partial {
    std::uint32_t address;
    std::uint16_t port;
    std::uint16_t sequence;
    std::uint16_t total;
    // Sum of the lengths of the distinct pieces stored; the message is complete when this reaches
    // total.
    std::uint16_t received;
    std::int32_t senderKey;
    std::uint8_t* buffer;  // total bytes; every one is written before delivery
    std::int64_t createdMs;
    std::uint64_t serial;  // creation order
    Partial* prev;         // sender key chain
    Partial* next;
    Partial* older;  // age list
    Partial* newer;
    std::uint64_t pieces[(kPieceCount + 63) / 64];  // 800-byte pieces received

    // Bit i stands for the piece at offset i * 800.
    bool HasPiece(int i) const { return (pieces[i / 64] >> (i % 64)) & 1u; }
    void SetPiece(int i) { pieces[i / 64] |= std::uint64_t{1} << (i % 64); }
};

TPackUdp::TPackUdp(IScheduler& scheduler, TPackUdpLimits limits)
    : scheduler_(scheduler),
      limits_(limits),
      fragmentPool_(sizeof(Pending)),
      partialPool_(sizeof(Partial)) {
    // Every datagram the endpoint receives enters through HandleDatagram.
    endpoint_.SetOnData(
        [this](std::uint32_t address, std::uint16_t port, int length, const std::uint8_t* data) {
            HandleDatagram(address, port, data, length);
        });
    timer_ = scheduler_.CreateTimer([this] { OnRetransmitTimer(); });
    // The waker only starts the timer, and only while the link is active and the timer is not
    // already running.
    waker_ = scheduler_.CreateWaker([this] {
        if (active_ && !timer_->IsActive()) {
            timer_->Start(kTimerIntervalMs);
        }
    });
}

// After the timer stops and the endpoint closes, ClearTables frees every pending block and partial
// message.
TPackUdp::~TPackUdp() {
    timer_->Stop();
    endpoint_.SetActive(false);
    active_ = false;
    ClearTables();
}

void TPackUdp::SetActive(bool active) {
    // A repeated call with the same state does nothing.
    if (active == active_) {
        return;
    }
    if (active) {
        // The endpoint is opened first: if it throws, active_ stays false and nothing else has
        // changed.
        endpoint_.SetPort(port_);
        endpoint_.SetActive(true);  // raises TUDPException on failure
        // A fixed port (port_ not 0) gets random starting ids and sequence; a system-chosen port
        // starts both at 0.
        ResetCounters(port_ != 0);
        timerRuns_ = 0;
        timerAwake_ = false;  // the first fragment sent or partly received wakes it
        active_ = true;
    } else {
        timer_->Stop();
        endpoint_.SetActive(false);
        // Closing zeroes the counters and drops every pending fragment, partial message and seen
        // key.
        ResetCounters(false);
        ClearTables();
        active_ = false;
    }
}

void TPackUdp::ResetCounters(bool randomStart) {
    std::lock_guard guard(pendingLock_);
    if (randomStart) {
        std::random_device device;
        std::mt19937 rng(device());
        fragmentIdCounter_ = std::uniform_int_distribution<std::int32_t>(1, kMaxFragmentId)(rng);
        sequenceCounter_ = std::uniform_int_distribution<std::int32_t>(0, kMaxSequence)(rng);
    } else {
        fragmentIdCounter_ = 0;
        sequenceCounter_ = 0;
    }
}

// ---- Sending ----------------------------------------------------------------

bool TPackUdp::SendPacket(std::uint32_t address, std::uint16_t port, int length, const void* data) {
    // SendPacket always takes the reliable path.
    return SendData(address, port, true, length, data);
}

bool TPackUdp::SendData(std::uint32_t address, std::uint16_t port, bool reliable, int length,
                        const void* data) {
    // Rejects a negative or oversize length, and a null pointer with bytes to send; a zero-length
    // message with null data is allowed.
    if (length < 0 || length > kMaxMessage || (data == nullptr && length > 0)) {
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    try {
        int allowed = kMaxTransmissions;
        // Example: 1700 bytes make 3 pieces (800, 800, 100), and the policy is asked about 1700
        // bytes plus 3 headers. A raw send is asked about 1700 only.
        const int pieces = (length + kMaxFragmentData - 1) / kMaxFragmentData;
        const std::size_t onWire = static_cast<std::size_t>(length) +
                                   (reliable ? static_cast<std::size_t>(pieces) * kHeaderSize : 0);
        // An empty message skips the policy. Any answer is capped at kMaxTransmissions, and 0 or
        // less refuses the message.
        if (policy_ != nullptr && onWire > 0) {
            allowed = std::min(policy_->Admit(address, port, onWire), kMaxTransmissions);
            if (allowed <= 0) {
                return false;
            }
        }
        // Raw data goes out as given, with no header, no id and no resend.
        if (!reliable) {
            SendDatagram(address, port, bytes, length);
            return true;
        }
        // An empty reliable message still takes a sequence number but sends no datagram and
        // returns true.
        const int count = (length + kMaxFragmentData - 1) / kMaxFragmentData;
        std::int32_t ids[kPieceCount];
        std::uint16_t sequence = 0;
        {
            // The sequence and all ids of one message are taken together, so
            // they stay consecutive when several threads send.
            std::lock_guard guard(pendingLock_);
            // Both counters wrap to 0 after their maximum.
            if (++sequenceCounter_ > kMaxSequence) {
                sequenceCounter_ = 0;
            }
            sequence = static_cast<std::uint16_t>(sequenceCounter_);
            for (int i = 0; i < count; ++i) {
                if (++fragmentIdCounter_ > kMaxFragmentId) {
                    fragmentIdCounter_ = 0;
                }
                ids[i] = fragmentIdCounter_;
            }
        }
        // Wire copies of all pieces, taken before the entries are shared: once
        // an entry is in the table an acknowledgement may free its block.
        thread_local std::vector<std::uint8_t> wire(kPieceCount * (kHeaderSize + kMaxFragmentData));
        // The wire buffer is thread_local, so each sending thread has its own copies; out[] points
        // into it and is used only before this call returns.
        TOutDatagram out[kPieceCount];
        Pending* entries[kPieceCount];
        for (int i = 0; i < count; ++i) {
            const int offset = i * kMaxFragmentData;
            const int pieceLength = std::min(kMaxFragmentData, length - offset);
            // Pending is built in a pool block with placement new; it holds only plain fields, so
            // FreeBlock alone releases it.
            auto* pending = new (fragmentPool_.GetBlock(sizeof(Pending))) Pending;
            pending->address = address;
            pending->port = port;
            // The first send counts as transmission 1, so the first resend waits more than 700 ms.
            pending->transmissions = 1;
            pending->maxTransmissions = allowed;
            pending->lastSentMs = scheduler_.NowMs();
            pending->datagramLength = kHeaderSize + pieceLength;
            std::uint8_t* d = pending->datagram;
            // Header layout: marker at 0, type at 4, fragment id at 6, sequence at 10, message
            // length at 12, offset at 14, piece length at 16, then the piece.
            PutInt32(d, kMarker);
            PutUInt16(d + 4, static_cast<std::uint16_t>(kTypeFragment));
            PutInt32(d + 6, ids[i]);
            PutUInt16(d + 10, sequence);
            PutUInt16(d + 12, static_cast<std::uint16_t>(length));
            PutUInt16(d + 14, static_cast<std::uint16_t>(offset));
            PutUInt16(d + 16, static_cast<std::uint16_t>(pieceLength));
            std::memcpy(d + kHeaderSize, bytes + offset, static_cast<std::size_t>(pieceLength));
            std::uint8_t* copy =
                wire.data() + static_cast<std::size_t>(i) * (kHeaderSize + kMaxFragmentData);
            std::memcpy(copy, d, static_cast<std::size_t>(pending->datagramLength));
            out[i] = {address, port, copy, pending->datagramLength};
            entries[i] = pending;
        }
        {
            std::lock_guard guard(pendingLock_);
            for (int i = 0; i < count; ++i) {
                // A wrapped id that is still pending has its old block freed. Add then replaces
                // the value, keeping the entry's old place in the age order.
                if (void* previous = pending_.Find(ids[i])) {
                    fragmentPool_.FreeBlock(previous);  // an id reused after wrapping
                }
                pending_.Add(ids[i], entries[i]);
            }
        }
        if (count > 0) {
            // Wakes the timer before sending, so the entries just added are watched.
            NeedTimer();
            SendDatagrams(out, count);
        }
        return true;
    } catch (...) {
        // Any exception is logged at debug level and reported as false; fragments already in
        // pending_ are still resent by the timer.
        LogCaughtException("record not sent", CaughtSeverity::Debug);
        return false;
    }
}

void TPackUdp::SendDatagrams(const TOutDatagram* datagrams, int count) {
    // One datagram uses Send; several use the endpoint's batch send.
    if (count == 1) {
        endpoint_.Send(datagrams[0].address, datagrams[0].port, datagrams[0].length,
                       datagrams[0].data);
    } else {
        endpoint_.SendBatch(datagrams, count);
    }
}

void TPackUdp::SendDatagram(std::uint32_t address, std::uint16_t port, const std::uint8_t* data,
                            int length) {
    const TOutDatagram one{address, port, data, length};
    SendDatagrams(&one, 1);
}

void TPackUdp::SendAck(std::uint32_t address, std::uint16_t port, std::int32_t fragmentId) {
    // While fromEndpoint_ is set, acknowledgements are queued with their bytes in place, for
    // FlushAcks to send in batches. Otherwise one is built in an ackPool_ block and sent at once.
    if (fromEndpoint_) {
        QueuedAck& ack = ackQueue_.emplace_back();
        ack.address = address;
        ack.port = port;
        PutInt32(ack.bytes, kMarker);
        PutUInt16(ack.bytes + 4, static_cast<std::uint16_t>(kTypeAck));
        // An acknowledgement fills bytes 0 to 9: marker, type and fragment id.
        PutInt32(ack.bytes + 6, fragmentId);
        return;
    }
    auto* ack = static_cast<std::uint8_t*>(ackPool_.GetBlock(kAckSize));
    PutInt32(ack, kMarker);
    PutUInt16(ack + 4, static_cast<std::uint16_t>(kTypeAck));
    PutInt32(ack + 6, fragmentId);
    try {
        SendDatagram(address, port, ack, kAckSize);
    } catch (...) {
        // The block is returned on both paths, and the exception still reaches the caller.
        ackPool_.FreeBlock(ack);
        throw;
    }
    ackPool_.FreeBlock(ack);
}

void TPackUdp::FlushAcks() {
    // Clears the queuing flag first, so acknowledgements made from here on go out at once.
    fromEndpoint_ = false;
    if (ackQueue_.empty()) {
        return;
    }
    TOutDatagram out[64];
    std::size_t done = 0;
    // Example: 150 queued acknowledgements go out as batches of 64, 64 and 22. A failing batch is
    // logged, and the rest are still sent.
    while (done < ackQueue_.size()) {
        const int n = static_cast<int>(std::min<std::size_t>(64, ackQueue_.size() - done));
        for (int i = 0; i < n; ++i) {
            const QueuedAck& ack = ackQueue_[done + static_cast<std::size_t>(i)];
            out[i] = {ack.address, ack.port, ack.bytes, kAckSize};
        }
        try {
            SendDatagrams(out, n);
        } catch (...) {
            // The peer resends what was not acknowledged.
            LogCaughtException("acknowledgements not sent", CaughtSeverity::Debug);
        }
        done += static_cast<std::size_t>(n);
    }
    ackQueue_.clear();
}

// ---- Resending and purging --------------------------------------------------

void TPackUdp::OnRetransmitTimer() {
    // A run that finds another one in progress returns at once, so runs never overlap.
    if (timerBusy_.exchange(true)) {
        return;
    }
    const std::int64_t now = scheduler_.NowMs();
    {
        std::lock_guard guard(pendingLock_);
        THashList::Entry* next = nullptr;
        for (THashList::Entry* entry = pending_.First(); entry != nullptr; entry = next) {
            next = entry->next;
            auto* pending = static_cast<Pending*>(entry->value);
            // The wait grows with each send: more than 700 ms after the first, 900 after the
            // second, 1100 after the third.
            if (now - pending->lastSentMs <= pending->transmissions * 200 + 500) {
                continue;
            }
            if (pending->transmissions >= pending->maxTransmissions) {
                // The policy's allowance is spent: its wait for an
                // acknowledgement is over.
                pending_.Remove(entry->key);
                fragmentPool_.FreeBlock(pending);
                continue;
            }
            try {
                SendDatagram(pending->address, pending->port, pending->datagram,
                             pending->datagramLength);
            } catch (...) {
                LogCaughtException("fragment not resent", CaughtSeverity::Debug);
            }
            // Yields between resends; pendingLock_ stays held, so senders and acknowledgements
            // wait until the walk ends.
            std::this_thread::yield();
            pending->lastSentMs = now;
            // Reaching kMaxTransmissions with this send ends the entry at once, so this last send
            // is not itself resent.
            if (++pending->transmissions >= kMaxTransmissions) {
                pending_.Remove(entry->key);
                fragmentPool_.FreeBlock(pending);
            }
        }
    }
    // Partial messages are purged only on every kPurgeEveryRuns-th run.
    if (++timerRuns_ % kPurgeEveryRuns == 0) {
        PurgeOldPartials(now);
    }
    SleepWhenIdle();
    timerBusy_ = false;
}

void TPackUdp::NeedTimer() {
    // Only the caller that turns the flag from clear to set calls the waker; others do nothing
    // while it stays set.
    if (!timerAwake_.exchange(true)) {
        waker_->Wake();
    }
}

// Takes the two locks one after the other, never both at once.
bool TPackUdp::NothingToWatch() const {
    {
        std::lock_guard guard(pendingLock_);
        if (pending_.Count() > 0) {
            return false;
        }
    }
    std::lock_guard guard(reassemblyLock_);
    return oldestPartial_ == nullptr;
}

void TPackUdp::SleepWhenIdle() {
    if (!NothingToWatch()) {
        return;
    }
    timerAwake_.store(false);
    // A sender that added work while we looked saw the flag still set and did
    // not wake us: look once more. One that comes after this sees it clear
    // and wakes the timer itself.
    if (!NothingToWatch() && !timerAwake_.exchange(true)) {
        return;
    }
    // Stopping leaves timerAwake_ clear, so the next NeedTimer wakes the timer again.
    timer_->Stop();
}

// The age list is ordered by creation, so the walk stops at the first message younger than
// kPartialLifetimeMs. Buffers are freed after the lock is released.
void TPackUdp::PurgeOldPartials(std::int64_t now) {
    std::vector<Partial*> expired;
    {
        std::lock_guard guard(reassemblyLock_);
        while (oldestPartial_ != nullptr && now - oldestPartial_->createdMs > kPartialLifetimeMs) {
            Partial* partial = oldestPartial_;
            UnlinkPartialLocked(partial);
            expired.push_back(partial);
        }
    }
    for (Partial* partial : expired) {
        FreePartial(partial);
    }
}

// ---- Receiving --------------------------------------------------------------

void TPackUdp::HandleDatagram(std::uint32_t address, std::uint16_t port, const std::uint8_t* data,
                              int length) {
    if (data == nullptr || length <= 0) {
        return;
    }
    try {
        // Marker and type need at least 6 bytes. Anything shorter, or without the marker, is
        // delivered as raw data; a marked datagram of unknown type is dropped.
        if (length > 5 && GetInt32(data) == kMarker) {
            const auto type = static_cast<std::int16_t>(GetUInt16(data + 4));
            if (type == kTypeFragment) {
                HandleFragment(address, port, data, length);
            } else if (type == kTypeAck) {
                HandleAck(address, port, data, length);
            }
            return;
        }
        Deliver(address, port, data, length);
    } catch (...) {
        // Whatever goes wrong with one datagram drops that datagram only.
        LogCaughtException("datagram dropped", CaughtSeverity::Warning);
    }
}

void TPackUdp::HandleAck(std::uint32_t address, std::uint16_t port, const std::uint8_t* data,
                         int length) {
    if (length != kAckSize) {
        return;
    }
    const std::int32_t fragmentId = GetInt32(data + 6);
    {
        std::lock_guard guard(pendingLock_);
        auto* pending = static_cast<Pending*>(pending_.Find(fragmentId));
        // Only the peer the fragment went to can acknowledge it; anyone else
        // could otherwise cancel our resends by guessing ids.
        if (pending == nullptr || pending->address != address || pending->port != port) {
            return;
        }
        pending_.Remove(fragmentId);
        fragmentPool_.FreeBlock(pending);
    }
    // The policy hears of the acknowledgement only after pendingLock_ is released.
    if (policy_ != nullptr) {
        policy_->Acknowledged(address, port);
    }
}

void TPackUdp::HandleFragment(std::uint32_t address, std::uint16_t port, const std::uint8_t* data,
                              int length) {
    if (length < kHeaderSize) {
        return;
    }
    const std::int32_t fragmentId = GetInt32(data + 6);
    const std::uint16_t sequence = GetUInt16(data + 10);
    const std::uint16_t total = GetUInt16(data + 12);
    const std::uint16_t offset = GetUInt16(data + 14);
    const std::uint16_t pieceLength = GetUInt16(data + 16);
    // The stated piece length must match the datagram exactly; otherwise it is dropped
    // unacknowledged.
    if (length != kHeaderSize + pieceLength) {
        return;
    }
    // A fragment must be one of the pieces the sender's cutting produces:
    // inside the message, on an 800-byte boundary, min(800, rest) long.
    if (pieceLength == 0 || offset + pieceLength > total || offset % kMaxFragmentData != 0 ||
        pieceLength != std::min<int>(kMaxFragmentData, total - offset)) {
        return;
    }
    // Example: for total 1700, the valid pieces are (0, 800), (800, 800) and (1600, 100). A
    // message of 800 bytes or fewer arrives whole in one fragment.
    const bool whole = pieceLength == total;
    // A piece whose total disagrees with the message already collecting under this sequence is
    // dropped unacknowledged, so the sender resends it.
    if (!whole && TotalConflicts(address, port, sequence, total)) {
        return;
    }
    // The acknowledgement goes out before the duplicate check, so a resend whose first
    // acknowledgement was lost is acknowledged again.
    SendAck(address, port, fragmentId);
    if (!MarkSeen(address, port, fragmentId)) {
        return;
    }
    if (whole) {
        Deliver(address, port, data + kHeaderSize, pieceLength);
    } else {
        Reassemble(address, port, sequence, total, offset, data + kHeaderSize, pieceLength);
    }
}

bool TPackUdp::MarkSeen(std::uint32_t address, std::uint16_t port, std::int32_t fragmentId) {
    char key[32];
    // The key is 8 hex digits of address, 4 of port and 8 of id: 20 characters in a 32-byte array.
    std::snprintf(key, sizeof key, "%08x%04x%08x", address, static_cast<unsigned>(port),
                  static_cast<std::uint32_t>(fragmentId));
    std::lock_guard guard(seenLock_);
    if (seen_.ValueOf(key) != -1) {
        return false;
    }
    // Once more than seenKeyLimit keys are held, the oldest is dropped, so at most seenKeyLimit +
    // 1 stay. A negative limit counts as 0, and a dropped id is accepted again.
    if (seen_.Count() > std::max(limits_.seenKeyLimit, 0)) {
        seen_.Remove(seenOrder_.front());
        seenOrder_.pop_front();
    }
    seen_.Add(key, 0);
    seenOrder_.emplace_back(key);
    return true;
}

TPackUdp::Partial* TPackUdp::FindPartialLocked(std::uint32_t address, std::uint16_t port,
                                               std::uint16_t sequence) const {
    // The table holds each sender key's first partial message; the rest follow through next.
    auto* partial = static_cast<Partial*>(reassembly_.Find(SenderKey(address, port)));
    // Different senders can share a key; they never share a message.
    for (; partial != nullptr; partial = partial->next) {
        if (partial->sequence == sequence && partial->address == address && partial->port == port) {
            return partial;
        }
    }
    return nullptr;
}

bool TPackUdp::TotalConflicts(std::uint32_t address, std::uint16_t port, std::uint16_t sequence,
                              std::uint16_t total) const {
    // Only an existing partial message can conflict; the first piece of a message never does.
    std::lock_guard guard(reassemblyLock_);
    const Partial* partial = FindPartialLocked(address, port, sequence);
    return partial != nullptr && partial->total != total;
}

void TPackUdp::Reassemble(std::uint32_t address, std::uint16_t port, std::uint16_t sequence,
                          std::uint16_t total, std::uint16_t offset, const std::uint8_t* piece,
                          std::uint16_t pieceLength) {
    Partial* complete = nullptr;
    bool started = false;
    std::vector<Partial*> evicted;
    {
        std::lock_guard guard(reassemblyLock_);
        Partial* partial = FindPartialLocked(address, port, sequence);
        if (partial == nullptr) {
            // A message larger than either byte cap, or any message when the per-sender count
            // limit is zero, is never started, and its piece is dropped.
            if (total > limits_.maxPartialBytesPerSender || total > limits_.maxPartialBytesTotal ||
                limits_.maxPartialsPerSender <= 0) {
                return;
            }
            // Oldest partial messages give way: first this sender's, then anyone's.
            const std::uint64_t id = SenderId(address, port);
            // Evicts this sender's oldest partial messages (lowest serial) until the new one fits
            // both per-sender limits. Example: with a limit of 2 messages and 2 held, the older
            // one goes.
            for (;;) {
                auto use = senderUse_.find(id);
                if (use == senderUse_.end() ||
                    (use->second.bytes + total <= limits_.maxPartialBytesPerSender &&
                     use->second.count < limits_.maxPartialsPerSender)) {
                    break;
                }
                Partial* oldest = nullptr;
                for (auto* p = static_cast<Partial*>(reassembly_.Find(SenderKey(address, port)));
                     p != nullptr; p = p->next) {
                    if (p->address == address && p->port == port &&
                        (oldest == nullptr || p->serial < oldest->serial)) {
                        oldest = p;
                    }
                }
                if (oldest == nullptr) {
                    break;
                }
                UnlinkPartialLocked(oldest);
                evicted.push_back(oldest);
            }
            // Then the oldest partial messages of any sender, taken from the age list, give way
            // until the total byte cap fits.
            while (oldestPartial_ != nullptr &&
                   partialBytes_ + total > limits_.maxPartialBytesTotal) {
                Partial* oldest = oldestPartial_;
                UnlinkPartialLocked(oldest);
                evicted.push_back(oldest);
            }
            // Value-initialized, so the bitmap, received and the links start at zero.
            partial = new (partialPool_.GetBlock(sizeof(Partial))) Partial{};
            started = true;
            partial->address = address;
            partial->port = port;
            partial->sequence = sequence;
            partial->total = total;
            partial->senderKey = SenderKey(address, port);
            partial->buffer = new std::uint8_t[total];
            partial->createdMs = scheduler_.NowMs();
            partial->serial = ++partialSerial_;
            // Chain: right after the sender key's first partial message, or
            // the chain itself when there is none.
            if (auto* first = static_cast<Partial*>(reassembly_.Find(partial->senderKey))) {
                partial->prev = first;
                partial->next = first->next;
                if (first->next != nullptr) {
                    first->next->prev = partial;
                }
                first->next = partial;
            } else {
                reassembly_.Add(partial->senderKey, partial);
            }
            // Appended as newest, so the age list stays sorted by createdMs for the purge.
            partial->older = newestPartial_;
            (newestPartial_ != nullptr ? newestPartial_->newer : oldestPartial_) = partial;
            newestPartial_ = partial;
            partialBytes_ += total;
            SenderUse& use = senderUse_[id];
            use.bytes += total;
            ++use.count;
        }
        const int index = offset / kMaxFragmentData;
        // A piece already present is ignored, so received counts each piece once.
        if (!partial->HasPiece(index)) {
            partial->SetPiece(index);
            std::memcpy(partial->buffer + offset, piece, pieceLength);
            partial->received = static_cast<std::uint16_t>(partial->received + pieceLength);
            if (partial->received == partial->total) {
                // Unlinked under the lock so no other arrival finds the complete message; delivery
                // and freeing happen after the lock is released.
                UnlinkPartialLocked(partial);
                complete = partial;
            }
        }
    }
    // Evicted messages are freed outside the lock.
    for (Partial* partial : evicted) {
        FreePartial(partial);
    }
    if (started && complete == nullptr) {
        NeedTimer();  // the purge watches partial messages
    }
    if (complete != nullptr) {
        Deliver(complete->address, complete->port, complete->buffer, complete->total);
        FreePartial(complete);
    }
}

void TPackUdp::UnlinkPartialLocked(Partial* partial) {
    // A chain's head is the value stored in reassembly_: removing it promotes the next partial
    // message, or removes the key when none follows.
    if (partial->prev == nullptr) {
        if (partial->next != nullptr) {
            partial->next->prev = nullptr;
            reassembly_.SetValue(partial->senderKey, partial->next);
        } else {
            reassembly_.Remove(partial->senderKey);
        }
    } else {
        partial->prev->next = partial->next;
        if (partial->next != nullptr) {
            partial->next->prev = partial->prev;
        }
    }
    (partial->older != nullptr ? partial->older->newer : oldestPartial_) = partial->newer;
    (partial->newer != nullptr ? partial->newer->older : newestPartial_) = partial->older;
    partial->prev = partial->next = partial->older = partial->newer = nullptr;
    // Undoes the byte and count accounting, erasing a sender's entry when its count reaches 0.
    partialBytes_ -= partial->total;
    auto use = senderUse_.find(SenderId(partial->address, partial->port));
    if (use != senderUse_.end()) {
        use->second.bytes -= partial->total;
        if (--use->second.count <= 0) {
            senderUse_.erase(use);
        }
    }
}

void TPackUdp::FreePartial(Partial* partial) {
    // The buffer comes from new[] in Reassemble; the Partial itself holds only plain fields.
    delete[] partial->buffer;
    partialPool_.FreeBlock(partial);
}

void TPackUdp::Deliver(std::uint32_t address, std::uint16_t port, const std::uint8_t* data,
                       int length) {
    // Without a handler, every message is dropped.
    if (!onPacket_) {
        return;
    }
    try {
        onPacket_(address, port, data, length);
    } catch (...) {
        // A failing handler loses this message only.
        LogCaughtException("record dropped by its handler", CaughtSeverity::Warning);
    }
}

// ---- Tables -----------------------------------------------------------------

void TPackUdp::ClearTables() {
    {
        std::lock_guard guard(pendingLock_);
        // Blocks are freed while the list still links them; Clear then recycles the entries.
        for (THashList::Entry* entry = pending_.First(); entry != nullptr; entry = entry->next) {
            fragmentPool_.FreeBlock(entry->value);
        }
        pending_.Clear();
    }
    // Partial messages are collected under the lock and freed after it is released.
    std::vector<Partial*> all;
    {
        std::lock_guard guard(reassemblyLock_);
        for (Partial* p = oldestPartial_; p != nullptr; p = p->newer) {
            all.push_back(p);
        }
        oldestPartial_ = newestPartial_ = nullptr;
        reassembly_.Clear();
        senderUse_.clear();
        partialBytes_ = 0;
    }
    for (Partial* partial : all) {
        FreePartial(partial);
    }
    std::lock_guard guard(seenLock_);
    seen_.Clear();
    seenOrder_.clear();
}

int TPackUdp::PendingCount() const {
    std::lock_guard guard(pendingLock_);
    return pending_.Count();
}

// Counts by walking the age list, so the cost grows with the number held.
int TPackUdp::PartialCount() const {
    std::lock_guard guard(reassemblyLock_);
    int count = 0;
    for (const Partial* p = oldestPartial_; p != nullptr; p = p->newer) {
        ++count;
    }
    return count;
}

std::size_t TPackUdp::PartialBytes() const {
    std::lock_guard guard(reassemblyLock_);
    return partialBytes_;
}

int TPackUdp::SeenCount() const {
    std::lock_guard guard(seenLock_);
    return seen_.Count();
}

}  // namespace zov
