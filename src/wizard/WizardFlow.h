#pragma once
// The page flow of the set-up wizard Tunivo, without widgets: which page
// Next and Previous reach (pages whose device is not chosen are skipped both
// ways), the button captions and states, the sliders of the sound test, what
// each page change starts and what "结束" writes.
//
// Choices are list positions of the three device lists, which start with
// "无": 0 is "无", p > 0 is device p - 1, -1 is a list without a selection.

#include <string>

namespace zov::wizard {

enum class Page { WelCome = 0, DriverSelect = 1, ATest = 2, VTest = 3, Finish = 4 };
inline constexpr int kPageCount = 5;

struct Choices {
    int camera = -1;
    int microphone = -1;
    int speaker = -1;
    bool Camera() const { return camera > 0; }
    bool Microphone() const { return microphone > 0; }
    bool Speaker() const { return speaker > 0; }
};

// What AVSet.ini gets: each position - 1 (-1 for "无", -2 without a selection).
struct AVSetValues {
    int videoDrvIndex = 0;
    int audioInDrvIndex = 0;
    int audioOutDrvIndex = 0;
    bool operator==(const AVSetValues&) const = default;
};
AVSetValues ValuesOf(const Choices& choices);

// One page change, for the window to carry out in this order: stop the
// preview and the sound test and bind the chosen camera (every change),
// then start what the new page shows.
struct Step {
    Page page = Page::WelCome;
    bool stopDevices = false;     // the common step of every page change
    bool startSoundTest = false;  // ATest: volumes and the loopback
    bool startPreview = false;    // VTest: the chosen camera
    bool finish = false;          // write `values` and close
    AVSetValues values;
};

class WizardFlow {
public:
    Page Current() const { return page_; }
    Step Next(const Choices& choices);
    // On the first page: nothing changes.
    Step Previous(const Choices& choices);

    bool PreviousEnabled() const { return page_ != Page::WelCome; }
    // "下一步(&N) >", or "结束" on the last page.
    std::string NextCaption() const;
    // The sound test's sliders work for a chosen device.
    static bool MicSliderEnabled(const Choices& c) { return c.Microphone(); }
    static bool SpeakerSliderEnabled(const Choices& c) { return c.Speaker(); }

private:
    Step Arrive(Page page, const Choices& choices, bool forward);

    Page page_ = Page::WelCome;
};

}  // namespace zov::wizard
