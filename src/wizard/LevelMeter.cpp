/*
 * Draws the meter's bars from the current level and repaints only when the level crosses a 1024
 * step.
 */
#include "wizard/LevelMeter.h"

#include <QPainter>

#include "wizard/LevelMeterRule.h"

namespace zov::wizard {
namespace {

// Microphone bars take their colour from the bar index; speaker bars are always navy.
QColor BarColor(bool microphone, int i) {
    if (!microphone) {
        return QColor(Qt::darkBlue);  // navy
    }
    switch (MicrophoneBarColour(i)) {
        case BarColour::Green:
            return QColor(0, 128, 0);
        case BarColour::Yellow:
            return QColor(Qt::yellow);
        default:
            return QColor(Qt::red);
    }
}

}  // namespace

TLevelMeter::TLevelMeter(bool microphone, QWidget* parent)
    : QWidget(parent), microphone_(microphone) {
    setFixedSize(kMeterWidth, kMeterHeight);
}

void TLevelMeter::SetLevel(int level) {
    const bool changed = MeterChanged(level_, level);
    level_ = level;
    if (changed) {
        // Counts requested updates, not paints; Qt may merge several update calls into one paint.
        ++repaints_;
        update();
    }
}

void TLevelMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(Qt::gray);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const int bars = MeterBars(level_);
    // Capped levels give at most 32 bars, and bar 31 spans x 249 to 255, so all of them fit. Only
    // larger levels are cut by the width test.
    for (int i = 0; i < bars && BarLeft(i) + kBarWidth <= width(); ++i) {
        painter.fillRect(BarLeft(i), 1, kBarWidth, height() - 2, BarColor(microphone_, i));
    }
}

}  // namespace zov::wizard
