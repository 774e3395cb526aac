#pragma once
// The per-user operation menu of a room's user trees, as data: which items
// the menu holds for a given user and viewer, their captions, which are
// visible and which can be chosen, and the refusals checked before a chosen
// item is acted on. The widget that shows it is TUserTreePanel.
//
// No widgets here. Main thread only.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <set>
#include <vector>

#include "protocol/RoomRecords.h"
#include "protocol/RoomRights.h"
#include "protocol/RoomRules.h"

namespace zov {

// Identifiers of the menu's items. Values without an entry in
// BuildUserMenu have no item.
enum class SubMenuEnum {
    selectUse = 0,
    selectGive,
    dispInfo,
    AddFreind,
    k1,
    DisableChat,
    DisableAudio,
    DisableVideo,
    k2,
    smeReqVideo,
    AddCancelMic,
    ForbidUserPriMic,
    k3,
    AddTempManager,
    smeDropUser,
    DropUserAndBlackUser,
    DropUserAndBlackIP,
    ForbidChatMenu,
    AddMicTime,
    smeSetMicOrder,
    AddManager,
    DispIP,
};

struct UserMenuItem {
    SubMenuEnum id = SubMenuEnum::selectUse;
    QString caption;  // "-" for a separator
    bool separator = false;
    bool visible = true;  // the viewer's rights allow it
    bool enabled = true;  // the room can carry the action out
    QStringList submenu;  // the queue reordering's entries
};

struct UserMenuInput {
    const TUserInfoUserMng* user = nullptr;  // the user the menu is about
    std::int32_t ownRights = 0;              // the viewer's rights word in this room
    bool textBlocked = false;                // the user is in the viewer's chat-ignore set
    // Items the room can carry out; others are shown disabled.
    std::set<SubMenuEnum> available;
};

// The items in menu order (separators included).
std::vector<UserMenuItem> BuildUserMenu(const UserMenuInput& input);

// The queue reordering submenu: top up, up, down, top down.
const QStringList& MicOrderCaptions();

// The refusal shown (private pane) instead of acting on a chosen item, or an
// empty text when the action may go ahead: a guest cannot be made a manager
// or temporary manager, and the viewer needs the matching rights bit.
QString UserMenuRefusal(SubMenuEnum item, bool targetIsGuest, std::int32_t ownRights);

}  // namespace zov
