#pragma once
// IMicrophoneMedia: what the room's microphones ask of the audio/video
// panels. The microphone core decides who is shown where and when the own
// user sends; an implementation shows and sends. The room window's stand-in
// panels and zovbot's recorder implement it today; the audio/video panels
// (receiving and sending components) take their place later without changing
// the microphone core. Main thread only.

#include <QString>
#include <cstdint>

namespace zov {

// The operations a panel's user menu offers, from the own room rights.
struct MicPanelRights {
    bool micOnOff = false;  // room rights bit 11: pull users off the microphone
    bool micTime = false;   // bit 16: add microphone time
    bool silence = false;   // bit 12
    bool kick = false;      // bit 10
    bool operator==(const MicPanelRights&) const = default;
};

// Starting the own sending: the parameters the sending component takes.
struct MicSendSettings {
    static constexpr int kVideoMode = 1;
    static constexpr int kFramesPerSecond = 8;
    static constexpr int kCompression = 100;
    std::uint32_t relayIp = 0;  // network-order bytes read as little-endian
    std::uint16_t relayPort = 0;
    std::int32_t mediaTicket = 0;
    bool sendAudio = false;  // the room's send-audio switch (off until allowed)
};

// A user on a panel (public position or floating).
struct MicPanelUser {
    std::int32_t userId = 0;
    QString nickName;
    std::uint32_t relayIp = 0;
    std::uint16_t relayPort = 0;
};

class IMicrophoneMedia {
public:
    virtual ~IMicrophoneMedia() = default;

    // Public positions 0..2.
    virtual void ShowUser(int panel, const MicPanelUser& user, const MicPanelRights& rights) = 0;
    virtual void ShowLocalUser(int panel, const MicPanelUser& self,
                               const MicPanelRights& rights) = 0;
    virtual void StopPanel(int panel) = 0;
    virtual void ApplySwitches(int panel, bool picture, bool sound) = 0;
    // The remaining microphone time shown on a position (ms, never below 0).
    virtual void SetMicCanUser(int panel, std::int64_t remainingMs) = 0;

    // The own sending.
    virtual void StartSending(const MicSendSettings& settings) = 0;
    virtual void StopSending() = 0;
    virtual void SetSendAudio(bool on) = 0;

    // Floating panels of private microphones, keyed by the owner's number.
    // local: the own private microphone (shows the local picture and level).
    virtual void OpenFloating(const MicPanelUser& owner, std::uint8_t micType, bool local,
                              const MicPanelRights& rights) = 0;
    virtual void CloseFloating(std::int32_t userId) = 0;
};

}  // namespace zov
