// The set-up wizard's page flow: choices x button paths -> pages reached,
// what each change starts, the buttons, and what "结束" stores; and the
// level meters' rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wizard/LevelMeterRule.h"
#include "wizard/WizardFlow.h"

using namespace zov::wizard;

namespace {

// The array is indexed by the page's enum value, so its five names must stay in the same order as
// the pages from WelCome to Finish.
const char* Name(Page page) {
    static const char* names[] = {"WelCome", "DriverSelect", "ATest", "VTest", "Finish"};
    return names[static_cast<int>(page)];
}

// Runs "N"ext / "P"revious clicks; the pages reached joined by spaces, with
// "+sound" / "+preview" for what a page starts, "=" for a click that changes
// nothing (no common step) and "write" for the end.
std::string Walk(const Choices& choices, const std::string& clicks, AVSetValues* written) {
    // A fresh flow starts on WelCome, so every walk in the table begins from the first page, as
    // ButtonsFollowThePage confirms.
    WizardFlow flow;
    std::string trace;
    for (const char click : clicks) {
        // Any click character other than 'N' is treated as Previous.
        const Step step = click == 'N' ? flow.Next(choices) : flow.Previous(choices);
        if (!trace.empty()) {
            trace += ' ';
        }
        // A finishing step reaches no page, so it records "write", copies the values it would
        // store, and skips the page check below.
        if (step.finish) {
            trace += "write";
            *written = step.values;
            continue;
        }
        trace += Name(step.page);
        // A step that does not stop the devices is marked "="; in the last case the second P on
        // WelCome gives "WelCome=".
        trace += step.stopDevices ? "" : "=";
        trace += step.startSoundTest ? "+sound" : "";
        trace += step.startPreview ? "+preview" : "";
        // After every click that does not finish, the flow's current page must match the page the
        // step reported.
        EXPECT_EQ(flow.Current(), step.page);
    }
    return trace;
}

// The stored values are the list positions minus one: the choices {2, 3, 2} store {1, 2, 1},
// position 0 (无) stores -1, and -1 (no selection) stores -2.
TEST(WizardFlow, ChoicesAndButtonPathsGiveThePagesAndTheStoredValues) {
    struct Case {
        const char* name;
        Choices choices;  // camera, microphone, speaker: list positions
        const char* clicks;
        const char* pages;
        AVSetValues written;
    };
    const Case cases[] = {
        {"everything chosen",
         {1, 1, 1},
         "NNNNN",
         "DriverSelect ATest+sound VTest+preview Finish write",
         {0, 0, 0}},
        {"second devices",
         {2, 3, 2},
         "NNNNN",
         "DriverSelect ATest+sound VTest+preview Finish write",
         {1, 2, 1}},
        {"camera 无 skips VTest",
         {0, 1, 1},
         "NNNN",
         "DriverSelect ATest+sound Finish write",
         {-1, 0, 0}},
        {"no sound devices skip ATest",
         {1, 0, 0},
         "NNNN",
         "DriverSelect VTest+preview Finish write",
         {0, -1, -1}},
        {"a microphone alone is tested", {0, 1, 0}, "NN", "DriverSelect ATest+sound", {}},
        {"a speaker alone is tested", {0, 0, 1}, "NN", "DriverSelect ATest+sound", {}},
        {"nothing chosen", {0, 0, 0}, "NNN", "DriverSelect Finish write", {-1, -1, -1}},
        {"lists without a selection",
         {-1, -1, -1},
         "NNN",
         "DriverSelect Finish write",
         {-2, -2, -2}},
        {"Previous on Finish with nothing chosen",
         {0, 0, 0},
         "NNP",
         "DriverSelect Finish DriverSelect",
         {}},
        {"Previous on Finish to the preview",
         {1, 1, 1},
         "NNNNP",
         "DriverSelect ATest+sound VTest+preview Finish VTest+preview",
         {}},
        {"Previous from VTest without sound",
         {1, 0, 0},
         "NNP",
         "DriverSelect VTest+preview DriverSelect",
         {}},
        {"Previous on Finish without camera",
         {0, 1, 0},
         "NNNP",
         "DriverSelect ATest+sound Finish ATest+sound",
         {}},
        {"back to the start and on again",
         {1, 1, 1},
         "NPPNN",
         "DriverSelect WelCome WelCome= DriverSelect ATest+sound",
         {}},
    };
    for (const Case& c : cases) {
        // The sentinel 99 shows whether a walk wrote anything; cases that never reach "write"
        // leave their empty expected values unchecked.
        AVSetValues written{99, 99, 99};
        EXPECT_EQ(Walk(c.choices, c.clicks, &written), c.pages) << c.name;
        if (std::string(c.pages).ends_with("write")) {
            EXPECT_EQ(written, c.written) << c.name;
        }
    }
}

TEST(WizardFlow, ButtonsFollowThePage) {
    WizardFlow flow;
    const Choices all{1, 1, 1};
    struct Expect {
        Page page;
        bool previous;
        std::string next;
    };
    // This records the state before any click: WelCome with Previous disabled.
    std::vector<Expect> seen{{flow.Current(), flow.PreviousEnabled(), flow.NextCaption()}};
    // With every device chosen, four Next clicks visit each page in turn and end on Finish, where
    // the caption becomes "结束".
    for (int i = 0; i < 4; ++i) {
        flow.Next(all);
        seen.push_back({flow.Current(), flow.PreviousEnabled(), flow.NextCaption()});
    }
    const std::vector<Expect> expected{{Page::WelCome, false, "下一步(&N) >"},
                                       {Page::DriverSelect, true, "下一步(&N) >"},
                                       {Page::ATest, true, "下一步(&N) >"},
                                       {Page::VTest, true, "下一步(&N) >"},
                                       {Page::Finish, true, "结束"}};
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].page, expected[i].page) << i;
        EXPECT_EQ(seen[i].previous, expected[i].previous) << i;
        EXPECT_EQ(seen[i].next, expected[i].next) << i;
    }
    // Choices {0, 1, 0} pick only a microphone, so only the microphone slider is enabled.
    EXPECT_TRUE(WizardFlow::MicSliderEnabled({0, 1, 0}));
    EXPECT_FALSE(WizardFlow::SpeakerSliderEnabled({0, 1, 0}));
}

