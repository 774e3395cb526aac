#include "room/RoomSession.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QTime>

#include "chat/ChatHtml.h"
#include "common/Gbk.h"
#include "common/RightQuery.h"
#include "common/TextUtils.h"
#include "session/ChatConfig.h"
#include "session/TypeConfig.h"
#include "transport/Encrypt.h"

namespace zov {
namespace {

constexpr int kRightSeeHiddenTab = 9;
constexpr int kRightReadPrivateChat = 17;
constexpr std::uint8_t kMicStatePublic = 1;

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The longest prefix of at most n bytes that does not split a GBK character.
std::string CutGbk(std::string_view text, std::size_t n) {
    std::size_t end = 0;
    while (end < text.size()) {
        const std::size_t width = static_cast<unsigned char>(text[end]) >= 160 ? 2 : 1;
        if (end + width > n || end + width > text.size()) {
            break;
        }
        end += width;
    }
    return std::string(text.substr(0, end));
}

// A welcome style goes inside a style attribute: it may not leave the
// attribute, load anything or run script. Anything else is dropped.
bool IsSafeStyle(const QString& style) {
    for (const QChar c : style) {
        if (c == u'"' || c == u'<' || c == u'>' || c == u'\\' || c == u'&' || c.unicode() < 32) {
            return false;
        }
    }
    const QString lower = style.toLower();
    return !lower.contains(QStringLiteral("url(")) &&
           !lower.contains(QStringLiteral("expression")) &&
           !lower.contains(QStringLiteral("@import")) && !lower.contains(QStringLiteral("script"));
}

QString PlainPicture(const std::string& gbk) {
    const QString name = GbkToUnicode(TrimText(gbk));
    return IsPlainPictureName(name) ? name : QString();
}

std::string EscapedGbk(std::string_view gbk) {
    return UnicodeToGbk(HtmlEscape(GbkToUnicode(gbk)));
}

}  // namespace

std::string CleanNickName(std::string_view nick) {
    return CutGbk(StripAngleBrackets(nick), TUserInfoUserMng::kNickNameWidth);
}

RoomSession::RoomSession(IScheduler& scheduler, TEncrypt& encrypt, const TzovChatCFG& config,
                         TRoomSelfInfo& myUser, const TzovTypeCFG* typeCfg,
                         std::unique_ptr<IHallLink> link)
    : scheduler_(scheduler),
      encrypt_(encrypt),
      config_(config),
      myUser_(myUser),
      typeCfg_(typeCfg),
      link_(link ? std::move(link) : std::make_unique<PackUdpHallLink>(scheduler)),
      pending_(scheduler) {
    recvTimer_ = scheduler_.CreateTimer([this] { RecvTimerTimer(); });
    pending_.SetOnOverTime([this](const QString& text) {
        System(2, kPrivatePane, text, roomtext::kSystemPrefix);
        if (OnRequestTimeout) {
            OnRequestTimeout(text);
        }
    });
}

RoomSession::~RoomSession() {
    Close();
}

std::string RoomSession::FirstAdapterAddress() {
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack)) {
            continue;
        }
        QString hex = iface.hardwareAddress();
        hex.remove(u':');
        if (hex.size() == 12) {
            return hex.toUpper().toStdString();
        }
    }
    return {};
}

// --- lifecycle -----------------------------------------------------------------

