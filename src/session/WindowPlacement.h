#pragma once
// Where top-level windows open: fully on the screen they belong to with the
// title bar visible, centred (a dialog over the window it belongs to), sized
// to the screen but never below what their layout needs, and wide enough
// that the window manager does not cut their title ("提…").
//
// The window manager's frame is only known once it has framed a window; until
// then the margins of the last framed window (or a modest guess) stand in,
// and a window whose real frame leaves the screen is placed again once.
// Main thread only.

#include <QMargins>
#include <QRect>
#include <QSize>

class QApplication;
class QWidget;

namespace zov {

// The frame the window manager puts around top-level windows, as last seen.
QMargins KnownFrameMargins();

// The widest title this window's frame shows uncut, as a client-area width:
// the title's text in a bold title font plus room for the frame's icon and
// buttons.
int TitleFitWidth(const QWidget& window);

// The client size for a window that prefers `preferred` on a screen whose
// available area is `available`: as large as preferred where the area (less
// the frame) has room, smaller where it has not, never below `minimum`.
QSize FitClientSize(QSize preferred, QSize minimum, const QRect& available, const QMargins& frame);
// The frame's top-left corner that centres a frame of `frameSize` on
// `over`, moved inside `available` (top-left wins where it does not fit).
QPoint CentredFramePosition(QSize frameSize, const QRect& over, const QRect& available);

// Centres the window (as sized) over its parent window, or on its screen when
// it has none, inside the screen's available area, frame included.
void PlaceWindow(QWidget& window);
// Sizes the window to its screen (see FitClientSize) and centres it there.
void FitAndPlaceWindow(QWidget& window, QSize preferred);

// Widens every dialog and message box to its title and places it when it is
// shown, and places a window again when its real frame leaves the screen.
void InstallWindowPlacement(QApplication& app);

}  // namespace zov
