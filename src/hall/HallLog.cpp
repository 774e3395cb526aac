/*
 * Defines the zov.hall category, with messages below warning level off by default.
 */
#include "hall/HallLog.h"

Q_LOGGING_CATEGORY(lcHall, "zov.hall", QtWarningMsg)
