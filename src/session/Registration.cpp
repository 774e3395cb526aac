/*
 * Runs the registration exchange. Register arms a timer, and each tick sends the encrypted profile
 * to the next hall server. Packets from the link are deciphered on the receive thread, queued, and
 * handed by the drain to HandleRecord on the scheduler's thread. Open must come before Register.
 * The asked_ set ties the two paths together, so only an answer from an address that was sent a
 * request ends the attempt with OnGranted or OnFailed.
 */
#include "session/Registration.h"

#include "transport/Coding.h"
#include "transport/Encrypt.h"

namespace zov {

// Without an injected link a PackUdpControlLink is made. The drain hands queued records to
// HandleRecord every kDrainIntervalMs.
Registration::Registration(IScheduler& scheduler, TEncrypt& encrypt,
                           std::vector<std::uint32_t> hallServers, std::uint16_t portHall,
                           std::unique_ptr<IControlLink> link)
    : scheduler_(scheduler),
      encrypt_(encrypt),
      hallServers_(std::move(hallServers)),
      portHall_(portHall),
      link_(link ? std::move(link) : std::make_unique<PackUdpControlLink>(scheduler)),
      drain_(scheduler, kDrainIntervalMs,
             [this](const QueuedRecord& queued) { HandleRecord(queued); }) {
    MacAddressSource = [] { return GetMacAddress(); };
    registerTimer_ = scheduler_.CreateTimer([this] { RegisterTimerTimer(); });
}

Registration::~Registration() {
    Close();
}

void Registration::Open() {
    if (open_) {
        return;
    }
    link_->Open([this](std::uint32_t address, std::uint16_t port, const std::uint8_t* data,
                       int length) { HandlePacket(address, port, data, length); });
    open_ = true;
    drain_.Start();
}

// Queued records are dropped last, after the link is closed, so a later Open starts with an empty
// queue.
void Registration::Close() {
    registerTimer_->Stop();
    drain_.Stop();
    running_ = false;
    if (open_) {
        link_->Close();
        open_ = false;
    }
    drain_.Clear();
}

// Refused while an attempt runs or before Open. The first tick comes kAttemptIntervalMs after this
// call, so nothing is sent at once.
bool Registration::Register(const RegisterProfile& profile) {
    if (running_ || !open_) {
        return false;
    }
    profile_ = profile;
    profile_.userId = 0;
    attempt_ = 1;
    running_ = true;
    registerTimer_->Start(kAttemptIntervalMs);
    return true;
}

void Registration::Stop() {
    registerTimer_->Stop();
    running_ = false;
}

void Registration::RegisterTimerTimer() {
    if (!running_) {
        registerTimer_->Stop();
        return;
    }
    // attempt_ counts from 1. With two servers, the ticks at 2000 and 4000 ms ask them, and the
    // tick at 6000 ms finds attempt_ at 3 and reports failure.
    if (attempt_ > hallServers_.size()) {
        Stop();
        if (OnFailed) {
            OnFailed();
        }
        return;
    }
    const std::uint32_t server = hallServers_[attempt_ - 1];
    // The counter moves on before the zero check, so an unresolved entry still uses up one
    // interval.
    ++attempt_;
    if (server == 0) {
        return;  // an entry that did not resolve: nothing to ask there
    }
    RegisterRecord request;
    request.command = hallcmd::kRegister;
    request.profile = profile_;
    request.profile.macAddress = MacAddressSource ? MacAddressSource() : std::string();
    request.result = 0;
    Bytes message = request.Write();
    encrypt_.EncryptData(message);
    // Remembered so HandleRecord accepts answers from this server; nothing here removes it when
    // the attempt ends.
    asked_.insert({server, portHall_});
    link_->Send(server, portHall_, message);
    if (OnRequestSent) {
        OnRequestSent(server, portHall_);
    }
}

void Registration::HandlePacket(std::uint32_t address, std::uint16_t port, const std::uint8_t* data,
                                int length) {
    std::optional<QueuedRecord> queued =
        RecordQueue::Decipher(encrypt_, address, port, data, length);
    if (queued) {
        drain_.Push(std::move(*queued));
    }
}

void Registration::HandleRecord(const QueuedRecord& queued) {
    if (queued.command != hallcmd::kRegisterAnswer ||
        asked_.count({queued.address, queued.port}) == 0) {
        return;
    }
    RegisterRecord answer;
    if (!answer.Read(queued.record)) {
        return;
    }
    // Any accepted, readable answer ends the attempt, whether it grants or refuses, so the timer
    // asks no further servers.
    Stop();
    if (answer.result != 0) {
        if (OnFailed) {
            OnFailed();
        }
    } else {
        granted_ = answer.profile.userId;
        if (OnGranted) {
            OnGranted(granted_);
        }
    }
}

}  // namespace zov
