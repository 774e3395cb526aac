/*
 * Puts video bitmaps on screen from any thread. Hand converts a bitmap to a top-down QImage on the
 * caller's thread and parks it as pending under the mutex. PostUpdate queues at most one update at
 * a time. paintEvent, on the GUI thread, promotes the pending picture to held and draws it at its
 * offset. Clear and ShowBackground drop both pictures so the background shows.
 */
#include "media/video/ui/VideoPaintBox.h"

#include <QMetaObject>
#include <QPainter>
#include <cstring>

namespace zov::video {

QImage DibToImage(const Dib& bitmap) {
    QImage image(bitmap.width, bitmap.height, QImage::Format_BGR888);
    if (image.isNull()) {
        return image;
    }
    const int stride = bitmap.width * 3;
    for (int y = 0; y < bitmap.height; ++y) {
        // Image row y takes bitmap row height - 1 - y, so row 0 comes from row 143 of a 144-row
        // bitmap. Copying row by row also respects QImage's 4-byte aligned scanlines, which are
        // wider than width * 3 for widths like 175.
        std::memcpy(image.scanLine(y),
                    bitmap.bytes.data() + static_cast<std::size_t>(bitmap.height - 1 - y) * stride,
                    static_cast<std::size_t>(stride));
    }
    return image;
}

VideoPaintBox::VideoPaintBox(QWidget* parent) : QWidget(parent) {
    // Qt does not clear an opaque box before painting, so paintEvent fills whatever the picture
    // leaves uncovered.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void VideoPaintBox::Hand(const Dib& bitmap, int srcX, int srcY, bool repaint) {
    if (!repaint) {
        QImage image = DibToImage(bitmap);
        std::lock_guard lock(mutex_);
        pending_ = std::move(image);  // a newer picture replaces a pending one
        // srcX, srcY is the source point shown at the box's top-left, so the image is drawn
        // shifted back by it. srcX 10 puts the image at x -10.
        pendingOffset_ = QPoint(-srcX, -srcY);
        hasPending_ = true;
    }
    PostUpdate();
}

void VideoPaintBox::PostUpdate() {
    // Only the caller that flips the flag posts, so a burst of Hand calls queues one update. The
    // flag drops before update(), so a picture arriving afterwards gets a fresh post.
    if (!updatePosted_.exchange(true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                updatePosted_ = false;
                update();
            },
            Qt::QueuedConnection);
    }
}

void VideoPaintBox::ShowBackground(const QImage& background) {
    background_ = background;
    Clear();
}

void VideoPaintBox::Clear() {
    {
        std::lock_guard lock(mutex_);
        hasPending_ = false;
        pending_ = QImage();
    }
    held_ = QImage();
    update();
}

bool VideoPaintBox::HasPicture() const {
    std::lock_guard lock(mutex_);
    return hasPending_ || !held_.isNull();
}

void VideoPaintBox::paintEvent(QPaintEvent*) {
    {
        std::lock_guard lock(mutex_);
        if (hasPending_) {
            held_ = std::move(pending_);
            heldOffset_ = pendingOffset_;
            hasPending_ = false;
        }
    }
    QPainter painter(this);
    if (held_.isNull()) {
        painter.fillRect(rect(), Qt::black);
        if (!background_.isNull()) {
            painter.drawImage(rect(), background_);
        }
        return;
    }
    // A smaller or shifted picture leaves part of the box bare, so it is filled black first.
    if (held_.width() < width() || held_.height() < height() || heldOffset_ != QPoint()) {
        painter.fillRect(rect(), Qt::black);
    }
    painter.drawImage(heldOffset_, held_);
    ++painted_;
}

}  // namespace zov::video
