/*
 * Every 20 ms, when the active modal widget is a visible QMessageBox, records its text and clicks
 * the chosen button, or Ok when that is missing. Ticks run only while an event loop runs, such as
 * the box's own. A box with neither button stays open and its text is recorded again on each tick.
 */
#include "MessageBoxAnswerer.h"

#include <QAbstractButton>
#include <QApplication>

namespace zov::uitest {

MessageBoxAnswerer::MessageBoxAnswerer(QMessageBox::StandardButton answer) : answer_(answer) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        texts.push_back(box->text());
        QAbstractButton* button = box->button(answer_);
        if (button == nullptr) {
            button = box->button(QMessageBox::Ok);
        }
        if (button != nullptr) {
            button->click();
        }
    });
    timer_.start();
}

}  // namespace zov::uitest
