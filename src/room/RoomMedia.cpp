/*
 * Implements the microphone media seam over one sending component, a slot per public position and
 * a map of floating slots keyed by owner. A slot takes its view from the panel factory and its
 * receiver from the media service on first use, and reuses both for later users. StartSlot always
 * stops the slot first, then starts the view and the receiver; a local slot also hooks its picture
 * and level into the sender. Replacing or stopping the sender detaches local slots first and
 * reattaches them afterwards. Close removes floating panels newest first, then public slots, then
 * sending; later panel, floating and sending calls then return early.
 */
#include "room/RoomMedia.h"

#include <algorithm>

#include "media/av/AVRecv.h"
#include "media/av/AVSend.h"
#include "media/av/PanelRules.h"
#include "media/video/VideoPanelPicture.h"
#include "room/RoomContext.h"
#include "room/RoomLog.h"

namespace zov {

RoomMedia::RoomMedia(av::TMediaService& service, IMicPanelFactory& panels,
                     std::function<std::int32_t()> mediaTicket, std::function<int()> videoDrvIndex,
                     const av::SendSources& sources)
    : service_(service),
      panels_(panels),
      mediaTicket_(std::move(mediaTicket)),
      videoDrvIndex_(std::move(videoDrvIndex)),
      public_(RoomMicSeats::kPublicPanels) {
    // Builds the first sender; sender_ is still null here, so nothing is detached or restarted.
    SetSendSources(sources);
}

RoomMedia::~RoomMedia() {
    Close();
}

void RoomMedia::SetSendSources(const av::SendSources& sources) {
    // Read before the old sender stops, so a send that was running resumes on the new sources with
    // the last grant's settings.
    const bool wasSending = Sending();
    if (sender_) {
        // Local slots drop their views from the old sender before it stops, and are attached to
        // the new sender below.
        ForEachLocalSlot([this](Slot& slot) { DetachLocal(slot); });
        sender_->Stop();
    }
    sources_ = sources;
    sender_ = service_.CreateSender(sources_);
    sender_->SetVideoMode(MicSendSettings::kVideoMode);
    sender_->SetCaptureFrameRate(MicSendSettings::kFramesPerSecond);
    sender_->SetCompressFrameRate(MicSendSettings::kCompression);
    // A panel already showing the own user keeps its picture and level.
    ForEachLocalSlot([this](Slot& slot) { AttachLocal(slot); });
    if (wasSending) {
        StartSending(lastSettings_);
    }
}

void RoomMedia::ForEachLocalSlot(const std::function<void(Slot&)>& fn) {
    // Only slots showing the own user are visited; other slots never put views on the sender.
    for (Slot& slot : public_) {
        if (slot.shown && slot.local) {
            fn(slot);
        }
    }
    for (auto& entry : floating_) {
        if (entry.second.shown && entry.second.local) {
            fn(entry.second);
        }
    }
}

RoomMedia::Slot* RoomMedia::PublicSlot(int panel) {
    if (closed_ || !RoomMicSeats::ValidPanel(panel)) {
        return nullptr;
    }
    Slot& slot = public_[static_cast<std::size_t>(panel)];
    // The position's view comes from the factory on first use and stays with the slot from then
    // on.
    if (!slot.view) {
        slot.view = &panels_.PublicPanel(panel);
    }
    return &slot;
}

av::TzovAVRecv& RoomMedia::Receiver(Slot& slot) {
    // One receiver per slot, reused for each user shown later; its level callback captures the
    // view pointer.
    if (!slot.recv) {
        IMicPanelView* view = slot.view;
        slot.recv =
            service_.CreateReceiver(view->Picture(), [view](int level) { view->ShowLevel(level); });
    }
    return *slot.recv;
}

void RoomMedia::AttachLocal(Slot& slot) {
    // A local slot shows the sender's own picture and gets its level through the receiver's audio
    // part, which is why a local slot still needs a receiver.
    sender_->AddLocalView(&slot.view->Picture());
    sender_->AddLevelView(&Receiver(slot).AudioRecv());
}

void RoomMedia::DetachLocal(Slot& slot) {
    // Only a slot that has a receiver can have a level view to remove.
    if (slot.recv) {
        sender_->RemoveLevelView(&slot.recv->AudioRecv());
    }
    sender_->RemoveLocalView(&slot.view->Picture());
}

void RoomMedia::StartSlot(Slot& slot, int panel, const MicPanelUser& user, bool local,
                          const MicPanelRights& rights) {
    // A slot reused for another user raises OnPanelStopped for the old user before OnPanelStarted
    // for the new one.
    StopSlot(slot, panel);
    // A local panel gets empty rights.
    slot.view->StartView(user, local, local ? MicPanelRights{} : rights);
    // Without a ticket source the receiving link logs in with 0.
    const std::int32_t ticket = mediaTicket_ ? mediaTicket_() : 0;
    Receiver(slot).Start(user.userId, user.nickName.toStdString(), local, user.relayIp,
                         user.relayPort, ticket);
    slot.userId = user.userId;
    slot.local = local;
    slot.shown = true;
    if (local) {
        AttachLocal(slot);
    }
    if (OnPanelStarted) {
        OnPanelStarted(panel, user.userId, local);
    }
}

void RoomMedia::StopSlot(Slot& slot, int panel) {
    // A slot that shows nobody is left alone, so repeated stops do nothing.
    if (!slot.shown) {
        return;
    }
    if (slot.local) {
        DetachLocal(slot);
    }
    if (slot.recv) {
        slot.recv->Stop();
    }
    slot.view->StopView();
    // The user is read before the fields reset, so the stop event names who left.
    const std::int32_t userId = slot.userId;
    slot.shown = false;
    slot.local = false;
    slot.userId = 0;
    if (OnPanelStopped) {
        OnPanelStopped(panel, userId);
    }
}

void RoomMedia::ShowUser(int panel, const MicPanelUser& user, const MicPanelRights& rights) {
    if (Slot* slot = PublicSlot(panel)) {
        StartSlot(*slot, panel, user, false, rights);
    }
}

void RoomMedia::ShowLocalUser(int panel, const MicPanelUser& self, const MicPanelRights& rights) {
    if (Slot* slot = PublicSlot(panel)) {
        StartSlot(*slot, panel, self, true, rights);
    }
}

void RoomMedia::StopPanel(int panel) {
    if (Slot* slot = PublicSlot(panel)) {
        StopSlot(*slot, panel);
    }
}

void RoomMedia::ApplySwitches(int panel, bool picture, bool sound) {
    Slot* slot = PublicSlot(panel);
    if (!slot) {
        return;
    }
    // The view shows the switch states even when nobody is on the panel.
    slot->view->ShowSwitches(picture, sound);
    // With nobody shown or no receiver there is nothing to pause or resume.
    if (!slot->shown || !slot->recv) {
        return;
    }
    av::TzovAVRecv& recv = *slot->recv;
    // The picture switch acts only where PictureSwitchActs allows it for this kind of slot; the
    // PictureOn checks keep a repeated switch from pausing or resuming twice.
    if (av::PictureSwitchActs(slot->local)) {
        if (!picture && recv.Picture().PictureOn()) {
            recv.PauseAV();
        } else if (picture && !recv.Picture().PictureOn()) {
            recv.ResumeAV();
        }
    }
    // Sound follows its switch on every call, without checking the current state.
    if (sound) {
        recv.ResumeAudio();
    } else {
        recv.PauseAudio();
    }
}

void RoomMedia::SetMicCanUser(int panel, std::int64_t remainingMs) {
    if (Slot* slot = PublicSlot(panel)) {
        slot->view->SetMicCanUser(remainingMs);
    }
}

bool RoomMedia::Sending() const {
    return sender_ && sender_->Active();
}

void RoomMedia::StartSending(const MicSendSettings& settings) {
    if (closed_) {
        return;
    }
    // A running send is stopped first, so a new grant moves it to the new relay.
    if (Sending()) {
        sender_->Stop();
    }
    lastSettings_ = settings;
    // The camera index is read at each start; without a reader it is -1.
    const int deviceIndex = videoDrvIndex_ ? videoDrvIndex_() : -1;
    sender_->Start(0, "0", settings.relayIp, settings.relayPort, deviceIndex, std::string(),
                   settings.mediaTicket);
    sender_->EnableCapture(settings.sendAudio);
    qCInfo(lcRoom) << "own sending started, camera index" << deviceIndex << "sound"
                   << settings.sendAudio;
    if (OnSendingChanged) {
        OnSendingChanged(true);
    }
}

void RoomMedia::StopSending() {
    // Only a running sender is stopped, so OnSendingChanged(false) fires once for each send.
    if (!Sending()) {
        return;
    }
    ForEachLocalSlot([this](Slot& slot) { DetachLocal(slot); });
    sender_->Stop();
    // A panel still showing the own user gets the next sending's pictures.
    ForEachLocalSlot([this](Slot& slot) { AttachLocal(slot); });
    if (OnSendingChanged) {
        OnSendingChanged(false);
    }
}

void RoomMedia::SetSendAudio(bool on) {
    // Kept in the settings so a send restarted by SetSendSources keeps the choice.
    lastSettings_.sendAudio = on;
    if (Sending()) {
        sender_->EnableCapture(on);
    }
}

void RoomMedia::OpenFloating(const MicPanelUser& owner, std::uint8_t micType, bool local,
                             const MicPanelRights& rights) {
    if (closed_) {
        return;
    }
    // Reopening for the same owner closes the old panel first, so an owner never has two floating
    // slots.
    if (floating_.count(owner.userId) != 0) {
        CloseFloatingSlot(owner.userId);
    }
    IMicPanelView* view =
        panels_.CreateFloating(owner, micType, static_cast<int>(floatingOrder_.size()));
    // Nothing is recorded when the factory gives no view, so floating_ and floatingOrder_ stay in
    // step.
    if (!view) {
        qCWarning(lcRoom) << "no floating panel for user" << owner.userId;
        return;
    }
    Slot& slot = floating_[owner.userId];
    slot.view = view;
    floatingOrder_.push_back(owner.userId);
    // Floating slots report panel -1 in the start and stop events.
    StartSlot(slot, -1, owner, local, rights);
}

void RoomMedia::CloseFloating(std::int32_t userId) {
    CloseFloatingSlot(userId);
}

void RoomMedia::CloseFloatingSlot(std::int32_t userId) {
    const auto it = floating_.find(userId);
    if (it == floating_.end()) {
        return;
    }
    StopSlot(it->second, -1);
    // The receiver draws into the view's picture, so it is destroyed before the view is handed
    // back to the factory.
    it->second.recv.reset();
    IMicPanelView* view = it->second.view;
    floating_.erase(it);
    std::erase(floatingOrder_, userId);
    panels_.DestroyFloating(view);
}

void RoomMedia::Close() {
    if (closed_) {
        return;
    }
    // Each call removes the last entry of floatingOrder_, so the loop closes the last opened first
    // and ends.
    while (!floatingOrder_.empty()) {
        CloseFloatingSlot(floatingOrder_.back());
    }
    for (std::size_t i = 0; i < public_.size(); ++i) {
        Slot& slot = public_[i];
        // Only positions that ever got a view can have shown someone.
        if (slot.view) {
            StopSlot(slot, static_cast<int>(i));
        }
        // Public receivers are destroyed here; their views stay with the factory.
        slot.recv.reset();
    }
    // All slots are stopped by now, so this only stops a running sender.
    StopSending();
    sender_.reset();
    // Set last, so the steps above still ran while open.
    closed_ = true;
}

av::TzovAVRecv* RoomMedia::PublicReceiver(int panel) {
    // Unlike PublicSlot, this creates no view and still answers after Close; a slot that shows
    // nobody reports null even when its receiver exists.
    if (!RoomMicSeats::ValidPanel(panel)) {
        return nullptr;
    }
    Slot& slot = public_[static_cast<std::size_t>(panel)];
    return slot.shown ? slot.recv.get() : nullptr;
}

av::TzovAVRecv* RoomMedia::FloatingReceiver(std::int32_t userId) {
    const auto it = floating_.find(userId);
    return it != floating_.end() && it->second.shown ? it->second.recv.get() : nullptr;
}

// A copy, in opening order.
std::vector<std::int32_t> RoomMedia::FloatingUsers() const {
    return floatingOrder_;
}

}  // namespace zov
