#pragma once
// The start of a room window test, as a user gets there: a zovserver, the
// hall window logged in as a given user, the room entered through a click on
// the hall page's link, zovbots on the same server, and the room's user trees
// read and their row menus opened with the mouse.

#include <gtest/gtest.h>

#include <QSize>
#include <QStringList>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "BotProcess.h"
#include "ServerProcess.h"
#include "UiTestSupport.h"
#include "common/Clock.h"
#include "hall/RoomHallForm.h"
#include "media/av/MediaService.h"
#include "room/UserManage.h"
#include "session/ChatConfig.h"
#include "session/PasswordVault.h"

class QMenu;

namespace zov {
class TfrmChatMulti;
class TUserTreePanel;
class TUserTreeView;
}  // namespace zov

namespace zov::uitest {

// The user numbers of a tree's rows, top down.
std::vector<std::int32_t> UserIds(const TUserTreeView* tree);
// The row of a user in a tree; -1 when the tree does not list him.
int RowOf(const TUserTreeView* tree, std::int32_t userId);

// A fixture with an installation of skins and pictures, the client's
// settings pointing into it, and what a test starts: the server, bots and
// the hall window (closed with its rooms when the test ends).
class RoomWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The server with its database `settings`; the client points at it.
    void StartServer(const std::map<QString, QString>& settings = {});
    // A bot logged in to the hall (user 0: a guest).
    BotProcess& Bot(int user, const QString& password = QString());
    // The hall window (of `hallSize`) logged in as `user`, then `room` opened
    // from the hall page; the room window once its session is in the room
    // and both chat panes are loaded.
    TfrmChatMulti* OpenRoomFromTheHall(std::int32_t user, const char* password, std::int32_t room,
                                       QSize hallSize);
    // Gives the hall windows opened from now on the client's audio/video
    // service (the installation's Config.ini [Media] devices), as main() does.
    void UseMediaService();
    // Opens the user menu of a tree row with a right click, as a user does.
    static QMenu* RowMenu(TUserTreePanel* panel, UserTab tab, std::int32_t userId);

    TestInstallation install_{{QStringLiteral("Skin"), QStringLiteral("Picture")}};
    TzovChatCFG config_;
    PasswordVault vault_{config_};
    std::unique_ptr<QtScheduler> mediaScheduler_;
    std::unique_ptr<av::TMediaService> media_;  // outlives hall_
    std::unique_ptr<ServerProcess> server_;
    std::vector<std::unique_ptr<BotProcess>> bots_;
    std::unique_ptr<TfrmRoomHall> hall_;
    QStringList messages_;  // "caption|text" of the hall's message boxes
};

}  // namespace zov::uitest
