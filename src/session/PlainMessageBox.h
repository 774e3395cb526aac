#pragma once
// Message boxes for texts that may come from the network (server refusals,
// room names, nicknames): always shown as plain text, so that no markup in
// them is interpreted (QMessageBox's static helpers guess rich text from
// the content).

#include <QString>

class QUrl;
class QWidget;

namespace zov {

// An information box with an OK button.
void ShowPlainMessage(QWidget* parent, const QString& caption, const QString& text);
// A question with OK and Cancel (Cancel the default); true for OK.
bool AskPlainQuestion(QWidget* parent, const QString& caption, const QString& text);

// Opens a web address in the system's browser. Where none can be started (no
// default browser), a box shows the address, selectable, to copy.
inline constexpr const char* kNoBrowserCaption = "打开网页";
inline constexpr const char* kNoBrowserText = "无法打开浏览器，请复制下面的地址，在浏览器中打开：";
void OpenInBrowser(QWidget* parent, const QUrl& url);

}  // namespace zov
