#pragma once
// Audio/video panels without widgets, for zovbot and the benchmarks: each
// view keeps what the room told it (user, local, switches, level, time)
// and owns a picture pipeline whose area is 176 x 144, so a 176 x 144
// picture is drawn unscaled; every drawn picture goes to OnDrawn. The
// factory holds the three public panels and the floating ones, and frees a
// floating panel only after the call that closed it returned.
//
// Main thread, except OnDrawn, which runs where the picture was drawn: the
// main thread for received pictures, the capture thread for the own.

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "common/Clock.h"
#include "media/video/VideoPanelPicture.h"
#include "room/MicPanelView.h"

namespace zov {

class HeadlessPanelView final : public IMicPanelView {
public:
    using DrawnHandler = std::function<void(const video::Dib& picture)>;

    // name: "p0".."p2" or "f" + the owner's number.
    HeadlessPanelView(IScheduler& scheduler, QString name, DrawnHandler onDrawn = {});

    void StartView(const MicPanelUser& user, bool local, const MicPanelRights& rights) override;
    void StopView() override;
    void SetMicCanUser(std::int64_t remainingMs) override { micCanUser_ = remainingMs; }
    void ShowSwitches(bool picture, bool sound) override;
    void ShowLevel(int level) override;
    video::TVideoPanelPicture& Picture() override { return picture_; }

    const QString& Name() const { return name_; }
    std::int32_t UserID() const { return userId_.load(); }
    bool Local() const { return local_; }
    bool PictureSwitch() const { return pictureSwitch_; }
    bool SoundSwitch() const { return soundSwitch_; }
    // The level bar as shown (DisplayedLevel).
    int Level() const { return level_; }
    std::int64_t MicCanUser() const { return micCanUser_; }

private:
    const QString name_;
    DrawnHandler onDrawn_;
    std::atomic<std::int32_t> userId_{0};
    bool local_ = false;
    bool pictureSwitch_ = true;
    bool soundSwitch_ = true;
    int level_ = 0;
    std::int64_t micCanUser_ = -1;
    video::TVideoPanelPicture picture_;
};

class HeadlessPanelFactory final : public IMicPanelFactory {
public:
    // makeDrawn: the OnDrawn handler of each new view (by its name).
    explicit HeadlessPanelFactory(
        IScheduler& scheduler,
        std::function<HeadlessPanelView::DrawnHandler(const QString& name)> makeDrawn = {});

    IMicPanelView& PublicPanel(int position) override;
    IMicPanelView* CreateFloating(const MicPanelUser& owner, std::uint8_t micType, int n) override;
    void DestroyFloating(IMicPanelView* view) override;

    HeadlessPanelView& Public(int position);
    // The floating panel of a user (null when none).
    HeadlessPanelView* Floating(std::int32_t userId);

private:
    IScheduler& scheduler_;
    std::function<HeadlessPanelView::DrawnHandler(const QString&)> makeDrawn_;
    std::vector<std::unique_ptr<HeadlessPanelView>> public_;
    std::map<std::int32_t, std::unique_ptr<HeadlessPanelView>> floating_;
    std::vector<std::unique_ptr<HeadlessPanelView>> freed_;  // deleted by freeTimer_
    std::unique_ptr<ITimer> freeTimer_;
};

}  // namespace zov
