/*
 * Builds the input menu from the IInputPorts it is given. Rebuild clears every item and asks the
 * ports about the chosen capture device. Each item's trigger calls Choose, which asks the server
 * to make the switch and then schedules another Rebuild. Rebuild runs at construction, on each
 * change of device index and just before the menu shows.
 */
#include "media/devices/AudioInputSet.h"

#include "media/devices/DeviceLog.h"

namespace zov::devices {

TAudioInputSet::TAudioInputSet(IInputPorts& ports, QWidget* parent) : QMenu(parent), ports_(ports) {
    setObjectName(QStringLiteral("AudioInputSet"));
    connect(this, &QMenu::aboutToShow, this, &TAudioInputSet::Rebuild);
    Rebuild();
}

void TAudioInputSet::SetAudioDriveIndex(int index) {
    audioDriveIndex_ = index;
    Rebuild();
}

void TAudioInputSet::Rebuild() {
    clear();
    const std::optional<CaptureInputs> inputs = ports_.Inputs(audioDriveIndex_);
    if (!inputs) {
        addAction(QStringLiteral("没有声卡"));
        return;
    }
    if (inputs->ports.empty()) {
        QAction* only = addAction(QString::fromStdString(inputs->deviceDescription));
        only->setCheckable(true);
        only->setChecked(true);
        only->setEnabled(false);
        return;
    }
    for (std::size_t i = 0; i < inputs->ports.size(); ++i) {
        const InputPort& port = inputs->ports[i];
        // Descriptions are cut to 128 characters, and the item's data holds the input's position
        // in the device's list.
        QAction* item = addAction(QString::fromStdString(port.description).left(128));
        item->setCheckable(true);
        item->setChecked(port.name == inputs->activePort);
        item->setData(static_cast<int>(i));
        // The lambda takes copies because the next Rebuild clears these items, and the local list
        // of inputs ends with this call.
        const std::string device = inputs->deviceName;
        const std::string name = port.name;
        connect(item, &QAction::triggered, this, [this, device, name] { Choose(device, name); });
    }
}

void TAudioInputSet::Choose(const std::string& deviceName, const std::string& port) {
    if (!ports_.SetActivePort(deviceName, port)) {
        qCInfo(lcDevices) << "input" << port.c_str() << "of" << deviceName.c_str() << "refused";
    }
    // The marks as the server now has them; later, since the chosen item
    // is still sending its signal.
    QMetaObject::invokeMethod(this, &TAudioInputSet::Rebuild, Qt::QueuedConnection);
}

}  // namespace zov::devices
