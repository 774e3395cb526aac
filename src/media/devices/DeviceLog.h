#pragma once
// Logging category of the device settings (mixer volumes, recording inputs,
// AVSet.ini, the set-up wizard's start and its devices): failures users
// cannot see.

#include <QLoggingCategory>

namespace zov::devices {
Q_DECLARE_LOGGING_CATEGORY(lcDevices)
}  // namespace zov::devices
