#pragma once
// The room core's logging category, "zov.room": dropped records, refused
// registrations, open failures. Warnings only by default; QT_LOGGING_RULES
// ("zov.room.info=true") turns on the rest.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcRoom)
