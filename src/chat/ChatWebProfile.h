#pragma once
// The browser profile every chat pane shares: page scripts off, the
// installation's Picture folder served through the "zovres:" scheme, and
// every other request (file:, http:, https:, ...) blocked before it leaves.
//
// RegisterChatSchemes() must run before the QApplication is created (a rule of
// QtWebEngine for custom schemes); programs that show panes call it first.

#include <QString>

class QWebEngineProfile;

namespace zov {

void RegisterChatSchemes();

// Caps QtWebEngine's renderer processes (QTWEBENGINE_CHROMIUM_FLAGS
// --renderer-process-limit) unless the environment already sets a limit. The
// hall page and every room's panes show only local content without page
// scripts, so they can share a few renderers; Chromium's default of one per
// page takes well over a gigabyte with the hall and five rooms open. Call before the
// QApplication exists.
inline constexpr int kWebRendererProcesses = 2;
void LimitWebRenderers(int processes = kWebRendererProcesses);

// The empty page every pane starts on, served by the picture scheme itself so
// that the pane's pictures and style sheet are same-origin resources.
inline constexpr const char* kPanePagePath = "/pane.html";
inline QString PanePageUrl() {
    return QStringLiteral("zovres:/pane.html");
}

// The pane profile for the installation whose Picture folder is `pictureRoot`;
// created on first use, lives as long as the application.
QWebEngineProfile* ChatPaneProfile(const QString& pictureRoot);

}  // namespace zov
