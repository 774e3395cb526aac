#include "session/WindowPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <algorithm>

namespace zov {
namespace {

// Properties of a window: placed by PlaceWindow; the client size asked of
// FitAndPlaceWindow.
constexpr const char* kPlaced = "zovPlaced";
constexpr const char* kPreferredSize = "zovPreferredSize";

// Until a window has been framed: a title bar and thin borders.
QMargins gFrameMargins{4, 30, 4, 6};

// Room the frame's title bar keeps for the window icon, the buttons
// (minimise, maximise, close) and the padding around the title.
constexpr int kTitleChrome = 160;
// Window managers draw titles bold and often larger than the widgets' text.
constexpr double kTitleFontScale = 1.25;

// Qt shows a window's title with the application's display name after it.
QString ShownTitle(const QWidget& window) {
    const QString title = window.windowTitle();
    const QString app = QGuiApplication::applicationDisplayName();
    if (app.isEmpty() || title == app) {
        return title;
    }
    return title.isEmpty() ? app : title + QStringLiteral(" \u2014 ") + app;
}

QMargins FrameOf(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    if (handle != nullptr && handle->isVisible()) {
        const QMargins real = handle->frameMargins();
        if (!real.isNull()) {
            return real;
        }
    }
    return gFrameMargins;
}

QScreen* ScreenOf(const QWidget& window) {
    const QWidget* parent = window.parentWidget();
    if (parent != nullptr && parent->window()->isVisible()) {
        return parent->window()->screen();
    }
    if (QScreen* own = window.screen()) {
        return own;
    }
    return QGuiApplication::primaryScreen();
}

QSize Outer(QSize client, const QMargins& frame) {
    return client + QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
}

// Widens a dialog that is narrower than its title needs.
void FitTitle(QWidget& window) {
    const int need = TitleFitWidth(window);
    const int deficit = need - window.width();
    if (deficit <= 0) {
        return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(&window)) {
        // A message box sizes itself from its layout each time its text is
        // set: widen its text so that its own sizing keeps the width.
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            label->setMinimumWidth(label->sizeHint().width() + deficit);
            box->setText(box->text());
            return;
        }
    }
    if (window.minimumWidth() == window.maximumWidth()) {
        window.setFixedWidth(need);
    } else {
        window.setMinimumWidth(need);
        window.resize(need, window.height());
    }
}

QWidget* WidgetOf(const QWindow* handle) {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->windowHandle() == handle) {
            return top;
        }
    }
    return nullptr;
}

class WindowPlacer : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::Show && type != QEvent::Expose && type != QEvent::Hide) {
            return false;
        }
        auto* handle = qobject_cast<QWindow*>(watched);
        if (handle == nullptr) {
            return false;
        }
        QWidget* window = WidgetOf(handle);
        if (window == nullptr) {
            return false;
        }
        if (type == QEvent::Show) {
            // The window's own show handling has run (a message box has sized
            // itself) and it is not mapped yet.
            if (qobject_cast<QDialog*>(window) != nullptr) {
                FitTitle(*window);
                PlaceWindow(*window);
            }
            window->setProperty(kChecked, false);
        } else if (type == QEvent::Hide) {
            window->setProperty(kChecked, false);
        } else if (handle->isExposed() && !window->property(kChecked).toBool()) {
            CheckFrame(*window, *handle);
        }
        return false;
    }

private:
    static constexpr const char* kChecked = "zovFrameChecked";

    // The first exposure after a show: the frame is real now. A window we
    // placed with a guessed frame is placed again with the real one (it has
    // just been mapped, so nobody has moved it yet); any window whose frame
    // leaves the available area is put back inside it.
    static void CheckFrame(QWidget& window, const QWindow& handle) {
        const QMargins real = handle.frameMargins();
        if (real.isNull()) {
            return;  // not framed (yet, or no window manager)
        }
        gFrameMargins = real;
        window.setProperty(kChecked, true);
        const QScreen* screen = ScreenOf(window);
        if (screen == nullptr || window.isMaximized() || window.isFullScreen()) {
            return;
        }
        const QVariant preferred = window.property(kPreferredSize);
        if (preferred.isValid()) {
            FitAndPlaceWindow(window, preferred.toSize());
        } else if (window.property(kPlaced).toBool() ||
                   !screen->availableGeometry().contains(handle.frameGeometry())) {
            PlaceWindow(window);
        }
    }
};

}  // namespace

QMargins KnownFrameMargins() {
    return gFrameMargins;
}

int TitleFitWidth(const QWidget& window) {
    QFont font = window.font();
    font.setBold(true);
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * kTitleFontScale);
    } else {
        font.setPixelSize(static_cast<int>(font.pixelSize() * kTitleFontScale));
    }
    return QFontMetrics(font).horizontalAdvance(ShownTitle(window)) + kTitleChrome;
}

QSize FitClientSize(QSize preferred, QSize minimum, const QRect& available, const QMargins& frame) {
    const QSize room = available.size() - (Outer(QSize(0, 0), frame));
    return preferred.boundedTo(room).expandedTo(minimum);
}

QPoint CentredFramePosition(QSize frameSize, const QRect& over, const QRect& available) {
    int x = over.x() + (over.width() - frameSize.width()) / 2;
    int y = over.y() + (over.height() - frameSize.height()) / 2;
    x = std::max(available.x(), std::min(x, available.x() + available.width() - frameSize.width()));
    y = std::max(available.y(),
                 std::min(y, available.y() + available.height() - frameSize.height()));
    return {x, y};
}

void PlaceWindow(QWidget& window) {
    const QScreen* screen = ScreenOf(window);
    if (screen == nullptr) {
        return;
    }
    const QRect available = screen->availableGeometry();
    const QWidget* parent = window.parentWidget() ? window.parentWidget()->window() : nullptr;
    const QRect over = parent != nullptr && parent->isVisible() && parent->windowHandle()
                           ? parent->windowHandle()->frameGeometry().intersected(available)
                           : available;
    const QMargins frame = FrameOf(window);
    const QPoint corner = CentredFramePosition(Outer(window.size(), frame),
                                               over.isEmpty() ? available : over, available);
    // The client area's place: where the frame's corner goes plus the frame.
    window.setGeometry(QRect(corner + QPoint(frame.left(), frame.top()), window.size()));
    window.setProperty(kPlaced, true);
}

void FitAndPlaceWindow(QWidget& window, QSize preferred) {
    window.setProperty(kPreferredSize, preferred);
    if (const QScreen* screen = ScreenOf(window)) {
        const QSize minimum = window.minimumSizeHint().expandedTo(window.minimumSize());
        window.resize(
            FitClientSize(preferred, minimum, screen->availableGeometry(), FrameOf(window)));
    } else {
        window.resize(preferred);
    }
    PlaceWindow(window);
}

void InstallWindowPlacement(QApplication& app) {
    static QPointer<WindowPlacer> placer;
    if (placer == nullptr) {
        placer = new WindowPlacer(&app);
        app.installEventFilter(placer);
    }
}

}  // namespace zov
