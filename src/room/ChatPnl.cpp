/*
 * Carries one room window through its life inside the host panel. CreateRoomWindow builds the
 * window once and fills the panel's layout with it. InitRoomWindow records the room and starts the
 * window, and Release undoes both. InitRoomWindow and SetOnRoomClose do nothing until a window
 * exists.
 */
#include "room/ChatPnl.h"

#include <QVBoxLayout>

#include "common/Gbk.h"
#include "common/TextUtils.h"
#include "protocol/RoomInfo.h"
#include "room/RoomSession.h"

namespace zov {

TChatPnl::TChatPnl(const RoomWindowContext& context, QWidget* owner)
    : QFrame(owner), context_(context) {
    setObjectName(QStringLiteral("TChatPnl"));
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);  // the hall page stays loaded behind it
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    hide();
}

TChatPnl::~TChatPnl() {
    Release();
}

void TChatPnl::CreateRoomWindow() {
    if (window_ != nullptr) {
        return;
    }
    window_ = new TfrmChatMulti(context_, this);
    layout()->addWidget(window_);
    window_->show();
}

void TChatPnl::InitRoomWindow(const TRoomSelfInfo& self, const TRoomInfo& room,
                              std::uint32_t serverAddress, const std::vector<OpenRoom>& openRooms) {
    if (inited_ || window_ == nullptr) {
        return;
    }
    inited_ = true;
    RoomID = room.roomId;
    // The room name is cut to kRoomNameBytes (12) bytes before it is converted from GBK for
    // display.
    RoomName = GbkToUnicode(TruncateText(room.roomName, kRoomNameBytes));
    window_->InitRoom(self, room, serverAddress, openRooms);
}

void TChatPnl::SetOnRoomClose(std::function<void(std::int32_t)> handler) {
    if (window_ != nullptr) {
        window_->OnRoomClose = std::move(handler);
    }
}

void TChatPnl::Release() {
    RoomID = 0;
    RoomName.clear();
    hide();
    inited_ = false;
    if (window_ == nullptr) {
        return;
    }
    TfrmChatMulti* window = window_;
    // window_ is cleared before the window is hidden and its session closed, so IsCreated is
    // already false during those steps and a second Release stops at the null check.
    window_ = nullptr;
    window->hide();
    window->Session().Close();  // idempotent; a room that never opened has nothing to leave
    delete window;
}

}  // namespace zov
