#pragma once
// The audio/video panels as the room's media glue (RoomMedia) sees them.
//
// IMicPanelView: one panel's furniture and picture. The room window's panel
// widget and zovbot's headless panel implement it. RoomMedia drives it
// through the receiving component (TzovAVRecv), which starts and stops the
// picture pipeline itself; the view only shows:
// - StartView: the user is shown: caption = the nick name cut to 12 bytes
//   (CutNickName), the user menu by the rights (none on a local panel),
//   picture on, MicCanUser -1, the area at its current size.
// - StopView: picture off, no user, no menu, caption "视频"; the type returns
//   to "not in a microphone" unless the panel is a public one.
// - SetMicCanUser: the caption with the remaining time (MicPanelCaption).
// - ShowSwitches: the position's remembered switches, shown without raising
//   the panel's switch events.
// - ShowLevel: 0..100 from the audio components; the view shows
//   av::DisplayedLevel of it.
// - Picture: the pipeline the receiving component feeds: AddPacket from the
//   link's receive thread, ShowLocalFrame from the capture thread,
//   Pause/ResumeVideo on the main thread.
//
// IMicPanelFactory: the room's panels. The three public ones live as long
// as the room; floating panels of private microphones are created for a
// user and destroyed through the factory, which defers the actual delete
// when asked from inside the panel's own event (a panel is never freed in
// its own handler: the room's message 1480 already arrives queued, and the
// UI keeps that rule for any other path).
//
// Main thread only, except where Picture's operations say otherwise.

#include <cstdint>

#include "room/MicrophoneMedia.h"

namespace zov {

namespace video {
class TVideoPanelPicture;
}

class IMicPanelView {
public:
    virtual ~IMicPanelView() = default;
    virtual void StartView(const MicPanelUser& user, bool local, const MicPanelRights& rights) = 0;
    virtual void StopView() = 0;
    virtual void SetMicCanUser(std::int64_t remainingMs) = 0;
    virtual void ShowSwitches(bool picture, bool sound) = 0;
    virtual void ShowLevel(int level) = 0;
    virtual video::TVideoPanelPicture& Picture() = 0;
};

class IMicPanelFactory {
public:
    virtual ~IMicPanelFactory() = default;
    // Public position 0..2 (RoomMedia never asks for another).
    virtual IMicPanelView& PublicPanel(int position) = 0;
    // A floating panel for a private microphone of `owner`; n = floating
    // panels open so far (its place). Null when none can be made.
    virtual IMicPanelView* CreateFloating(const MicPanelUser& owner, std::uint8_t micType,
                                          int n) = 0;
    // The panel is stopped already; the factory frees it (deferred when
    // needed) and never hands it out again.
    virtual void DestroyFloating(IMicPanelView* view) = 0;
};

}  // namespace zov
