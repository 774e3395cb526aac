/*
 * Carries one room window's control channel: it opens the link, checks and deciphers incoming
 * packets, and queues them for the drain, which hands them one by one to the dispatcher on the
 * main thread. It enciphers and sends outgoing records with a header built from the identity and
 * the latest server tokens. A keep-alive timer sends 10021 and checks how long ago an answer was
 * heard. Open is accepted once, before any Close; after Close or a failed Open, the channel stays
 * closed.
 */
#include "room/RoomChannel.h"

#include <exception>

#include "room/RoomDispatcher.h"
#include "room/RoomLog.h"
#include "transport/Encrypt.h"

namespace zov {

// The drain calls the dispatcher for each record it releases, and a pending request that times out
// is logged and raised as RequestTimedOut.
RoomChannel::RoomChannel(IScheduler& scheduler, TEncrypt& encrypt, RoomDispatcher& dispatcher,
                         std::unique_ptr<IControlLink> link)
    : scheduler_(scheduler),
      encrypt_(encrypt),
      dispatcher_(dispatcher),
      link_(link ? std::move(link) : std::make_unique<PackUdpControlLink>(scheduler)),
      drain_(scheduler, kRecvIntervalMs,
             [this](const QueuedRecord& queued) { dispatcher_.Dispatch(queued.record); }),
      pending_(scheduler, kRecvIntervalMs) {
    keepAliveTimer_ = scheduler_.CreateTimer([this] { KeepAliveTick(); });
    pending_.SetOnOverTime([this](const QString& text) {
        qCInfo(lcRoom) << "request timed out:" << text;
        RequestTimedOut(text);
    });
}

RoomChannel::~RoomChannel() {
    Close();
}

void RoomChannel::RegisterCodes() {
    dispatcher_.Register(RoomFeature::Channel, roomcmd::kKeepAliveAnswer,
                         [this](const Bytes& record) { HandleKeepAliveAnswer(record); });
}

void RoomChannel::Open(std::uint32_t serverAddress, std::uint16_t serverPort,
                       const Identity& identity) {
    // A channel that failed to open or was closed never opens again, because closed_ is never
    // cleared.
    if (open_ || closed_) {
        return;
    }
    identity_ = identity;
    serverAddress_ = serverAddress;
    serverPort_ = serverPort;
    // Starting the silence clock here gives the server the full 300 s to answer the first
    // keep-alive.
    lastHeard_ = scheduler_.NowMs();
    try {
        link_->Open([this](std::uint32_t address, std::uint16_t port, const std::uint8_t* data,
                           int length) { HandlePacket(address, port, data, length); });
    } catch (const std::exception& error) {
        qCWarning(lcRoom) << "room" << identity.roomId << "channel cannot open:" << error.what();
        closed_ = true;
        // A zero port makes HandlePacket drop every packet from now on.
        serverPort_ = 0;
        throw;
    }
    open_ = true;
    drain_.Start();
    keepAliveTimer_->Start(kKeepAliveIntervalMs);
}

void RoomChannel::Close() {
    // closed_ is set before anything else, so a later Open is refused even when this channel never
    // opened.
    closed_ = true;
    drain_.Stop();
    keepAliveTimer_->Stop();
    if (open_) {
        link_->Close();
        open_ = false;
    }
    drain_.Clear();
    pending_.ClearEvents();
}

std::uint16_t RoomChannel::LocalPort() const {
    // Only the real link has a bound port; an injected link reports 0.
    if (const auto* real = dynamic_cast<const PackUdpControlLink*>(link_.get())) {
        return real->BoundPort();
    }
    return 0;
}

RoomRequestHeader RoomChannel::Header(std::int32_t command) const {
    RoomRequestHeader header;
    header.command = command;
    header.userId = identity_.userId;
    header.roomId = identity_.roomId;
    header.ticket = identity_.ticket;
    header.tokenA = tokenA_;
    header.tokenB = tokenB_;
    return header;
}

bool RoomChannel::Send(const Bytes& record) {
    if (!open_) {
        return false;
    }
    // Only the copy is enciphered, so the caller's record is left as given.
    Bytes copy = record;
    encrypt_.EncryptData(copy);
    return link_->Send(serverAddress_, serverPort_, copy);
}

void RoomChannel::SendKeepAlive() {
    RoomKeepAlive keepAlive;
    keepAlive.header = Header(roomcmd::kKeepAlive);
    Send(keepAlive.Write());
}

void RoomChannel::AdoptTokens(std::int32_t tokenA, std::int16_t tokenB) {
    tokenA_ = tokenA;
    tokenB_ = tokenB;
}

void RoomChannel::HandleKeepAliveAnswer(const Bytes& record) {
    RoomKeepAliveAnswer answer;
    if (!answer.Read(record)) {
        return;
    }
    lastHeard_ = scheduler_.NowMs();
    AdoptTokens(answer.tokenA, answer.tokenB);
}

void RoomChannel::HandlePacket(std::uint32_t address, std::uint16_t port, const std::uint8_t* data,
                               int length) {
    // Whatever does not come from the room server is not the room's business.
    if (address != serverAddress_ || port != serverPort_ || serverPort_ == 0) {
        return;
    }
    std::optional<QueuedRecord> queued =
        RecordQueue::Decipher(encrypt_, address, port, data, length);
    if (!queued) {
        return;
    }
    // The warning is logged once for each run of full pushes; the next push that is not refused
    // re-arms it. The flag is atomic because this runs on the receive thread.
    if (drain_.Push(std::move(*queued)) != RecordQueue::PushResult::Full) {
        overflowLogged_.store(false, std::memory_order_relaxed);
    } else if (!overflowLogged_.exchange(true, std::memory_order_relaxed)) {
        qCWarning(lcRoom) << "room" << identity_.roomId << "receive queue full: dropping records";
    }
}

bool RoomChannel::DrainOne() {
    return open_ && drain_.Step();
}

void RoomChannel::KeepAliveTick() {
    // The silence box is modal: its event loop may run this timer again.
    if (!open_ || inKeepAlive_) {
        return;
    }
    inKeepAlive_ = true;
    SendKeepAlive();
    // Example: last heard at 1000 ms and now 301001 ms gives 300001 > 300000, so the event is
    // raised, and it is raised again at each later tick until an answer comes or the owner closes.
    if (scheduler_.NowMs() - lastHeard_ > kSilenceLimitMs) {
        SilenceExceeded();
    }
    inKeepAlive_ = false;
}

}  // namespace zov
