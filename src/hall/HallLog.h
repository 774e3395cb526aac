#pragma once
// The hall core's logging category, "zov.hall": hall records dropped (from
// an unexpected sender, shorter than their layout, of an unknown code) and
// room entries given up. Warnings only by default; QT_LOGGING_RULES
// ("zov.hall.info=true") turns on the rest.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcHall)
