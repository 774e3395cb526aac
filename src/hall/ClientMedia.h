#pragma once
// The client's process-wide audio/video service: the devices Config.ini
// [Media] chooses (Qt Multimedia's, or the virtual ones), the cameras
// (then the virtual camera with VirtualDevices=1) and the relay ticket key
// of [Keys]. main() builds it once and gives it to the hall window, which
// hands it to every room window; it outlives them all. Main thread.

#include <QString>
#include <memory>

#include "transport/EnvelopeKeys.h"

namespace zov {

class IScheduler;

namespace av {
class TMediaService;
}

// configPath: Config.ini of the installation.
std::unique_ptr<av::TMediaService> MakeClientMediaService(const QString& configPath,
                                                          const EnvelopeKeys& keys,
                                                          IScheduler& scheduler);

}  // namespace zov
