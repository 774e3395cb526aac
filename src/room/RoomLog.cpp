/*
 * Defines the room category; below warning it stays silent unless enabled.
 */
#include "room/RoomLog.h"

Q_LOGGING_CATEGORY(lcRoom, "zov.room", QtWarningMsg)
