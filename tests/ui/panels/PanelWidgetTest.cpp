// TzovVideoRecv on its own under Xvfb: where its furniture sits at several
// widths, which edges a point grips, where a drag takes it, and what its
// buttons and the mouse do.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <vector>

#include "UiTestSupport.h"
#include "common/Clock.h"
#include "media/video/ui/VideoArea.h"
#include "protocol/MicrophoneRecords.h"
#include "room/ZovVideoRecv.h"

namespace zov {
namespace {

// Full rights, passed to StartView where a case needs every control in play; the cases that need
// none pass an empty set instead.
const MicPanelRights kAllRights{.micOnOff = true, .micTime = true, .silence = true, .kick = true};

// Builds a panel user from an id and a UTF-8 nickname, so the tests can write nicknames as
// literals.
MicPanelUser User(std::int32_t id, const char* nick) {
    return {.userId = id, .nickName = QString::fromUtf8(nick)};
}

class PanelWidget : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test needs the installation; its Picture/ folder is where Make points the panels
        // for their icons.
        ASSERT_TRUE(install_.ok());
        // A 1000 x 700 host is the room the panels live in; the drag cases use the same rectangle
        // as their bounds.
        host_.resize(1000, 700);
        host_.show();
    }

    // Each panel is a child of host_, so a later Make stacks the new panel above the earlier ones.
    // Position defaults to 0 and the type to a public panel.
    TzovVideoRecv* Make(int position = 0, std::uint8_t micType = mt_PubMic) {
        auto* panel = new TzovVideoRecv(scheduler_, position, micType,
                                        install_.Path() + QStringLiteral("Picture/"), &host_);
        panel->show();
        return panel;
    }

    uitest::TestInstallation install_{{QStringLiteral("Picture")}};
    QtScheduler scheduler_;
    // Members are destroyed in reverse order, so host_ goes first and deletes the panels it still
    // owns while scheduler_ is still alive.
    QWidget host_;
};

// Where the furniture sits for a requested width (panel coordinates).
struct Furniture {
    int requested;
    QSize panel;
    QSize area;
    QRect close;
    int barTop;  // buttons are 18 x 18, one pixel into the 21-pixel bar
    int levelWidth;
    int menuLeft;
};

TEST_F(PanelWidget, FurnitureAtSeveralWidths) {
    // Area sizes step by 44 x 36 from 176 x 144 up to 660 x 540, and the panel is always 6 x 41
    // larger. A request picks the largest step whose panel width fits: for 240, a 226-wide panel
    // fits, and the next one at 270 does not. Requests below 182 get the smallest step; 1000 gets
    // the largest.
    const std::vector<Furniture> cases{
        {100, {182, 185}, {176, 144}, {162, 1, 18, 18}, 162, 71, 163},
        {182, {182, 185}, {176, 144}, {162, 1, 18, 18}, 162, 71, 163},
        {240, {226, 221}, {220, 180}, {206, 1, 18, 18}, 198, 115, 207},
        {1000, {666, 581}, {660, 540}, {646, 1, 18, 18}, 558, 555, 647},
    };
    TzovVideoRecv* panel = Make();
    for (const Furniture& c : cases) {
        SCOPED_TRACE(c.requested);
        panel->LayoutFor(c.requested);
        EXPECT_EQ(panel->size(), c.panel);
        EXPECT_EQ(panel->Area()->geometry(), QRect(QPoint(2, 20), c.area));
        EXPECT_EQ(panel->CloseButton()->geometry(), c.close);
        // Buttons may sit inside a bar widget, so their geometry is mapped into panel coordinates
        // before it is compared.
        const auto inPanel = [panel](const QWidget* w) {
            return QRect(w->mapTo(panel, QPoint()), w->size());
        };
        // In every row barTop is the panel height less 23 (185 - 23 = 162). Across the rows, the
        // gauge width is the panel width less 111 and the menu button sits 19 pixels from the
        // right.
        const int buttons = c.barTop + 1;
        EXPECT_EQ(inPanel(panel->ZoomOutButton()), QRect(1, buttons, 18, 18));
        EXPECT_EQ(inPanel(panel->ZoomInButton()), QRect(21, buttons, 18, 18));
        EXPECT_EQ(inPanel(panel->PictureSwitch()), QRect(41, buttons, 18, 18));
        EXPECT_EQ(inPanel(panel->SoundSwitch()), QRect(61, buttons, 18, 18));
        EXPECT_EQ(inPanel(panel->LevelGauge()), QRect(83, c.barTop + 7, c.levelWidth, 6));
        EXPECT_EQ(inPanel(panel->MenuButton()), QRect(c.menuLeft, buttons, 18, 18));
        EXPECT_EQ(panel->CaptionLabel()->geometry().left(), 7);
    }
    // Any other size given to the panel lays it out for that width.
    panel->resize(300, 50);
    // Height is ignored: a 300 width gives the 264 x 216 step, so the panel becomes 270 x 257.
    EXPECT_EQ(panel->size(), QSize(270, 257));
    EXPECT_EQ(panel->AreaSize(), QSize(264, 216));
}

