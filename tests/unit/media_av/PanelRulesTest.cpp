// The audio/video panels' pure rules: area steps and sizes, the panel and
// its furniture, zoom limits, the level shown, the switches and the close
// button, and where the room places its panels.
#include <gtest/gtest.h>

#include "media/av/PanelRules.h"

using namespace zov::av;

// Each area step adds 44x36 (11:9) to 176x144: step 1 is 220x180 and step 11 is 660x540. The table
// shows widths below 215, and negative ones, give step 0. Widths of 215 and 240 give step 1. 659
// and above stay at step 11.
TEST(PanelRules, AreaFollowsTheRequestedWidthInElevenToNineSteps) {
    struct Case {
        int width;
        int steps;
        QSize area;
    };
    const Case cases[] = {
        {1000, 11, {660, 540}}, {661, 11, {660, 540}}, {660, 11, {660, 540}}, {659, 11, {660, 540}},
        {100, 0, {176, 144}},   {-5, 0, {176, 144}},   {176, 0, {176, 144}},  {214, 0, {176, 144}},
        {215, 1, {220, 180}},   {240, 1, {220, 180}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(AreaSteps(c.width), c.steps);
        EXPECT_EQ(AreaSize(AreaSteps(c.width)), c.area);
    }
}

// Worked for width 240: the area is 220x180. The panel is 6 wider than the area plus the skin's 3
// and 4. It is as tall as the plain 163 plus 36 (180 - 144) plus the skin's 20 and 5. The area
// sits 2 plus 3 in from the left and 20 down.
TEST(PanelRules, PanelAndFurnitureSitAroundTheAreaWithTheSkinExtras) {
    const SkinExtras skin{3, 20, 4, 5};
    const PanelLayout l = LayoutPanel(240, skin);
    EXPECT_EQ(l.panel, QSize(220 + 3 + 4 + 6, 20 + 36 + 5 + 163));
    EXPECT_EQ(l.area, QRect(5, 20, 220, 180));
    EXPECT_EQ(l.caption.x(), 10);
    // The close button ends 2 pixels inside the panel's right edge.
    EXPECT_EQ(l.close.right(), l.panel.width() - 1 - 2);
    EXPECT_EQ(l.zoomOut.left(), 4);
    // zoom in, picture and sound switch 2 pixels apart, the level 4 after.
    EXPECT_EQ(l.zoomIn.left(), l.zoomOut.right() + 1 + 2);
    EXPECT_EQ(l.pictureSwitch.left(), l.zoomIn.right() + 1 + 2);
    EXPECT_EQ(l.soundSwitch.left(), l.pictureSwitch.right() + 1 + 2);
    EXPECT_EQ(l.level.left(), l.soundSwitch.right() + 1 + 4);
    // The level bar fills what is left between its left edge and the close button, less 10.
    EXPECT_EQ(l.level.width(), l.panel.width() - l.level.left() - l.close.width() - 10);
    EXPECT_EQ(l.level.height(), kLevelBarHeight);
    EXPECT_EQ(l.bar.height(), kBarHeight);
    // The bottom bar ends just above the skin's bottom extra.
    EXPECT_EQ(l.bar.bottom(), l.panel.height() - 1 - skin.bottom);
    EXPECT_LE(l.menu.right(), l.panel.width() - 1);
    EXPECT_GT(l.menu.left(), l.level.right());

    // No skin: a 176x144 area in a 182x163 panel, 2 pixels in and at the top.
    const PanelLayout plain = LayoutPanel(100, {});
    EXPECT_EQ(plain.panel, QSize(182, 163));
    EXPECT_EQ(plain.area, QRect(2, 0, 176, 144));
}

// Zooming moves one area step of 44, never below 176 or above 660. 176 zooms out to itself and 660
// zooms in to itself.
TEST(PanelRules, ZoomStepsStopAtTheSmallestAndLargestArea) {
    struct Case {
        int width;
        int out;
        int in;
    };
    const Case cases[] = {{176, 176, 220}, {220, 176, 264}, {616, 572, 660}, {660, 616, 660}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(ZoomOutWidth(c.width), c.out);
        EXPECT_EQ(ZoomInWidth(c.width), c.in);
        // The width ZoomInWidth gives is always an exact area width, so it survives a round trip
        // through the steps unchanged.
        EXPECT_EQ(AreaSize(AreaSteps(ZoomInWidth(c.width))).width(), c.in);
    }
}

// Levels 1 to 29 are shown 10 higher; 0 stays 0, and 30 and up are shown as they are.
TEST(PanelRules, FaintLevelsAreRaisedByTen) {
    const std::pair<int, int> cases[] = {{0, 0},   {1, 11},  {5, 15},   {29, 39},
                                         {30, 30}, {55, 55}, {100, 100}};
    for (const auto& [level, shown] : cases) {
        EXPECT_EQ(DisplayedLevel(level), shown) << level;
    }
}

// Each switch shows one icon and hint per state. The picture switch acts only when passed false.
// The user menu is offered only for false, true.
TEST(PanelRules, SwitchesShowTheirStateAndThePictureSwitchIsInertLocally) {
    EXPECT_EQ(PictureSwitchLook(true).icon, 5);
    EXPECT_EQ(PictureSwitchLook(true).hint, QStringLiteral("允许音视频"));
    EXPECT_EQ(PictureSwitchLook(false).icon, 4);
    EXPECT_EQ(PictureSwitchLook(false).hint, QStringLiteral("禁止音视频"));
    EXPECT_EQ(SoundSwitchLook(true).icon, 7);
    EXPECT_EQ(SoundSwitchLook(true).hint, QStringLiteral("允许音频"));
    EXPECT_EQ(SoundSwitchLook(false).icon, 6);
    EXPECT_EQ(SoundSwitchLook(false).hint, QStringLiteral("禁止音频"));

    EXPECT_FALSE(PictureSwitchActs(true));
    EXPECT_TRUE(PictureSwitchActs(false));
    EXPECT_FALSE(UserMenuOffered(true, true));
    EXPECT_FALSE(UserMenuOffered(false, false));
    EXPECT_TRUE(UserMenuOffered(false, true));
}

// Types 0 and 1 share the first hint, but only type 1 goes home; every other type listed gets the
// second hint and closes.
TEST(PanelRules, CloseButtonGoesHomeOnPublicPanelsAndClosesPrivateOnes) {
    struct Case {
        std::uint8_t type;
        const char* hint;
        bool home;
    };
    const Case cases[] = {{0, "返回原位", false},
                          {1, "返回原位", true},
                          {2, "关闭视频", false},
                          {5, "关闭视频", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(CloseHint(c.type), QString::fromUtf8(c.hint));
        EXPECT_EQ(CloseGoesHome(c.type), c.home);
    }
}

// Worked: gap = (700 - 3 * 163 - 90) / 3 = 121 / 3 = 40. Panels start 2 below the column's top of
// 40: 42, 245, 448. Floating panels move 20 right and down per index, with a fixed 170x164 size.
TEST(PanelRules, RoomPlacesPublicPanelsDownTheColumnAndFloatingOnesStepByStep) {
    const QRect column(0, 40, 203, 700);
    const QSize panel(182, 163);
    const int gap = (700 - 3 * 163 - 90) / 3;
    EXPECT_EQ(PublicPanelHome(0, column, panel), QRect(0, 42, 182, 163));
    EXPECT_EQ(PublicPanelHome(1, column, panel).top(), 42 + 163 + gap);
    EXPECT_EQ(PublicPanelHome(2, column, panel).top(), 42 + 2 * (163 + gap));
    EXPECT_EQ(FloatingPanelRect(0, 210, 50), QRect(210, 50, 170, 164));
    EXPECT_EQ(FloatingPanelRect(2, 210, 50), QRect(250, 90, 170, 164));
}
