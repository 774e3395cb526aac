/*
 * Puts a room window test where a user would be. SetUp checks the throwaway installation and
 * points the config at it. StartServer must run before Bot and OpenRoomFromTheHall, because both
 * use server_. UseMediaService affects only hall windows created after it. TearDown closes the
 * hall and its rooms first, then drops the media service they used, then the bots.
 */
#include "RoomWindowTest.h"

#include <QMenu>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include "HallDriver.h"
#include "chat/ChatMng.h"
#include "chat/WebChat.h"
#include "hall/ClientMedia.h"
#include "hall/HallRooms.h"
#include "protocol/RoomSelfInfo.h"
#include "room/ChatMultiForm.h"
#include "room/ChatPnl.h"
#include "room/RoomSession.h"
#include "room/UserTreePanel.h"
#include "room/UserTreeView.h"
#include "session/Globals.h"
#include "transport/Coding.h"

namespace zov::uitest {

// Reads tree->List()->Node(row) for each row index from 0, so the order is top down.
std::vector<std::int32_t> UserIds(const TUserTreeView* tree) {
    std::vector<std::int32_t> ids;
    for (int row = 0; row < tree->RowCount(); ++row) {
        ids.push_back(tree->List()->Node(row)->userId);
    }
    return ids;
}

// Linear scan; the first row listing the user wins.
int RowOf(const TUserTreeView* tree, std::int32_t userId) {
    for (int row = 0; row < tree->RowCount(); ++row) {
        if (tree->List()->Node(row)->userId == userId) {
            return row;
        }
    }
    return -1;
}

void RoomWindowTest::SetUp() {
    // A fatal assertion here skips the test body when copying the installation failed.
    ASSERT_TRUE(install_.ok());
    config_.AppPath = install_.Path();
    config_.ApplicationTitle = QStringLiteral("聊天室");
}

void RoomWindowTest::TearDown() {
    if (hall_) {
        // ForceClose is set before close(), so the close runs with it set; the reset that follows
        // destroys the rooms before media_.
        hall_->Rooms().ForceClose = true;
        hall_->close();
        hall_.reset();
    }
    media_.reset();  // after the rooms that used it
    bots_.clear();
}

void RoomWindowTest::StartServer(const std::map<QString, QString>& settings) {
    server_ = std::make_unique<ServerProcess>(settings);
    // On failure, the fatal assertion returns from this helper only, with the server's output
    // attached, and the config is left unpointed.
    ASSERT_TRUE(server_->Started()) << server_->Output().toStdString();
    PointAtServer(config_, *server_);
}

void RoomWindowTest::UseMediaService() {
    // The scheduler lives in a member because the service is given it by reference.
    mediaScheduler_ = std::make_unique<QtScheduler>();
    media_ = MakeClientMediaService(config_.ConfigPath(), config_.Keys, *mediaScheduler_);
}

BotProcess& RoomWindowTest::Bot(int user, const QString& password) {
    // Bots are held by unique_ptr, so the returned reference stays valid as the vector grows.
    bots_.push_back(std::make_unique<BotProcess>(*server_, user, password));
    BotProcess& bot = *bots_.back();
    // A failed login is not fatal; the bot is still returned, and its log goes with the failure.
    EXPECT_NE(bot.Login(), 0) << bot.Log().toStdString();
    return bot;
}

TfrmChatMulti* RoomWindowTest::OpenRoomFromTheHall(std::int32_t user, const char* password,
                                                   std::int32_t room, QSize hallSize) {
    // The global self-info is reset and refilled before the hall reads it; the password is sent as
    // the MD5 hex digest.
    TRoomSelfInfo& me = MyUser();
    me = {};
    me.UserID = user;
    me.PasswordDigest = MD5Hex(password);
    hall_ = std::make_unique<TfrmRoomHall>(config_, me, vault_);
    hall_->SetMediaService(media_.get());
    // Hall messages are recorded as "caption|text" instead of being shown, so nothing modal blocks
    // the test.
    hall_->ShowMessage = [this](const QString& caption, const QString& text) {
        messages_ << caption + u'|' + text;
    };
    // The spy is made before show(), so a page signal fired early still counts.
    QSignalSpy pageShown(hall_.get(), &TfrmRoomHall::HallPageShown);
    hall_->resize(hallSize);
    hall_->show();
    if (!pageShown.wait(30000)) {
        ADD_FAILURE() << "no hall page: " << hall_->StatusText().toStdString();
        return nullptr;
    }
    QTest::qWait(HallRooms::kEntrySpacingMs);
    if (!ClickRoomLink(*hall_, room)) {
        ADD_FAILURE() << "room not opened: " << messages_.join(u';').toStdString();
        return nullptr;
    }
    TfrmChatMulti* window = hall_->Panel(room)->RoomWindow();
    // The window is ready only when the session is in the room and both chat panes are loaded;
    // WaitFor's default 20 s applies.
    const bool entered = WaitFor([&] {
        return window->Session().Entered() && window->ChatPanel()->PublicPane()->IsLoaded() &&
               window->ChatPanel()->PrivatePane()->IsLoaded();
    });
    EXPECT_TRUE(entered);
    return entered ? window : nullptr;
}

QMenu* RoomWindowTest::RowMenu(TUserTreePanel* panel, UserTab tab, std::int32_t userId) {
    // Switching the tab first makes the tree visible to the mouse.
    panel->PageControl()->setCurrentIndex(static_cast<int>(tab));
    TUserTreeView* tree = panel->Tree(tab);
    const int row = RowOf(tree, userId);
    if (row < 0) {
        return nullptr;
    }
    // The window must be active for the clicks to land; null when it never became active within
    // QTest's wait.
    tree->window()->activateWindow();
    if (!QTest::qWaitForWindowActive(tree->window())) {
        return nullptr;
    }
    tree->setFocus();
    // The left click selects the row before the right click opens its menu; the menu is awaited
    // for up to 5 s.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->RowRect(row).center());
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, tree->RowRect(row).center());
    return WaitFor([&] { return panel->Menu()->isVisible(); }, 5000) ? panel->Menu() : nullptr;
}

}  // namespace zov::uitest