TEST_F(PanelWidget, EdgesAPointGrips) {
    const QSize size(182, 185);
    struct Case {
        QPoint at;
        unsigned edges;
        Qt::CursorShape cursor;
    };
    // The grip margin is 5 pixels on a 182 x 185 panel: columns 0-4 and 177-181, rows 0-4 and
    // 180-184. A corner sets both bits, and points just outside the panel grip nothing.
    const std::vector<Case> cases{
        {{0, 0}, kEdgeLeft | kEdgeTop, Qt::SizeFDiagCursor},
        {{181, 184}, kEdgeRight | kEdgeBottom, Qt::SizeFDiagCursor},
        {{181, 0}, kEdgeRight | kEdgeTop, Qt::SizeBDiagCursor},
        {{0, 184}, kEdgeLeft | kEdgeBottom, Qt::SizeBDiagCursor},
        {{4, 90}, kEdgeLeft, Qt::SizeHorCursor},
        {{5, 90}, kEdgeNone, Qt::ArrowCursor},
        {{176, 90}, kEdgeNone, Qt::ArrowCursor},
        {{177, 90}, kEdgeRight, Qt::SizeHorCursor},
        {{90, 4}, kEdgeTop, Qt::SizeVerCursor},
        {{90, 180}, kEdgeBottom, Qt::SizeVerCursor},
        {{90, 179}, kEdgeNone, Qt::ArrowCursor},
        {{-1, 90}, kEdgeNone, Qt::ArrowCursor},
        {{90, 185}, kEdgeNone, Qt::ArrowCursor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
        EXPECT_EQ(PanelEdgesAt(size, c.at, 5), c.edges);
        EXPECT_EQ(PanelEdgeCursor(c.edges), c.cursor);
    }
}

TEST_F(PanelWidget, WhereADragTakesThePanel) {
    const av::SkinExtras skin = PanelSkinExtras();
    const QRect room(0, 0, 1000, 700);
    const QRect at(300, 300, 182, 185);
    struct Case {
        const char* what;
        unsigned edges;
        QPoint delta;
        QRect bounds;
        QRect to;
    };
    // The width needs a full 44-pixel step before it changes, while the height changes at half its
    // 36-pixel step (18 but not 17). When the panel grows past the bounds, it is pushed back
    // inside. Largest: 300 + 581 > 700 puts the top at 119. In a 600 x 500 room, the 528 x 432
    // step is the last whose panel height (473) fits, and x becomes 600 - 534 = 66.
    const std::vector<Case> cases{
        {"moves", kEdgeNone, {30, 40}, room, {330, 340, 182, 185}},
        {"stays inside at the top left", kEdgeNone, {-400, -400}, room, {0, 0, 182, 185}},
        {"stays inside at the bottom right", kEdgeNone, {900, 600}, room, {818, 515, 182, 185}},
        {"right edge: less than a step", kEdgeRight, {30, 0}, room, {300, 300, 182, 185}},
        {"right edge: one step", kEdgeRight, {44, 0}, room, {300, 300, 226, 221}},
        {"left edge keeps the right edge", kEdgeLeft, {-44, 0}, room, {256, 300, 226, 221}},
        {"bottom edge: under half a step", kEdgeBottom, {0, 17}, room, {300, 300, 182, 185}},
        {"bottom edge: half a step", kEdgeBottom, {0, 18}, room, {300, 300, 226, 221}},
        {"top edge keeps the bottom edge", kEdgeTop, {0, -36}, room, {300, 264, 226, 221}},
        {"corner by the width", kEdgeRight | kEdgeBottom, {88, 0}, room, {300, 300, 270, 257}},
        {"shrinks no further", kEdgeRight, {-500, 0}, room, {300, 300, 182, 185}},
        {"grows up to the largest area", kEdgeRight, {5000, 0}, room, {300, 119, 666, 581}},
        {"grows no larger than the room",
         kEdgeRight,
         {5000, 0},
         {0, 0, 600, 500},
         {66, 27, 534, 473}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DraggedPanelRect(at, c.edges, c.delta, c.bounds, skin), c.to);
    }
}

TEST_F(PanelWidget, TheMouseMovesSizesAndRaisesThePanel) {
    TzovVideoRecv* lower = Make(0);
    TzovVideoRecv* upper = Make(1);
    lower->move(100, 100);
    upper->move(150, 150);
    // The last child of host_ is the front-most panel; the later Make put upper there.
    ASSERT_EQ(host_.children().last(), upper);

    // A press on the video area brings the panel to the front and moves it.
    uitest::MouseDrag(lower, {90, 90}, {140, 120});
    EXPECT_EQ(host_.children().last(), lower);
    // A drag by (50, 30) from (100, 100) lands at (150, 130), and the size is unchanged.
    EXPECT_EQ(lower->pos(), QPoint(150, 130));
    EXPECT_EQ(lower->size(), QSize(182, 185));

    // The right edge sizes it by steps; the left edge keeps the right one.
    uitest::MouseDrag(lower, {180, 90}, {180 + 44, 90});
    EXPECT_EQ(lower->geometry(), QRect(150, 130, 226, 221));
    EXPECT_EQ(lower->AreaSize(), QSize(220, 180));
    uitest::MouseDrag(lower, {1, 90}, {1 + 44, 90});
    // Shrinking from the left keeps the right edge at 150 + 226 = 376, so x becomes 376 - 182 =
    // 194.
    EXPECT_EQ(lower->geometry(), QRect(194, 130, 182, 185));

    // Never out of the room window.
    uitest::MouseDrag(lower, {90, 90}, {-2000, -2000});
    EXPECT_EQ(lower->pos(), QPoint(0, 0));

    // The pointer over an edge shows the sizing arrow, elsewhere the arrow.
    const auto hover = [&](QPoint at) {
        uitest::MouseHover(lower, at);
        return lower->cursor().shape();
    };
    EXPECT_EQ(hover({181, 90}), Qt::SizeHorCursor);
    EXPECT_EQ(hover({90, 2}), Qt::SizeVerCursor);
    EXPECT_EQ(hover({181, 184}), Qt::SizeFDiagCursor);
    EXPECT_EQ(hover({90, 90}), Qt::ArrowCursor);
}

TEST_F(PanelWidget, ZoomStepsWithinTheSmallestAndLargestArea) {
    TzovVideoRecv* panel = Make();
    TzovVideoRecv* other = Make(1);
    // The first click goes one step up, from 176 x 144 to 220 x 180. The twelve clicks that follow
    // are more than the ten steps left, so the area stops at the largest size.
    panel->ZoomInButton()->click();
    EXPECT_EQ(panel->AreaSize(), QSize(220, 180));
    EXPECT_EQ(host_.children().last(), panel);  // zooming brings it to the front
    for (int i = 0; i < 12; ++i) {
        panel->ZoomInButton()->click();
    }
    EXPECT_EQ(panel->AreaSize(), QSize(660, 540));
    EXPECT_EQ(panel->size(), QSize(666, 581));
    // Raising the other panel first shows that the zoom-out click itself brings this panel back to
    // the front.
    other->raise();
    panel->ZoomOutButton()->click();
    EXPECT_EQ(panel->AreaSize(), QSize(616, 504));
    EXPECT_EQ(host_.children().last(), panel);
    for (int i = 0; i < 12; ++i) {
        panel->ZoomOutButton()->click();
    }
    EXPECT_EQ(panel->AreaSize(), QSize(176, 144));
}

TEST_F(PanelWidget, SwitchesOnARemoteAndOnTheLocalPanel) {
    struct Case {
        const char* what;
        bool local;
        bool picture;  // which switch is clicked
        bool raises;
        QString hintAfter;
    };
    const std::vector<Case> cases{
        {"remote picture", false, true, true, QStringLiteral("禁止音视频")},
        {"remote sound", false, false, true, QStringLiteral("禁止音频")},
        {"local picture (inert)", true, true, false, QStringLiteral("允许音视频")},
        {"local sound", true, false, true, QStringLiteral("禁止音频")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh panel, deleted at the end of its iteration; Qt removes a deleted
        // child from host_.
        std::unique_ptr<TzovVideoRecv> panel(Make());
        std::vector<bool> raised;
        panel->OnVideoSwitch = [&](TzovVideoRecv*, bool on) { raised.push_back(on); };
        panel->OnAudioSwitch = [&](TzovVideoRecv*, bool on) { raised.push_back(on); };
        panel->StartView(User(10004, "会员阿强"), c.local, kAllRights);
        QToolButton* button = c.picture ? panel->PictureSwitch() : panel->SoundSwitch();
        EXPECT_EQ(button->toolTip(),
                  c.picture ? QStringLiteral("允许音视频") : QStringLiteral("允许音频"));
        button->click();
        // A click on a remote switch, or on the local sound switch, reports false (switched off);
        // the local picture switch reports nothing.
        EXPECT_EQ(raised, c.raises ? std::vector<bool>{false} : std::vector<bool>{});
        EXPECT_EQ(button->toolTip(), c.hintAfter);
        // A switch that reported is now off; the inert local picture switch stays on.
        EXPECT_EQ(c.picture ? panel->PictureOn() : panel->SoundOn(), !c.raises);
        if (c.raises) {
            button->click();
            EXPECT_EQ(raised, (std::vector<bool>{false, true}));
        }
    }
}

TEST_F(PanelWidget, RememberedSwitchesShowWithoutAnEvent) {
    TzovVideoRecv* panel = Make();
    int raised = 0;
    panel->OnVideoSwitch = [&](TzovVideoRecv*, bool) { ++raised; };
    panel->OnAudioSwitch = [&](TzovVideoRecv*, bool) { ++raised; };
    panel->StartView(User(10004, "会员阿强"), false, kAllRights);
    // Setting both switches off this way changes their tooltips and state without calling either
    // callback.
    panel->ShowSwitches(false, false);
    EXPECT_FALSE(panel->PictureOn());
    EXPECT_FALSE(panel->SoundOn());
    EXPECT_EQ(panel->PictureSwitch()->toolTip(), QStringLiteral("禁止音视频"));
    EXPECT_EQ(panel->SoundSwitch()->toolTip(), QStringLiteral("禁止音频"));
    EXPECT_FALSE(panel->MenuButton()->isEnabled());  // the menu waits for the picture
    EXPECT_EQ(raised, 0);
}

TEST_F(PanelWidget, CaptionLevelMenuAndStop) {
    TzovVideoRecv* panel = Make();
    EXPECT_EQ(panel->Caption(), QStringLiteral("视频"));
    EXPECT_FALSE(panel->MenuButton()->isEnabled());
    panel->StartView(User(10004, "  会员阿强会员阿强  "), false, kAllRights);
    // The nickname is trimmed and, in this case, shown as its first six characters.
    EXPECT_EQ(panel->Caption(), QStringLiteral("会员阿强会员"));
    panel->SetMicCanUser(299500);
    // 299500 is shown as 299 seconds; the remainder is dropped.
    EXPECT_EQ(panel->Caption(), QStringLiteral("会员阿强会员   麦时:299秒"));
    panel->ShowLevel(5);
    // A level of 5 shows as 15 on the gauge.
    EXPECT_EQ(panel->LevelGauge()->value(), 15);
    EXPECT_EQ(panel->LevelGauge()->toolTip(), QStringLiteral("音量显示"));

    // The user menu from the bar's button and from a right click on the
    // picture.
    EXPECT_TRUE(panel->MenuButton()->isEnabled());
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(40, 40),
                            panel->Area()->mapToGlobal(QPoint(40, 40)));
    // A right click on the video area of a remote panel opens the same user menu, here with eight
    // actions.
    QApplication::sendEvent(panel->Area(), &click);
    EXPECT_TRUE(panel->UserMenu()->isVisible());
    EXPECT_EQ(panel->UserMenu()->actions().size(), 8);
    panel->UserMenu()->hide();

    panel->StopView();
    EXPECT_EQ(panel->Caption(), QStringLiteral("视频"));
    EXPECT_EQ(panel->UserID(), 0);
    EXPECT_EQ(panel->LevelGauge()->value(), 0);
    EXPECT_FALSE(panel->MenuButton()->isEnabled());
    EXPECT_FALSE(panel->PictureSwitch()->isEnabled());
    // StopView clears the user, the level and the controls, but leaves a public panel's type as it
    // was.
    EXPECT_EQ(panel->InMicType(), mt_PubMic);  // a public panel keeps its type

    // No menu on the own picture.
    panel->StartView(User(10002, "房主小明"), true, {});
    QApplication::sendEvent(panel->Area(), &click);
    EXPECT_FALSE(panel->UserMenu()->isVisible());
}

TEST_F(PanelWidget, CloseGoesHomeOnPublicPanelsAndClosesPrivateOnes) {
    struct Case {
        std::uint8_t micType;
        QString hint;
        bool home;
    };
    const std::vector<Case> cases{
        {mt_PubMic, QStringLiteral("返回原位"), true},
        {mt_NotInMic, QStringLiteral("返回原位"), false},
        {mt_AllPriMic, QStringLiteral("关闭视频"), false},
        {mt_ChePriMic, QStringLiteral("关闭视频"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.micType));
        // Public panels get position 0; the other types are made with position -1.
        std::unique_ptr<TzovVideoRecv> panel(Make(c.micType == mt_PubMic ? 0 : -1, c.micType));
        EXPECT_EQ(panel->CloseButton()->toolTip(), c.hint);
        int home = 0;
        std::int32_t closed = 0;
        panel->OnHomeVideo = [&](TzovVideoRecv* shown) { home += shown == panel.get() ? 1 : 0; };
        panel->OnCloseVideo = [&](TzovVideoRecv*, std::int32_t userId) { closed = userId; };
        panel->StartView(User(10004, "会员阿强"), false, {});
        panel->SetMicCanUser(5000);
        panel->CloseButton()->click();
        // Only a public panel calls OnHomeVideo, and it passes the panel itself. Every other type
        // calls OnCloseVideo with the user's id (10004). In all four cases MicCanUser falls back
        // to -1.
        EXPECT_EQ(home, c.home ? 1 : 0);
        EXPECT_EQ(closed, c.home ? 0 : 10004);
        EXPECT_EQ(panel->MicCanUser(), -1);
    }
}

TEST_F(PanelWidget, MissingIconsLeaveBlankButtons) {
    uitest::TestInstallation bare{{}};
    // The bare installation has no Picture folder, so the icons are null while the tooltips are
    // still set. This panel lives on the stack without a parent.
    TzovVideoRecv panel(scheduler_, 0, mt_PubMic, bare.Path() + QStringLiteral("Picture/"));
    EXPECT_TRUE(panel.ZoomInButton()->icon().isNull());
    EXPECT_TRUE(panel.CloseButton()->icon().isNull());
    EXPECT_EQ(panel.ZoomInButton()->toolTip(), QStringLiteral("放大视频"));
    TzovVideoRecv* drawn = Make();
    // A panel made from the fixture's installation does get its icons, for contrast.
    EXPECT_FALSE(drawn->ZoomInButton()->icon().isNull());
}

}  // namespace
}  // namespace zov

int main(int argc, char** argv) {
    return zov::uitest::RunUiTests(argc, argv, {});
}
