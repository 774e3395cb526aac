#pragma once
// TSetSkin: the skin catalogue. A skin is a Qt style sheet (plus its images)
// in the installation's Skin folder, listed in Skin/Skin.ini section [Skin]
// as "skin name = file name" (file order is the menu order). Selecting a skin
// applies its style sheet to the whole application at once and remembers the
// choice in Config.ini [Set] SkinIndex.
//
// Widgets take their skin part by the dynamic property "zovSkinRole" (the
// skin-data names "toolbutton", "roomnamebutton", "atroom", "panel", ...);
// style sheets select on it, e.g.
//   QToolButton[zovSkinRole="roomnamebutton"] { color: #c03; }
// In a style sheet, "$SKIN_DIR" stands for the Skin folder's absolute path
// (for url(...) of the skin's images).
//
// What a style sheet cannot reach comes from the skin's own section of
// Skin.ini, named like the skin (all keys optional):
//   Link=#4fd6c2            the link colour of dialogs (login box links)
//   PageBackground=#171c25  the web panes' background (chat panes, hall page
//   PageText=#d7deea        frame, input editor) and their plain text
//   PageStyle=night.page.css  a CSS file of the Skin folder laid over every
//                             chat pane's own style
// A skin without them keeps Qt's palette and the panes' own colours.
//
// Main thread only (it changes the application's style sheet).

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QString>
#include <QStringList>

class QWidget;

namespace zov {

class TSetSkin : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kRoleProperty = "zovSkinRole";
    static constexpr const char* kDefaultSkinFile = "zovroom.skn";

    // Reads the list and the saved index and selects that skin.
    TSetSkin(QObject* owner, const QString& appPath);

    int SkinCount() const { return static_cast<int>(names_.size()); }
    // Empty for an index out of range.
    QString SkinName(int index) const;
    int gSkinIndex() const { return index_; }
    // The style sheet in force (the skin data every window is bound to).
    const QString& gSkinData() const { return styleSheet_; }
    // The skin's page colours (invalid when it gives none) and page CSS.
    QColor PageBackground() const { return pageBackground_; }
    QColor PageText() const { return pageText_; }
    const QString& PageStyle() const { return pageStyle_; }

    // An index beyond the list selects skin 0. When the skin's file exists
    // and reads, applies it, sets gSkinIndex and writes SkinIndex; otherwise
    // nothing changes. Returns whether the skin was applied.
    bool SelectSkin(int index);

    // Gives a widget its skin part and makes the current style sheet take
    // it into account at once.
    static void SetSkinRole(QWidget* widget, const QString& role);

signals:
    void SkinChanged(int index);

private:
    QString appPath_;
    QStringList names_;
    QStringList files_;
    void ReadSkinSection(const QString& skinDir);

    int index_ = 0;
    QString styleSheet_;
    QPalette basePalette_;  // the application's palette before any skin
    QColor pageBackground_;
    QColor pageText_;
    QString pageStyle_;
};

// A text colour that reads on `background`: `color` itself when its contrast
// is at least 5.5:1 (4.5:1 plus room for smoothed strokes), else `color` blended towards `text`
// (the skin's plain text colour) just far enough, or `text` when no blend reads.
QColor ReadableColor(const QColor& color, const QColor& background, const QColor& text);
// The WCAG contrast ratio of two colours (1 to 21).
double ContrastRatio(const QColor& a, const QColor& b);

// The application's skin catalogue (created by zovchat's start-up); null when
// there is none (tools, most tests).
TSetSkin* gSkin();
void SetGlobalSkin(TSetSkin* skin);

}  // namespace zov
