#pragma once
// The rules of an audio/video panel that need no widget: the size steps of
// the video area and the panel around it, where the furniture sits, the
// zoom steps, the level shown on the bar, the switches' icons and hints,
// and where the room places its public and floating panels. The panel
// widgets and zovbot's headless panels both follow these.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>

namespace zov::av {

inline constexpr int kMinAreaWidth = 176;
inline constexpr int kMinAreaHeight = 144;
inline constexpr int kAreaStepWidth = 44;
inline constexpr int kAreaStepHeight = 36;
inline constexpr int kMaxAreaSteps = 11;  // 660 x 540
inline constexpr int kBarHeight = 21;
inline constexpr int kLevelBarHeight = 6;
inline constexpr int kIconSize = 18;
inline constexpr int kEdgeGrip = 5;  // pixels of an edge that resize the panel
inline constexpr int kFloatingWidth = 170;
inline constexpr int kFloatingHeight = 164;
inline constexpr int kFloatingStep = 20;

// The skinned frame's extras around the panel's client area.
struct SkinExtras {
    int left = 0;
    int top = 0;  // the caption band
    int right = 0;
    int bottom = 0;
};

// Steps above 176 x 144 for a requested panel width: k = (w' - 171) div 44
// with w' = w raised to at least 176, and 11 when w' exceeds 660.
int AreaSteps(int requestedWidth);
// The video area of k steps: (176 + 44k) x (144 + 36k).
QSize AreaSize(int steps);

// Where everything of a panel sits for a requested width (panel
// coordinates). Buttons are kIconSize square unless given otherwise.
struct PanelLayout {
    int steps = 0;
    QSize panel;
    QRect area;
    QPoint caption;  // left end of the caption label, y centred in the band
    QRect close;
    QRect zoomOut;
    QRect zoomIn;
    QRect pictureSwitch;
    QRect soundSwitch;
    QRect level;
    QRect menu;
    QRect bar;  // the 21-pixel bottom bar
};
PanelLayout LayoutPanel(int requestedWidth, const SkinExtras& skin, int buttonSize = kIconSize,
                        int captionHeight = 12);

// Zoom out / in by one step of 44 x 36, kept within 176 x 144 .. 660 x 540;
// the panel is laid out again with the new area width.
int ZoomOutWidth(int areaWidth);
int ZoomInWidth(int areaWidth);

// The level bar shows faint sound raised by 10: 1..29 -> 11..39, anything
// else unchanged (0..100 from the audio components).
int DisplayedLevel(int level);

// The bar's switches: icon index of the 18 x 18 icons and the hint for a
// state (on = state 1).
struct SwitchLook {
    int icon = 0;
    QString hint;
};
SwitchLook PictureSwitchLook(bool on);
SwitchLook SoundSwitchLook(bool on);
// The picture switch and the user menu do nothing on the panel that shows
// the local user; the menu also waits for the picture.
bool PictureSwitchActs(bool localPanel);
bool UserMenuOffered(bool localPanel, bool pictureOn);

// The close button: "返回原位" for panels without a type or public ones,
// which go home; "关闭视频" for private ones, which close.
QString CloseHint(std::uint8_t micType);
bool CloseGoesHome(std::uint8_t micType);

// Public panel i (0..2) in a column of that rectangle: top + 2, then each
// below the previous with a gap of (column height - 3 x panel height - 90) / 3.
QRect PublicPanelHome(int index, const QRect& column, const QSize& panel);
// Floating panel n (the number open so far) at (middle column left + 20n,
// notice strip top + 20n), 170 x 164.
QRect FloatingPanelRect(int n, int middleColumnLeft, int noticeTop);

}  // namespace zov::av
