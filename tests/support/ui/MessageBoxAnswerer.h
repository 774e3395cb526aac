#pragma once
// Answers every modal message box that opens while the object lives:
// records its text and presses the chosen button (Ok when the box has no
// such button).

#include <QMessageBox>
#include <QStringList>
#include <QTimer>

namespace zov::uitest {

class MessageBoxAnswerer {
public:
    explicit MessageBoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok);
    QStringList texts;

private:
    QMessageBox::StandardButton answer_;
    QTimer timer_;
};

}  // namespace zov::uitest
