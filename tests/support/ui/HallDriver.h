#pragma once
// Driving the hall window as a user would: settings that point a client at
// a test server, and real mouse clicks on the hall page's room links.

#include <QRect>
#include <cstdint>

class QWebEngineView;

namespace zov {
class TfrmRoomHall;
class TzovChatCFG;
}  // namespace zov

namespace zov::uitest {

class ServerProcess;

// Hall server 127.0.0.1 with the test server's hall and room line ports.
void PointAtServer(TzovChatCFG& config, const ServerProcess& server);

// The rectangle of the page's link to a room, scrolled into view, in view
// coordinates; empty when the page has no such link.
QRect RoomLinkRect(QWebEngineView* view, std::int32_t roomId);

// Clicks the room's link on the hall page; true once that room opened
// (within 10 s).
bool ClickRoomLink(TfrmRoomHall& hall, std::int32_t roomId);

}  // namespace zov::uitest
