#pragma once
// Message boxes for texts that may come from the network (server refusals,
// room names, nicknames): always shown as plain text, so that no markup in
// them is interpreted (QMessageBox's static helpers guess rich text from
// the content).

#include <QString>

class QWidget;

namespace zov {

// An information box with an OK button.
void ShowPlainMessage(QWidget* parent, const QString& caption, const QString& text);
// A question with OK and Cancel (Cancel the default); true for OK.
bool AskPlainQuestion(QWidget* parent, const QString& caption, const QString& text);

}  // namespace zov
