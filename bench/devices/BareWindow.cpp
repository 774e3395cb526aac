// The reference of Tunivo's start: a bare Qt Widgets window of the wizard's
// size, doing nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare-window"));
    window.resize(423, 261);
    window.show();
    return app.exec();
}
