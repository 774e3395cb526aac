#pragma once
// The media links' logging category: drops and caught errors that users
// cannot see.

#include <QLoggingCategory>

namespace zov {
Q_DECLARE_LOGGING_CATEGORY(lcMedia)
}
