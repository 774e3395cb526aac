/*
 * Pure geometry and look rules for a panel. A width request becomes a step count, the step count
 * becomes the video area, and LayoutPanel places the frame, caption, close button, bottom bar, its
 * buttons and the level bar from that area and the skin's margins. The other functions map zoom
 * clicks, levels, switch states and mic types to widths, shown levels, icons and hints, and place
 * the room's public and floating panels.
 */
#include "media/av/PanelRules.h"

#include <algorithm>

namespace zov::av {

namespace {

constexpr std::uint8_t kPublicMicType = 1;

// Turns the UTF-8 literals below into QStrings.
QString U(const char* text) {
    return QString::fromUtf8(text);
}

}  // namespace

int AreaSteps(int requestedWidth) {
    const int width = std::max(requestedWidth, kMinAreaWidth);
    // Example: 700 exceeds 176 + 44 × 11 = 660 and gives 11; 300 gives (300 - 171) / 44 = 2, an
    // area of 264 × 216.
    if (width > kMinAreaWidth + kAreaStepWidth * kMaxAreaSteps) {
        return kMaxAreaSteps;
    }
    return (width - 171) / kAreaStepWidth;
}

QSize AreaSize(int steps) {
    const int k = std::clamp(steps, 0, kMaxAreaSteps);
    return {kMinAreaWidth + kAreaStepWidth * k, kMinAreaHeight + kAreaStepHeight * k};
}

PanelLayout LayoutPanel(int requestedWidth, const SkinExtras& skin, int buttonSize,
                        int captionHeight) {
    PanelLayout l;
    l.steps = AreaSteps(requestedWidth);
    const QSize area = AreaSize(l.steps);
    l.panel = {area.width() + skin.left + skin.right + 6,
               skin.top + kAreaStepHeight * l.steps + skin.bottom + 163};
    l.area = QRect({skin.left + 2, skin.top}, area);
    const int bandMiddle = skin.top / 2;
    l.caption = {skin.left + 7, bandMiddle - captionHeight / 2};
    l.close = QRect(l.panel.width() - 2 - buttonSize, bandMiddle - buttonSize / 2, buttonSize,
                    buttonSize);
    // The bar sits just above the skin's bottom margin and spans the whole panel width.
    l.bar = QRect(0, l.panel.height() - skin.bottom - kBarHeight, l.panel.width(), kBarHeight);
    const int buttonTop = l.bar.top() + (kBarHeight - buttonSize) / 2;
    l.zoomOut = QRect(skin.left + 1, buttonTop, buttonSize, buttonSize);
    // Each bar button follows the previous one with a 2-pixel gap.
    l.zoomIn = l.zoomOut.translated(buttonSize + 2, 0);
    l.pictureSwitch = l.zoomIn.translated(buttonSize + 2, 0);
    l.soundSwitch = l.pictureSwitch.translated(buttonSize + 2, 0);
    const int levelLeft = l.soundSwitch.right() + 1 + 4;
    // Clamped at 0, so a narrow panel gets an empty level bar rather than a negative width.
    const int levelWidth = std::max(0, l.panel.width() - levelLeft - l.close.width() - 10);
    l.level = QRect(levelLeft, l.bar.top() + (kBarHeight - kLevelBarHeight) / 2, levelWidth,
                    kLevelBarHeight);
    l.menu =
        QRect(l.panel.width() - skin.right - buttonSize - 1, buttonTop, buttonSize, buttonSize);
    return l;
}

int ZoomOutWidth(int areaWidth) {
    return std::max(kMinAreaWidth, areaWidth - kAreaStepWidth);
}

int ZoomInWidth(int areaWidth) {
    return std::min(AreaSize(kMaxAreaSteps).width(), areaWidth + kAreaStepWidth);
}

int DisplayedLevel(int level) {
    // Example: 5 shows as 15 and 29 as 39, while 0 and 30 are unchanged.
    return level >= 1 && level <= 29 ? level + 10 : level;
}

SwitchLook PictureSwitchLook(bool on) {
    // Icon 4 when off and 5 when on; the sound switch below uses 6 and 7.
    return {4 + (on ? 1 : 0), U(on ? "允许音视频" : "禁止音视频")};
}

SwitchLook SoundSwitchLook(bool on) {
    return {6 + (on ? 1 : 0), U(on ? "允许音频" : "禁止音频")};
}

bool PictureSwitchActs(bool localPanel) {
    return !localPanel;
}

bool UserMenuOffered(bool localPanel, bool pictureOn) {
    return !localPanel && pictureOn;
}

QString CloseHint(std::uint8_t micType) {
    // Types 0 and 1 both get the going-home hint, while CloseGoesHome is true only for type 1.
    return U(micType <= kPublicMicType ? "返回原位" : "关闭视频");
}

bool CloseGoesHome(std::uint8_t micType) {
    return micType == kPublicMicType;
}

QRect PublicPanelHome(int index, const QRect& column, const QSize& panel) {
    // Example: with a column 600 tall and panels 163 tall, the gap is (600 - 489 - 90) / 3 = 7,
    // giving tops at +2, +172 and +342.
    const int gap = (column.height() - 3 * panel.height() - 90) / 3;
    // Indices outside 0..2 land on the first or third place.
    const int i = std::clamp(index, 0, 2);
    return QRect({column.left(), column.top() + 2 + i * (panel.height() + gap)}, panel);
}

QRect FloatingPanelRect(int n, int middleColumnLeft, int noticeTop) {
    // Example: the third floating panel (n = 2) sits 40 pixels right of and below the first.
    return QRect(middleColumnLeft + kFloatingStep * n, noticeTop + kFloatingStep * n,
                 kFloatingWidth, kFloatingHeight);
}

}  // namespace zov::av