void RoomSession::InitRoom(const TRoomInfo& room, const TRoomSelfInfo& self,
                           std::uint32_t serverAddress) {
    if (initialised_ || closed_) {
        return;
    }
    ownUserId_ = self.UserID;
    ownNick_ = CutGbk(self.NickName, TUserInfoUserMng::kNickNameWidth);
    userType_ = self.UserType;
    managerKind_ = self.ManagerKind;
    rights_ = self.Rights;
    micRights_ = self.MicRights;
    showsHiddenTab_ = TRightQuery::HasRight(rights_, kRightSeeHiddenTab);
    ticket_ = self.RoomTicket;
    ownMicState_ = 0;
    ownPanel_ = -1;
    const std::int64_t now = scheduler_.NowMs();
    lastHeard_ = now;
    lastChatSent_ = now;
    room_ = room;
    roomId_ = room.roomId;
    serverAddress_ = serverAddress;
    serverPort_ = config_.RoomPort(room.lineNumber);
    users_.SetOwnUserId(ownUserId_);

    link_->Open([this](std::uint32_t address, std::uint16_t port, const std::uint8_t* data,
                       int length) { HandlePacket(address, port, data, length); });
    linkOpen_ = true;
    initialised_ = true;
    tickCounter_ = 0;
    recvTimer_->Start(kRecvIntervalMs);

    EnterRoomRequest enter;
    enter.userId = ownUserId_;
    enter.roomId = roomId_;
    enter.ticket = ticket_;
    enter.clientId = config_.ClientID;
    enter.macAddress =
        adapterAddress_.empty() && !adapterAddressSet_ ? FirstAdapterAddress() : adapterAddress_;
    SendRecord(enter.Write());
}

void RoomSession::Close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    if (linkOpen_) {
        if (OwnHoldsMicrophone()) {
            SendRecord(Header(roomcmd::kLeaveMic).Write());
        }
        SendRecord(Header(roomcmd::kLeaveRoom).Write());
    }
    recvTimer_->Stop();
    if (linkOpen_) {
        link_->Close();
        linkOpen_ = false;
    }
    queue_.Clear();
    pending_.ClearEvents();
}

bool RoomSession::OwnHoldsMicrophone() const {
    if (ownMicState_ >= 1 && ownMicState_ <= 5) {
        return true;
    }
    for (const std::int32_t user : panelUsers_) {
        if (user != 0 && user == ownUserId_) {
            return true;
        }
    }
    return false;
}

void RoomSession::SetOwnMicState(std::uint8_t state, std::int32_t panel) {
    ownMicState_ = state;
    ownPanel_ = panel >= 0 && panel < kPublicPanels ? panel : -1;
}

void RoomSession::RequestClose() {
    // The owner frees the room later; ask once.
    if (closeRequested_) {
        return;
    }
    closeRequested_ = true;
    if (OnRoomClose) {
        OnRoomClose(roomId_);
    }
}

std::uint16_t RoomSession::LocalPort() const {
    if (const auto* real = dynamic_cast<const PackUdpHallLink*>(link_.get())) {
        return real->BoundPort();
    }
    return 0;
}

// --- channel -------------------------------------------------------------------

RoomRequestHeader RoomSession::Header(std::int32_t command) const {
    RoomRequestHeader header;
    header.command = command;
    header.userId = ownUserId_;
    header.roomId = roomId_;
    header.ticket = ticket_;
    header.tokenA = tokenA_;
    header.tokenB = tokenB_;
    return header;
}

bool RoomSession::SendRecord(const Bytes& record) {
    if (!linkOpen_) {
        return false;
    }
    Bytes copy = record;
    encrypt_.EncryptData(copy);
    return link_->Send(serverAddress_, serverPort_, copy);
}

void RoomSession::SendKeepAlive() {
    RoomKeepAlive keepAlive;
    keepAlive.header = Header(roomcmd::kKeepAlive);
    SendRecord(keepAlive.Write());
}

void RoomSession::HandlePacket(std::uint32_t address, std::uint16_t port, const std::uint8_t* data,
                               int length) {
    // Whatever does not come from the room server is not the room's business.
    if (address != serverAddress_ || port != serverPort_ || serverPort_ == 0) {
        return;
    }
    std::optional<QueuedRecord> queued =
        RecordQueue::Decipher(encrypt_, address, port, data, length);
    if (queued) {
        queue_.Push(std::move(*queued));
    }
}

