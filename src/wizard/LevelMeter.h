#pragma once
// A level meter of the sound test (pb_mic, pb_vol): 257 x 6, white with a
// border, bars by LevelMeterRule, repainted only when the level's 1024 step
// changes. Main thread.

#include <QWidget>

namespace zov::wizard {

class TLevelMeter : public QWidget {
    Q_OBJECT
public:
    // microphone: green, yellow and red bars; else navy.
    TLevelMeter(bool microphone, QWidget* parent = nullptr);

    void SetLevel(int level);
    int Level() const { return level_; }
    int Repaints() const { return repaints_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool microphone_;
    int level_ = 0;
    int repaints_ = 0;  // asked repaints, for the tests
};

}  // namespace zov::wizard
