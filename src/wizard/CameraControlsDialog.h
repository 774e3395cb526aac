#pragma once
// "画面调节": the camera's own picture controls (V4L2), one row per control
// (a slider, a check box or a list), each change set at once and shown as the
// camera then reports it. Errors are ignored. Main thread.

#include <QDialog>
#include <memory>

#include "media/devices/V4l2Controls.h"

namespace zov::wizard {

class TCameraControlsDialog : public QDialog {
    Q_OBJECT
public:
    TCameraControlsDialog(const QString& devicePath, QWidget* parent = nullptr);
    int ControlCount() const { return static_cast<int>(controls_.size()); }

private:
    std::unique_ptr<devices::V4l2Camera> camera_;
    std::vector<devices::CameraControl> controls_;
};

}  // namespace zov::wizard
