/*
 * Builds the per-user operation menu as plain data and decides which chosen items are refused.
 * BuildUserMenu lays out a fixed sequence of items and separators. Each item's caption may depend
 * on the target's state, its visibility on the viewer's rights word, and its enabled state on the
 * room's available set. UserMenuRefusal is checked separately, after an item is chosen, so the
 * panel can show a message instead of acting.
 */
#include "room/UserTreeMenu.h"

#include "protocol/MicrophoneRecords.h"
#include "protocol/RoomRights.h"

namespace zov {

namespace {

// Items are visible by default; only items passed a rights test can be hidden.
UserMenuItem Item(SubMenuEnum id, const QString& caption, bool visible = true) {
    UserMenuItem item;
    item.id = id;
    item.caption = caption;
    item.visible = visible;
    return item;
}

// Separators carry their own k1..k3 id so every entry, separators too, has a distinct id.
UserMenuItem Separator(SubMenuEnum id) {
    UserMenuItem item = Item(id, QStringLiteral("-"));
    item.separator = true;
    return item;
}

}  // namespace

// Built once on first call; the same list object is shared by every menu built afterwards.
const QStringList& MicOrderCaptions() {
    static const QStringList kCaptions{QStringLiteral("顶级向上"), QStringLiteral("向上"),
                                       QStringLiteral("向下"), QStringLiteral("顶级向下")};
    return kCaptions;
}

// A null user gives an empty menu, so the caller opens nothing rather than a menu about nobody.
std::vector<UserMenuItem> BuildUserMenu(const UserMenuInput& input) {
    std::vector<UserMenuItem> items;
    if (input.user == nullptr) {
        return items;
    }
    const TUserInfoUserMng& user = *input.user;
    const auto has = [&input](RoomRight right) { return HasRight(input.ownRights, right); };

    items.push_back(Item(SubMenuEnum::selectUse, QStringLiteral("选中聊天用户")));
    items.push_back(Item(SubMenuEnum::selectGive, QStringLiteral("选中赠送用户")));
    items.push_back(Item(SubMenuEnum::dispInfo, QStringLiteral("查看用户资料")));
    items.push_back(Separator(SubMenuEnum::k1));
    // The caption toggles: a user already in the chat-ignore set gets the undo caption.
    items.push_back(Item(SubMenuEnum::DisableChat, input.textBlocked
                                                       ? QStringLiteral("取消文字屏蔽")
                                                       : QStringLiteral("屏蔽文字信息")));
    items.push_back(Separator(SubMenuEnum::k2));
    items.push_back(Item(SubMenuEnum::smeReqVideo, QStringLiteral("请求单连视频")));
    // The caption follows the target's microphone state, while visibility depends only on the
    // viewer's MicOnOff right.
    items.push_back(Item(SubMenuEnum::AddCancelMic,
                         HoldsMicrophone(user.micState) ? QStringLiteral("强制用户下麦")
                                                        : QStringLiteral("邀请用户上麦"),
                         has(RoomRight::MicOnOff)));
    UserMenuItem order =
        Item(SubMenuEnum::smeSetMicOrder, QStringLiteral("麦序调整"), has(RoomRight::MicOrder));
    order.submenu = MicOrderCaptions();
    items.push_back(order);
    items.push_back(Separator(SubMenuEnum::k3));
    items.push_back(
        Item(SubMenuEnum::AddManager, QStringLiteral("添加管理"), has(RoomRight::Managers)));
    items.push_back(Item(SubMenuEnum::AddTempManager, QStringLiteral("添加临时管理"),
                         has(RoomRight::TempManagers)));
    items.push_back(Item(SubMenuEnum::ForbidChatMenu,
                         user.silenced ? QStringLiteral("解除禁言") : QStringLiteral("对其禁言"),
                         has(RoomRight::Silence)));
    items.push_back(
        Item(SubMenuEnum::DispIP, QStringLiteral("查看IP"), has(RoomRight::LookUpAddress)));
    items.push_back(
        Item(SubMenuEnum::smeDropUser, QStringLiteral("踢出房间"), has(RoomRight::Kick)));
    items.push_back(Item(SubMenuEnum::DropUserAndBlackUser, QStringLiteral("踢出房间且黑用户"),
                         has(RoomRight::BlackLists)));
    items.push_back(Item(SubMenuEnum::DropUserAndBlackIP, QStringLiteral("踢出房间且黑IP"),
                         has(RoomRight::BlackLists)));

    // Only a user in the queue has a place in it to move.
    const bool queued = user.micState == mt_SetterMic;
    // Separators are always enabled. Any other item is enabled only if its id is in the available
    // set, and reordering also needs the target queued. With the panel's starting set {selectUse,
    // DisableChat}, only those two items and the separators are enabled.
    for (UserMenuItem& item : items) {
        item.enabled = item.separator || (input.available.count(item.id) != 0 &&
                                          (item.id != SubMenuEnum::smeSetMicOrder || queued));
    }
    return items;
}

// The guest test comes before the rights test, so a guest target gets the guest refusal even when
// the viewer lacks the right. Items other than the two manager items always return an empty text.
QString UserMenuRefusal(SubMenuEnum item, bool targetIsGuest, std::int32_t ownRights) {
    if (item == SubMenuEnum::AddManager) {
        if (targetIsGuest) {
            return QStringLiteral("游客不能被加管！");
        }
        if (!HasRight(ownRights, RoomRight::Managers)) {
            return QStringLiteral("您没有添加管理员的权限！");
        }
    } else if (item == SubMenuEnum::AddTempManager) {
        if (targetIsGuest) {
            return QStringLiteral("游客不能被加临管！");
        }
        if (!HasRight(ownRights, RoomRight::TempManagers)) {
            return QStringLiteral("您没有添加临时管理员的权限！");
        }
    }
    return {};
}

}  // namespace zov
