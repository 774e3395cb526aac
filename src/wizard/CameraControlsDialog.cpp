/*
 * Builds one form row per control the camera reports, choosing the widget by the control's kind
 * and starting it at the reported value. Each widget's handler calls Set at once. It then shows
 * the value the camera returns, with the widget's signals blocked so the correction does not
 * trigger another Set. What happens when Set returns no value differs by kind.
 */
#include "wizard/CameraControlsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace zov::wizard {

using devices::CameraControl;

TCameraControlsDialog::TCameraControlsDialog(const QString& devicePath, QWidget* parent)
    : QDialog(parent), camera_(std::make_unique<devices::V4l2Camera>(devicePath.toStdString())) {
    setObjectName(QStringLiteral("CameraControls"));
    setWindowTitle(QStringLiteral("画面调节"));
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    column->addLayout(form);
    controls_ = camera_->Controls();
    if (controls_.empty()) {
        form->addRow(new QLabel(QStringLiteral("这个摄像机没有可调节的项目。"), this));
    }
    for (const CameraControl& control : controls_) {
        const QString name = QString::fromStdString(control.name);
        switch (control.kind) {
            case CameraControl::Kind::Boolean: {
                auto* box = new QCheckBox(this);
                box->setChecked(control.value != 0);
                // With no reported value the box keeps the state just clicked.
                connect(box, &QCheckBox::toggled, this, [this, control, box](bool on) {
                    const auto now = camera_->Set(control, on ? 1 : 0);
                    const QSignalBlocker quiet(box);
                    box->setChecked(now.value_or(on ? 1 : 0) != 0);
                });
                form->addRow(name, box);
                break;
            }
            case CameraControl::Kind::Menu: {
                auto* list = new QComboBox(this);
                for (const auto& [index, text] : control.menu) {
                    list->addItem(QString::fromStdString(text), index);
                }
                // findData gives -1 when the value is not among the menu's indexes; max then
                // selects the first entry.
                list->setCurrentIndex(std::max(0, list->findData(control.value)));
                // activated fires only on user choice. With no reported value the list goes back
                // to the value captured when the dialog was built, not the one just chosen.
                connect(list, &QComboBox::activated, this, [this, control, list](int row) {
                    const auto now = camera_->Set(control, list->itemData(row).toInt());
                    const QSignalBlocker quiet(list);
                    list->setCurrentIndex(std::max(0, list->findData(now.value_or(control.value))));
                });
                form->addRow(name, list);
                break;
            }
            case CameraControl::Kind::Integer: {
                auto* slider = new QSlider(Qt::Horizontal, this);
                slider->setRange(control.minimum, control.maximum);
                slider->setSingleStep(control.step);
                slider->setValue(control.value);
                // valueChanged fires on each step of a drag, so every step is sent. The slider is
                // moved only when the camera reports a different value; with no report it stays
                // where the user left it.
                connect(slider, &QSlider::valueChanged, this, [this, control, slider](int value) {
                    if (const auto now = camera_->Set(control, value); now && *now != value) {
                        const QSignalBlocker quiet(slider);
                        slider->setValue(*now);
                    }
                });
                form->addRow(name, slider);
                break;
            }
        }
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
    // The Close button has the reject role, so closing ends the dialog with reject.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
}

}  // namespace zov::wizard
