/*
 * Builds the microphone widgets' data without any widget. BuildMicMenu turns the microphone
 * rights, room type and paid-microphone availability into the control bar's menu entries.
 * MicPanelCaption joins a nickname cut in GBK bytes with the remaining microphone time.
 * BuildPanelMenu turns a panel's rights, the user's state and the set of items the window can
 * carry out into the panel's user menu. Each function depends only on its arguments and the
 * constant caption table.
 */
#include "room/MicControlRules.h"

#include "common/Gbk.h"
#include "common/RightQuery.h"
#include "common/TextUtils.h"
#include "protocol/MicrophoneRecords.h"
#include "protocol/RoomInfo.h"

namespace zov {

std::vector<MicMenuEntry> BuildMicMenu(const MicMenuInput& input) {
    static const char* const kCaptions[] = {"公麦",
                                            "私麦(所有人可连接)",
                                            "私麦(仅好友可连接)",
                                            "私麦(需确认可连接)",
                                            "私麦(嘉宾收费私麦)",
                                            "排麦(排进麦序)"};
    std::vector<MicMenuEntry> items;
    // Kind is i + 1, so caption i carries kinds 1..6 and HasFlag tests flag k for kind k;
    // reordering kCaptions would change which kind each caption sends.
    for (int i = 0; i < 6; ++i) {
        MicMenuEntry entry;
        entry.kind = static_cast<std::uint8_t>(i + 1);
        entry.caption = QString::fromUtf8(kCaptions[i]);
        entry.enabled = TRightQuery::HasFlag(input.micRights, entry.kind);
        // The friends-only entry is still built and kept in the list so the kinds stay in order;
        // it is only hidden.
        if (entry.kind == mt_FriPriMic) {
            entry.visible = false;
        }
        // Kind 5 is turned off here even when its rights flag is set, so the right alone never
        // enables it.
        if (entry.kind == mt_ChaPriMic &&
            (input.roomType == static_cast<std::int16_t>(RoomType::Partner) ||
             !input.paidMicAvailable)) {
            entry.enabled = false;
        }
        items.push_back(entry);
    }
    // The separator keeps kind 0 and the default visible and enabled flags; only its separator
    // flag marks it.
    MicMenuEntry separator;
    separator.caption = QStringLiteral("-");
    separator.separator = true;
    items.push_back(separator);
    MicMenuEntry leave;
    // "下麦" is added with default flags, so it is shown and enabled whatever the rights are.
    leave.kind = mt_NotInMic;
    leave.caption = QStringLiteral("下麦");
    items.push_back(leave);
    return items;
}

QString IdlePanelCaption() {
    return QStringLiteral("视频");
}

QString CutNickName(const QString& nick, std::size_t bytes) {
    // Goes through GBK so the limit counts bytes, not characters: with 12 bytes, a name of
    // double-byte characters keeps at most 6 of them.
    return GbkToUnicode(CutGbk(TrimText(UnicodeToGbk(nick)), bytes));
}

QString MicPanelCaption(const QString& nick, std::int64_t micCanUser) {
    QString caption = CutNickName(nick, kPanelNickBytes);
    // Integer division truncates: 65432 ms shows as 65 seconds, and 0 or the -1 set by StartView
    // adds no time at all.
    if (micCanUser > 0) {
        caption +=
            QStringLiteral("   麦时:") + QString::number(micCanUser / 1000) + QStringLiteral("秒");
    }
    return caption;
}

std::vector<UserMenuItem> BuildPanelMenu(const PanelMenuInput& input) {
    // Visibility comes from the caller's right, while enabled depends only on whether the window
    // can carry the item out.
    const auto item = [&input](SubMenuEnum id, const QString& caption, bool visible) {
        UserMenuItem entry;
        entry.id = id;
        entry.caption = caption;
        entry.visible = visible;
        entry.enabled = input.available.count(id) != 0;
        return entry;
    };
    std::vector<UserMenuItem> items;
    items.push_back(item(SubMenuEnum::selectUse, QStringLiteral("选中聊天用户"), true));
    items.push_back(item(SubMenuEnum::selectGive, QStringLiteral("选中赠送用户"), true));
    items.push_back(item(SubMenuEnum::dispInfo, QStringLiteral("查看用户资料"), true));
    UserMenuItem separator;
    // The separator is built by hand, so it is neither checked against `available` nor hidden by
    // any right.
    separator.id = SubMenuEnum::k1;
    separator.caption = QStringLiteral("-");
    separator.separator = true;
    items.push_back(separator);
    items.push_back(
        item(SubMenuEnum::AddCancelMic, QStringLiteral("抱用户下麦"), input.rights.micOnOff));
    items.push_back(item(SubMenuEnum::AddMicTime, QStringLiteral("添加麦时"),
                         input.rights.micTime && input.state.inMic));
    items.push_back(
        item(SubMenuEnum::ForbidChatMenu,
             input.state.silenced ? QStringLiteral("解除禁言") : QStringLiteral("对其禁言"),
             input.rights.silence));
    items.push_back(item(SubMenuEnum::smeDropUser, QStringLiteral("踢出房间"), input.rights.kick));
    return items;
}

}  // namespace zov
