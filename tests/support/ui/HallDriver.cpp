/*
 * Aims a client's settings at a test server and opens a room as a user does. RoomLinkRect runs a
 * script in the hall page that scrolls the room's link into view and returns its box.
 * ClickRoomLink then sends a real left click to the centre of that box and waits for the hall's
 * RoomOpened signal.
 */
#include "HallDriver.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

#include "ServerProcess.h"
#include "UiTestSupport.h"
#include "hall/RoomHallForm.h"
#include "session/ChatConfig.h"
#include "session/KeyLibrary.h"

namespace zov::uitest {

// The hall server list is replaced by one loopback address. The IP service URL uses the server's
// HTTP port.
void PointAtServer(TzovChatCFG& config, const ServerProcess& server) {
    config.HallServers = {ResolveIpv4("127.0.0.1")};
    config.PortHall = server.hallPort;
    config.PortRoom1 = server.roomPorts[0];
    config.PortRoom2 = server.roomPorts[1];
    config.PortRoom3 = server.roomPorts[2];
    config.IpServiceUrl = QStringLiteral("http://127.0.0.1:%1/").arg(server.httpPort);
}

// The selector needs "zovroomid:<id>," with the comma, so room 12 does not match a link to room
// 123. A null script result or a time-out gives a list that is not four long, hence the empty
// rectangle.
QRect RoomLinkRect(QWebEngineView* view, std::int32_t roomId) {
    const QString script =
        QStringLiteral(
            "(function(){var a=document.querySelector('a[href^=\"zovroomid:%1,\"]');"
            "if(!a)return null;a.scrollIntoView({block:'center'});"
            "var r=a.getBoundingClientRect();return [r.left,r.top,r.width,r.height];})()")
            .arg(roomId);
    const QVariantList r = EvalScript(view, script).toList();
    if (r.size() != 4) {
        return {};
    }
    return QRect(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt());
}

bool ClickRoomLink(TfrmRoomHall& hall, std::int32_t roomId) {
    const QRect rect = RoomLinkRect(hall.wbHall, roomId);
    if (rect.isEmpty()) {
        return false;
    }
    // The spy exists before the click, so a RoomOpened emitted during the click is still counted.
    QSignalSpy opened(&hall, &TfrmRoomHall::RoomOpened);
    // The web view takes input through its focus proxy when it has one, so the click goes there.
    QWidget* target = hall.wbHall->focusProxy() ? hall.wbHall->focusProxy() : hall.wbHall;
    QTest::mouseClick(target, Qt::LeftButton, {}, rect.center());
    // Only the first emission's room argument is checked.
    return opened.wait(10000) && opened.at(0).at(0).toInt() == roomId;
}

}  // namespace zov::uitest
