#pragma once
// RoomContext: what a room feature may use, and nothing more. A feature gets
// it at construction and never sees the session: it sends records with the
// request header of the channel, reads the own user's record and rights,
// the room record and the user model, registers and removes pending
// requests, reads the clock, shows system lines and message boxes, and asks
// for the room to close. Main thread only.

#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>

#include "common/Bytes.h"
#include "common/Clock.h"
#include "common/Event.h"
#include "protocol/RoomInfo.h"
#include "protocol/RoomRecords.h"
#include "room/EventOverTime.h"

namespace zov {

class RoomChannel;
class RoomUserTabs;

// The panes of the chat panel.
enum RoomPane : int { kPrivatePane = 0, kPublicPane = 1 };

// The own user in this room, as the entry answer gave it and manager
// changes update it.
struct RoomOwnUser {
    std::int32_t userId = 0;
    std::string nickName;  // GBK, at most 30 bytes
    std::int16_t userType = 0;
    std::int16_t managerKind = 0;
    std::int32_t rights = 0;
    std::int32_t micRights = 0;
};

// The microphone places of the room as this window knows them: the own
// state and public panel, which user each public panel shows and who holds a
// public microphone. Presence fills them from the user list; the microphone
// records change them.
struct RoomMicSeats {
    static constexpr int kPublicPanels = 3;
    std::uint8_t ownState = 0;
    std::int32_t ownPanel = -1;
    std::array<std::int32_t, kPublicPanels> panelUsers{};
    std::set<std::int32_t> holders;

    static constexpr bool ValidPanel(int panel) { return panel >= 0 && panel < kPublicPanels; }
    std::int32_t PanelUser(int panel) const {
        return ValidPanel(panel) ? panelUsers[static_cast<std::size_t>(panel)] : 0;
    }
    void SetOwn(std::uint8_t state, std::int32_t panel) {
        ownState = state;
        ownPanel = ValidPanel(panel) ? panel : -1;
    }
    // Shows userId on a valid panel (0: the panel is empty); a user shown
    // raises panelTaken (the microphone time countdown wakes).
    void SetPanelUser(int panel, std::int32_t userId) {
        if (!ValidPanel(panel)) {
            return;
        }
        panelUsers[static_cast<std::size_t>(panel)] = userId;
        if (userId != 0 && panelTaken) {
            panelTaken();
        }
    }
    bool AnyPanelShown() const {
        return std::any_of(panelUsers.begin(), panelUsers.end(),
                           [](std::int32_t user) { return user != 0; });
    }
    std::function<void()> panelTaken;
};

class RoomContext {
public:
    RoomContext(RoomChannel& channel, const IClock& clock, RoomUserTabs& users,
                const RoomOwnUser& own, const TRoomInfo& room)
        : channel_(channel), clock_(clock), users_(users), own_(own), room_(room) {}

    // Sending.
    bool ChannelOpen() const;
    bool Send(const Bytes& record);
    RoomRequestHeader Header(std::int32_t command) const;
    void AdoptTokens(std::int32_t tokenA, std::int16_t tokenB);
    TEventOverTime& Pending();

    // The own user, the room and its users.
    const RoomOwnUser& Own() const { return own_; }
    bool IsOwn(std::int32_t userId) const { return userId == own_.userId; }
    const TRoomInfo& Room() const { return room_; }
    RoomUserTabs& Users() { return users_; }
    // Users whose text the own user does not want to see (the user menu's
    // DisableChat); kept here because presence forgets them and chat reads them.
    std::unordered_set<std::int32_t>& ChatIgnored() { return chatIgnored_; }
    // The room's temporary managers (kind 3): listed by presence, changed by
    // the manager notices, forgotten when they leave.
    std::set<std::int32_t>& TempManagers() { return tempManagers_; }
    // When the own user's silence ends, where this window saw it begin
    // (8007 naming him); empty otherwise (a silence that outlived an earlier
    // session shows only as his record's flag).
    std::optional<std::int64_t>& OwnSilenceEndsMs() { return ownSilenceEndsMs_; }
    std::int64_t NowMs() const { return clock_.NowMs(); }
    RoomMicSeats& Seats() { return seats_; }
    const RoomMicSeats& Seats() const { return seats_; }

    // Output.
    void System(int number, int pane, const QString& text, const char* prefix) {
        SystemLine(number, pane, text, QString::fromUtf8(prefix));
    }
    // The presence ended: the owner closes the room later (asked once).
    void RequestClose();
    bool CloseRequested() const { return closeRequested_; }

    // ShowSystem of the chat panel: (number, pane, text, prefix).
    Event<int, int, const QString&, const QString&> SystemLine;
    // A modal message box (caption, text).
    Event<const QString&, const QString&> MessageBox;
    Event<> CloseWanted;

private:
    RoomChannel& channel_;
    const IClock& clock_;
    RoomUserTabs& users_;
    const RoomOwnUser& own_;
    const TRoomInfo& room_;
    std::unordered_set<std::int32_t> chatIgnored_;
    RoomMicSeats seats_;
    std::set<std::int32_t> tempManagers_;
    std::optional<std::int64_t> ownSilenceEndsMs_;
    bool closeRequested_ = false;
};

}  // namespace zov
