#pragma once
// RoomAdmin: managers acting on the room's users, and what the room is told
// about it. Operations: kick (19003: kick, kick and black-list the user, kick
// and black-list the address, each after a confirmation), silence and release
// (19111), temporary managers (19017) and managers (19018), forbidding a
// private microphone (80031), a user's profile (19001) and address look-up
// (19009). Each operation first checks the own rights bit and shows the
// refusal line itself; the server checks again and has the last word.
//
// Handled here: 19112 and 8007 (silence), 9019, 9018, 8028 and 8014
// (managers and temporary managers; the user's record is updated and the
// room's ModifyUserInfo applied), 80040 (a manager change refused), 19002
// (profile, handed on to the dialog) and 19010 (address; the location comes
// from the IP-location service, asynchronously). The kick answer (19004) and
// the removal notice (9005) are the presence's.
//
// Main thread only.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/Event.h"
#include "protocol/AdminRecords.h"
#include "protocol/RoomRights.h"
#include "room/IpLocator.h"
#include "room/RoomContext.h"

namespace zov {

class RoomDispatcher;

// A manager change as the room reports it (9019, 9018, 8028, 8014).
struct ManagerChange {
    std::int32_t code = 0;
    std::int16_t operation = 0;  // 8014: 1 added, 2 removed; else 0
    std::int32_t actorId = 0;
    std::int32_t targetId = 0;
    std::int16_t managerKind = 0;
    std::int32_t rights = 0;
    QString text;  // the line shown
};

// An address look-up's outcome, once the location is known.
struct IpLookupResult {
    std::int32_t targetId = 0;
    std::int32_t result = IpLookupAnswer::kFailed;
    QString address;   // dotted, for result 0
    QString location;  // from the IP-location service; empty when unknown
    QString text;      // the line shown
};

class RoomAdmin {
public:
    // modifyUserInfo applies a changed user record to the room (the session's
    // ModifyUserInfo); locator may be null (no location is ever found).
    RoomAdmin(RoomContext& context, RoomDispatcher& dispatcher,
              std::function<bool(const TUserInfoUserMng&)> modifyUserInfo,
              std::unique_ptr<IIpLocator> locator);

    void SetIpLocator(std::unique_ptr<IIpLocator> locator) { locator_ = std::move(locator); }

    // Operations (the user menu's items). Nicknames are Unicode.
    void OnDropUser(std::int32_t userId);
    void OnDropUserAndBlackUser(std::int32_t userId);
    void OnDropUserAndBlackIP(std::int32_t userId);
    void OnForbidChat(std::int32_t userId);
    void OnForbidUserPriMic(std::int32_t userId);
    void SendAddTempManager(std::int32_t userId);
    void SendAddManager(std::int32_t userId);
    void RequestUserInfo(std::int32_t userId);
    void LookUpIP(std::int32_t userId);

    // Asked before a kick is sent: (caption, text) -> OK. Unset: confirmed
    // (headless clients).
    std::function<bool(const QString& caption, const QString& text)> Confirm;

    // 8007 handled: the record (nicknames cleaned) and the line shown.
    Event<const SilenceNotice&, const QString&> Silenced;
    Event<const SilenceAnswer&> SilenceAnswered;
    Event<const ManagerChange&> ManagerChanged;
    // 80040: (result, the line shown; empty for a result without a text).
    Event<std::int32_t, const QString&> ManagerRefused;
    // 19002, nickname cleaned; the texts are plain text.
    Event<const UserInfoRecord&> UserInfo;
    Event<const IpLookupResult&> IpLookedUp;

private:
    void Kick(std::int32_t userId, std::uint8_t kind, const char* caption, const char* question);
    bool Refuse(RoomRight right, const char* text);
    void HandleSilenceAnswer(const Bytes& record);
    void HandleSilenceNotice(const Bytes& record);
    void HandleManagerNotice(const Bytes& record);
    void HandleManagerChange(const Bytes& record);
    void HandleManagerRefused(const Bytes& record);
    void HandleUserInfo(const Bytes& record);
    void HandleIpLookup(const Bytes& record);
    void ReAddToManagers(TUserInfoUserMng* user, bool keep);
    void ShowIpLookup(IpLookupResult result);

    RoomContext& context_;
    std::function<bool(const TUserInfoUserMng&)> modifyUserInfo_;
    std::unique_ptr<IIpLocator> locator_;
    // Cleared when this object goes: location answers arriving later are dropped.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zov
