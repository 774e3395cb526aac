// The microphone widgets' rules: the control bar's microphone menu by the
// microphone rights and the room type, a panel's caption with the cut
// nickname and the countdown, and a panel's user menu by the own rights.

#include <gtest/gtest.h>

#include "protocol/RoomInfo.h"
#include "room/MicControlRules.h"

namespace zov {
namespace {

// Parallel vectors: index i describes the same non-separator entry in all three.
struct MenuState {
    std::vector<std::uint8_t> kinds;  // in menu order, separator skipped
    std::vector<bool> visible;
    std::vector<bool> enabled;
};

// Builds the menu and drops separators, so positions line up with kinds 1 to 6 followed by the
// leave entry.
MenuState StateOf(const MicMenuInput& input) {
    MenuState state;
    for (const MicMenuEntry& entry : BuildMicMenu(input)) {
        if (entry.separator) {
            continue;
        }
        state.kinds.push_back(entry.kind);
        state.visible.push_back(entry.visible);
        state.enabled.push_back(entry.enabled);
    }
    return state;
}

// Empty input still yields all eight captions, with the separator as "-". Kind 0 marks "下麦", which
// comes after kinds 1 to 6.
TEST(MicMenu, ItemsCarryTheirKindsInOrderWithLeaveLast) {
    const std::vector<MicMenuEntry> menu = BuildMicMenu({});
    QStringList captions;
    for (const MicMenuEntry& entry : menu) {
        captions << entry.caption;
    }
    EXPECT_EQ(captions,
              (QStringList{"公麦", "私麦(所有人可连接)", "私麦(仅好友可连接)", "私麦(需确认可连接)",
                           "私麦(嘉宾收费私麦)", "排麦(排进麦序)", "-", "下麦"}));
    EXPECT_EQ(StateOf({}).kinds, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 0}));
}

// Across the cases, kind 3 is enabled only for rights 0x3F and -1 (every bit set). Kind 5 needs
// the paid flag and a room type other than Partner. "下麦" is enabled in every case. Visibility is
// the same in every case, with kind 3 hidden.
TEST(MicMenu, RightsEnableKindsFriendsOnlyHiddenPaidOnlyWhereItCanBePaid) {
    const std::int16_t partner = static_cast<std::int16_t>(RoomType::Partner);
    const struct {
        std::int32_t rights;
        std::int16_t roomType;
        bool paid;
        std::vector<bool> enabled;  // kinds 1..6, then "下麦"
    } cases[] = {
        {0x00, 0, false, {false, false, false, false, false, false, true}},  // guest
        {0x21, 0, false, {true, false, false, false, false, true, true}},    // registered
        {0x3B, 0, false, {true, true, false, true, false, true, true}},  // member, no fee dialog
        {0x3B, 0, true, {true, true, false, true, true, true, true}},    // member, fee dialog
        {0x3F, partner, true, {true, true, true, true, false, true, true}},  // type 8: no paid
        {-1, 0, true, {true, true, true, true, true, true, true}},
    };
    for (const auto& c : cases) {
        const MenuState state = StateOf({c.rights, c.roomType, c.paid});
        EXPECT_EQ(state.enabled, c.enabled) << std::hex << c.rights << " type " << c.roomType;
        EXPECT_EQ(state.visible, (std::vector<bool>{true, true, false, true, true, true, true}));
    }
}

// The nickname is trimmed and cut to 12 bytes, each of these characters counting two, without
// splitting one: "abc" plus four characters is 11 bytes, and a fifth would make 13. A time above 0
// adds three spaces and whole seconds, truncated: 299999 gives 299 and 999 gives 0. Times of -1
// and 0 add nothing.
TEST(MicPanelCaption, NickCutTo12BytesWholeCharactersAndTheCountdown) {
    const struct {
        QString nick;
        std::int64_t micCanUser;
        QString caption;
    } cases[] = {
        {"会员阿强", -1, "会员阿强"},
        {"  房主小明  ", 0, "房主小明"},         // trimmed; 0: no time
        {"一二三四五六七", -1, "一二三四五六"},  // 14 bytes -> 12
        {"abc一二三四五六", -1, "abc一二三四"},  // 3 + 2n: never half a character
        {"abcdefghijklmnop", 299999, "abcdefghijkl   麦时:299秒"},
        {"会员阿强", 1000, "会员阿强   麦时:1秒"},
        {"会员阿强", 999, "会员阿强   麦时:0秒"},  // under a second still counts
        {"", 5000, "   麦时:5秒"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MicPanelCaption(c.nick, c.micCanUser), c.caption) << c.nick.toStdString();
    }
    EXPECT_EQ(IdlePanelCaption(), QStringLiteral("视频"));
}

// Returns the captions of visible items in order; a visible separator is included as "-".
QStringList Visible(const std::vector<UserMenuItem>& items) {
    QStringList captions;
    for (const UserMenuItem& item : items) {
        if (item.visible) {
            captions << item.caption;
        }
    }
    return captions;
}

// The first four items always show, and the rest follow the rights. The second rights flag alone
// shows only "添加麦时", and the third alone only "对其禁言". State {true, false} hides the add-time item
// and turns the silence item into "解除禁言".
TEST(MicPanelMenu, OperationsShowByRightsTimeByInMicSilencedReadsRelease) {
    const QStringList head{"选中聊天用户", "选中赠送用户", "查看用户资料", "-"};
    const struct {
        MicPanelRights rights;
        MicPanelMenuState state;
        QStringList tail;
    } cases[] = {
        {{}, {}, {}},
        {{true, true, true, true},
         {false, true},
         {"抱用户下麦", "添加麦时", "对其禁言", "踢出房间"}},
        {{true, true, true, true}, {true, false}, {"抱用户下麦", "解除禁言", "踢出房间"}},
        {{false, true, false, false}, {false, true}, {"添加麦时"}},
        {{false, false, true, false}, {false, true}, {"对其禁言"}},
    };
    for (const auto& c : cases) {
        PanelMenuInput input;
        input.rights = c.rights;
        input.state = c.state;
        EXPECT_EQ(Visible(BuildPanelMenu(input)), head + c.tail);
    }
}

// Each non-separator item must be enabled exactly when its id is in available.
TEST(MicPanelMenu, OnlyItemsTheRoomCarriesOutAreEnabled) {
    PanelMenuInput input;
    input.rights = {true, true, true, true};
    input.state.inMic = true;
    input.available = {SubMenuEnum::selectUse, SubMenuEnum::AddCancelMic, SubMenuEnum::AddMicTime};
    for (const UserMenuItem& item : BuildPanelMenu(input)) {
        if (item.separator) {
            continue;
        }
        EXPECT_EQ(item.enabled, input.available.count(item.id) != 0) << item.caption.toStdString();
    }
}

}  // namespace
}  // namespace zov
