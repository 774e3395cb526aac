/*
 * Runs the client side of the media relay links. TSendClient and TRecvClient each repeat a login
 * datagram on a timer until a reply arrives or the tries run out. Replies are parsed on a receive
 * thread, parked in a mutex-guarded inbox and applied by a short reply timer that runs only while
 * logging in. Once accepted, the receiver opens a media endpoint aimed at the relay named in its
 * reply and reuses its timer for periodic subscribes. TzovSendUDP and TzovRecvUDP each own at most
 * one client and build a new one on every Start.
 */
#include "media/link/MediaLinks.h"

#include <exception>

#include "media/link/MediaLog.h"

namespace zov::media {

// ---- TSendClient -------------------------------------------------------

TSendClient::TSendClient(IScheduler& scheduler, std::int32_t userId, std::int32_t reserved,
                         std::int32_t mediaTicket, std::string ticketKey)
    : scheduler_(scheduler),
      userId_(userId),
      reserved_(reserved),
      ticket_(mediaTicket),
      ticketKey_(std::move(ticketKey)),
      endpoint_(scheduler) {
    loginTimer_ = scheduler_.CreateTimer([this] { LoginStep(); });
    replyTimer_ = scheduler_.CreateTimer([this] { ApplyReplies(); });
    endpoint_.SetOnData([this](std::uint32_t a, std::uint16_t p, int n, const std::uint8_t* d) {
        OnEndpointData(a, p, n, d);
    });
}

TSendClient::~TSendClient() {
    Stop();
}

void TSendClient::Start(std::uint32_t address, std::uint16_t port) {
    // Stop first so a second Start drops the old timers, inbox and endpoint state before the new
    // relay is set.
    Stop();
    state_ = LinkState::LoggingIn;
    relayAddress_ = address;
    relayPort_ = port;
    endpoint_.AcceptOnlyFrom(address, port);
    endpoint_.SetPort(0);
    // An endpoint that fails to activate ends in NoAnswer with no timer started, so nothing
    // retries.
    try {
        endpoint_.SetActive(true);
    } catch (const std::exception& e) {
        qCWarning(lcMedia) << "TSendClient.Start:" << e.what();
        state_ = LinkState::NoAnswer;
        return;
    }
    tries_ = 0;
    loginTimer_->Start(kLoginIntervalMs);
    replyTimer_->Start(kReplyPollMs);
    LoginStep();
}

void TSendClient::LoginStep() {
    if (state_ != LinkState::LoggingIn) {
        loginTimer_->Stop();
        return;
    }
    ++tries_;
    // Tries 1 to 10 send. With the first sent from Start and ticks every 2 s, the eleventh call,
    // about 20 s in, closes and gives up.
    if (tries_ <= kLoginTries) {
        LinkLogin login;
        login.code = kSenderLogin;
        login.loginText = MediaLoginText(ticket_, ticketKey_);
        login.user = userId_;
        login.reserved = reserved_;
        const Bytes bytes = login.Write();
        endpoint_.Send(relayAddress_, relayPort_, static_cast<int>(bytes.size()), bytes.data());
        return;
    }
    Close();
    state_ = LinkState::NoAnswer;
    qCInfo(lcMedia) << "TSendClient: no answer from the relay after" << kLoginTries << "logins";
}

void TSendClient::OnEndpointData(std::uint32_t address, std::uint16_t port, int length,
                                 const std::uint8_t* data) {
    // Only the relay's own address and port count; anything else is dropped before parsing.
    if (address != relayAddress_ || port != relayPort_) {
        return;
    }
    const auto reply = SenderLoginReply::Read(data, length);
    if (!reply) {
        return;
    }
    // Only the latest reply is kept; a second one stored before the reply timer fires replaces the
    // first.
    std::lock_guard lock(inboxLock_);
    inbox_ = reply;
}

void TSendClient::ApplyReplies() {
    std::optional<SenderLoginReply> reply;
    {
        std::lock_guard lock(inboxLock_);
        // Swapping under the lock empties the inbox and lets the reply be handled without holding
        // the lock.
        reply.swap(inbox_);
    }
    // A reply stored after Stop (state Idle) is ignored. Any applied reply stops the login timer,
    // whether it accepts or refuses.
    if (reply && state_ != LinkState::Idle) {
        loginTimer_->Stop();
        // Acceptance needs result 0 and the echoed user equal to userId_; result 0 with another
        // user falls to the refusal branch.
        if (reply->result == 0 && reply->user == userId_) {
            state_ = LinkState::Connected;
            connected_ = true;
        } else if (!connected_) {
            Close();
            state_ = LinkState::Refused;
            qCInfo(lcMedia) << "TSendClient: the relay refused the login, result" << reply->result;
        }
    }
    // The reply timer works only while logging in and stops after connect, refusal or no answer.
    if (state_ != LinkState::LoggingIn) {
        replyTimer_->Stop();
    }
}

// Unlike Stop, leaves state_ and the inbox alone, so LoginStep and ApplyReplies can set NoAnswer
// or Refused after it.
void TSendClient::Close() {
    loginTimer_->Stop();
    replyTimer_->Stop();
    connected_ = false;
    endpoint_.SetActive(false);
}

void TSendClient::Stop() {
    Close();
    state_ = LinkState::Idle;
    // Clearing the inbox keeps a reply stored before the stop from being applied after the next
    // Start.
    std::lock_guard lock(inboxLock_);
    inbox_.reset();
}

bool TSendClient::SendData(int channel, const std::uint8_t* data, int size) {
    // connected_ is atomic, so capture threads may call this; it is false until an accepted reply
    // and again after Close.
    if (!connected_) {
        return false;
    }
    return endpoint_.SendChannelData(channel, relayAddress_, relayPort_, data, size);
}

// ---- TRecvClient -------------------------------------------------------

TRecvClient::TRecvClient(IScheduler& scheduler, std::int32_t watchedUser, std::int32_t reserved,
                         std::int32_t mediaTicket, std::string ticketKey)
    : scheduler_(scheduler),
      watched_(watchedUser),
      reserved_(reserved),
      ticket_(mediaTicket),
      ticketKey_(std::move(ticketKey)),
      media_(scheduler) {
    // One timer serves both phases: login retries every 2 s, then subscribes every 30 s once
    // connected.
    timer_ = scheduler_.CreateTimer([this] { TimerStep(); });
    replyTimer_ = scheduler_.CreateTimer([this] { ApplyReplies(); });
    login_.SetOnData([this](std::uint32_t a, std::uint16_t p, int n, const std::uint8_t* d) {
        OnLoginData(a, p, n, d);
    });
    media_.SetOnReadPack([this](std::uint32_t a, std::uint16_t p, int n, const std::uint8_t* d) {
        OnMediaPack(a, p, n, d);
    });
}

TRecvClient::~TRecvClient() {
    Stop();
}

void TRecvClient::SetChannel(int channel, bool on) {
    // Works on a copy and sends only on change. Channel 2 on with mask 0x1 gives 0x3; channel 0 on
    // gives 0x00FFFFFF, leaving the bits of channels 25 to 32 off; channel 40 leaves the mask as
    // it was.
    const std::uint32_t old = mask_;
    std::uint32_t mask = old;
    if (channel == 0) {
        mask = on ? kAllChannelsMask : 0;
    } else if (ValidChannel(channel)) {
        mask = on ? (mask | ChannelBit(channel)) : (mask & ~ChannelBit(channel));
    }
    if (mask != old) {
        mask_ = mask;
        // Before the link connects SendSubscribe does nothing; the stored mask then goes out in
        // the first subscribe after login.
        SendSubscribe();
    }
}

void TRecvClient::Start(std::uint32_t address, std::uint16_t port) {
    Stop();
    state_ = LinkState::LoggingIn;
    loginAddress_ = address;
    loginPort_ = port;
    login_.SetPort(0);
    try {
        login_.SetActive(true);
    } catch (const std::exception& e) {
        qCWarning(lcMedia) << "TRecvClient.Start:" << e.what();
        state_ = LinkState::NoAnswer;
        return;
    }
    tries_ = 0;
    timer_->Start(kLoginIntervalMs);
    replyTimer_->Start(kReplyPollMs);
    TimerStep();
}

void TRecvClient::TimerStep() {
    // Past login, a tick is a keep-alive subscribe; SendSubscribe ignores it unless connected.
    if (state_ != LinkState::LoggingIn) {
        SendSubscribe();
        return;
    }
    ++tries_;
    if (tries_ <= kLoginTries) {
        LinkLogin login;
        login.code = kReceiverLogin;
        login.loginText = MediaLoginText(ticket_, ticketKey_);
        login.user = watched_;
        login.reserved = reserved_;
        const Bytes bytes = login.Write();
        login_.Send(loginAddress_, loginPort_, static_cast<int>(bytes.size()), bytes.data());
        return;
    }
    // After ten unanswered tries only the login endpoint is closed; the media endpoint was never
    // activated.
    timer_->Stop();
    replyTimer_->Stop();
    login_.SetActive(false);
    state_ = LinkState::NoAnswer;
    qCInfo(lcMedia) << "TRecvClient: no answer from the relay after" << kLoginTries << "logins";
}

void TRecvClient::OnLoginData(std::uint32_t address, std::uint16_t port, int length,
                              const std::uint8_t* data) {
    if (address != loginAddress_ || port != loginPort_) {
        return;
    }
    const auto reply = ReceiverLoginReply::Read(data, length);
    if (!reply) {
        return;
    }
    std::lock_guard lock(inboxLock_);
    inbox_ = reply;
}

void TRecvClient::ApplyReplies() {
    std::optional<ReceiverLoginReply> reply;
    {
        std::lock_guard lock(inboxLock_);
        reply.swap(inbox_);
    }
    // Replies are applied only while logging in, so repeats after connecting are ignored.
    if (reply && state_ == LinkState::LoggingIn) {
        // A nonzero relay address and port mean acceptance; the serving relay may differ from the
        // login address, and media traffic goes only to it.
        if (reply->relayAddress != 0 && reply->relayPort != 0) {
            relayAddress_ = reply->relayAddress;
            relayPort_ = reply->relayPort;
            relayText_ = reply->text;
            media_.AcceptOnlyFrom(reply->relayAddress, reply->relayPort);
            // If the media endpoint cannot open, the link ends in NoAnswer with both timers
            // stopped.
            try {
                media_.SetActive(true);
            } catch (const std::exception& e) {
                qCWarning(lcMedia) << "TRecvClient: media endpoint:" << e.what();
                timer_->Stop();
                login_.SetActive(false);
                state_ = LinkState::NoAnswer;
                replyTimer_->Stop();
                return;
            }
            state_ = LinkState::Connected;
            connected_ = true;
            // Restarting the timer at 30 s turns TimerStep into the keep-alive; the subscribe
            // right after it sends the mask at once.
            timer_->Start(kSubscribeIntervalMs);
            SendSubscribe();
        } else if (!connected_) {
            timer_->Stop();
            login_.SetActive(false);
            state_ = LinkState::Refused;
            qCInfo(lcMedia) << "TRecvClient: the relay refused watching user" << watched_;
        }
    }
    if (state_ != LinkState::LoggingIn) {
        replyTimer_->Stop();
    }
}

void TRecvClient::SendSubscribe() {
    if (!connected_) {
        return;
    }
    const Bytes bytes = Subscribe{watched_, mask_}.Write();
    media_.Send(relayAddress_, relayPort_, static_cast<int>(bytes.size()), bytes.data());
}

void TRecvClient::OnMediaPack(std::uint32_t address, std::uint16_t port, int length,
                              const std::uint8_t* data) {
    // Drops packets from other hosts, and every packet while no handler is set.
    if (address != relayAddress_ || port != relayPort_ || !onData_) {
        return;
    }
    const auto pack = ParseChannelPack(data, length);
    // ParseChannelPack leaves the channel unchecked, so channel 0 and channels above 32 are
    // dropped here; the payload points into the received datagram.
    if (pack && ValidChannel(pack->channel)) {
        onData_(pack->channel, pack->payload, pack->payloadSize);
    }
}

std::string TRecvClient::RelayText() const {
    return relayText_;
}

void TRecvClient::Stop() {
    timer_->Stop();
    replyTimer_->Stop();
    state_ = LinkState::Idle;
    // Leave goes out only when a link was up and the media endpoint is still open; two copies are
    // sent, so one lost datagram still lets the relay see it.
    if (connected_ && media_.Active()) {
        const Bytes bytes = Leave{watched_}.Write();
        for (int i = 0; i < 2; ++i) {
            media_.Send(relayAddress_, relayPort_, static_cast<int>(bytes.size()), bytes.data());
        }
    }
    connected_ = false;
    media_.SetActive(false);  // joins the media receive thread
    login_.SetActive(false);
    // Clearing the inbox after the login endpoint is closed keeps a late reply from reaching the
    // next Start.
    std::lock_guard lock(inboxLock_);
    inbox_.reset();
}

// ---- TzovSendUDP -------------------------------------------------------

TzovSendUDP::~TzovSendUDP() {
    Stop();
}

void TzovSendUDP::Start(std::int32_t userId, const std::string& /*userName*/, std::uint32_t address,
                        std::uint16_t port, std::int32_t mediaTicket) {
    // The new client is built and started outside the lock and published under it, so SendPack
    // sees either no client or a started one, and returns false until the login is accepted.
    Stop();
    auto client = std::make_unique<TSendClient>(scheduler_, userId, 0, mediaTicket, ticketKey_);
    client->Start(address, port);
    std::lock_guard lock(clientLock_);
    client_ = std::move(client);
}

void TzovSendUDP::Stop() {
    // The client is taken out under the lock and stopped outside it, so a SendPack arriving
    // meanwhile finds no client; the client is destroyed when this scope ends.
    std::unique_ptr<TSendClient> client;
    {
        std::lock_guard lock(clientLock_);
        client.swap(client_);
    }
    if (client) {
        client->Stop();
    }
}

bool TzovSendUDP::SendPack(int channel, const std::uint8_t* data, int size) {
    std::lock_guard lock(clientLock_);
    // Holding the lock across SendData keeps Stop from taking the client away mid-send.
    if (!client_ || !client_->Connected()) {
        return false;
    }
    return client_->SendData(channel, data, size);
}

LinkState TzovSendUDP::State() const {
    std::lock_guard lock(clientLock_);
    return client_ ? client_->State() : LinkState::Idle;
}

// f runs under clientLock_; std::mutex is not recursive, so f must not call SendPack, Stop, Start
// or State on this object.
void TzovSendUDP::WithClient(const std::function<void(TSendClient&)>& f) {
    std::lock_guard lock(clientLock_);
    if (client_) {
        f(*client_);
    }
}

// ---- TzovRecvUDP -------------------------------------------------------

TzovRecvUDP::~TzovRecvUDP() {
    Stop();
}

void TzovRecvUDP::Start(std::int32_t userId, const std::string& /*userName*/, std::uint32_t address,
                        std::uint16_t port, bool video, bool audio, std::int32_t mediaTicket) {
    Stop();
    // Channels are set while the client is not yet connected, so they only fill the mask that the
    // first subscribe after login sends.
    client_ = std::make_unique<TRecvClient>(scheduler_, userId, 0, mediaTicket, ticketKey_);
    client_->SetChannel(kVideoChannel, video);
    client_->SetChannel(kAudioChannel, audio);
    client_->SetOnData([this](int channel, const std::uint8_t* data, int size) {
        // active_ is checked per packet, so packets still being delivered after Stop cleared it
        // are dropped; the channel fits uint8_t because only channels 1 to 32 pass OnMediaPack.
        if (active_ && onAVPack_) {
            onAVPack_(*this, static_cast<std::uint8_t>(channel), data, size);
        }
    });
    active_ = true;
    client_->Start(address, port);
}

void TzovRecvUDP::Stop() {
    // Cleared first so callbacks arriving while client_->Stop waits for the receive thread do
    // nothing.
    active_ = false;
    if (client_) {
        client_->Stop();  // returns after the media receive thread ended
        client_.reset();
    }
}

}  // namespace zov::media
