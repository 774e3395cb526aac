#pragma once
// RoomMedia: the room's audio/video glue behind the microphones' media seam
// (IMicrophoneMedia), shared by the room window and zovbot. It starts a
// receiving component (TzovAVRecv) for every panel the microphones show,
// runs the room's own sending (TzovAVSend), and keeps the floating panels
// of private microphones. Panels come from a factory (the window's widgets,
// zovbot's headless panels); devices, links and the play-out thread from
// the process-wide media service.
//
// - A user on public position p: the panel starts for him with the own
//   rights given (bits 11, 16, 12, 10), then his receiving link; the
//   position's remembered switches follow (ApplySwitches).
// - The local user on p: the panel shows the own picture and level (local
//   view and level view of the sending component), no link.
// - Switches: sound pauses or resumes the panel's sound; the picture switch
//   pauses the whole panel (its link stops, so the relay drops the
//   subscription) or resumes it (the link starts again), except on a local
//   panel, where it does nothing. The panel shows both without raising its
//   events.
// - Sending: on a grant the sending component starts with the camera index
//   read at that moment (videoDrvIndex; -1 sends sound only), no file, the
//   media ticket, user 0; then the send-audio switch decides whether sound
//   goes out. Stopping removes the local views first.
// - Floating panels are keyed by the owner's number.
// - Close (and the destructor): floating panels, the last opened first; the
//   public panels; the own sending.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "media/av/AVRecv.h"
#include "media/av/AVSend.h"
#include "media/av/MediaService.h"
#include "room/MicPanelView.h"
#include "room/MicrophoneMedia.h"

namespace zov {

class RoomMedia final : public IMicrophoneMedia {
public:
    // mediaTicket: the hall login's ticket (the receiving links log in with
    // it); videoDrvIndex: the camera index of AVSet.ini, read at each grant.
    RoomMedia(av::TMediaService& service, IMicPanelFactory& panels,
              std::function<std::int32_t()> mediaTicket, std::function<int()> videoDrvIndex,
              const av::SendSources& sources = {});
    ~RoomMedia() override;  // Close()
    RoomMedia(const RoomMedia&) = delete;
    RoomMedia& operator=(const RoomMedia&) = delete;

    // Where the own sending takes its sound and pictures from next time it
    // starts (zovbot's "av send").
    void SetSendSources(const av::SendSources& sources);

    // IMicrophoneMedia.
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

    // The destruction steps; idempotent.
    void Close();

    // State (tests, zovbot's reports).
    bool Sending() const;
    av::TzovAVSend* Sender() { return sender_.get(); }
    // The receiving component of a public position or a floating panel
    // (null when none runs).
    av::TzovAVRecv* PublicReceiver(int panel);
    av::TzovAVRecv* FloatingReceiver(std::int32_t userId);
    std::vector<std::int32_t> FloatingUsers() const;

    // A panel started or stopped showing a user (zovbot reports and records
    // them): (public position or -1, user number, local).
    std::function<void(int panel, std::int32_t userId, bool local)> OnPanelStarted;
    std::function<void(int panel, std::int32_t userId)> OnPanelStopped;
    std::function<void(bool sending)> OnSendingChanged;

private:
    struct Slot {
        IMicPanelView* view = nullptr;
        std::unique_ptr<av::TzovAVRecv> recv;
        std::int32_t userId = 0;
        bool local = false;
        bool shown = false;
    };

    Slot* PublicSlot(int panel);
    av::TzovAVRecv& Receiver(Slot& slot);
    void StartSlot(Slot& slot, int panel, const MicPanelUser& user, bool local,
                   const MicPanelRights& rights);
    void StopSlot(Slot& slot, int panel);
    void AttachLocal(Slot& slot);
    void DetachLocal(Slot& slot);
    void CloseFloatingSlot(std::int32_t userId);
    void ForEachLocalSlot(const std::function<void(Slot&)>& fn);

    av::TMediaService& service_;
    IMicPanelFactory& panels_;
    std::function<std::int32_t()> mediaTicket_;
    std::function<int()> videoDrvIndex_;
    av::SendSources sources_;
    std::unique_ptr<av::TzovAVSend> sender_;
    MicSendSettings lastSettings_;
    std::vector<Slot> public_;
    std::map<std::int32_t, Slot> floating_;
    std::vector<std::int32_t> floatingOrder_;  // opening order
    bool closed_ = false;
};

}  // namespace zov
