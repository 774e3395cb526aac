#pragma once
// MicrophoneMediaLog: an IMicrophoneMedia that shows and sends nothing and
// describes every call as one line ("show 1 2001 10.0.0.1:5000
// rights=1010"), then hands the call on to `next` when given (zovbot's real
// media glue). zovbot reports these lines as its "media" events; the tests
// of the microphone core read them. Main thread only.

#include <functional>
#include <string>

#include "room/MicrophoneMedia.h"

namespace zov {

class MicrophoneMediaLog final : public IMicrophoneMedia {
public:
    explicit MicrophoneMediaLog(std::function<void(const std::string& line)> onCall,
                                IMicrophoneMedia* next = nullptr)
        : onCall_(std::move(onCall)), next_(next) {}

    void ShowUser(int panel, const MicPanelUser& user, const MicPanelRights& rights) override;
    void ShowLocalUser(int panel, const MicPanelUser& self, const MicPanelRights& rights) override;
    void StopPanel(int panel) override;
    void ApplySwitches(int panel, bool picture, bool sound) override;
    void SetMicCanUser(int panel, std::int64_t remainingMs) override;
    void StartSending(const MicSendSettings& settings) override;
    void StopSending() override;
    void SetSendAudio(bool on) override;
    void OpenFloating(const MicPanelUser& owner, std::uint8_t micType, bool local,
                      const MicPanelRights& rights) override;
    void CloseFloating(std::int32_t userId) override;

    // "a.b.c.d:port" of a relay address (network-order bytes read as
    // little-endian).
    static std::string Relay(std::uint32_t ip, std::uint16_t port);
    // Four digits for bits 11, 16, 12 and 10.
    static std::string Rights(const MicPanelRights& rights);

private:
    std::function<void(const std::string& line)> onCall_;
    IMicrophoneMedia* next_;
};

}  // namespace zov
