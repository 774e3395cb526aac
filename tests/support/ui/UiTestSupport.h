#pragma once
// Small helpers the UI tests share: where the built installation is, a
// folder for a test's screenshots, waiting on the event loop, reading web
// panes and a throwaway installation folder for the forms under test.
//
// Main thread only; every wait keeps the event loop running.

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <functional>

class QWebEngineView;
class QWidget;

namespace zov::uitest {

// The laid-out installation of the build (ZOV_APP_DIR), no trailing '/'.
QString InstalledAppDir();

// <test binary folder>/<name>-artifacts, created when missing.
QString ArtifactDir(const QString& name);
// Saves a picture of the widget's window into ArtifactDir(name); false on failure.
bool SaveArtifact(QWidget& window, const QString& name, const QString& fileName);

// The PSNR (dB) of a painted 176 x 144 video area against the virtual
// camera's test pattern whose index it shows; 0 when it is not 176 x 144 or
// shows no index.
double PatternPsnr(const QImage& shot);

// A left-button drag from `from` to `to` (widget coordinates at the
// press), sent to the child under the press as the window system would:
// press, two moves, release.
void MouseDrag(QWidget* widget, QPoint from, QPoint to);
// A move of the pointer without buttons to `at` over the widget.
void MouseHover(QWidget* widget, QPoint at);

// Polls `done` every 20 ms with the event loop running; false after timeoutMs.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000);

// Runs a script in the view's page (application world; a chat pane first
// flushes the lines it still queues) and waits for its result; an invalid
// QVariant when none came within timeoutMs.
QVariant EvalScript(QWebEngineView* view, const QString& script, int timeoutMs = 10000);
// The text a user reads in a page ("" while it has no body).
QString PageText(QWebEngineView* view);
// Waits until the page's text contains `text`; false after timeoutMs.
bool WaitForPageText(QWebEngineView* view, const QString& text, int timeoutMs = 20000);

// A throwaway installation folder: the named entries (files or folders,
// relative to the installation) are copied from the built installation and
// AppPaths points at the folder until the object goes.
class TestInstallation {
public:
    explicit TestInstallation(const QStringList& entries);
    ~TestInstallation();
    TestInstallation(const TestInstallation&) = delete;
    TestInstallation& operator=(const TestInstallation&) = delete;

    bool ok() const { return ok_; }
    // The folder with a trailing '/'.
    QString Path() const { return path_; }
    // The folder without a trailing '/' (for files the test puts beside).
    QString Folder() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QString path_;
    bool ok_ = false;
};

// What a UI test program sets up around its tests.
struct UiTestProgram {
    bool chatPanes = false;  // registers the panes' picture scheme first
    bool globals = false;    // the client's globals (no key library, no secret store)
    // A private display of this size with a window manager, and the client's
    // window placement (see WindowManagerDisplay.h); the ambient display when empty.
    QSize windowManagerScreen;
};
// The body of a UI test's main(): GoogleTest, the QApplication and what
// `program` asks for; listing the tests needs no display.
int RunUiTests(int argc, char** argv, UiTestProgram program);

}  // namespace zov::uitest
