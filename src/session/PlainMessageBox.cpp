#include "session/PlainMessageBox.h"

#include <QMessageBox>

namespace zov {
namespace {

int RunPlainBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                const QString& text, QMessageBox::StandardButtons buttons,
                QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, caption, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    return box.exec();
}

}  // namespace

void ShowPlainMessage(QWidget* parent, const QString& caption, const QString& text) {
    RunPlainBox(parent, QMessageBox::Information, caption, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool AskPlainQuestion(QWidget* parent, const QString& caption, const QString& text) {
    return RunPlainBox(parent, QMessageBox::Question, caption, text,
                       QMessageBox::Ok | QMessageBox::Cancel,
                       QMessageBox::Cancel) == QMessageBox::Ok;
}

}  // namespace zov
