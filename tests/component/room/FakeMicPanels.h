/*
 * Builds headless microphone panel views for room tests. FakePanelFactory creates three public
 * views, p0 to p2, when it is constructed, and creates floating views named "f" plus the owner's
 * id on demand. Every view appends "name text" lines to the single log vector the factory owns.
 * Floating views are kept in a map keyed by the raw pointer handed out, and that map owns them.
 * Each view counts, in `drawn`, the frames its real picture pipeline passes to the draw callback.
 */
#pragma once
// Headless audio/video panels for the room's media glue in tests: each view
// logs what it was told ("p1 start 2001 local", "f2001 stop", "p0 switches
// 0 1") and owns a real picture pipeline on the test's scheduler, so the
// receiving components run for real behind it.

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Clock.h"
#include "media/av/PanelRules.h"
#include "media/video/VideoPanelPicture.h"
#include "room/MicPanelView.h"

namespace zov::testing {

class FakePanelView final : public IMicPanelView {
public:
    // The log is held by reference, so the vector must outlive the view. The picture's draw
    // callback only increments `drawn`, and its second callback does nothing.
    FakePanelView(std::string name, IScheduler& scheduler, std::vector<std::string>& log)
        : name_(std::move(name)),
          log_(log),
          picture_(
              scheduler, [this](const video::Dib&, int, int, bool) { ++drawn; }, [] {}) {}

    void StartView(const MicPanelUser& user, bool local, const MicPanelRights&) override {
        Log("start " + std::to_string(user.userId) + (local ? " local" : ""));
    }
    void StopView() override { Log("stop"); }
    void SetMicCanUser(std::int64_t ms) override { Log("time " + std::to_string(ms)); }
    void ShowSwitches(bool picture, bool sound) override {
        Log(std::string("switches ") + (picture ? "1" : "0") + ' ' + (sound ? "1" : "0"));
    }
    // The level is stored rather than logged, as av::DisplayedLevel converts it. It stays -1 until
    // the first call.
    void ShowLevel(int level) override { shownLevel = av::DisplayedLevel(level); }
    video::TVideoPanelPicture& Picture() override { return picture_; }

    std::atomic<int> drawn{0};
    int shownLevel = -1;

private:
    void Log(const std::string& line) { log_.push_back(name_ + ' ' + line); }

    std::string name_;
    std::vector<std::string>& log_;
    video::TVideoPanelPicture picture_;
};

class FakePanelFactory final : public IMicPanelFactory {
public:
    explicit FakePanelFactory(IScheduler& scheduler) : scheduler_(scheduler) {
        // Only positions 0 to 2 exist. PublicPanel and Public use at(), so any other position
        // throws std::out_of_range.
        for (int i = 0; i < 3; ++i) {
            public_.push_back(
                std::make_unique<FakePanelView>("p" + std::to_string(i), scheduler_, log));
        }
    }
    IMicPanelView& PublicPanel(int position) override {
        return *public_.at(static_cast<std::size_t>(position));
    }
    IMicPanelView* CreateFloating(const MicPanelUser& owner, std::uint8_t micType, int n) override {
        // The name comes from the owner's id alone, so two floating views for one owner log under
        // the same name.
        const std::string name = "f" + std::to_string(owner.userId);
        log.push_back(name + " create type=" + std::to_string(micType) + " n=" + std::to_string(n));
        auto view = std::make_unique<FakePanelView>(name, scheduler_, log);
        FakePanelView* raw = view.get();
        // The map takes ownership. The raw pointer returned stays valid until DestroyFloating
        // erases its entry.
        floating_[raw] = std::move(view);
        return raw;
    }
    // A pointer that was not handed out, or is already destroyed, is ignored and logs no "destroy"
    // line.
    void DestroyFloating(IMicPanelView* view) override {
        const auto it = floating_.find(view);
        if (it != floating_.end()) {
            log.push_back("destroy");
            floating_.erase(it);
        }
    }
    FakePanelView& Public(int i) { return *public_.at(static_cast<std::size_t>(i)); }
    std::size_t FloatingCount() const { return floating_.size(); }

    // Declared before the view containers, so the log is constructed before every view that
    // references it and destroyed after them.
    std::vector<std::string> log;

private:
    IScheduler& scheduler_;
    std::vector<std::unique_ptr<FakePanelView>> public_;
    std::map<IMicPanelView*, std::unique_ptr<FakePanelView>> floating_;
};

}  // namespace zov::testing