void RoomSession::RecvTimerTimer() {
    // A handler that opens a modal box runs the event loop, and with it this
    // timer: records are still handled one at a time, in order.
    if (dispatching_ || closed_) {
        return;
    }
    dispatching_ = true;
    pending_.CheckOverTime();
    if (++tickCounter_ > kKeepAliveTicks) {
        tickCounter_ = 0;
        SendKeepAlive();
        if (scheduler_.NowMs() - lastHeard_ > kSilenceLimitMs && !closeRequested_) {
            if (OnMessageBox) {
                OnMessageBox(U(roomtext::kCaption), U(roomtext::kSilenceTimeout));
            }
            RequestClose();
        }
    }
    if (!closed_) {
        if (std::optional<QueuedRecord> queued = queue_.Take()) {
            DispatchRecord(queued->record);
        }
    }
    dispatching_ = false;
}

bool RoomSession::IsKnownRoomCode(std::int32_t code) {
    switch (code) {
        case 8000:
        case 8001:
        case 8002:
        case 8003:
        case 8004:
        case 8005:
        case 8006:
        case 8007:
        case 8009:
        case 8010:
        case 8011:
        case 8013:
        case 8014:
        case 8016:
        case 8028:
        case 8033:
        case 8034:
        case 8035:
        case 8041:
        case 8098:
        case 8888:
        case 9005:
        case 9013:
        case 9014:
        case 9018:
        case 9019:
        case 9083:
        case 9084:
        case 10022:
        case 10140:
        case 11107:
        case 19002:
        case 19004:
        case 19010:
        case 19013:
        case 19014:
        case 19015:
        case 19020:
        case 19112:
        case 20016:
        case 20017:
        case 20021:
        case 20023:
        case 20031:
        case 20090:
        case 20091:
        case 20092:
        case 20097:
        case 20111:
        case 20121:
        case 20122:
        case 20123:
        case 20221:
        case 21098:
        case 21099:
        case 21100:
        case 21101:
        case 21106:
        case 30002:
        case 30012:
        case 30032:
        case 30034:
        case 30036:
        case 80002:
        case 80005:
        case 80008:
        case 80011:
        case 80013:
        case 80026:
        case 80040:
        case 81020:
        case 81112:
            return true;
        default:
            return false;
    }
}

void RoomSession::DispatchRecord(const Bytes& record) {
    const std::optional<std::int32_t> command = RecordCommand(record);
    if (!command) {
        return;
    }
    const std::int32_t code = *command;
    switch (code) {
        // Entry and presence.
        case roomcmd::kRoomEntered:
            HandleRoomEntered(record);
            break;
        case roomcmd::kUserList:
            HandleUserList(record, true);
            break;
        case roomcmd::kUserListQuiet:
            HandleUserList(record, false);
            break;
        case roomcmd::kUserEntered:
            HandleUserEntered(record);
            break;
        case roomcmd::kUserEnteredNotice:
            HandleUserEnteredNotice(record);
            break;
        case roomcmd::kUserLeft:
            HandleUserLeft(record);
            break;
        case roomcmd::kUserLeftVariant:
            HandleUserLeftVariant(record);
            break;
        case roomcmd::kKeepAliveAnswer:
            HandleKeepAliveAnswer(record);
            break;
        case roomcmd::kRestartNotice:
            HandleRestartNotice(record);
            break;
        case roomcmd::kKickAnswer:
            HandleKickAnswer(record);
            break;
        case roomcmd::kUserKicked:
            HandleKickNotice(record);
            break;
        // Chat.
        case roomcmd::kChatBroadcast:
            HandleChatBroadcast(record);
            break;
        case roomcmd::kPrivateChat:
            HandlePrivateChat(record);
            break;
        case roomcmd::kChatRefused:
            HandleChatRefused(record);
            break;
        case roomcmd::kRoomNotice:
            HandleRoomNotice(record);
            break;
        default:
            // Every other code of the index belongs to a feature of its own
            // (microphones, administration, settings, lists, gifts,
            // loudspeaker, fun words); anything else is ignored silently.
            if (IsKnownRoomCode(code)) {
                HandleLaterFeature(code, record);
            }
            break;
    }
}

