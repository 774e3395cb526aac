#pragma once
// The wizard's picture test page "VTest": a 160 x 120 preview of the chosen
// camera (the virtual camera too) and "画面调节", the camera's own picture
// controls (CameraControlsDialog; nothing for the virtual camera). Errors
// leave the page without a picture. Main thread; pictures come from the
// source's thread through a queued hand-over.

#include <QImage>
#include <QWidget>
#include <memory>

#include "media/video/VideoSource.h"

class QLabel;
class QPushButton;

namespace zov::wizard {

class TVideoTestPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPreviewWidth = 160;
    static constexpr int kPreviewHeight = 120;

    explicit TVideoTestPage(QWidget* parent = nullptr);
    ~TVideoTestPage() override;

    // Arriving: the preview of camera `index` (VideoInputNames' order).
    void StartPreview(int cameraIndex, bool virtualDevices);
    void StopPreview();

    QLabel* VideoWindow() const { return videoWindow_; }
    QPushButton* VideoSetButton() const { return btnVideoSet_; }
    // Pictures shown since the preview started.
    int PicturesShown() const { return shown_; }
    QImage LastPicture() const { return last_; }

private:
    void Show(QImage picture);
    void OpenCameraControls();

    std::unique_ptr<video::IVideoSource> source_;
    int cameraIndex_ = -1;
    QLabel* videoWindow_ = nullptr;
    QPushButton* btnVideoSet_ = nullptr;
    int shown_ = 0;
    QImage last_;
};

}  // namespace zov::wizard
