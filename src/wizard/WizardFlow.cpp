/*
 * Computes the wizard's page changes from the three list positions. Next and Previous move one
 * page, and Arrive skips test pages whose devices are not chosen, records the page and flags what
 * to start. Next on Finish returns the values to write; Previous on WelCome returns an empty Step.
 */
#include "wizard/WizardFlow.h"

namespace zov::wizard {

AVSetValues ValuesOf(const Choices& choices) {
    // Positions 1, 0 and -1 give 0, -1 and -2.
    return {choices.camera - 1, choices.microphone - 1, choices.speaker - 1};
}

std::string WizardFlow::NextCaption() const {
    return page_ == Page::Finish ? "结束" : "下一步(&N) >";
}

Step WizardFlow::Next(const Choices& choices) {
    if (page_ == Page::Finish) {
        Step step;
        step.page = page_;
        step.finish = true;
        step.values = ValuesOf(choices);
        return step;
    }
    return Arrive(static_cast<Page>(static_cast<int>(page_) + 1), choices, true);
}

Step WizardFlow::Previous(const Choices& choices) {
    if (page_ == Page::WelCome) {
        Step step;
        step.page = page_;
        return step;
    }
    return Arrive(static_cast<Page>(static_cast<int>(page_) - 1), choices, false);
}

Step WizardFlow::Arrive(Page page, const Choices& choices, bool forward) {
    Step step;
    step.stopDevices = true;
    // Forward, a test page without its device passes on to the next page;
    // backward, to the one before: ATest <-> VTest, then the ends.
    const auto skipped = [&](Page p) {
        return (p == Page::ATest && !choices.Microphone() && !choices.Speaker()) ||
               (p == Page::VTest && !choices.Camera());
    };
    // DriverSelect and Finish are never skipped, so the loop stays inside the enum. With nothing
    // chosen, going forward from DriverSelect lands on Finish, and going back from Finish lands on
    // DriverSelect.
    while (skipped(page)) {
        page = static_cast<Page>(static_cast<int>(page) + (forward ? 1 : -1));
    }
    step.page = page;
    step.startSoundTest = page == Page::ATest;
    step.startPreview = page == Page::VTest;
    page_ = page;
    return step;
}

}  // namespace zov::wizard