void RoomSession::HandleLaterFeature(std::int32_t code, const Bytes& record) {
    // Microphones, administration, room settings, user lists, gifts, the
    // loudspeaker and fun words are not handled by the room yet: their
    // records are accepted here and do nothing but tell the owner.
    if (OnLaterFeatureRecord) {
        OnLaterFeatureRecord(code, record);
    }
}

void RoomSession::System(int number, int pane, const QString& text, const char* prefix) {
    if (OnSystem) {
        OnSystem(number, pane, text, U(prefix));
    }
}

// --- entry and presence -----------------------------------------------------------

void RoomSession::HandleRoomEntered(const Bytes& record) {
    RoomEnteredAnswer answer;
    if (!answer.Read(record)) {
        return;
    }
    tokenA_ = answer.tokenA;
    tokenB_ = answer.tokenB;
    entered_ = true;
    ShowWelcomeTexts();
    ShowChatRuleNotice();
    if (OnRoomEntered) {
        OnRoomEntered(answer);
    }
}

void RoomSession::ShowWelcomeTexts() {
    if (!OnAppendPrivateHtml) {
        return;
    }
    QString style = GbkToUnicode(TrimText(room_.welcomeStyle));
    if (!IsSafeStyle(style)) {
        style.clear();
    }
    for (const std::string& welcome : room_.welcomeTexts) {
        if (TrimText(welcome).empty()) {
            continue;
        }
        const QString text = HtmlEscape(GbkToUnicode(StripTagsLine(welcome)));
        OnAppendPrivateHtml(QStringLiteral("<FONT STYLE=\"margin-left: 5px;display: block;") +
                            style + QStringLiteral("\">☆房间提示☆:") + text +
                            QStringLiteral("</FONT><BR>"));
    }
}

void RoomSession::ShowChatRuleNotice() {
    const std::int32_t n = room_.registeredChatDelaySec;
    if (userType_ != 2 || managerKind_ >= 1 || n <= 0) {
        return;
    }
    const QString seconds = QString::number(n);
    System(2, kPrivatePane,
           QStringLiteral("您是注册用户，您进房间") + seconds +
               QStringLiteral("秒后才能发公聊信息，公聊的间隔时间是") + seconds +
               QStringLiteral("秒！"),
           roomtext::kChatSystemPrefix);
}

void RoomSession::HandleUserList(const Bytes& record, bool announced) {
    UserListBatch batch;
    if (!batch.Read(record)) {
        return;
    }
    for (TUserInfoUserMng& user : batch.users) {
        user.nickName = CleanNickName(user.nickName);
        users_.Model().AddUser(user);
        if (!announced) {
            continue;
        }
        ShowUserEntry(user, false);
        if (user.micState == kMicStatePublic) {
            micHolders_.insert(user.userId);
            if (user.micPanel >= 0 && user.micPanel < kPublicPanels) {
                panelUsers_[static_cast<std::size_t>(user.micPanel)] = user.userId;
                if (user.userId == ownUserId_) {
                    SetOwnMicState(user.micState, user.micPanel);
                }
                if (OnStartRecvAV) {
                    OnStartRecvAV(user.micPanel, user);
                }
            }
        }
        if (user.managerKind == 3) {
            tempManagers_.insert(user.userId);
        }
    }
    if (announced && OnUsersChanged) {
        OnUsersChanged();
    }
}

void RoomSession::HandleUserEntered(const Bytes& record) {
    UserEnteredRecord entered;
    if (!entered.Read(record)) {
        return;
    }
    entered.user.nickName = CleanNickName(entered.user.nickName);
    if (entered.userId == ownUserId_ || entered.user.userId == ownUserId_) {
        return;
    }
    users_.Model().AddUser(entered.user);
    ShowUserEntry(entered.user, true);
    if (OnUsersChanged) {
        OnUsersChanged();
    }
}

