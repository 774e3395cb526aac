#pragma once
// TAudioInputSet: the menu of a capture device's inputs (microphone, line
// in ...) behind the control bar's "音频设置". One checkable item per input
// of capture device AudioDriveIndex (an index out of range means device 0),
// checked when it is the device's active input; choosing an item makes it
// the active input and the marks are read back from the server, so a
// refused change keeps the old mark. A sound server's device has one active
// input at a time, so choosing one input switches the others off. Without a
// capture device the menu holds the one item "没有声卡"; a device without
// selectable inputs shows its own name, checked and disabled. The menu is
// read again each time it opens. Main thread.

#include <QMenu>

#include "media/devices/MixerVolumes.h"

namespace zov::devices {

class TAudioInputSet : public QMenu {
    Q_OBJECT
public:
    explicit TAudioInputSet(IInputPorts& ports, QWidget* parent = nullptr);

    int AudioDriveIndex() const { return audioDriveIndex_; }
    // Rebuilds the menu for that device.
    void SetAudioDriveIndex(int index);
    void Rebuild();

private:
    void Choose(const std::string& deviceName, const std::string& port);

    IInputPorts& ports_;
    int audioDriveIndex_ = 0;
};

}  // namespace zov::devices
