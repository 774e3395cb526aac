#pragma once
// The paint box of a video area: holds the last picture and draws it in
// paintEvent on the GUI thread. Drawings arrive from any thread (play-out on
// the main thread, DirectDecode on the capture thread) and are handed over
// queued: a newer picture replaces one still pending, and a repaint of the
// same picture only asks for an update, which Qt coalesces.

#include <QImage>
#include <QWidget>
#include <atomic>
#include <mutex>

#include "media/video/VideoDisplay.h"

namespace zov::video {

class VideoPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit VideoPaintBox(QWidget* parent = nullptr);

    // A DrawSink for TVideoDisplay; any thread.
    void Hand(const Dib& bitmap, int srcX, int srcY, bool repaint);
    // Drops the held picture and shows the background (GUI thread).
    void ShowBackground(const QImage& background);
    void Clear();

    // Pictures put on screen so far (tests).
    int Painted() const { return painted_; }
    bool HasPicture() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PostUpdate();

    mutable std::mutex mutex_;
    QImage pending_;
    QPoint pendingOffset_;
    bool hasPending_ = false;
    std::atomic<bool> updatePosted_{false};
    QImage held_;        // GUI thread only
    QPoint heldOffset_;  // where the bitmap's top-left lands in the box
    QImage background_;
    std::atomic<int> painted_{0};
};

// A bottom-up BGR bitmap as a top-down QImage.
QImage DibToImage(const Dib& bitmap);

}  // namespace zov::video
