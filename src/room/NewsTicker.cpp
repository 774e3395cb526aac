#include "room/NewsTicker.h"

#include <QLabel>
#include <QTimer>

namespace zov {

TNewsTicker::TNewsTicker(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("NewsPanel"));
    setMaximumWidth(kMaxWidth);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("NewsLabel"));
    label_->setTextFormat(Qt::PlainText);
    label_->move(0, 8);
    // As windows of their own, the strip and its label repaint and move
    // without recomposing the whole window around the web panes.
    setAttribute(Qt::WA_NativeWindow);
    label_->setAttribute(Qt::WA_NativeWindow);
    timer_ = new QTimer(this);
    timer_->setInterval(kStepMs);
    connect(timer_, &QTimer::timeout, this, [this] { Step(); });
}

void TNewsTicker::SetText(const QString& text) {
    label_->setText(text);
    label_->adjustSize();
    if (text.isEmpty()) {
        timer_->stop();
    } else {
        timer_->start();
    }
}

QString TNewsTicker::Text() const {
    return label_->text();
}

bool TNewsTicker::Running() const {
    return timer_->isActive();
}

int TNewsTicker::TextLeft() const {
    return label_->x();
}

void TNewsTicker::Step() {
    if (!isVisible() || window()->isMinimized()) {
        return;
    }
    const int stripWidth = width();
    if (stripWidth < label_->x()) {
        label_->move(stripWidth, label_->y());
    }
    if (label_->x() > 1 - label_->width()) {
        label_->move(label_->x() - kStepPx, label_->y());
    } else {
        label_->move(stripWidth, label_->y());
    }
}

}  // namespace zov
