/*
 * Shared helpers for UI tests: the installation path from the environment, waiting with the event
 * loop running, synthetic mouse events, scripts run in web views, a throwaway installation folder,
 * and the body of main(). WaitFor underlies every wait, including EvalScript's and
 * WaitForPageText's. RunUiTests fixes the order of start-up: GoogleTest, the optional private
 * display, QApplication, globals, tests, then globals torn down.
 */
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "WindowManagerDisplay.h"
#include "chat/ChatWebProfile.h"
#include "chat/WebBrowser.h"
#include "common/AppPaths.h"
#include "hall/HallAutomation.h"
#include "media/video/VideoFrame.h"
#include "media/video/VideoSource.h"
#include "session/Globals.h"
#include "session/WindowPlacement.h"

namespace zov::uitest {

QString InstalledAppDir() {
    // Empty when ZOV_APP_DIR is unset; TestInstallation then stays not ok.
    return qEnvironmentVariable("ZOV_APP_DIR");
}

double PatternPsnr(const QImage& shot) {
    // The size comes from video::kModes[1]; any other size scores 0.
    const video::VideoMode mode = video::kModes[1];
    if (shot.width() != mode.width || shot.height() != mode.height) {
        return 0;
    }
    const QImage image = shot.convertToFormat(QImage::Format_BGR888);
    std::vector<std::uint8_t> bgr(mode.PictureBytes());
    // Rows are copied in reverse order, so screen row 0 lands last in the buffer: for 176 x 144,
    // at offset 143 * 176 * 3 = 75504.
    for (int y = 0; y < mode.height; ++y) {
        std::memcpy(bgr.data() + static_cast<std::size_t>(mode.height - 1 - y) * mode.width * 3,
                    image.constScanLine(y), static_cast<std::size_t>(mode.width) * 3);
    }
    const int index = video::ReadPatternIndex(bgr.data(), mode.width, mode.height);
    if (index < 0) {
        return 0;
    }
    // The pattern is redrawn for the index the picture shows, then compared byte by byte over all
    // BGR bytes.
    std::vector<std::uint8_t> source(bgr.size());
    video::DrawTestPattern(source.data(), mode.width, mode.height,
                           static_cast<std::uint32_t>(index));
    return video::Psnr(bgr.data(), source.data(), bgr.size());
}

namespace {

void SendMouse(QWidget* target, QEvent::Type type, QPoint global, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
    // The local position is mapped through the target itself, so a child gets coordinates in its
    // own frame. sendEvent delivers at once, without the event loop.
    QMouseEvent event(type, QPointF(target->mapFromGlobal(global)), QPointF(global), button,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

QWidget* ChildUnder(QWidget* widget, QPoint at) {
    // childAt returns the deepest child at that point, or the widget itself when none is there.
    QWidget* child = widget->childAt(at);
    return child != nullptr ? child : widget;
}

}  // namespace

void MouseDrag(QWidget* widget, QPoint from, QPoint to) {
    // All four events go to the child under the press, even after the pointer leaves it, as with a
    // grabbed pointer.
    QWidget* target = ChildUnder(widget, from);
    const QPoint globalFrom = widget->mapToGlobal(from);
    const QPoint globalTo = widget->mapToGlobal(to);
    SendMouse(target, QEvent::MouseButtonPress, globalFrom, Qt::LeftButton, Qt::LeftButton);
    // The middle move is halfway between the two points: from (0,0) to (100,40) it passes (50,20),
    // in global coordinates.
    SendMouse(target, QEvent::MouseMove, (globalFrom + globalTo) / 2, Qt::NoButton, Qt::LeftButton);
    SendMouse(target, QEvent::MouseMove, globalTo, Qt::NoButton, Qt::LeftButton);
    SendMouse(target, QEvent::MouseButtonRelease, globalTo, Qt::LeftButton, Qt::NoButton);
}

void MouseHover(QWidget* widget, QPoint at) {
    SendMouse(ChildUnder(widget, at), QEvent::MouseMove, widget->mapToGlobal(at), Qt::NoButton,
              Qt::NoButton);
}

QString ArtifactDir(const QString& name) {
    const QString dir =
        QCoreApplication::applicationDirPath() + u'/' + name + QStringLiteral("-artifacts");
    // The mkpath result is not checked; a missing folder makes SaveArtifact return false.
    QDir().mkpath(dir);
    return dir;
}

bool SaveArtifact(QWidget& window, const QString& name, const QString& fileName) {
    return SaveWindowPicture(window, ArtifactDir(name) + u'/' + fileName);
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    // A condition that is already true returns at once, without processing events. The time is
    // checked only after a false poll, so a wait can run past timeoutMs by one 20 ms step plus the
    // cost of done.
    while (!done()) {
        if (clock.elapsed() > timeoutMs) {
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

QVariant EvalScript(QWebEngineView* view, const QString& script, int timeoutMs) {
    // Shared so a late answer after a time-out writes into live storage.
    auto result = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
    const auto done = [result](const QVariant& value) {
        result->first = true;
        result->second = value;
    };
    if (auto* pane = qobject_cast<TkuvWebBrowser*>(view)) {
        pane->RunScript(script, done);  // appends still queued reach the page first
    } else {
        view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, done);
    }
    // A late answer after the time-out is lost, and the default-constructed QVariant is returned.
    WaitFor([&] { return result->first; }, timeoutMs);
    return result->second;
}

QString PageText(QWebEngineView* view) {
    // A time-out also gives "", because an invalid QVariant converts to an empty string.
    return EvalScript(view, QStringLiteral("document.body ? document.body.innerText : ''"))
        .toString();
}

bool WaitForPageText(QWebEngineView* view, const QString& text, int timeoutMs) {
    // Re-runs the script on every poll, and each run may itself wait up to 10 s.
    return WaitFor([&] { return PageText(view).contains(text); }, timeoutMs);
}

TestInstallation::TestInstallation(const QStringList& entries) {
    if (!dir_.isValid() || InstalledAppDir().isEmpty()) {
        return;
    }
    // path_ is set before copying, but ok_ only after every entry copied.
    path_ = dir_.path() + u'/';
    namespace fs = std::filesystem;
    const fs::path from = InstalledAppDir().toStdString();
    const fs::path to = dir_.path().toStdString();
    std::error_code error;
    for (const QString& entry : entries) {
        const fs::path relative = entry.toStdString();
        // Parents are created first, so an entry such as "Skin/Default" lands in a new Skin
        // folder; recursive copies whole folders.
        fs::create_directories((to / relative).parent_path(), error);
        fs::copy(from / relative, to / relative, fs::copy_options::recursive, error);
        // The first failing entry stops the loop, leaving ok_ false and AppPaths untouched.
        if (error) {
            return;
        }
    }
    AppPaths::SetAppPath(path_);
    ok_ = true;
}

TestInstallation::~TestInstallation() {
    // AppPaths is reset only when this object set it.
    if (ok_) {
        AppPaths::SetAppPath(QString());
    }
}

int RunUiTests(int argc, char** argv, UiTestProgram program) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();  // listing needs no display
    }
    if (program.globals) {
        // Set before QApplication and the globals are created.
        qputenv("ZOV_SECRET_STORE", "off");
    }
    if (program.chatPanes) {
        // Runs before the QApplication exists.
        RegisterChatSchemes();
    }
    std::optional<WindowManagerDisplay> display;
    if (program.windowManagerScreen.isValid()) {
        // The private display starts before QApplication, so the application uses it. When it
        // fails, the error is printed and the program exits with 1 without running tests.
        display.emplace(program.windowManagerScreen);
        if (!display->ok()) {
            std::fprintf(stderr, "%s\n", qPrintable(display->error()));
            return 1;
        }
    }
    QApplication app(argc, argv);
    if (display) {
        InstallWindowPlacement(app);
    }
    if (program.globals) {
        // Globals are created after the QApplication and destroyed after the tests, while it still
        // exists.
        CreateGlobalsWithoutKeyLibrary();
    }
    const int status = RUN_ALL_TESTS();
    if (program.globals) {
        DestroyGlobals();
    }
    return status;
}

}  // namespace zov::uitest
