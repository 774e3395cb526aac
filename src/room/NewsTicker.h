#pragma once
// TNewsTicker: the news strip of a room window's tool bar. It runs one line
// of text (the room description) from the right edge to the left, 15 px a
// second, and starts again from the right edge once the line has left on the
// left. Nothing moves where nobody looks: while the strip is not visible (the
// room behind another room or the hall page) or its window is minimised, the
// text stays where it stopped. Main thread only.

#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

namespace zov {

class TNewsTicker : public QWidget {
    Q_OBJECT
public:
    // The strip ends here at the widest (the recharge button follows it).
    static constexpr int kMaxWidth = 895;
    static constexpr int kStepMs = 200;
    static constexpr int kStepPx = 3;

    explicit TNewsTicker(QWidget* parent = nullptr);

    // Plain text (it comes from the network); an empty text leaves the strip
    // empty and still.
    void SetText(const QString& text);
    QString Text() const;
    bool Running() const;
    // Where the text's left edge is, in the strip's coordinates.
    int TextLeft() const;

private:
    void Step();

    QLabel* label_ = nullptr;
    QTimer* timer_ = nullptr;
};

}  // namespace zov
