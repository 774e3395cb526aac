/*
 * Handles a room's entry and presence records and keeps the shared RoomContext in step with them.
 * The constructor registers one handler per presence code with the dispatcher. Each handler parses
 * its record, returns with nothing changed when parsing fails, then updates the user model,
 * microphone seats, temporary managers or chat-ignore set and raises events for the window. Every
 * departure and every removal of another user goes through RemoveUserEverywhere. The room-entered
 * answer adopts the tokens and is the only place that sets entered_.
 */
#include "room/RoomPresence.h"

#include <optional>

#include "chat/ChatHtml.h"
#include "common/Gbk.h"
#include "common/TextUtils.h"
#include "protocol/RoomRules.h"
#include "room/RoomDispatcher.h"
#include "room/RoomTexts.h"
#include "room/UserManage.h"
#include "session/ChatConfig.h"
#include "session/TypeConfig.h"

namespace zov {
namespace {

// Byte form of MicState::Public, compared with the raw micState byte of listed users.
constexpr std::uint8_t kMicStatePublic = static_cast<std::uint8_t>(MicState::Public);

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A welcome style goes inside a style attribute: it may not leave the
// attribute, load anything or run script. Anything else is dropped.
bool IsSafeStyle(const QString& style) {
    // Any quote, angle bracket, backslash, ampersand or control character below 32 rejects the
    // whole style, so it cannot close the double-quoted attribute or form an entity; "color:red\""
    // fails on the quote.
    for (const QChar c : style) {
        if (c == u'"' || c == u'<' || c == u'>' || c == u'\\' || c == u'&' || c.unicode() < 32) {
            return false;
        }
    }
    // Lower-casing first makes the keyword checks ignore case, so "URL(" and "Expression" are
    // caught too.
    const QString lower = style.toLower();
    return !lower.contains(QStringLiteral("url(")) &&
           !lower.contains(QStringLiteral("expression")) &&
           !lower.contains(QStringLiteral("@import")) && !lower.contains(QStringLiteral("script"));
}

// Escapes Unicode text rather than raw GBK bytes, so escaping cannot split a multibyte character;
// the result is GBK again.
std::string EscapedGbk(std::string_view gbk) {
    return UnicodeToGbk(HtmlEscape(GbkToUnicode(gbk)));
}

}  // namespace

RoomPresence::RoomPresence(RoomContext& context, RoomDispatcher& dispatcher,
                           const TzovChatCFG& config, const TzovTypeCFG* typeCfg)
    : context_(context), config_(config), typeCfg_(typeCfg) {
    // The callbacks capture this, so they are only valid while this object lives.
    const auto on = [&](std::int32_t code, void (RoomPresence::*handler)(const Bytes&)) {
        dispatcher.Register(RoomFeature::Presence, code,
                            [this, handler](const Bytes& record) { (this->*handler)(record); });
    };
    on(roomcmd::kRoomEntered, &RoomPresence::HandleRoomEntered);
    // The two user-list codes share one handler and differ only in the announced flag, which the
    // one-argument helper cannot carry.
    dispatcher.Register(RoomFeature::Presence, roomcmd::kUserList,
                        [this](const Bytes& record) { HandleUserList(record, true); });
    dispatcher.Register(RoomFeature::Presence, roomcmd::kUserListQuiet,
                        [this](const Bytes& record) { HandleUserList(record, false); });
    on(roomcmd::kUserEntered, &RoomPresence::HandleUserEntered);
    on(roomcmd::kUserEnteredNotice, &RoomPresence::HandleUserEnteredNotice);
    on(roomcmd::kUserLeft, &RoomPresence::HandleUserLeft);
    on(roomcmd::kUserLeftVariant, &RoomPresence::HandleUserLeftVariant);
    on(roomcmd::kRestartNotice, &RoomPresence::HandleRestartNotice);
    on(roomcmd::kKickAnswer, &RoomPresence::HandleKickAnswer);
    on(roomcmd::kUserKicked, &RoomPresence::HandleKickNotice);
}

// Tokens are adopted and entered_ set before the texts are shown, and RoomEntered comes last, so
// its listeners already see the entered state.
void RoomPresence::HandleRoomEntered(const Bytes& record) {
    RoomEnteredAnswer answer;
    if (!answer.Read(record)) {
        return;
    }
    context_.AdoptTokens(answer.tokenA, answer.tokenB);
    entered_ = true;
    ShowWelcomeTexts();
    ShowChatRuleNotice();
    RoomEntered(answer);
}

void RoomPresence::ShowWelcomeTexts() {
    // A rejected style is cleared rather than dropping the welcome lines, so the texts still
    // appear, just without the extra styling.
    QString style = GbkToUnicode(TrimText(context_.Room().welcomeStyle));
    if (!IsSafeStyle(style)) {
        style.clear();
    }
    for (const std::string& welcome : context_.Room().welcomeTexts) {
        if (TrimText(welcome).empty()) {
            continue;
        }
        // Tags are stripped from the GBK text and the rest is escaped, so markup left in a welcome
        // text shows as literal characters.
        const QString text = HtmlEscape(GbkToUnicode(StripTagsLine(welcome)));
        AppendPrivateHtml(QStringLiteral("<FONT STYLE=\"margin-left: 5px;display: block;") + style +
                          QStringLiteral("\">☆房间提示☆:") + text + QStringLiteral("</FONT><BR>"));
    }
}

// Only a registered own user who is not a manager sees this, and only when the delay n is
// positive; n = 30 names 30 seconds both as the wait after entry and as the interval between
// public chats.
void RoomPresence::ShowChatRuleNotice() {
    const std::int32_t n = context_.Room().registeredChatDelaySec;
    if (!IsUserType(context_.Own().userType, RoomUserType::Registered) ||
        IsManager(context_.Own().managerKind) || n <= 0) {
        return;
    }
    const QString seconds = QString::number(n);
    context_.System(2, kPrivatePane,
                    QStringLiteral("您是注册用户，您进房间") + seconds +
                        QStringLiteral("秒后才能发公聊信息，公聊的间隔时间是") + seconds +
                        QStringLiteral("秒！"),
                    roomtext::kChatSystemPrefix);
}

void RoomPresence::HandleUserList(const Bytes& record, bool announced) {
    UserListBatch batch;
    if (!batch.Read(record)) {
        return;
    }
    // Nicknames are cleaned before AddUser, so the model only holds cleaned names.
    for (TUserInfoUserMng& user : batch.users) {
        user.nickName = CleanNickName(user.nickName);
        context_.Users().Model().AddUser(user);
        // This check runs for quiet batches too, before the announced check, so a carried-over
        // silence is reported either way.
        if (user.userId == context_.Own().userId && user.silenced != 0) {
            // A silence that outlived an earlier session: said once, at entry.
            context_.System(1, kPrivatePane, U(roomtext::kEnteredSilenced),
                            roomtext::kSystemPrefix);
        }
        // A quiet batch stops here: users reach the model, but get no entry line, seat,
        // temporary-manager entry or UsersChanged.
        if (!announced) {
            continue;
        }
        ShowUserEntry(user, false);
        // A public-microphone user joins holders even with an invalid panel; only a valid panel
        // gets the seat, the own mic state and StartRecvAV.
        if (user.micState == kMicStatePublic) {
            context_.Seats().holders.insert(user.userId);
            if (RoomMicSeats::ValidPanel(user.micPanel)) {
                context_.Seats().SetPanelUser(user.micPanel, user.userId);
                if (user.userId == context_.Own().userId) {
                    SetOwnMicState(user.micState, user.micPanel);
                }
                StartRecvAV(user.micPanel, user);
            }
        }
        if (user.managerKind == static_cast<std::int16_t>(ManagerKind::Temporary)) {
            context_.TempManagers().insert(user.userId);
        }
    }
    // UsersChanged is raised once per batch, not once per user.
    if (announced) {
        UsersChanged();
    }
}

namespace {

// Both entry records (8041 and its variant 20016): the newcomer with a clean
// nickname, or nothing for a record that does not parse or names the own user.
template <class EnteredRecord>
std::optional<TUserInfoUserMng> Newcomer(const Bytes& record, std::int32_t ownUserId) {
    EnteredRecord entered;
    if (!entered.Read(record)) {
        return std::nullopt;
    }
    // Either the record's id or the embedded user's id matching the own user drops the record.
    if (entered.userId == ownUserId || entered.user.userId == ownUserId) {
        return std::nullopt;
    }
    entered.user.nickName = CleanNickName(entered.user.nickName);
    return entered.user;
}

}  // namespace

// Unlike the notice form, this path goes through ShowUserEntry, so level-based welcome lines
// apply.
void RoomPresence::HandleUserEntered(const Bytes& record) {
    const auto user = Newcomer<UserEnteredRecord>(record, context_.Own().userId);
    if (!user) {
        return;
    }
    context_.Users().Model().AddUser(*user);
    ShowUserEntry(*user, true);
    UsersChanged();
}

void RoomPresence::HandleUserEnteredNotice(const Bytes& record) {
    const auto user = Newcomer<UserEnteredNotice>(record, context_.Own().userId);
    if (!user) {
        return;
    }
    context_.Users().Model().AddUser(*user);
    // Hidden users are visible to nobody, in announcements neither.
    if (!user->hidden) {
        // The notice form announces with the plain enter message only, without a level lookup.
        UserEnterMessage(user->userId, GbkToUnicode(user->nickName));
    }
    UsersChanged();
}

void RoomPresence::ShowUserEntry(const TUserInfoUserMng& user, bool enteringNow) {
    if (user.hidden) {
        return;
    }
    const std::string title = TrimText(user.title);
    const std::string level = TrimText(user.levelName);
    // A null typeCfg_ gives -1, the same as an unknown level, so typeCfg_ is only dereferenced
    // below when it is non-null.
    const int typeIndex = typeCfg_ ? typeCfg_->IndexOfType(level) : -1;
    // An unknown level gets the plain enter message on a live entry and nothing in a batch
    // listing.
    if (typeIndex < 0) {
        if (enteringNow) {
            UserEnterMessage(user.userId, GbkToUnicode(user.nickName));
        }
        return;
    }
    // The own user with a known level gets a private welcome naming the title, in batches and live
    // entries alike.
    if (user.userId == context_.Own().userId) {
        context_.System(0, kPrivatePane,
                        QStringLiteral("您是%1,欢迎进入本房间！").arg(GbkToUnicode(title)),
                        roomtext::kChatSystemPrefix);
        return;
    }
    const QString id = QString::number(user.userId);
    if (enteringNow) {
        TzovTypeCFG::WelcomeArgs args;
        const QString levelName = GbkToUnicode(level);
        // The level name becomes part of a file path, so the rate picture is only added when
        // IsPlainPictureName accepts it; otherwise ratePicture stays empty.
        if (IsPlainPictureName(levelName)) {
            const QString pictures = config_.AppPath + QStringLiteral("Picture");
            const QString url = PictureUrl(
                pictures, pictures + QStringLiteral("/Rate/") + levelName + QStringLiteral(".gif"));
            args.ratePicture = UnicodeToGbk(ImgTag(url));
        }
        // Title and nickname are escaped here because FormatWelcome works on GBK and its output is
        // appended as HTML.
        args.title = EscapedGbk(title);
        args.link = "link[ UserInfo:" + id.toStdString() + "]";
        args.name = EscapedGbk(user.nickName) + "(" + id.toStdString() + ")";
        args.userId = user.userId;
        const std::string line = typeCfg_->FormatWelcome(typeIndex, args);
        // An empty result from FormatWelcome appends nothing.
        if (!line.empty()) {
            AppendLine(GbkToUnicode(line), false);
        }
        return;
    }
    // Batch listing of another user with a known level: a fixed notice line with escaped title and
    // nickname and the id, sent with toPrivate false.
    AppendLine(
        QStringLiteral("<FONT STYLE=\"font: 10pt 宋体; COLOR: #DE3A32;height: 24px; "
                       "line-height: 24px;\"><b>【提示】： %1 %2(%3) 在房间<b></FONT>")
            .arg(HtmlEscape(GbkToUnicode(title)), HtmlEscape(GbkToUnicode(user.nickName)), id),
        false);
}

void RoomPresence::StopPanelsShowing(std::int32_t userId) {
    // Every public panel is scanned, since one user may sit on several; id 0 never matches,
    // because SetPanelUser(panel, 0) is how a panel is emptied.
    for (int panel = 0; panel < kPublicPanels; ++panel) {
        if (context_.Seats().PanelUser(panel) == userId && userId != 0) {
            context_.Seats().SetPanelUser(panel, 0);
            StopRecvAV(panel, userId);
        }
    }
}

// Model, panels and holders are always cleared; fullCleanUp also drops the chat-ignore and
// temporary-manager entries and raises UserGone. UsersChanged is always raised last.
void RoomPresence::RemoveUserEverywhere(std::int32_t userId, bool fullCleanUp) {
    context_.Users().Model().DelUser(userId);
    StopPanelsShowing(userId);
    context_.Seats().holders.erase(userId);
    if (fullCleanUp) {
        context_.ChatIgnored().erase(userId);
        context_.TempManagers().erase(userId);
        UserGone(userId);
    }
    UsersChanged();
}

void RoomPresence::HandleUserLeft(const Bytes& record) {
    UserLeftRecord left;
    if (!left.Read(record)) {
        return;
    }
    const std::string nick = CleanNickName(left.nickName);
    // Looked up before removal so the hidden flag is still known; a user missing from the model
    // gets no leave message on this path.
    const TUserInfoUserMng* user = context_.Users().Model().FindUser(left.userId);
    if (user && !user->hidden) {
        UserLeaveMessage(left.userId, GbkToUnicode(nick));
    }
    RemoveUserEverywhere(left.userId, true);
}

void RoomPresence::HandleUserLeftVariant(const Bytes& record) {
    UserLeftVariant left;
    if (!left.Read(record)) {
        return;
    }
    const std::string nick = CleanNickName(left.nickName);
    const TUserInfoUserMng* user = context_.Users().Model().FindUser(left.userId);
    // A hidden user's leaving is not announced, whichever record says it.
    if (!(user && user->hidden)) {
        UserLeaveMessage(left.userId, GbkToUnicode(nick));
    }
    RemoveUserEverywhere(left.userId, false);
}

void RoomPresence::HandleRestartNotice(const Bytes& record) {
    RoomRestartNotice notice;
    if (!notice.Read(record)) {
        return;
    }
    const std::string reason = TrimText(notice.reason);
    QString text = U(roomtext::kRestartIn10Minutes);
    // An empty or blank reason leaves the bare restart text.
    if (!reason.empty()) {
        text = QStringLiteral("由于") + GbkToUnicode(reason) + QStringLiteral(",") + text;
    }
    context_.System(2, kPrivatePane, text, roomtext::kSystemPrefix);
}

void RoomPresence::HandleKickAnswer(const Bytes& record) {
    KickAnswer answer;
    if (!answer.Read(record)) {
        return;
    }
    // The pending kick for this target is cleared whatever the outcome, so it no longer counts as
    // pending.
    context_.Pending().DelEvent(roomcmd::kKick, answer.targetId);
    // These two reasons request the close, but handling goes on: the result line and KickAnswered
    // still follow.
    if (answer.reason == KickAnswer::kReasonElsewhere) {
        context_.System(2, kPrivatePane, U(roomtext::kElsewhere), roomtext::kSystemPrefix);
        context_.RequestClose();
    } else if (answer.reason == KickAnswer::kReasonRoomClosed) {
        context_.System(2, kPrivatePane, U(roomtext::kRoomClosed), roomtext::kSystemPrefix);
        context_.RequestClose();
    }
    const char* result = nullptr;
    // Only results 3, 4 and 6 produce a failure line; any other result shows nothing extra.
    switch (answer.result) {
        case 3:
            result = " 您没有踢该用户的权限,踢人操作失败！";
            break;
        case 4:
            result = " 黑用户失败,游客不能被黑用户";
            break;
        case 6:
            result = " 黑用户失败,被踢用户拥有免踢权限！";
            break;
        default:
            break;
    }
    if (result) {
        context_.System(2, kPrivatePane, U(result), roomtext::kSystemPrefix);
    }
    KickAnswered(answer);
}

namespace {

// Kinds outside 1..3 give an empty string, so the line ends after the actor part.
QString KickKindText(std::uint8_t kind) {
    switch (kind) {
        case 1:
            return QStringLiteral("踢出房间");
        case 2:
            return QStringLiteral("踢出房间并禁止登陆");
        case 3:
            return QStringLiteral("踢出房间并封闭IP");
        default:
            return QString();
    }
}

}  // namespace

void RoomPresence::HandleKickNotice(const Bytes& record) {
    KickNotice notice;
    if (!notice.Read(record)) {
        return;
    }
    notice.actorNick = CleanNickName(notice.actorNick);
    notice.targetNick = CleanNickName(notice.targetNick);
    // A silent removal shows no message, but the removal itself still happens.
    const bool silent = notice.actorId == KickNotice::kActorSilent;
    // -3 and -4 are the system's; a lower actor number can only be the
    // system's too.
    const bool bySystem = notice.actorId <= KickNotice::kActorRoomClosed;
    const QString actor =
        GbkToUnicode(notice.actorNick) + u'(' + QString::number(notice.actorId) + u')';

    // Own id 0 is excluded, so an unset own user never matches. The own user stays in the model;
    // the chat-ignore entry is erased, PendingMessage is raised unless the removal is silent, and
    // the close is requested.
    if (notice.targetId == context_.Own().userId && context_.Own().userId != 0) {
        const QString roomName = GbkToUnicode(context_.Room().roomName);
        QString text;
        if (notice.actorId == KickNotice::kActorRoomClosed) {
            text =
                QStringLiteral("由于房间关闭，你被系统请出") + roomName + QStringLiteral("房间！");
        } else if (notice.actorId == KickNotice::kActorSystem) {
            text = QStringLiteral("你被系统强制请出") + roomName + QStringLiteral("房间！");
        } else {
            text = QStringLiteral("你被 ") + actor + QStringLiteral(" 踢出") + roomName +
                   QStringLiteral("房间");
        }
        UserKicked(notice, text);
        context_.ChatIgnored().erase(notice.targetId);
        if (!silent) {
            PendingMessage(text);
        }
        context_.RequestClose();
        return;
    }

    QString text = GbkToUnicode(notice.targetNick) + u'(' + QString::number(notice.targetId) +
                   QStringLiteral(") 被 ");
    // The own user as actor is checked before bySystem and gives the "you" wording.
    if (notice.actorId == context_.Own().userId && context_.Own().userId != 0) {
        text += QStringLiteral("你 ");
    } else if (bySystem) {
        text += QStringLiteral("系统强制请出房间！");
    } else {
        text += actor + u' ';
    }
    text += KickKindText(notice.kind);
    // UserKicked is raised before RemoveUserEverywhere, so listeners can still find the target in
    // the model.
    UserKicked(notice, text);
    // The removed user's session is over: no 8016 follows, so everything the
    // room keeps about the user goes now (chat-ignore entry included).
    RemoveUserEverywhere(notice.targetId, true);
    if (!silent) {
        // A line about the own user's action goes to the private pane; every other line goes to
        // the public pane.
        context_.System(2, notice.actorId == context_.Own().userId ? kPrivatePane : kPublicPane,
                        text, roomtext::kSystemPrefix);
    }
}

void RoomPresence::SetOwnMicState(std::uint8_t state, std::int32_t panel) {
    context_.Seats().SetOwn(state, panel);
}

// True when the own mic state counts as holding, or when the own id sits on any panel; 0 entries
// are empty panels and never match.
bool RoomPresence::OwnHoldsMicrophone() const {
    if (HoldsMicrophone(OwnMicState())) {
        return true;
    }
    for (const std::int32_t user : context_.Seats().panelUsers) {
        if (user != 0 && user == context_.Own().userId) {
            return true;
        }
    }
    return false;
}

}  // namespace zov
