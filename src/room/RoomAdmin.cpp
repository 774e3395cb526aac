/*
 * Carries out room administration for the own user: kicking, silencing, making managers,
 * forbidding a private microphone, asking for a profile and looking up a user's address. Actions
 * check the own rights or the target where the code does so, then write a request through the room
 * context. For kick, silence, profile and address requests, a pending event is registered once the
 * send succeeds. The dispatcher routes the server's answers and notices to the Handle methods.
 * These clear the matching pending event, update the user model and manager list, post a system
 * line to the private or public pane, and report the outcome through members such as Silenced,
 * ManagerChanged or IpLookedUp.
 */
#include "room/RoomAdmin.h"

#include "common/Gbk.h"
#include "common/RightQuery.h"
#include "common/TextUtils.h"
#include "protocol/RoomRights.h"
#include "room/RoomDispatcher.h"
#include "room/RoomTexts.h"
#include "room/UserManage.h"
#include "room/UserTreeMenu.h"

namespace zov {
namespace {

// This is the line prefix for address look-up results, used in place of the room's usual system
// prefix.
constexpr const char* kIpPrefix = "【查看IP】：";

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// "nick(number)" of a cleaned GBK nickname.
QString Who(const std::string& nickGbk, std::int32_t userId) {
    // Nickname bytes are GBK and are converted for display; nick "abc" with number 2001 gives
    // "abc(2001)".
    return GbkToUnicode(nickGbk) + u'(' + QString::number(userId) + u')';
}

// Who a notice is about, seen from the own user.
enum class Seen { OwnTarget, OwnActor, Other };

}  // namespace

RoomAdmin::RoomAdmin(RoomContext& context, RoomDispatcher& dispatcher,
                     std::function<bool(const TUserInfoUserMng&)> modifyUserInfo,
                     std::unique_ptr<IIpLocator> locator)
    : context_(context), modifyUserInfo_(std::move(modifyUserInfo)), locator_(std::move(locator)) {
    // Each registered handler captures this and a member pointer, so the dispatcher calls back
    // into this object. The three manager-list codes share HandleManagerNotice, which tells them
    // apart by the record's command.
    const auto on = [&](std::int32_t code, void (RoomAdmin::*handler)(const Bytes&)) {
        dispatcher.Register(RoomFeature::Administration, code,
                            [this, handler](const Bytes& record) { (this->*handler)(record); });
    };
    on(roomcmd::kSilenceAnswer, &RoomAdmin::HandleSilenceAnswer);
    on(roomcmd::kSilenced, &RoomAdmin::HandleSilenceNotice);
    on(roomcmd::kManagerAdded, &RoomAdmin::HandleManagerNotice);
    on(roomcmd::kTempManagerAdded, &RoomAdmin::HandleManagerNotice);
    on(roomcmd::kTempManagerRemoved, &RoomAdmin::HandleManagerNotice);
    on(roomcmd::kManagerChanged, &RoomAdmin::HandleManagerChange);
    on(roomcmd::kManagerChangeAnswer, &RoomAdmin::HandleManagerRefused);
    on(roomcmd::kUserInfoAnswer, &RoomAdmin::HandleUserInfo);
    on(roomcmd::kIpLookupAnswer, &RoomAdmin::HandleIpLookup);
}

// Returns true, after posting the given refusal to the private pane, when the own rights lack the
// right; callers stop on true. When the right is held it posts nothing and returns false.
bool RoomAdmin::Refuse(RoomRight right, const char* text) {
    if (HasRight(context_.Own().rights, right)) {
        return false;
    }
    context_.System(1, kPrivatePane, U(text), roomtext::kSystemPrefix);
    return true;
}

// --- kicking -----------------------------------------------------------------

void RoomAdmin::Kick(std::int32_t userId, std::uint8_t kind, const char* caption,
                     const char* question) {
    // Without a Confirm callback the kick goes out unasked; with one, a false answer cancels it
    // before anything is sent.
    if (Confirm && !Confirm(U(caption), U(question))) {
        return;
    }
    KickRequest request;
    request.header = context_.Header(roomcmd::kKick);
    request.kind = kind;
    request.targetId = userId;
    // The pending event is recorded only when the send succeeded, so a failed send leaves nothing
    // waiting for an answer.
    if (context_.Send(request.Write())) {
        context_.Pending().AddEvent(roomcmd::kKick, userId);
    }
}

void RoomAdmin::OnDropUser(std::int32_t userId) {
    if (Refuse(RoomRight::Kick, "您没有踢人的权限！")) {
        return;
    }
    Kick(userId, KickRequest::kKick, "踢出房间", "确定将此用户踢出房间？");
}

void RoomAdmin::OnDropUserAndBlackUser(std::int32_t userId) {
    // The guest check comes before the rights check, so a guest target gets its own message even
    // when the own user lacks the black-list right.
    if (context_.Users().Model().IsGuest(userId)) {
        context_.System(1, kPrivatePane, U("游客不能被黑用户！"), roomtext::kSystemPrefix);
        return;
    }
    if (Refuse(RoomRight::BlackLists, "您的权限不够！")) {
        return;
    }
    Kick(userId, KickRequest::kKickAndBlackUser, "踢出房间且黑用户",
         "确定将此用户踢出房间且黑掉该用户？");
}

void RoomAdmin::OnDropUserAndBlackIP(std::int32_t userId) {
    if (Refuse(RoomRight::BlackLists, "您的权限不够！")) {
        return;
    }
    Kick(userId, KickRequest::kKickAndBlackAddress, "踢出房间且黑IP",
         "确定将此用户踢出房间并且黑掉其IP？");
}

// --- silencing ---------------------------------------------------------------

void RoomAdmin::OnForbidChat(std::int32_t userId) {
    // The target must still be in the model, because its current silenced flag goes into the
    // request; a user who has left gets a message instead of a request.
    const TUserInfoUserMng* user = context_.Users().Model().FindUser(userId);
    if (user == nullptr) {
        context_.System(2, kPrivatePane, U("你要禁言的用户已经不在本房间！"),
                        roomtext::kSystemPrefix);
        return;
    }
    if (Refuse(RoomRight::Silence, "你没有禁言该用户的权限！")) {
        return;
    }
    SilenceRequest request;
    request.header = context_.Header(roomcmd::kSilence);
    request.silenced = user->silenced != 0 ? 1 : 0;
    request.targetId = userId;
    if (context_.Send(request.Write())) {
        context_.Pending().AddEvent(roomcmd::kSilence, userId);
    }
}

void RoomAdmin::HandleSilenceAnswer(const Bytes& record) {
    SilenceAnswer answer;
    if (!answer.Read(record)) {
        return;
    }
    // The pending event is cleared before the result is inspected, so an unknown result code still
    // clears it. Such a code posts no line but is still reported through SilenceAnswered.
    context_.Pending().DelEvent(roomcmd::kSilence, answer.targetId);
    const char* text = nullptr;
    switch (answer.result) {
        case SilenceAnswer::kDone:
            // Operation 0 picks the silence text; any other value picks the unsilence text.
            text = answer.operation == 0 ? "禁言操作成功！" : "解禁操作成功！";
            break;
        case SilenceAnswer::kNotInRoom:
            text = "你要禁言的用户已经不在房间";
            break;
        case SilenceAnswer::kNoRight:
            text = " 禁言操作失败，你没有禁该用户的权限";
            break;
        default:
            break;
    }
    if (text) {
        context_.System(2, kPrivatePane, U(text), roomtext::kSystemPrefix);
    }
    SilenceAnswered(answer);
}

void RoomAdmin::HandleSilenceNotice(const Bytes& record) {
    SilenceNotice notice;
    if (!notice.Read(record)) {
        return;
    }
    // Cleaned like every nickname a room shows.
    notice.actorNick = CleanNickName(notice.actorNick);
    notice.targetNick = CleanNickName(notice.targetNick);
    const QString actor = Who(notice.actorNick, notice.actorId);
    const QString target = Who(notice.targetNick, notice.targetId);
    const bool expired = notice.actorId == SilenceNotice::kActorExpired;
    const bool silenced = notice.operation == SilenceNotice::kSilenced;
    QString text;
    int pane = kPrivatePane;
    // The target test comes first, so a notice where the own user is both actor and target reads
    // as one about the own user. Only here is the own silence end set: now plus kSilenceMs on a
    // silence, cleared on any lift.
    if (context_.IsOwn(notice.targetId)) {
        context_.OwnSilenceEndsMs() =
            silenced ? std::optional<std::int64_t>(context_.NowMs() + SilenceNotice::kSilenceMs)
                     : std::nullopt;
        // The expired flag matters only for lifts; a silence notice always names the actor.
        if (silenced) {
            text = QStringLiteral("提示：你被 ") + actor + QStringLiteral(" 禁言30分钟");
        } else if (!expired) {
            text = QStringLiteral("提示：你被 ") + actor + QStringLiteral(" 解除禁言");
        } else {
            text = QStringLiteral("提示：你因为禁言时间过期而被系统解除禁言");
        }
    } else if (context_.IsOwn(notice.actorId)) {
        text =
            QStringLiteral("提示：") + target +
            (silenced ? QStringLiteral(" 被 你 禁言30分钟!") : QStringLiteral(" 被 你 解除禁言!"));
    } else {
        // Notices between two other users go to the public pane; those involving the own user stay
        // private.
        pane = kPublicPane;
        if (silenced) {
            text = QStringLiteral("提示：") + target + QStringLiteral(" 被 ") + actor +
                   QStringLiteral(" 禁言30分钟!");
        } else if (!expired) {
            text = QStringLiteral("提示：") + target + QStringLiteral(" 被 ") + actor +
                   QStringLiteral(" 解除禁言!");
        } else {
            text = QStringLiteral("提示：") + target +
                   QStringLiteral(" 因为禁言时间过期而被系统解除禁言!");
        }
    }
    context_.System(1, pane, text, roomtext::kSystemPrefix);
    // The model is updated only when the target is still listed; the system line and the Silenced
    // report go out either way.
    if (TUserInfoUserMng* user = context_.Users().Model().FindUser(notice.targetId)) {
        user->silenced = silenced ? 1 : 0;
        context_.Users().Model().RefreshViews();
    }
    Silenced(notice, text);
}

// --- managers ----------------------------------------------------------------

void RoomAdmin::SendAddTempManager(std::int32_t userId) {
    // A target who has left is ignored without a message. Otherwise UserMenuRefusal applies the
    // user menu's rules, and a non-empty text means the request is refused. No pending event is
    // kept for manager requests.
    if (context_.Users().Model().FindUser(userId) == nullptr) {
        return;
    }
    const QString refusal =
        UserMenuRefusal(SubMenuEnum::AddTempManager, context_.Users().Model().IsGuest(userId),
                        context_.Own().rights);
    if (!refusal.isEmpty()) {
        context_.System(1, kPrivatePane, refusal, roomtext::kSystemPrefix);
        return;
    }
    UserTargetRequest request;
    request.header = context_.Header(roomcmd::kAddTempManager);
    request.targetId = userId;
    context_.Send(request.Write());
}

void RoomAdmin::SendAddManager(std::int32_t userId) {
    if (context_.Users().Model().FindUser(userId) == nullptr) {
        return;
    }
    const QString refusal = UserMenuRefusal(
        SubMenuEnum::AddManager, context_.Users().Model().IsGuest(userId), context_.Own().rights);
    if (!refusal.isEmpty()) {
        context_.System(1, kPrivatePane, refusal, roomtext::kSystemPrefix);
        return;
    }
    UserTargetRequest request;
    request.header = context_.Header(roomcmd::kAddManager);
    request.targetId = userId;
    context_.Send(request.Write());
}

void RoomAdmin::ReAddToManagers(TUserInfoUserMng* user, bool keep) {
    // Deleting before adding keeps the user from appearing twice and rebuilds its node from the
    // changed fields; with keep false the user is only removed.
    TUserListView& managers = context_.Users().View(UserTab::Managers);
    managers.DelUserNode(user->userId);
    if (keep) {
        managers.AddUserNode(user);
    }
}

void RoomAdmin::HandleManagerNotice(const Bytes& record) {
    ManagerNotice notice;
    if (!notice.Read(record)) {
        return;
    }
    notice.actorNick = CleanNickName(notice.actorNick);
    notice.user.nickName = CleanNickName(notice.user.nickName);
    // Clearing the kind in the record itself means the model, modifyUserInfo_ and the
    // ManagerChanged report all see 0.
    if (notice.command == roomcmd::kTempManagerRemoved) {
        notice.user.managerKind = 0;  // whatever the record says, the kind is gone
    }
    const TUserInfoUserMng& received = notice.user;
    const std::int32_t targetId = received.userId;
    TUserInfoUserMng* user = context_.Users().Model().FindUser(targetId);
    std::set<std::int32_t>& temps = context_.TempManagers();

    // A permanent add copies the manager fields. A temporary add also copies colour and level name
    // and marks the user in the temp set. The removal branch copies rights and queue position and
    // drops the user from the list. Each model change needs the user to be in the room.
    if (notice.command == roomcmd::kManagerAdded) {
        if (user) {
            user->managerKind = received.managerKind;
            user->rights = received.rights;
            user->micRights = received.micRights;
            user->managerColor = received.managerColor;
            user->managerSortKey = received.managerSortKey;
            user->managerPicture = received.managerPicture;
            ReAddToManagers(user, true);
        }
    } else if (notice.command == roomcmd::kTempManagerAdded) {
        if (user) {
            temps.insert(targetId);
            user->managerKind = received.managerKind;
            user->rights = received.rights;
            user->micRights = received.micRights;
            user->userColor = received.userColor;
            user->levelName = received.levelName;
            user->managerPicture = received.managerPicture;
            user->managerColor = received.managerColor;
            user->managerSortKey = received.managerSortKey;
            ReAddToManagers(user, true);
        }
    } else {
        // The temp set loses the number even when the user is no longer in the room, while the
        // insertion above needs the user present.
        temps.erase(targetId);
        if (user) {
            user->managerKind = 0;
            user->rights = received.rights;
            user->queuePosition = received.queuePosition;
            ReAddToManagers(user, false);
        }
    }
    if (modifyUserInfo_) {
        // The received record is handed on whether or not the user is in the room.
        modifyUserInfo_(received);
    }

    const QString actor = Who(notice.actorNick, notice.actorId);
    const QString target = Who(received.nickName, targetId);
    // Target is tested before actor, so the own user acting on itself counts as OwnTarget.
    const Seen seen = context_.IsOwn(targetId)         ? Seen::OwnTarget
                      : context_.IsOwn(notice.actorId) ? Seen::OwnActor
                                                       : Seen::Other;
    QString text;
    int kind = 1;
    if (notice.command == roomcmd::kTempManagerRemoved) {
        switch (seen) {
            case Seen::OwnTarget:
                text = QStringLiteral("你被 ") + actor + QStringLiteral(" 取消临时管理员身份！");
                break;
            case Seen::OwnActor:
                text = target + QStringLiteral(" 被你取消临时管理员身份！");
                break;
            case Seen::Other:
                text = target + QStringLiteral(" 被 ") + actor +
                       QStringLiteral(" 取消临时管理员身份！");
                break;
        }
    } else {
        const bool temporary = notice.command == roomcmd::kTempManagerAdded;
        // The line kind is 2 only for a permanent add; temporary adds and removals use 1.
        kind = temporary ? 1 : 2;
        const QString what = temporary ? QStringLiteral("加为本房间的临时管理员!")
                                       : QStringLiteral("加为本房间的管理员!");
        switch (seen) {
            case Seen::OwnTarget:
                text = QStringLiteral("你被 ") + actor + u' ' + what;
                break;
            case Seen::OwnActor:
                text = target + QStringLiteral(" 被 你 ") + what;
                break;
            case Seen::Other:
                text = target + QStringLiteral(" 被 ") + actor + u' ' + what;
                break;
        }
    }
    context_.System(kind, seen == Seen::Other ? kPublicPane : kPrivatePane, text,
                    roomtext::kSystemPrefix);
    context_.Users().Model().RefreshViews();

    ManagerChanged({.code = notice.command,
                    .actorId = notice.actorId,
                    .targetId = targetId,
                    .managerKind = received.managerKind,
                    .rights = received.rights,
                    .text = text});
}

void RoomAdmin::HandleManagerChange(const Bytes& record) {
    ManagerChangeNotice notice;
    if (!notice.Read(record)) {
        return;
    }
    notice.actorNick = CleanNickName(notice.actorNick);
    notice.user.nickName = CleanNickName(notice.user.nickName);
    const TUserInfoUserMng& received = notice.user;
    const std::int32_t targetId = received.userId;
    const bool added = notice.operation == ManagerChangeNotice::kAdded;
    // The operation decides list membership: an add re-adds the user, and any other value removes
    // it.
    if (TUserInfoUserMng* user = context_.Users().Model().FindUser(targetId)) {
        user->managerKind = received.managerKind;
        user->rights = received.rights;
        user->micRights = received.micRights;
        ReAddToManagers(user, added);
    }
    if (modifyUserInfo_) {
        modifyUserInfo_(received);
    }

    const QString actor = Who(notice.actorNick, notice.actorId);
    const QString target = Who(received.nickName, targetId);
    QString text;
    int pane = kPrivatePane;
    if (context_.IsOwn(targetId)) {
        text = QStringLiteral("提示：你被 ") + actor +
               (added ? QStringLiteral(" 加为本房间的管理员") : QStringLiteral(" 取消管理员身份!"));
    } else if (context_.IsOwn(notice.actorId)) {
        text = QStringLiteral("提示：") + target +
               (added ? QStringLiteral(" 被 你 加为本房间的管理员!")
                      : QStringLiteral(" 被 你 取消管理员身份!"));
    } else {
        pane = kPublicPane;
        text =
            QStringLiteral("提示：") + target + QStringLiteral(" 被 ") + actor +
            (added ? QStringLiteral(" 加为本房间的管理员!") : QStringLiteral(" 取消管理员身份!"));
    }
    context_.System(1, pane, text, roomtext::kSystemPrefix);

    // Unlike the manager notice, this report also carries the operation, and its code is fixed to
    // kManagerChanged.
    ManagerChanged({.code = roomcmd::kManagerChanged,
                    .operation = notice.operation,
                    .actorId = notice.actorId,
                    .targetId = targetId,
                    .managerKind = received.managerKind,
                    .rights = received.rights,
                    .text = text});
}

void RoomAdmin::HandleManagerRefused(const Bytes& record) {
    ManagerChangeRefused refused;
    if (!refused.Read(record)) {
        return;
    }
    const char* text = nullptr;
    switch (refused.result) {
        case ManagerChangeRefused::kHiddenActor:
            text = "提示：隐身用户不能添加或者删除管理员, 操作失败！";
            break;
        case ManagerChangeRefused::kNoRight:
            text = "提示：您没有添加或者删除管理员权限，操作失败！";
            break;
        case ManagerChangeRefused::kGuest:
            text = "提示：游客不能被加管，操作失败！";
            break;
        case ManagerChangeRefused::kAlready:
            text = "提示：被操作用户已经是管理员，操作失败！";
            break;
        default:
            break;
    }
    if (text) {
        context_.System(1, kPrivatePane, U(text), roomtext::kSystemPrefix);
    }
    // An unknown result posts nothing and is reported with an empty text.
    ManagerRefused(refused.result, text ? U(text) : QString());
}

// --- microphones ---------------------------------------------------------------

void RoomAdmin::OnForbidUserPriMic(std::int32_t userId) {
    // There is no local rights check and no pending event; the request goes straight out.
    ForbidPrivateMicRequest request;
    request.header = context_.Header(roomcmd::kForbidPrivateMic);
    request.targetId = userId;
    context_.Send(request.Write());
}

// --- profile -----------------------------------------------------------------

void RoomAdmin::RequestUserInfo(std::int32_t userId) {
    UserTargetRequest request;
    request.header = context_.Header(roomcmd::kUserInfoRequest);
    request.targetId = userId;
    if (context_.Send(request.Write())) {
        context_.Pending().AddEvent(roomcmd::kUserInfoRequest, userId);
    }
}

void RoomAdmin::HandleUserInfo(const Bytes& record) {
    UserInfoAnswer answer;
    if (!answer.Read(record)) {
        return;
    }
    // The nickname is cleaned before UserInfo sees it, and the pending event is matched by the
    // number the answer carries.
    answer.info.nickName = CleanNickName(answer.info.nickName);
    context_.Pending().DelEvent(roomcmd::kUserInfoRequest, answer.info.userId);
    UserInfo(answer.info);
}

// --- address look-up -----------------------------------------------------------

void RoomAdmin::LookUpIP(std::int32_t userId) {
    // The look-up request takes the header's user, room and ticket as separate fields. Rights are
    // not checked locally; the server can answer kNoRight.
    const RoomRequestHeader header = context_.Header(roomcmd::kIpLookup);
    IpLookupRequest request;
    request.userId = header.userId;
    request.roomId = header.roomId;
    request.ticket = header.ticket;
    request.targetId = userId;
    if (context_.Send(request.Write())) {
        context_.Pending().AddEvent(roomcmd::kIpLookup, userId);
    }
}

void RoomAdmin::HandleIpLookup(const Bytes& record) {
    IpLookupAnswer answer;
    if (!answer.Read(record)) {
        return;
    }
    context_.Pending().DelEvent(roomcmd::kIpLookup, answer.targetId);
    IpLookupResult result;
    result.targetId = answer.targetId;
    result.result = answer.result;
    // Only a found address is formatted and located; any other result is shown at once with an
    // empty address and location.
    if (answer.result != IpLookupAnswer::kFound) {
        ShowIpLookup(result);
        return;
    }
    result.address = QString::fromStdString(DottedAddress(answer.address));
    // Without a locator the address is shown with an empty location.
    if (!locator_) {
        ShowIpLookup(result);
        return;
    }
    // The locator may answer later, so the callback holds a weak copy of alive_ and drops the
    // answer once that has expired. result is captured by value and the lambda is mutable so it
    // can fill in the location.
    std::weak_ptr<bool> alive = alive_;
    locator_->Locate(result.address, [this, alive, result](const QString& location) mutable {
        if (alive.expired()) {
            return;
        }
        result.location = location;
        ShowIpLookup(result);
    });
}

// The result is taken by value so its text can be filled in. Unknown result codes leave the text
// empty, so no system line is posted, but IpLookedUp still runs. Lines use kind 3 and the address
// prefix.
void RoomAdmin::ShowIpLookup(IpLookupResult result) {
    const QString user = QString::number(result.targetId);
    switch (result.result) {
        case IpLookupAnswer::kGone:
            result.text = QStringLiteral("用户") + user + QStringLiteral("已退出房间或不存在!");
            break;
        case IpLookupAnswer::kFound:
            result.text = QStringLiteral("用户") + user + QStringLiteral("的IP:") + result.address +
                          QStringLiteral(" 地址:") + result.location;
            break;
        case IpLookupAnswer::kFailed:
            result.text = QStringLiteral("查看用户") + user + QStringLiteral("IP信息失败!");
            break;
        case IpLookupAnswer::kNoRight:
            result.text = QStringLiteral("您没有查看用户") + user + QStringLiteral("IP信息的权限!");
            break;
        default:
            break;
    }
    if (!result.text.isEmpty()) {
        context_.System(3, kPrivatePane, result.text, kIpPrefix);
    }
    IpLookedUp(result);
}

}  // namespace zov
