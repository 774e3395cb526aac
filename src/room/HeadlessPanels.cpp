/*
 * Implements the panel view and factory interfaces with plain fields in place of widgets. Each
 * view records what the room tells it and forwards drawn pictures to its handler. The factory
 * makes the three public views at once and makes floating views per owner. It parks every replaced
 * or destroyed floating view in freed_ until a zero-delay timer clears that list.
 */
#include "room/HeadlessPanels.h"

#include <algorithm>

#include "media/av/PanelRules.h"

namespace zov {

HeadlessPanelView::HeadlessPanelView(IScheduler& scheduler, QString name, DrawnHandler onDrawn)
    : name_(std::move(name)),
      onDrawn_(std::move(onDrawn)),
      picture_(
          scheduler,
          [this](const video::Dib& dib, int, int, bool repaint) {
              // Draws flagged as repaint are not passed on to the handler.
              if (!repaint && onDrawn_) {
                  onDrawn_(dib);
              }
          },
          [] {}) {
    picture_.SetAreaSize(av::kMinAreaWidth, av::kMinAreaHeight);
}

void HeadlessPanelView::StartView(const MicPanelUser& user, bool local, const MicPanelRights&) {
    userId_.store(user.userId);
    local_ = local;
    level_ = 0;
    // -1 resets the remaining mic time to the value the view starts with, until SetMicCanUser
    // gives one.
    micCanUser_ = -1;
}

void HeadlessPanelView::StopView() {
    userId_.store(0);
    local_ = false;
    // StopView leaves the switches and the remaining mic time as they were.
    level_ = 0;
}

void HeadlessPanelView::ShowSwitches(bool picture, bool sound) {
    pictureSwitch_ = picture;
    soundSwitch_ = sound;
}

void HeadlessPanelView::ShowLevel(int level) {
    level_ = av::DisplayedLevel(level);
}

HeadlessPanelFactory::HeadlessPanelFactory(
    IScheduler& scheduler,
    std::function<HeadlessPanelView::DrawnHandler(const QString& name)> makeDrawn)
    : scheduler_(scheduler), makeDrawn_(std::move(makeDrawn)) {
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("p%1").arg(i);
        public_.push_back(std::make_unique<HeadlessPanelView>(
            scheduler_, name, makeDrawn_ ? makeDrawn_(name) : nullptr));
    }
    freeTimer_ = scheduler_.CreateTimer([this] { freed_.clear(); });
}

IMicPanelView& HeadlessPanelFactory::PublicPanel(int position) {
    return Public(position);
}

HeadlessPanelView& HeadlessPanelFactory::Public(int position) {
    // Positions outside 0..2 are clamped: -1 gives p0 and 5 gives p2.
    return *public_.at(static_cast<std::size_t>(std::clamp(position, 0, 2)));
}

IMicPanelView* HeadlessPanelFactory::CreateFloating(const MicPanelUser& owner, std::uint8_t, int) {
    const QString name = QStringLiteral("f%1").arg(owner.userId);
    auto view = std::make_unique<HeadlessPanelView>(scheduler_, name,
                                                    makeDrawn_ ? makeDrawn_(name) : nullptr);
    HeadlessPanelView* raw = view.get();
    auto& slot = floating_[owner.userId];
    // When an owner already has a floating view, the new view replaces it. The old view is not
    // deleted here; it moves to freed_ and goes on the next run of the free timer.
    if (slot) {
        freed_.push_back(std::move(slot));
        freeTimer_->StartOnce(0);
    }
    slot = std::move(view);
    return raw;
}

void HeadlessPanelFactory::DestroyFloating(IMicPanelView* view) {
    const auto it = std::find_if(floating_.begin(), floating_.end(),
                                 [view](const auto& entry) { return entry.second.get() == view; });
    if (it == floating_.end()) {
        return;
    }
    // Never freed inside a call that may have come from the panel itself.
    freed_.push_back(std::move(it->second));
    floating_.erase(it);
    freeTimer_->StartOnce(0);
}

HeadlessPanelView* HeadlessPanelFactory::Floating(std::int32_t userId) {
    const auto it = floating_.find(userId);
    return it == floating_.end() ? nullptr : it->second.get();
}

}  // namespace zov