TEST(LevelMeterRule, LevelsBarsColoursAndRepaints) {
    // The magnitude of -32768 does not fit in an int16, so the expected 32767 shows that the level
    // is capped.
    const std::int16_t chunk[] = {3, -32768, 100, 32767, -5};
    EXPECT_EQ(ChunkLevel(chunk, 5), 32767) << "the largest magnitude, capped";
    EXPECT_EQ(ChunkLevel(chunk, 1), 3);
    EXPECT_EQ(ChunkLevel(chunk, 0), 0);

    struct Bars {
        int level;
        int bars;
    };
    // The expected counts match one bar per started 1024 of level: 1024 gives 1 bar, 1025 gives 2,
    // and 32767 gives 32.
    for (const Bars b : {Bars{0, 0}, {1, 1}, {1024, 1}, {1025, 2}, {2048, 2}, {32767, 32}}) {
        EXPECT_EQ(MeterBars(b.level), b.bars) << b.level;
    }
    // The bars start at pixel 1, and the 32nd bar (index 31) ends at pixel 256.
    EXPECT_EQ(BarLeft(0), 1);
    EXPECT_EQ(BarLeft(31) + kBarWidth, 256) << "the last bar ends inside the 257-pixel meter";

    struct Colour {
        int bar;
        BarColour colour;
    };
    // These boundary values split the bars into green for 0 to 18, yellow for 19 to 25 and red for
    // 26 to 31.
    for (const Colour c : {Colour{0, BarColour::Green},
                           {18, BarColour::Green},
                           {19, BarColour::Yellow},
                           {25, BarColour::Yellow},
                           {26, BarColour::Red},
                           {31, BarColour::Red}}) {
        EXPECT_EQ(MicrophoneBarColour(c.bar), c.colour) << c.bar;
    }
    // No repaint is expected between 1025 and 2047, but one is expected between 1023 and 1024,
    // even though MeterBars gives both of those 1 bar.
    EXPECT_FALSE(MeterChanged(1025, 2047));
    EXPECT_TRUE(MeterChanged(1023, 1024));
    EXPECT_TRUE(MeterChanged(5000, 0));
}

}  // namespace
