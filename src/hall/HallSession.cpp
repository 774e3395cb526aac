/*
 * Keeps the conversation with the hall server over a control link and fills the shared config and
 * user records from it. Start opens the link and arms the keep-alive timer, then StartSearch sends
 * server-info requests to every configured hall server on each connect tick until one answers. The
 * first valid answer triggers the login record, and the login answer writes into the shared
 * records. HandlePacket deciphers and queues incoming packets, drain_ dispatches them on its
 * interval, and only the connected hall server or senders added by AcceptFrom get past the filter,
 * except for server-info answers. State runs Idle, Searching, Connected, LoggedIn, and a refusal,
 * a restart record, keep-alive silence or Close set Closed, after which queued records are
 * dropped.
 */
#include "hall/HallSession.h"

#include <algorithm>
#include <cctype>
#include <random>

#include "common/TextUtils.h"
#include "hall/HallLog.h"
#include "protocol/RoomRights.h"
#include "protocol/RoomSelfInfo.h"
#include "session/ChatConfig.h"
#include "transport/Encrypt.h"

namespace zov {
namespace {

// Random part of the login key, drawn from 0 to 9999999.
constexpr std::int32_t kLoginKeyRandomRange = 10000000;

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

// A PackUdpControlLink is made when no link is injected. Records drained after the state reaches
// Closed are discarded.
HallSession::HallSession(IScheduler& scheduler, TEncrypt& encrypt, TzovChatCFG& config,
                         TRoomSelfInfo& myUser, std::unique_ptr<IControlLink> link)
    : scheduler_(scheduler),
      encrypt_(encrypt),
      config_(config),
      myUser_(myUser),
      link_(link ? std::move(link) : std::make_unique<PackUdpControlLink>(scheduler)),
      drain_(scheduler, kDrainIntervalMs, [this](const QueuedRecord& queued) {
          if (state_ != State::Closed) {
              Dispatch(queued);
          }
      }) {
    connectTimer_ = scheduler_.CreateTimer([this] { ConnectTimerTimer(); });
    keepAliveTimer_ = scheduler_.CreateTimer([this] { KeepAliveTimerTimer(); });
}

HallSession::~HallSession() {
    Close();
}

// Start acts only from Idle, so a session that was closed cannot be started again. hallIp_ holds
// the first configured server, or 0, until an answer picks the server that replied.
void HallSession::Start() {
    if (state_ != State::Idle) {
        return;
    }
    link_->Open([this](std::uint32_t address, std::uint16_t port, const std::uint8_t* data,
                       int length) { HandlePacket(address, port, data, length); });
    linkOpen_ = true;
    drain_.Start();
    connected_ = false;
    hallIp_ = config_.HallServers.empty() ? 0 : config_.HallServers.front();
    hallPort_ = config_.PortHall;
    // Silence is measured from here until the first keep-alive answer arrives.
    lastKeepAlive_ = scheduler_.NowMs();
    connectAttempts_ = 0;
    keepAliveTimer_->Start(kKeepAliveIntervalMs);
    state_ = State::Searching;
    SetStatus(halltext::kPreparing);
}

// Does nothing outside Searching or while a round is running. The direct call makes the first
// round count as attempt one.
void HallSession::StartSearch() {
    if (state_ != State::Searching || connectTimer_->IsActive()) {
        return;
    }
    // The first round leaves at once, so a member sees the hall page within
    // about a second; the later rounds keep their spacing.
    connectAttempts_ = 0;
    connectTimer_->Start(kConnectIntervalMs);
    ConnectTimerTimer();
}

// Returns true only when an earlier search gave up unconnected and a new one has started.
bool HallSession::RetrySearch() {
    if (state_ != State::Searching || connected_ || connectTimer_->IsActive()) {
        return false;
    }
    StartSearch();
    return true;
}

void HallSession::Close() {
    Shutdown(true);
}

// Timers and the drain stop first, so no callback runs during teardown. The logout is sent only
// while the link is open and a hall server is known. The queue is cleared last, so nothing stays
// pending.
void HallSession::Shutdown(bool logout) {
    drain_.Stop();
    connectTimer_->Stop();
    keepAliveTimer_->Stop();
    if (linkOpen_) {
        if (logout && connected_) {
            HallLogout record;
            record.userId = myUser_.UserID;
            record.peerIp = myUser_.PeerIP;
            record.peerPort = myUser_.PeerPort;
            record.loginKey = loginKey_;
            SendToHall(hallIp_, hallPort_, record.Write());
        }
        link_->Close();
        linkOpen_ = false;
    }
    drain_.Clear();
    state_ = State::Closed;
}

void HallSession::HandlePacket(std::uint32_t address, std::uint16_t port, const std::uint8_t* data,
                               int length) {
    std::optional<QueuedRecord> queued =
        RecordQueue::Decipher(encrypt_, address, port, data, length);
    if (!queued) {
        return;
    }
    // The sender's address is written into bytes 22 to 25 as it lies in memory, then the port low
    // byte first; port 0x1F90 gives 0x90, 0x1F.
    if (queued->command == hallcmd::kServerInfoAnswer) {
        // The answer carries its sender in bytes 22-27 of our copy; one too
        // short to hold them is not an answer we can use.
        if (queued->record.size() < HallServerInfo::kMinSize) {
            return;
        }
        std::uint8_t* at = queued->record.data() + 22;
        std::copy_n(reinterpret_cast<const std::uint8_t*>(&address), 4, at);
        at[4] = static_cast<std::uint8_t>(port & 0xFF);
        at[5] = static_cast<std::uint8_t>(port >> 8);
    }
    drain_.Push(std::move(*queued));
}

// Before a connection nothing passes, not even senders added by AcceptFrom.
bool HallSession::FromAcceptedSender(const QueuedRecord& queued) const {
    if (!connected_) {
        return false;
    }
    if (queued.address == hallIp_ && queued.port == hallPort_) {
        return true;
    }
    return extraSenders_.count({queued.address, queued.port}) != 0;
}

void HallSession::Dispatch(const QueuedRecord& queued) {
    // Server-info answers come before any connection, so they skip the sender filter;
    // OnServerInfoAnswer checks their origin itself.
    if (queued.command == hallcmd::kServerInfoAnswer) {
        OnServerInfoAnswer(queued);
        return;
    }
    if (!FromAcceptedSender(queued)) {
        qCInfo(lcHall, "hall record %d dropped: not from the hall server", queued.command);
        return;
    }
    switch (queued.command) {
        case hallcmd::kLoginAnswer:
            OnLoginAnswer(queued);
            break;
        case hallcmd::kKeepAliveAnswer:
            OnKeepAliveRecord(queued);
            break;
        case hallcmd::kRestart:
            OnRestartRecord(queued);
            break;
        case hallcmd::kSelfInfoChangeAnswer:
        // These codes are passed on unparsed and are dropped when no handler is set.
        case hallcmd::kRoomServerAnswer:
        case hallcmd::kRoomEnterAnswer:
            if (OnOtherRecord) {
                OnOtherRecord(queued);
            }
            break;
        default:
            qCInfo(lcHall, "hall record %d dropped: not a hall code", queued.command);
            break;
    }
}

void HallSession::OnServerInfoAnswer(const QueuedRecord& queued) {
    // Only the first valid answer counts, because connected_ is then set. A valid answer comes
    // from hallPort_ and a nonzero address in HallServers, and that address becomes hallIp_.
    if (connected_ || state_ != State::Searching) {
        return;
    }
    const bool fromHallServer = queued.port == hallPort_ && queued.address != 0 &&
                                std::find(config_.HallServers.begin(), config_.HallServers.end(),
                                          queued.address) != config_.HallServers.end();
    if (!fromHallServer) {
        return;
    }
    SetStatus(halltext::kAnswered);
    connectTimer_->Stop();
    connectAttempts_ = 0;
    connected_ = true;
    state_ = State::Connected;
    hallIp_ = queued.address;
    if (OnConnected) {
        OnConnected(hallIp_, hallPort_);
    }
    SendLogin();
}

void HallSession::SendLogin() {
    // A fresh generator for every key, as the key must not be guessable from
    // the previous one.
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<std::int32_t> below(0, kLoginKeyRandomRange - 1);
    // The tick is truncated to 32 bits and the sum wraps. Example: NowMs 4294967396 gives tick
    // 100, and a draw of 5 makes key 105.
    const auto tick = static_cast<std::uint32_t>(scheduler_.NowMs());
    loginKey_ = static_cast<std::int32_t>(tick + static_cast<std::uint32_t>(below(random)));

    HallLoginRequest request;
    request.userId = myUser_.UserID;
    request.loginKey = loginKey_;
    // Guests, user 0, send an empty digest.
    request.passwordDigest = myUser_.UserID == 0 ? std::string() : myUser_.PasswordDigest;
    request.hallUrlId = config_.HallURLID;
    // The number sent is kept because myUser_.UserID is overwritten from the answer below.
    loginUserId_ = myUser_.UserID;
    SendToHall(hallIp_, hallPort_, request.Write());
}

void HallSession::OnLoginAnswer(const QueuedRecord& queued) {
    // LoggedIn is accepted too, so a repeated answer is applied again.
    if (state_ != State::Connected && state_ != State::LoggedIn) {
        return;
    }
    HallLoginAnswer answer;
    if (!answer.Read(queued.record)) {
        qCWarning(lcHall, "login answer dropped: %zu bytes, shorter than its layout",
                  queued.record.size());
        return;
    }
    SetStatus(halltext::kInitialisingPage);
    answer.nickName = TruncateText(StripAngleBrackets(answer.nickName), kNickNameWidth);
    answer.errorText = TruncateText(StripAngleBrackets(answer.errorText), kErrorTextWidth);
    const std::string error = TrimText(answer.errorText);
    // A refusal stops all timers and the drain and sets Closed, but leaves the link open until
    // Close.
    if (!error.empty()) {
        drain_.Stop();
        connectTimer_->Stop();
        keepAliveTimer_->Stop();
        state_ = State::Closed;
        if (OnLoginRefused) {
            OnLoginRefused(error);
        }
        return;
    }
    // Only non-guest logins are remembered, with the plain password only when RememberPwd is set.
    if (loginUserId_ != 0 && OnRememberLogin) {
        OnRememberLogin(loginUserId_, config_.RememberPwd ? config_.PlainPwd : std::string());
    }
    // The shared config and user record are written in place; keep-alive and logout later read
    // PeerIP, PeerPort and UserID from them.
    config_.MediaTicket = answer.mediaTicket;
    config_.FilterWords = answer.filterWords;
    config_.RoomPicURL = TrimText(answer.roomPicUrl);
    myUser_.UserID = answer.userId;
    myUser_.NickName = answer.nickName;
    myUser_.HallValue101 = answer.unknown314;
    myUser_.HallValue103 = answer.unknown316;
    myUser_.GiftValue = answer.giftValue;
    myUser_.Money = answer.money;
    myUser_.UserType = answer.userType;
    myUser_.ManagerKind = answer.managerKind;
    myUser_.PeerIP = answer.peerIp;
    myUser_.PeerPort = answer.peerPort;
    myUser_.Rights = answer.rights;
    hallPageBase_ = TrimText(answer.hallPageUrl);
    state_ = State::LoggedIn;
    SetStatus(halltext::kLoggedIn);
    if (OnLoggedIn) {
        OnLoggedIn(answer);
    }
}

void HallSession::OnKeepAliveRecord(const QueuedRecord& queued) {
    HallKeepAlive answer;
    if (!answer.Read(queued.record)) {
        qCWarning(lcHall, "keep-alive answer dropped: %zu bytes, shorter than its layout",
                  queued.record.size());
        return;
    }
    myUser_.PeerIP = answer.peerIp;
    myUser_.PeerPort = answer.peerPort;
    // This stamp is what KeepAliveTimerTimer compares against the silence limit.
    lastKeepAlive_ = scheduler_.NowMs();
    if (OnKeepAliveAnswer) {
        OnKeepAliveAnswer(answer.peerIp, answer.peerPort);
    }
}

void HallSession::OnRestartRecord(const QueuedRecord& queued) {
    HallRestart restart;
    // A short record or one for another user number is ignored.
    if (!restart.Read(queued.record) || restart.userId != myUser_.UserID) {
        return;
    }
    drain_.Stop();
    connectTimer_->Stop();
    keepAliveTimer_->Stop();
    state_ = State::Closed;
    if (OnRestart) {
        OnRestart();
    }
}

void HallSession::ConnectTimerTimer() {
    // With N as kSearchRounds, ticks 1 to N send requests and tick N+1 resets the count, stops the
    // timer and reports the timeout.
    if (connectAttempts_ < kSearchRounds) {
        if (!connected_) {
            SetStatus(halltext::kSearching);
            HallServerInfo request;
            request.userId = myUser_.UserID;
            for (const std::uint32_t server : config_.HallServers) {
                // Zero addresses are skipped.
                if (server != 0) {  // an entry that did not resolve
                    SendToHall(server, hallPort_, request.Write());
                }
            }
        }
        ++connectAttempts_;
        return;
    }
    connectAttempts_ = 0;
    connectTimer_->Stop();
    if (OnSearchTimeout) {
        OnSearchTimeout();
    }
}

void HallSession::KeepAliveTimerTimer() {
    // Guests and unconnected sessions send nothing and are never timed out for silence.
    if (!connected_ || myUser_.UserID == 0 || state_ == State::Closed) {
        return;
    }
    HallKeepAlive request;
    request.command = hallcmd::kKeepAlive;
    request.userId = myUser_.UserID;
    request.peerIp = myUser_.PeerIP;
    request.peerPort = myUser_.PeerPort;
    SendToHall(hallIp_, hallPort_, request.Write());
    if (OnKeepAliveSent) {
        OnKeepAliveSent();
    }
    // The request is sent before the check, so the tick that gives up has still sent one. The link
    // itself is not closed here.
    if (scheduler_.NowMs() - lastKeepAlive_ > kSilenceLimitMs) {
        keepAliveTimer_->Stop();
        drain_.Stop();
        connectTimer_->Stop();
        state_ = State::Closed;
        if (OnSilenceTimeout) {
            OnSilenceTimeout();
        }
    }
}

bool HallSession::SendToHall(std::uint32_t address, std::uint16_t port, const Bytes& record) {
    if (!linkOpen_) {
        return false;
    }
    // A copy is encrypted, so the caller's record stays plain; false when the link is closed.
    Bytes copy = record;
    encrypt_.EncryptData(copy);
    return link_->Send(address, port, copy);
}

void HallSession::AcceptFrom(std::uint32_t address, std::uint16_t port) {
    // Extra senders count only once connected_ is true.
    extraSenders_.insert({address, port});
}

std::uint16_t HallSession::LocalPort() const {
    // Injected links of other types, and a closed link, report 0.
    if (const auto* real = dynamic_cast<const PackUdpControlLink*>(link_.get())) {
        return linkOpen_ ? real->BoundPort() : 0;
    }
    return 0;
}

void HallSession::SetStatus(const char* textUtf8) {
    if (OnStatus) {
        OnStatus(textUtf8);
    }
}

std::string BuildHallPageAddress(const std::string& baseGbk, std::int32_t userId,
                                 const std::string& passwordDigest, std::int32_t rights) {
    const std::string base = TrimText(baseGbk);
    if (!StartsWithNoCase(base, "http://") && !StartsWithNoCase(base, "https://")) {
        return {};
    }
    const bool hidden = HasRight(rights, HallRight::EnterHidden);
    return base + "?UserID=" + std::to_string(userId) + "&password=" + passwordDigest +
           "&IsHide=" + (hidden ? "1" : "0");
}

}  // namespace zov