void RoomSession::HandleUserEnteredNotice(const Bytes& record) {
    UserEnteredNotice entered;
    if (!entered.Read(record)) {
        return;
    }
    entered.user.nickName = CleanNickName(entered.user.nickName);
    if (entered.userId == ownUserId_ || entered.user.userId == ownUserId_) {
        return;
    }
    users_.Model().AddUser(entered.user);
    // Hidden users are visible to nobody, in announcements neither.
    if (!entered.user.hidden && OnUserEnterMessage) {
        OnUserEnterMessage(entered.user.userId, GbkToUnicode(entered.user.nickName));
    }
    if (OnUsersChanged) {
        OnUsersChanged();
    }
}

void RoomSession::ShowUserEntry(const TUserInfoUserMng& user, bool enteringNow) {
    if (user.hidden) {
        return;
    }
    const std::string title = TrimText(user.title);
    const std::string level = TrimText(user.levelName);
    const int typeIndex = typeCfg_ ? typeCfg_->IndexOfType(level) : -1;
    if (typeIndex < 0) {
        if (enteringNow && OnUserEnterMessage) {
            OnUserEnterMessage(user.userId, GbkToUnicode(user.nickName));
        }
        return;
    }
    if (user.userId == ownUserId_) {
        System(0, kPrivatePane, QStringLiteral("您是%1,欢迎进入本房间！").arg(GbkToUnicode(title)),
               roomtext::kChatSystemPrefix);
        return;
    }
    const QString id = QString::number(user.userId);
    if (enteringNow) {
        TzovTypeCFG::WelcomeArgs args;
        const QString levelName = GbkToUnicode(level);
        if (IsPlainPictureName(levelName)) {
            const QString pictures = config_.AppPath + QStringLiteral("Picture");
            const QString url = PictureUrl(
                pictures, pictures + QStringLiteral("/Rate/") + levelName + QStringLiteral(".gif"));
            args.ratePicture = UnicodeToGbk(ImgTag(url));
        }
        args.title = EscapedGbk(title);
        args.link = "link[ UserInfo:" + id.toStdString() + "]";
        args.name = EscapedGbk(user.nickName) + "(" + id.toStdString() + ")";
        args.userId = user.userId;
        const std::string line = typeCfg_->FormatWelcome(typeIndex, args);
        if (!line.empty() && OnAppendLine) {
            OnAppendLine(GbkToUnicode(line), false);
        }
        return;
    }
    if (OnAppendLine) {
        OnAppendLine(
            QStringLiteral("<FONT STYLE=\"font: 10pt 宋体; COLOR: #DE3A32;height: 24px; "
                           "line-height: 24px;\"><b>【提示】： %1 %2(%3) 在房间<b></FONT>")
                .arg(HtmlEscape(GbkToUnicode(title)), HtmlEscape(GbkToUnicode(user.nickName)), id),
            false);
    }
}

void RoomSession::StopPanelsShowing(std::int32_t userId) {
    for (int panel = 0; panel < kPublicPanels; ++panel) {
        std::int32_t& shown = panelUsers_[static_cast<std::size_t>(panel)];
        if (shown == userId && userId != 0) {
            shown = 0;
            if (OnStopRecvAV) {
                OnStopRecvAV(panel, userId);
            }
        }
    }
}

void RoomSession::RemoveUserEverywhere(std::int32_t userId, bool fullCleanUp) {
    users_.Model().DelUser(userId);
    StopPanelsShowing(userId);
    micHolders_.erase(userId);
    privateViewers_.erase(userId);
    if (fullCleanUp) {
        chatIgnored_.erase(userId);
        tempManagers_.erase(userId);
        if (OnUserGone) {
            OnUserGone(userId);
        }
    }
    if (OnUsersChanged) {
        OnUsersChanged();
    }
}

void RoomSession::HandleUserLeft(const Bytes& record) {
    UserLeftRecord left;
    if (!left.Read(record)) {
        return;
    }
    const std::string nick = CleanNickName(left.nickName);
    const TUserInfoUserMng* user = users_.Model().FindUser(left.userId);
    if (user && !user->hidden && OnUserLeaveMessage) {
        OnUserLeaveMessage(left.userId, GbkToUnicode(nick));
    }
    RemoveUserEverywhere(left.userId, true);
}

