/*
 * Defines the transport logging category, which shows info and above by default, and logs the
 * exception being handled at a chosen level.
 */
#include "transport/TransportLog.h"

#include <exception>

Q_LOGGING_CATEGORY(lcTransport, "zov.transport", QtInfoMsg)

namespace zov {

void LogCaughtException(const char* whatWasLost, CaughtSeverity severity) {
    const char* reason = "unknown exception";
    try {
        // Rethrows the exception in flight to read its message; a non-standard exception keeps the
        // "unknown exception" text.
        throw;
    } catch (const std::exception& e) {
        reason = e.what();
    } catch (...) {
    }
    if (severity == CaughtSeverity::Warning) {
        qCWarning(lcTransport, "%s: %s", whatWasLost, reason);
    } else {
        qCDebug(lcTransport, "%s: %s", whatWasLost, reason);
    }
}

}  // namespace zov
