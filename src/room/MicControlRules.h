#pragma once
// The microphone widgets' rules, without widgets: the control bar's
// microphone menu by the microphone rights, a panel's caption (nickname cut
// to 12 bytes, the remaining microphone time) and a panel's user menu by the
// own room rights. TzovControl and TzovVideoRecv show what these build.
// Main thread only.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

#include "room/MicrophoneMedia.h"
#include "room/RoomMicrophones.h"
#include "room/UserTreeMenu.h"

namespace zov {

// One entry of the control bar's microphone menu.
struct MicMenuEntry {
    std::uint8_t kind = 0;  // what OnReqMic carries: 1..6, 0 for "下麦"
    QString caption;        // "-" for the separator
    bool separator = false;
    bool visible = true;
    bool enabled = true;
};

struct MicMenuInput {
    std::int32_t micRights = 0;  // kind k is allowed by flag k (bit k - 1)
    std::int16_t roomType = 0;
    // Whether the room can carry out the paid private microphone (its fee
    // dialog); without it kind 5 stays disabled.
    bool paidMicAvailable = false;
};

// The six kinds in order, a separator, then "下麦". "私麦(仅好友可连接)" is
// never shown; kind 5 is disabled in rooms of type 8 and while the paid
// microphone is not available.
std::vector<MicMenuEntry> BuildMicMenu(const MicMenuInput& input);

// A panel's caption cuts the nickname to this many GBK bytes.
inline constexpr std::size_t kPanelNickBytes = 12;
// The caption of an idle panel.
QString IdlePanelCaption();

// Spaces trimmed, then the longest start of at most `bytes` GBK bytes that
// keeps every double-byte character whole.
QString CutNickName(const QString& nick, std::size_t bytes);

// The cut nickname, followed by "   麦时:" N "秒" (N whole seconds) while
// micCanUser (ms) is above 0.
QString MicPanelCaption(const QString& nick, std::int64_t micCanUser);

struct PanelMenuInput {
    MicPanelRights rights;    // which operations the panel offers
    MicPanelMenuState state;  // the room's answer about the user
    // Items the room can carry out; others are shown disabled.
    std::set<SubMenuEnum> available;
};

// The panel's user menu in order: "选中聊天用户", "选中赠送用户",
// "查看用户资料", "-", "抱用户下麦", "添加麦时", "对其禁言" ("解除禁言" for a
// silenced user), "踢出房间". The last four show only with their right;
// "添加麦时" also only while the user's microphone time counts.
std::vector<UserMenuItem> BuildPanelMenu(const PanelMenuInput& input);

}  // namespace zov