void RoomSession::HandleUserLeftVariant(const Bytes& record) {
    UserLeftVariant left;
    if (!left.Read(record)) {
        return;
    }
    const std::string nick = CleanNickName(left.nickName);
    const TUserInfoUserMng* user = users_.Model().FindUser(left.userId);
    // A hidden user's leaving is not announced, whichever record says it.
    if (!(user && user->hidden) && OnUserLeaveMessage) {
        OnUserLeaveMessage(left.userId, GbkToUnicode(nick));
    }
    RemoveUserEverywhere(left.userId, false);
}

void RoomSession::HandleKeepAliveAnswer(const Bytes& record) {
    RoomKeepAliveAnswer answer;
    if (!answer.Read(record)) {
        return;
    }
    lastHeard_ = scheduler_.NowMs();
    tokenA_ = answer.tokenA;
    tokenB_ = answer.tokenB;
}

void RoomSession::HandleRestartNotice(const Bytes& record) {
    RoomRestartNotice notice;
    if (!notice.Read(record)) {
        return;
    }
    const std::string reason = TrimText(notice.reason);
    QString text = U(roomtext::kRestartIn10Minutes);
    if (!reason.empty()) {
        text = QStringLiteral("由于") + GbkToUnicode(reason) + QStringLiteral(",") + text;
    }
    System(2, kPrivatePane, text, roomtext::kSystemPrefix);
}

void RoomSession::HandleKickAnswer(const Bytes& record) {
    KickAnswer answer;
    if (!answer.Read(record)) {
        return;
    }
    pending_.DelEvent(roomcmd::kKick, answer.targetId);
    if (answer.reason == KickAnswer::kReasonElsewhere) {
        System(2, kPrivatePane, U(roomtext::kElsewhere), roomtext::kSystemPrefix);
        RequestClose();
    } else if (answer.reason == KickAnswer::kReasonRoomClosed) {
        System(2, kPrivatePane, U(roomtext::kRoomClosed), roomtext::kSystemPrefix);
        RequestClose();
    }
    const char* result = nullptr;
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
        System(2, kPrivatePane, U(result), roomtext::kSystemPrefix);
    }
}

