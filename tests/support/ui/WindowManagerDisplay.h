#pragma once
// A private X display of a given size with a real window manager (openbox):
// for the tests where the frame, the title bar and the placement on screen
// matter. Start it before the QApplication exists; it points DISPLAY at
// itself and ends both programs when it goes (after the application).

#include <sys/types.h>

#include <QSize>
#include <QString>
#include <QTemporaryDir>

namespace zov::uitest {

class WindowManagerDisplay {
public:
    explicit WindowManagerDisplay(QSize screen);
    ~WindowManagerDisplay();
    WindowManagerDisplay(const WindowManagerDisplay&) = delete;
    WindowManagerDisplay& operator=(const WindowManagerDisplay&) = delete;

    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }

private:
    bool StartServer(QSize screen);
    bool StartWindowManager();

    QTemporaryDir dir_;
    pid_t server_ = -1;
    pid_t manager_ = -1;
    QString error_;
};

}  // namespace zov::uitest
