#pragma once
// RoomPresence: entry and presence in one room. It takes the room-entered
// answer (20111: tokens, welcome texts, the chat-rule notice), follows the
// room's users in the user model (20121 announced and 20123 quiet batches,
// 8041/20016 entering, 8016/20017 leaving), restores the public microphone
// places the announced batch lists, shows the restart notice (8005), ends the
// presence on 19004 reasons 10 and 4, and handles removals (9005): another
// user's removal takes that user out everywhere, the own user's ends the
// presence with an explanation. On closing it says whether the own user is
// on a microphone (the session then sends leave-microphone first).

#include <QString>
#include <array>
#include <cstdint>
#include <set>

#include "common/Event.h"
#include "protocol/RoomRecords.h"
#include "room/RoomContext.h"

namespace zov {

class RoomDispatcher;
class TzovChatCFG;
class TzovTypeCFG;

class RoomPresence {
public:
    static constexpr int kPublicPanels = RoomMicSeats::kPublicPanels;

    // typeCfg may be null (no UserLevel.ini: no level-based announcements).
    RoomPresence(RoomContext& context, RoomDispatcher& dispatcher, const TzovChatCFG& config,
                 const TzovTypeCFG* typeCfg);

    bool Entered() const { return entered_; }
    // The own user's microphone (set by the microphone records).
    void SetOwnMicState(std::uint8_t state, std::int32_t panel);
    std::uint8_t OwnMicState() const { return context_.Seats().ownState; }
    std::int32_t OwnPanel() const { return context_.Seats().ownPanel; }
    bool OwnHoldsMicrophone() const;
    const std::set<std::int32_t>& MicHolders() const { return context_.Seats().holders; }
    std::int32_t PanelUser(int panel) const { return context_.Seats().PanelUser(panel); }

    // Markup built here from escaped parts (welcome texts, entry lines).
    Event<const QString&> AppendPrivateHtml;
    Event<const QString&, bool> AppendLine;  // (html, toPrivate)
    Event<std::int32_t, const QString&> UserEnterMessage;
    Event<std::int32_t, const QString&> UserLeaveMessage;
    // 20111 handled (tokens adopted, welcome shown); the luxury gifts are the
    // gift code's.
    Event<const RoomEnteredAnswer&> RoomEntered;
    // A user is shown on (or taken off) a public microphone panel 0..2.
    Event<int, const TUserInfoUserMng&> StartRecvAV;
    Event<int, std::int32_t> StopRecvAV;
    // A user left for good: drop them from gift dialogs, floating panels,
    // recipients.
    Event<std::int32_t> UserGone;
    // The user list changed (repaint the users tree).
    Event<> UsersChanged;
    // The own user was removed (9005): the explanation the hall shows once the
    // room has closed. Raised just before the close; never for a quiet
    // removal (actor -2).
    Event<const QString&> PendingMessage;
    // A 9005 was handled, raised before the target leaves the model: the
    // record with both nicknames cleaned, and the text built for it.
    Event<const KickNotice&, const QString&> UserKicked;
    // A 19004 was handled (the kick answer, or the end of the presence).
    Event<const KickAnswer&> KickAnswered;

private:
    void HandleRoomEntered(const Bytes& record);
    void HandleUserList(const Bytes& record, bool announced);
    void HandleUserEntered(const Bytes& record);
    void HandleUserEnteredNotice(const Bytes& record);
    void HandleUserLeft(const Bytes& record);
    void HandleUserLeftVariant(const Bytes& record);
    void HandleRestartNotice(const Bytes& record);
    void HandleKickAnswer(const Bytes& record);
    void HandleKickNotice(const Bytes& record);

    void ShowWelcomeTexts();
    void ShowChatRuleNotice();
    void ShowUserEntry(const TUserInfoUserMng& user, bool enteringNow);
    void RemoveUserEverywhere(std::int32_t userId, bool fullCleanUp);
    void StopPanelsShowing(std::int32_t userId);

    RoomContext& context_;
    const TzovChatCFG& config_;
    const TzovTypeCFG* typeCfg_;
    bool entered_ = false;
};

}  // namespace zov
