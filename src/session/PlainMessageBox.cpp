/*
 * Builds each QMessageBox by hand so that its text format can be forced to plain text.
 * ShowPlainMessage and AskPlainQuestion share RunPlainBox, while OpenInBrowser falls back to an
 * information box when no browser starts.
 */
#include "session/PlainMessageBox.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

namespace zov {
namespace {

int RunPlainBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                const QString& text, QMessageBox::StandardButtons buttons,
                QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, caption, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    // exec() returns the StandardButton that closed the box, which AskPlainQuestion compares with
    // Ok.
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

void OpenInBrowser(QWidget* parent, const QUrl& url) {
    if (QDesktopServices::openUrl(url)) {
        return;
    }
    QMessageBox box(
        QMessageBox::Information, QString::fromUtf8(kNoBrowserCaption),
        QString::fromUtf8(kNoBrowserText) + QLatin1Char('\n') + url.toString(QUrl::FullyEncoded),
        QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

}  // namespace zov
