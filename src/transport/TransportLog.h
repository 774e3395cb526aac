#pragma once
// The transport's logging category, "zov.transport": datagrams dropped
// because a send failed or a handler threw. Handler failures are warnings
// (they are faults); send failures are debug messages, since the packet
// layer resends and a dead network would otherwise flood the log.
// QT_LOGGING_RULES="zov.transport.debug=true" shows them.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcTransport)

namespace zov {

enum class CaughtSeverity { Debug, Warning };

// Logs the exception being handled, with what was lost because of it. Call
// only inside a catch block.
void LogCaughtException(const char* whatWasLost, CaughtSeverity severity);

}  // namespace zov
