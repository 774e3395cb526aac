// Tunivo: the audio/video set-up wizard. It takes no arguments, walks the
// user through choosing and testing a camera, a microphone and a speaker, and
// stores the choice in AVSet.ini beside itself for zovchat.

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "common/AppPaths.h"
#include "wizard/TunivoForm.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("音视频调节向导"));
    zov::wizard::TTunivoForm form(zov::AppPaths::AppPath());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        form.move(screen->availableGeometry().center() - form.rect().center());
    }
    QObject::connect(&form, &QDialog::finished, &app, &QCoreApplication::quit);
    form.show();
    return app.exec();
}
