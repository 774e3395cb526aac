#pragma once
// The video area of an audio/video panel: a paint box filling it and the
// panel's picture pipeline (cache, display). Resizing the area resizes the
// display bitmap; PauseVideo shows Picture/Resource/VideoBack.bmp.

#include <QWidget>
#include <memory>

#include "media/video/VideoPanelPicture.h"

namespace zov::video {

class VideoPaintBox;

class VideoArea : public QWidget {
    Q_OBJECT
public:
    VideoArea(IScheduler& scheduler, QWidget* parent = nullptr);
    ~VideoArea() override;

    TVideoPanelPicture& Picture() { return *picture_; }
    VideoPaintBox* PaintBox() const { return box_; }
    // Start also shows the paint box; Stop hides it behind the background.
    void Start();
    void Stop();
    // Drops the held picture and shows Picture/Resource/VideoBack.bmp.
    void ShowBackground();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    VideoPaintBox* box_;
    std::unique_ptr<TVideoPanelPicture> picture_;
};

}  // namespace zov::video
