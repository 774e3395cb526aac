/*
 * Shows a live preview of one camera and opens that camera's controls dialog. StartPreview opens a
 * video source whose callback runs on the source's thread. The callback flips each bottom-up BGR
 * frame into its own top-down QImage and queues it to Show on the page's thread. Show drops
 * pictures that arrive after StopPreview has reset the source, counts the rest and scales them
 * into the fixed label. Starting again always stops first.
 */
#include "wizard/VideoTestPage.h"

#include <QCameraDevice>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "media/devices/DeviceLog.h"
#include "media/video/ui/CameraSource.h"
#include "wizard/CameraControlsDialog.h"
#include "wizard/WizardLabels.h"

namespace zov::wizard {

TVideoTestPage::TVideoTestPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("VTest"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 4);
    column->setSpacing(2);
    column->addWidget(PageLabel(QStringLiteral("调整您的摄像机使下面显示的图像正是您所需要的。")));
    column->addWidget(NoteLabel({QStringLiteral("说明："),
                                 QStringLiteral("在光线比较暗的情况下，请把“曝光” 值加大。"),
                                 QStringLiteral("也可以把亮度值加大。")}));
    auto* row = new QHBoxLayout;
    videoWindow_ = new QLabel(this);
    videoWindow_->setObjectName(QStringLiteral("VideoWindow"));
    videoWindow_->setFixedSize(kPreviewWidth, kPreviewHeight);
    videoWindow_->setStyleSheet(QStringLiteral("background: black;"));
    videoWindow_->setAlignment(Qt::AlignCenter);
    row->addWidget(videoWindow_);
    btnVideoSet_ = new QPushButton(QStringLiteral("画面调节"), this);
    btnVideoSet_->setObjectName(QStringLiteral("btn_VideoSet"));
    btnVideoSet_->setFixedSize(75, 23);
    row->addWidget(btnVideoSet_, 0, Qt::AlignBottom);
    column->addLayout(row);
    column->addStretch(1);
    connect(btnVideoSet_, &QPushButton::clicked, this, &TVideoTestPage::OpenCameraControls);
}

TVideoTestPage::~TVideoTestPage() {
    StopPreview();
}

void TVideoTestPage::StartPreview(int cameraIndex, bool virtualDevices) {
    // Stopping first keeps at most one source open; switching cameras goes through here.
    StopPreview();
    cameraIndex_ = cameraIndex;
    // The count restarts with each preview, so PicturesShown covers only the current one.
    shown_ = 0;
    source_ = video::MakeVideoSource(cameraIndex, {}, virtualDevices);
    if (!source_) {
        qCInfo(devices::lcDevices) << "no camera" << cameraIndex << "to preview";
        return;
    }
    const video::VideoMode mode = video::kModes[0];  // 160 x 120
    // The QPointer lets a queued picture find out that the page was destroyed before it arrived.
    QPointer<TVideoTestPage> self(this);
    const bool opened = source_->Open(mode, [self, mode](const std::uint8_t* bgr, int size) {
        // Frames shorter than one full picture are skipped, since the QImage below reads exactly
        // PictureBytes from bgr.
        if (size < mode.PictureBytes()) {
            return;
        }
        // Bottom-up BGR -> a top-down picture of its own.
        QImage picture(bgr, mode.width, mode.height, mode.width * 3, QImage::Format_BGR888);
        // The wrapping QImage only borrows bgr with a stride of 3 bytes per pixel. mirrored
        // returns a copy, so the queued image no longer depends on bgr.
        QImage upright = picture.mirrored(false, true);
        // Widgets may only be touched on the page's thread, hence the queued call; self is checked
        // again there.
        QMetaObject::invokeMethod(
            self.data(),
            [self, upright = std::move(upright)]() mutable {
                if (self) {
                    self->Show(std::move(upright));
                }
            },
            Qt::QueuedConnection);
    });
    if (!opened) {
        qCInfo(devices::lcDevices) << "camera" << cameraIndex << "did not start";
        // Without a source, Show discards everything and the window stays black.
        source_.reset();
    }
}

void TVideoTestPage::StopPreview() {
    if (source_) {
        source_->Close();
        source_.reset();
    }
    videoWindow_->clear();
}

void TVideoTestPage::Show(QImage picture) {
    if (!source_) {
        return;  // a picture still on its way after the stop
    }
    ++shown_;
    // A copy is kept for LastPicture before the image is moved into the pixmap.
    last_ = picture;
    videoWindow_->setPixmap(QPixmap::fromImage(std::move(picture))
                                .scaled(kPreviewWidth, kPreviewHeight, Qt::KeepAspectRatio));
}

void TVideoTestPage::OpenCameraControls() {
    // Only a camera of the system's list; the virtual camera has no controls.
    const QCameraDevice camera = video::SystemCamera(cameraIndex_);
    // When SystemCamera finds no system camera for cameraIndex_, the button does nothing.
    if (camera.isNull()) {
        return;
    }
    auto* dialog = new TCameraControlsDialog(QString::fromUtf8(camera.id()), window());
    // The dialog frees itself when it closes; open() shows it window-modal and returns at once.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

}  // namespace zov::wizard