namespace {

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

void RoomSession::HandleKickNotice(const Bytes& record) {
    KickNotice notice;
    if (!notice.Read(record)) {
        return;
    }
    notice.actorNick = CleanNickName(notice.actorNick);
    notice.targetNick = CleanNickName(notice.targetNick);
    const bool silent = notice.actorId == KickNotice::kActorSilent;
    // -3 and -4 are the system's; a lower actor number can only be the
    // system's too.
    const bool bySystem = notice.actorId <= KickNotice::kActorRoomClosed;
    const QString actor =
        GbkToUnicode(notice.actorNick) + u'(' + QString::number(notice.actorId) + u')';

    if (notice.targetId == ownUserId_ && ownUserId_ != 0) {
        const QString roomName = GbkToUnicode(room_.roomName);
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
        if (OnUserKicked) {
            OnUserKicked(notice, text);
        }
        chatIgnored_.erase(notice.targetId);
        if (!silent && OnPendingMessage) {
            OnPendingMessage(text);
        }
        RequestClose();
        return;
    }

    QString text = GbkToUnicode(notice.targetNick) + u'(' + QString::number(notice.targetId) +
                   QStringLiteral(") 被 ");
    if (notice.actorId == ownUserId_ && ownUserId_ != 0) {
        text += QStringLiteral("你 ");
    } else if (bySystem) {
        text += QStringLiteral("系统强制请出房间！");
    } else {
        text += actor + u' ';
    }
    text += KickKindText(notice.kind);
    if (OnUserKicked) {
        OnUserKicked(notice, text);
    }
    // The removed user's session is over: no 8016 follows, so everything the
    // room keeps about the user goes now (chat-ignore entry included).
    RemoveUserEverywhere(notice.targetId, true);
    if (!silent) {
        System(2, notice.actorId == ownUserId_ ? kPrivatePane : kPublicPane, text,
               roomtext::kSystemPrefix);
    }
}

bool RoomSession::ModifyUserInfo(const TUserInfoUserMng& user) {
    if (user.userId == myUser_.UserID && user.userId != 0) {
        myUser_.Rights = user.rights;
        myUser_.UserType = user.userType;
        myUser_.ManagerKind = user.managerKind;
        myUser_.NickName = CleanNickName(user.nickName);
    }
    users_.Model().RefreshViews();
    if (user.userId != ownUserId_) {
        return false;
    }
    userType_ = user.userType;
    managerKind_ = user.managerKind;
    ownMicState_ = user.micState;
    rights_ = user.rights;
    micRights_ = user.micRights;
    return true;
}

// --- chat ------------------------------------------------------------------------------

void RoomSession::ToggleChatIgnore(std::int32_t userId) {
    if (!chatIgnored_.erase(userId)) {
        chatIgnored_.insert(userId);
    }
}

bool RoomSession::ChatRulesRefuse(bool whisper) {
    if ((userType_ != 1 && userType_ != 2) || managerKind_ > 0) {
        return false;
    }
    const std::int16_t restriction = whisper ? room_.priChatMinType : room_.pubChatMinType;
    const char* refusal = nullptr;
    if (restriction > 1 && userType_ == 2) {
        refusal = whisper ? roomtext::kRegisteredNoPrivate : roomtext::kRegisteredNoPublic;
    } else if (restriction > 0 && userType_ == 1) {
        refusal = whisper ? roomtext::kGuestNoPrivate : roomtext::kGuestNoPublic;
    } else {
        const std::int64_t now = scheduler_.NowMs();
        const std::int64_t interval = room_.registeredChatDelaySec;
        if (userType_ == 2 && interval >= 0 && now - lastChatSent_ < interval * 1000) {
            refusal = roomtext::kIntervalNotReached;
        } else {
            lastChatSent_ = now;
        }
    }
    if (refusal) {
        System(1, kPrivatePane, U(refusal), roomtext::kChatSystemPrefix);
        return true;
    }
    return false;
}

ChatSendResult RoomSession::SendChat(const OutgoingChat& chat) {
    if (!initialised_ || closed_) {
        return ChatSendResult::NotInRoom;
    }
    if (ChatRulesRefuse(chat.whisper)) {
        return ChatSendResult::Refused;
    }
    std::string text = UnicodeToGbk(chat.text);
    if (text.size() > kMaxChatBytes) {
        if (OnMessageBox) {
            OnMessageBox(U(roomtext::kCaption), U(roomtext::kTooLong));
        }
        text = TruncateText(text, kMaxChatBytes);
    }
    ChatRequest request;
    request.header = Header(roomcmd::kChat);
    request.receiverId = chat.receiverId;
    request.receiverNick = UnicodeToGbk(chat.receiverNick);
    request.senderPicture = UnicodeToGbk(chat.senderPicture);
    request.receiverPicture = UnicodeToGbk(chat.receiverPicture);
    request.time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss")).toStdString();
    request.whisper = chat.whisper;
    request.autoReply = chat.autoReply;
    request.totalPrice = chat.totalPrice;
    request.font.name = UnicodeToGbk(chat.fontName);
    request.font.size = chat.fontSize;
    request.font.color = static_cast<std::int32_t>(chat.color);
    request.font.style = chat.style;
    request.text = text;
    SendRecord(request.Write());
    return ChatSendResult::Sent;
}

RoomChat RoomSession::ToRoomChat(const ChatMessage& m) const {
    RoomChat chat;
    chat.senderId = m.senderId;
    chat.senderNick = GbkToUnicode(CleanNickName(TrimText(m.senderNick)));
    chat.receiverId = m.receiverId;
    chat.receiverNick = GbkToUnicode(CleanNickName(TrimText(m.receiverNick)));
    chat.senderPicture = PlainPicture(m.senderPicture);
    chat.receiverPicture = PlainPicture(m.receiverPicture);
    chat.time = GbkToUnicode(StripAngleBrackets(m.time));
    chat.whisper = m.whisper;
    chat.autoReply = m.autoReply;
    chat.fontName = GbkToUnicode(m.font.name);
    chat.fontSize = m.font.size;
    chat.color = static_cast<std::uint32_t>(m.font.color) & 0xFFFFFFu;
    chat.style = m.font.style;
    chat.text = GbkToUnicode(m.text);
    return chat;
}

void RoomSession::ShowPrivate(const RoomChat& chat) {
    if (OnPrivateChat) {
        OnPrivateChat(chat);
    }
    RunAutoReply(chat);
}

void RoomSession::RunAutoReply(const RoomChat& shown) {
    if (shown.senderId == ownUserId_ || autoReplyText_.isEmpty()) {
        return;
    }
    if (shown.autoReply) {
        // Both sides reply automatically: one reply, never a ping-pong.
        System(1, kPrivatePane, U(roomtext::kAutoReplyLoop), "");
        return;
    }
    OutgoingChat reply;
    reply.receiverId = shown.senderId;
    reply.receiverNick = shown.senderNick;
    reply.whisper = autoReplyWhisper_;
    reply.text = GbkToUnicode(StripAngleBrackets(UnicodeToGbk(autoReplyText_)));
    reply.autoReply = true;
    if (OnOwnChat) {
        RoomChat echo;
        echo.senderId = ownUserId_;
        echo.senderNick = GbkToUnicode(ownNick_);
        echo.receiverId = reply.receiverId;
        echo.receiverNick = reply.receiverNick;
        echo.whisper = reply.whisper;
        echo.autoReply = true;
        echo.text = reply.text;
        OnOwnChat(echo);
    }
    SendChat(reply);
}

void RoomSession::HandleChatBroadcast(const Bytes& record) {
    ChatBroadcast broadcast;
    if (!broadcast.Read(record)) {
        return;
    }
    const ChatMessage& m = broadcast.message;
    if (IsChatIgnored(m.senderId) || m.senderId == ownUserId_) {
        return;
    }
    RoomChat chat = ToRoomChat(m);
    // A broadcast never carries markup into the panes.
    chat.text = GbkToUnicode(StripTags(m.text));
    if (m.receiverId == ownUserId_) {
        if (OnNews) {
            OnNews();
        }
        ShowPrivate(chat);
    } else if (!m.whisper && OnPublicChat) {
        OnPublicChat(chat);
    }
}

void RoomSession::HandlePrivateChat(const Bytes& record) {
    PrivateChatRecord message;
    if (!message.Read(record)) {
        return;
    }
    const ChatMessage& m = message.message;
    if (IsChatIgnored(m.senderId) || m.senderId == ownUserId_) {
        return;
    }
    const RoomChat chat = ToRoomChat(m);
    if (m.receiverId == ownUserId_) {
        ShowPrivate(chat);
        if (OnNews) {
            OnNews();
        }
    } else if (TRightQuery::HasRight(rights_, kRightReadPrivateChat) && OnPublicChat) {
        OnPublicChat(chat);
    }
}

void RoomSession::HandleChatRefused(const Bytes& record) {
    ChatRefused refused;
    if (!refused.Read(record)) {
        return;
    }
    const char* text = nullptr;
    switch (refused.reason) {
        case 1:
            text = roomtext::kRefusedPublicLevel;
            break;
        case 2:
            text = roomtext::kRefusedPrivateLevel;
            break;
        case 3:
            text = roomtext::kRefusedNotInRoom;
            if (OnRemoveChatTarget) {
                OnRemoveChatTarget(refused.receiverId);
            }
            break;
        default:
            return;
    }
    System(2, kPrivatePane, U(text), roomtext::kChatSystemPrefix);
}

void RoomSession::HandleRoomNotice(const Bytes& record) {
    RoomNoticePublished notice;
    if (!notice.Read(record)) {
        return;
    }
    if (OnRoomNotice) {
        OnRoomNotice(notice.userId, GbkToUnicode(CleanNickName(notice.nickName)),
                     GbkToUnicode(notice.text));
    }
}

}  // namespace zov
