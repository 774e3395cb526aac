/*
 * Creates the wizard's texts: plain, word-wrapped labels, and red notes whose lines are joined
 * with newlines.
 */
#include "wizard/WizardLabels.h"

namespace zov::wizard {

QLabel* PageLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Keeps the text from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel* NoteLabel(const QStringList& lines, QWidget* parent) {
    QLabel* label = PageLabel(lines.join(QLatin1Char('\n')), parent);
    label->setObjectName(QStringLiteral("Note"));
    label->setStyleSheet(QStringLiteral("color: red;"));
    return label;
}

}  // namespace zov::wizard
