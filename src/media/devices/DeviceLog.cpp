/*
 * Defines the zov.devices category behind the lcDevices logging used here.
 */
#include "media/devices/DeviceLog.h"

namespace zov::devices {
Q_LOGGING_CATEGORY(lcDevices, "zov.devices")
}  // namespace zov::devices
