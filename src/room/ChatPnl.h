#pragma once
// TChatPnl: the host panel of one open room. The hall creates one per room
// entry over its client area (hidden); when the room server lets the user in
// the panel creates its room window (TfrmChatMulti), fills itself with it
// and initialises it. The panel is the room window's one owner: Release
// (the hall's room-close path) leaves the room and frees the window.

#include <QFrame>
#include <cstdint>
#include <functional>
#include <vector>

#include "room/ChatMultiForm.h"

namespace zov {

class TChatPnl : public QFrame {
    Q_OBJECT
public:
    static constexpr std::size_t kRoomNameBytes = 12;

    TChatPnl(const RoomWindowContext& context, QWidget* owner);
    ~TChatPnl() override;

    std::int32_t RoomID = 0;
    QString RoomName;  // the room name cut to 12 display bytes
    bool IsCreated() const { return window_ != nullptr; }
    bool IsInited() const { return inited_; }

    // Once: the room window, filling the panel.
    void CreateRoomWindow();
    // Once: RoomID, RoomName, then the window's InitRoom.
    void InitRoomWindow(const TRoomSelfInfo& self, const TRoomInfo& room,
                        std::uint32_t serverAddress, const std::vector<OpenRoom>& openRooms);
    void SetOnRoomClose(std::function<void(std::int32_t roomId)> handler);
    // Forgets the room, hides the panel, leaves the room and frees the
    // window (failures ignored).
    void Release();

    TfrmChatMulti* RoomWindow() const { return window_; }

private:
    RoomWindowContext context_;
    TfrmChatMulti* window_ = nullptr;
    bool inited_ = false;
};

}  // namespace zov
