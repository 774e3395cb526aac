/*
 * Turns each IMicrophoneMedia call into one text line for the onCall callback, then passes the
 * same call on unchanged when a next implementation was given. Every method reports its line
 * before forwarding, so the line appears even when next is null, and lines come in call order.
 * Relay and Rights format the address and rights parts that several lines share. onCall must hold
 * a callable: each method invokes it without a check, and an empty std::function throws
 * std::bad_function_call.
 */
#include "room/MicrophoneMediaLog.h"

namespace zov {

std::string MicrophoneMediaLog::Relay(std::uint32_t ip, std::uint16_t port) {
    return std::to_string(ip & 0xFF) + '.' + std::to_string((ip >> 8) & 0xFF) + '.' +
           std::to_string((ip >> 16) & 0xFF) + '.' + std::to_string(ip >> 24) + ':' +
           std::to_string(port);
}

// The digit order is micOnOff, micTime, silence, kick, so rights with only micOnOff and kick set
// give "1001".
std::string MicrophoneMediaLog::Rights(const MicPanelRights& r) {
    return std::string{r.micOnOff ? '1' : '0', r.micTime ? '1' : '0', r.silence ? '1' : '0',
                       r.kick ? '1' : '0'};
}

void MicrophoneMediaLog::ShowUser(int panel, const MicPanelUser& user,
                                  const MicPanelRights& rights) {
    onCall_("show " + std::to_string(panel) + ' ' + std::to_string(user.userId) + ' ' +
            Relay(user.relayIp, user.relayPort) + " rights=" + Rights(rights));
    if (next_) {
        next_->ShowUser(panel, user, rights);
    }
}

void MicrophoneMediaLog::ShowLocalUser(int panel, const MicPanelUser& self,
                                       const MicPanelRights& rights) {
    onCall_("show-local " + std::to_string(panel) + ' ' + std::to_string(self.userId) +
            " rights=" + Rights(rights));
    if (next_) {
        next_->ShowLocalUser(panel, self, rights);
    }
}

void MicrophoneMediaLog::StopPanel(int panel) {
    onCall_("stop " + std::to_string(panel));
    if (next_) {
        next_->StopPanel(panel);
    }
}

void MicrophoneMediaLog::ApplySwitches(int panel, bool picture, bool sound) {
    onCall_("switches " + std::to_string(panel) + ' ' + (picture ? "picture" : "no-picture") + ' ' +
            (sound ? "sound" : "no-sound"));
    if (next_) {
        next_->ApplySwitches(panel, picture, sound);
    }
}

void MicrophoneMediaLog::SetMicCanUser(int panel, std::int64_t remainingMs) {
    onCall_("mic-can-use " + std::to_string(panel) + ' ' + std::to_string(remainingMs));
    if (next_) {
        next_->SetMicCanUser(panel, remainingMs);
    }
}

void MicrophoneMediaLog::StartSending(const MicSendSettings& s) {
    // Mode, frame rate and compression are the fixed class constants, not fields of s, so every
    // send line shows the same three values; only the address, ticket and audio flag vary.
    onCall_("send " + Relay(s.relayIp, s.relayPort) +
            " mode=" + std::to_string(MicSendSettings::kVideoMode) +
            " fps=" + std::to_string(MicSendSettings::kFramesPerSecond) +
            " compression=" + std::to_string(MicSendSettings::kCompression) +
            " ticket=" + std::to_string(s.mediaTicket) + (s.sendAudio ? " audio" : " no-audio"));
    if (next_) {
        next_->StartSending(s);
    }
}

void MicrophoneMediaLog::StopSending() {
    onCall_("stop-send");
    if (next_) {
        next_->StopSending();
    }
}

void MicrophoneMediaLog::SetSendAudio(bool on) {
    onCall_(on ? "send-audio on" : "send-audio off");
    if (next_) {
        next_->SetSendAudio(on);
    }
}

void MicrophoneMediaLog::OpenFloating(const MicPanelUser& owner, std::uint8_t micType, bool local,
                                      const MicPanelRights& rights) {
    onCall_("float " + std::to_string(owner.userId) + " type=" + std::to_string(micType) +
            (local ? " local" : ' ' + Relay(owner.relayIp, owner.relayPort)) +
            " rights=" + Rights(rights));
    if (next_) {
        next_->OpenFloating(owner, micType, local, rights);
    }
}

void MicrophoneMediaLog::CloseFloating(std::int32_t userId) {
    onCall_("close-float " + std::to_string(userId));
    if (next_) {
        next_->CloseFloating(userId);
    }
}

}  // namespace zov
