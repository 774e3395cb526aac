/*
 * Joins a panel's picture pipeline to a paint box filling this widget. The pipeline's drawings go
 * to the box's Hand, and its background requests, like Stop, show the background image. Resizes
 * keep the box covering the area and give the pipeline the new size.
 */
#include "media/video/ui/VideoArea.h"

#include <QImage>
#include <QMetaObject>
#include <QResizeEvent>

#include "common/AppPaths.h"
#include "media/video/ui/VideoPaintBox.h"

namespace zov::video {

VideoArea::VideoArea(IScheduler& scheduler, QWidget* parent)
    : QWidget(parent), box_(new VideoPaintBox(this)) {
    picture_ = std::make_unique<TVideoPanelPicture>(
        scheduler,
        [box = box_](const Dib& b, int x, int y, bool repaint) { box->Hand(b, x, y, repaint); },
        [this] { ShowBackground(); });
    picture_->SetAreaSize(width(), height());
    ShowBackground();
}

// The pipeline stops before it and the child box are destroyed, since its callbacks reach both.
VideoArea::~VideoArea() {
    picture_->Stop();
}

void VideoArea::Start() {
    picture_->Start();
    box_->show();
}

void VideoArea::Stop() {
    picture_->Stop();
    ShowBackground();
}

void VideoArea::ShowBackground() {
    const QString path = AppPaths::File(QString::fromLatin1(kVideoBackground));
    QImage background;
    // Without a background file the image stays null and the box paints plain black.
    if (!path.isEmpty()) {
        background.load(path);
    }
    box_->ShowBackground(background);
}

void VideoArea::resizeEvent(QResizeEvent* event) {
    box_->setGeometry(rect());
    picture_->SetAreaSize(event->size().width(), event->size().height());
    QWidget::resizeEvent(event);
}

}  // namespace zov::video
