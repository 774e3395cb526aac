#pragma once
// Environment switches that let tests and the demo run zovchat without a
// person at the keyboard. They never change the command line (its parameter
// count decides between the login box and a start by parameters).
//
//   ZOV_AUTOLOGIN=guest        the login box presses "游客登录" once shown
//   ZOV_EXIT_WHEN_LOGGED_IN=1  messages are printed instead of shown; the
//                              program prints "zovchat: logged in as N" and
//                              ends with 0 after the hall login, or prints
//                              the reason and ends with 1 when it fails
//   ZOV_SCREENSHOT_DIR=DIR     saves DIR/login-box.png when the login box
//                              shows and DIR/hall.png after the hall login
//                              (or its failure)
//   ZOV_AUTOENTER=ROOM         once the hall page shows, enters the room by
//                              the same rules as a click on its hall-page
//                              link (hall.png is saved just before), and
//                              stays ZOV_ROOM_SECONDS (default 15);
//                              then saves DIR/room.png (with
//                              ZOV_SCREENSHOT_DIR) and, with
//                              ZOV_EXIT_WHEN_LOGGED_IN, ends with 0 when the
//                              room is open, else 1 (instead of ending right
//                              after the login)

class QString;
class QWidget;

namespace zov {

class TfrmLogin;
class TfrmRoomHall;

void ApplyLoginAutomation(TfrmLogin& login);
void ApplyHallAutomation(TfrmRoomHall& hall);

// Saves a picture of the widget's window as PNG; false on failure.
bool SaveWindowPicture(QWidget& window, const QString& path);

}  // namespace zov
