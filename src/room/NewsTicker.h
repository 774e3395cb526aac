#pragma once
// TNewsTicker: the news strip of a room window's tool bar. It runs one line
// of text (the room description) from right to left, 15 px a second, and
// starts again from the right edge once the line has left on the left.
// Nothing moves where nobody looks: while the strip is not visible (the room
// behind another room or the hall page) or its window is minimised, the text
// stays where it stopped.
//
// How it stays cheap: the window around the strip holds web panes, so Qt
// composes that whole window through its GPU path (in software on many
// machines and remote desktops) whenever any of its widgets repaints. The
// moving text is therefore drawn by a small raster window of its own, laid
// over the strip: a step repaints the few pixels the text covers there and
// nothing of the window around it. That window shows two cached pictures: the
// tool bar's background under the strip and the text as a (hidden) label
// draws it, so skins style the text as any label; both are redrawn on a skin
// change, a resize or a new text. The strip also paints itself the same way,
// so rendering the room window (screenshots) shows the text where it is.
// Main thread only.

#include <QPixmap>
#include <QString>
#include <QWidget>

class QLabel;
class QPainter;
class QTimer;

namespace zov {

class TickerSurface;

class TNewsTicker : public QWidget {
    Q_OBJECT
public:
    // The strip ends here at the widest (the recharge button follows it).
    static constexpr int kMaxWidth = 895;
    static constexpr int kStepMs = 200;
    static constexpr int kStepPx = 3;
    static constexpr int kTextTop = 8;

    explicit TNewsTicker(QWidget* parent = nullptr);
    ~TNewsTicker() override;

    // Plain text (it comes from the network); an empty text leaves the strip
    // empty and still. A new text starts at the strip's left edge.
    void SetText(const QString& text);
    QString Text() const;
    bool Running() const;
    // Where the text's left edge is, in the strip's coordinates.
    int TextLeft() const { return left_; }

    // The text's next left edge after one step: kStepPx to the left, back to
    // the right edge once the text has left the strip on the left, or when
    // the strip has narrowed to the left of it.
    static int NextLeft(int left, int textWidth, int stripWidth);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Step();
    QRect TextRect(int left) const;
    // Redraws the cached pictures (background, text) and the surface.
    void RefreshPictures();
    void RefreshLater();
    void PaintStrip(QPainter& painter) const;

    QLabel* label_ = nullptr;  // hidden: draws the text in the skin's font and colour
    QTimer* timer_ = nullptr;
    TickerSurface* surface_ = nullptr;
    QWidget* container_ = nullptr;
    QPixmap background_;
    QPixmap text_;
    int left_ = 0;
    bool refreshPosted_ = false;
};

}  // namespace zov
