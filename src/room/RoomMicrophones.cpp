/*
 * Runs the room's public and private microphones: it registers handlers for the microphone
 * records, turns the own user's actions into request records, and keeps the state these change:
 * the seats in the context, the model's microphone fields, the queue tab, the floating panels, the
 * viewers of the own private microphone and the remembered switches. Media work goes through
 * media_ only when it is set, so the state keeps up without it. Start arms the microphone-time
 * countdown on timer1_, which runs only while a public panel shows someone. Close stops the
 * timers, the sending and the floating panels.
 */
#include "room/RoomMicrophones.h"

#include <algorithm>

#include "common/Gbk.h"
#include "common/RightQuery.h"
#include "common/TextUtils.h"
#include "protocol/RoomRights.h"
#include "room/RoomDispatcher.h"
#include "room/RoomTexts.h"
#include "room/UserManage.h"

namespace zov {
namespace {

// Prefixes for lines that carry their own; Say falls back to roomtext::kSystemPrefix when none is
// given.
constexpr const char* kPrefixColon = "【系统】:";
constexpr const char* kPrefixBare = "【系统】";

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Nick names arrive in GBK; they are trimmed and cleaned before conversion for display.
QString Nick(const std::string& gbk) {
    return GbkToUnicode(CleanNickName(TrimText(gbk)));
}

// Maps a microphone request's result to its refusal line; a result without a line gives null, and
// HandleRequestAnswer then says nothing.
const char* RequestAnswerText(std::int32_t result) {
    switch (result) {
        case 1:
            return "权限不够";
        case 2:
            return "你已在麦序";
        case 3:
            return "上麦间隔时间未到";
        case 4:
            return "你被禁止上私麦";
        case 5:
            return "你已经在私麦上了,并且当前状态和请求的状态一致";
        case 6:
            return "本房间未开启自动排麦，麦序已满，请先将麦上用户抱下或有空麦时再上麦";
        case 7:
            return "当前麦状态和你请求一样，请求失败！";
        case 8:
            return "麦序已满，你已在排麦列表等待";
        default:
            return nullptr;
    }
}

// Only reasons 3, 4, 7 and 12 use the actor; any other unlisted reason falls back to the plain off
// line.
QString ForcedOffText(std::int16_t reason, const QString& subject, const QString& actor) {
    switch (reason) {
        case 1:
            return subject + U(" 因上麦时间到下麦");
        case 2:
            return subject + U(" 因网络通讯差下麦");
        case 3:
            return subject + U(" 被 ") + actor + U(" 强制下麦");
        case 4:
            return subject + U(" 因 ") + actor + U(" 上麦而下麦");
        case 5:
            return subject + U(" 因为上排麦而下公麦");
        case 6:
            return subject + U(" 因为上排麦而下私麦");
        case 7:
            return subject + U(" 被 ") + actor + U(" 强制下私麦，邀请上公麦");
        case 8:
            return subject + U(" 因为上公麦而下私麦");
        case 9:
            return subject + U(" 因为上私麦而下公麦");
        case 10:
            return subject + U(" 因为上私麦而下排麦");
        case 11:
            return subject + U(" 因为上公麦而下排麦");
        case 12:
            return subject + U(" 被 ") + actor + U(" 抱上公麦而下排麦");
        default:
            return subject + U(" 下麦成功");
    }
}

// 0 and kUnlimitedMicTime both mean no counted limit, so the countdown skips such users.
bool TimeCounts(std::uint32_t allowed) {
    return allowed != 0 && allowed != TUserInfoUserMng::kUnlimitedMicTime;
}

}  // namespace

RoomMicrophones::RoomMicrophones(RoomContext& context, RoomDispatcher& dispatcher,
                                 IScheduler& scheduler, std::function<std::int32_t()> mediaTicket)
    : context_(context), mediaTicket_(std::move(mediaTicket)) {
    // Binds a member handler to a code; Register throws when a code is not this feature's or is
    // taken already, so the two groups below must match the code table.
    const auto on = [&](RoomFeature owner, std::int32_t code,
                        void (RoomMicrophones::*handler)(const Bytes&)) {
        dispatcher.Register(owner, code,
                            [this, handler](const Bytes& record) { (this->*handler)(record); });
    };
    constexpr RoomFeature kPub = RoomFeature::Microphones;
    constexpr RoomFeature kPri = RoomFeature::PrivateMicrophones;
    on(kPub, roomcmd::kMicRequestAnswer, &RoomMicrophones::HandleRequestAnswer);
    on(kPub, roomcmd::kMicGranted, &RoomMicrophones::HandleGranted);
    on(kPub, roomcmd::kMicStateChange, &RoomMicrophones::HandleStateChange);
    on(kPub, roomcmd::kForcedOffMic, &RoomMicrophones::HandleForcedOff);
    // Both holder records share one handler, which tells them apart by their command.
    on(kPub, roomcmd::kMicHolderList, &RoomMicrophones::HandleHolderList);
    on(kPub, roomcmd::kMicHolderMediaStart, &RoomMicrophones::HandleHolderList);
    on(kPub, roomcmd::kMicQueueList, &RoomMicrophones::HandleQueueList);
    on(kPub, roomcmd::kMicOrderAdjusted, &RoomMicrophones::HandleOrderAdjusted);
    on(kPub, roomcmd::kMicTimeAdded, &RoomMicrophones::HandleTimeAdded);
    // The four answers share a handler that switches on the record's command.
    on(kPub, roomcmd::kPullOffMicAnswer, &RoomMicrophones::HandleResultAnswer);
    on(kPub, roomcmd::kPullOntoMicAnswer, &RoomMicrophones::HandleResultAnswer);
    on(kPub, roomcmd::kAddMicTimeAnswer, &RoomMicrophones::HandleResultAnswer);
    on(kPub, roomcmd::kSetMicOrderAnswer, &RoomMicrophones::HandleResultAnswer);
    on(kPub, roomcmd::kVideoClosed, &RoomMicrophones::HandleVideoClosed);
    on(kPri, roomcmd::kOneToOneFailed, &RoomMicrophones::HandleOneToOneFailed);
    on(kPri, roomcmd::kOneToOneArrived, &RoomMicrophones::HandleOneToOneArrived);
    on(kPri, roomcmd::kOneToOneAnswered, &RoomMicrophones::HandleOneToOneAnswered);
    on(kPri, roomcmd::kOneToOneResult, &RoomMicrophones::HandleOneToOneResult);
    on(kPri, roomcmd::kPrivateViewerAdded, &RoomMicrophones::HandleViewerAdded);
    on(kPri, roomcmd::kPrivateViewerRemoved, &RoomMicrophones::HandleViewerRemoved);
    on(kPri, roomcmd::kPrivateWatchForbidden, &RoomMicrophones::HandleWatchForbidden);
    // timer1_ drives the microphone-time countdown and is started only by WakeCountdown.
    timer1_ = scheduler.CreateTimer([this] { Timer1Timer(); });
    // Closes posted floating panels on a later turn. The list is swapped out first, so a close
    // posted during the loop waits for the next run and the list being walked does not change.
    postTimer_ = scheduler.CreateTimer([this] {
        std::vector<std::int32_t> posted;
        posted.swap(posted_);
        for (const std::int32_t userId : posted) {
            ClosePanelMessage(userId);
        }
    });
}

RoomMicrophones::~RoomMicrophones() {
    // The callback captures this, so it is cleared from the shared seats before the object goes
    // away.
    context_.Seats().panelTaken = nullptr;
    timer1_->Stop();
    postTimer_->Stop();
}

void RoomMicrophones::Start() {
    // started_ gates WakeCountdown, so panels filled before Start do not wake the timer; the check
    // below catches them.
    started_ = true;
    context_.Seats().panelTaken = [this] { WakeCountdown(); };
    if (context_.Seats().AnyPanelShown()) {
        WakeCountdown();
    }
}

void RoomMicrophones::WakeCountdown() {
    // Waking an active timer does nothing; lastTimerAction_ is reset only when counting resumes,
    // so the idle time while stopped is never charged.
    if (started_ && !timer1_->IsActive()) {
        lastTimerAction_ = context_.NowMs();
        timer1_->Start(kTimerIntervalMs);
    }
}

void RoomMicrophones::Close() {
    // Cleared first, so panelTaken cannot restart the timer after close.
    started_ = false;
    timer1_->Stop();
    postTimer_->Stop();
    // Posted closes are dropped, because the loop below closes every floating panel directly.
    posted_.clear();
    StopSending();
    // FloatingPanels returns a copy, since CloseFloatingNow erases from floating_ while the loop
    // runs.
    for (const std::int32_t userId : FloatingPanels()) {
        CloseFloatingNow(userId);
    }
}

// --- helpers -----------------------------------------------------------------

void RoomMicrophones::Say(int number, int pane, const QString& text, const char* prefix) {
    // A null prefix selects the room's standard system prefix.
    context_.System(number, pane, text, prefix ? prefix : roomtext::kSystemPrefix);
}

QString RoomMicrophones::NameOf(std::int32_t userId, const std::string& nickGbk) const {
    // The own user is always named in the second person; others as nickname(number).
    if (context_.IsOwn(userId)) {
        return U("你");
    }
    return Nick(nickGbk) + u'(' + QString::number(userId) + u')';
}

// Read from the own rights on each call, so a change of rights takes effect on the next panel
// shown.
MicPanelRights RoomMicrophones::PanelRights() const {
    const std::int32_t rights = context_.Own().rights;
    MicPanelRights r;
    r.micOnOff = HasRight(rights, RoomRight::MicOnOff);
    r.micTime = HasRight(rights, RoomRight::MicOrder);
    r.silence = HasRight(rights, RoomRight::Silence);
    r.kick = HasRight(rights, RoomRight::Kick);
    return r;
}

// Floating panels offer only silence and kick.
MicPanelRights RoomMicrophones::FloatingRights() const {
    const std::int32_t rights = context_.Own().rights;
    MicPanelRights r;
    r.silence = HasRight(rights, RoomRight::Silence);
    r.kick = HasRight(rights, RoomRight::Kick);
    return r;
}

MicPanelUser RoomMicrophones::PanelUserOf(std::int32_t userId, const std::string& nickGbk,
                                          std::uint32_t relayIp, std::uint16_t relayPort) const {
    MicPanelUser user;
    user.userId = userId;
    user.nickName = Nick(nickGbk);
    user.relayIp = relayIp;
    user.relayPort = relayPort;
    return user;
}

// Emptying the seat with 0 does not raise panelTaken; the media panel stops only when media is
// set.
void RoomMicrophones::StopPanel(int panel) {
    if (!RoomMicSeats::ValidPanel(panel)) {
        return;
    }
    context_.Seats().SetPanelUser(panel, 0);
    if (media_) {
        media_->StopPanel(panel);
    }
}

void RoomMicrophones::StopSending() {
    // Guarded by sending_, so several paths (forced off, own floating close, Close) stop the
    // media's sending once per grant.
    if (!sending_) {
        return;
    }
    sending_ = false;
    if (media_) {
        media_->StopSending();
    }
}

void RoomMicrophones::OpenFloating(const MicPanelUser& owner, std::uint8_t type, bool local) {
    // floating_ records the panel and its type even without media, so HasFloating answers the same
    // either way.
    floating_[owner.userId] = type;
    if (media_) {
        media_->OpenFloating(owner, type, local, FloatingRights());
    }
}

void RoomMicrophones::CloseFloatingNow(std::int32_t userId) {
    // Owners with no floating panel return here, so repeated closes do nothing.
    if (floating_.erase(userId) == 0) {
        return;
    }
    // Closing the own floating panel ends the own sending too.
    if (context_.IsOwn(userId)) {
        StopSending();
    }
    if (media_) {
        media_->CloseFloating(userId);
    }
}

// Defers the close to the next timer turn; the zero-delay one-shot starts only once for each
// batch.
void RoomMicrophones::PostClose(std::int32_t userId) {
    posted_.push_back(userId);
    if (!postTimer_->IsActive()) {
        postTimer_->StartOnce(0);
    }
}

// Unlike CloseFloatingNow, a posted close does not stop sending; OnCloseVideo stops it before
// posting.
void RoomMicrophones::ClosePanelMessage(std::int32_t userId) {
    if (floating_.erase(userId) != 0 && media_) {
        media_->CloseFloating(userId);
    }
}

std::vector<std::int32_t> RoomMicrophones::FloatingPanels() const {
    std::vector<std::int32_t> out;
    for (const auto& entry : floating_) {
        out.push_back(entry.first);
    }
    return out;
}

bool RoomMicrophones::IsViewer(std::int32_t userId) const {
    return std::any_of(viewers_.begin(), viewers_.end(),
                       [userId](const MicViewer& v) { return v.userId == userId; });
}

void RoomMicrophones::AddViewer(std::int32_t userId, const std::string& nickGbk) {
    // User 0 and users already listed are ignored, so ViewersChanged fires only when a viewer is
    // really added.
    if (userId == 0 || IsViewer(userId)) {
        return;
    }
    // The nickname stays GBK here; zovControlMyVideoMng converts it when listing.
    viewers_.push_back({userId, CleanNickName(TrimText(nickGbk))});
    ViewersChanged();
}

bool RoomMicrophones::RemoveViewer(std::int32_t userId) {
    const auto it = std::find_if(viewers_.begin(), viewers_.end(),
                                 [userId](const MicViewer& v) { return v.userId == userId; });
    if (it == viewers_.end()) {
        return false;
    }
    viewers_.erase(it);
    ViewersChanged();
    return true;
}

// Refreshes the user views so their microphone pictures follow the model, then tells listeners.
void RoomMicrophones::RepaintTrees() {
    context_.Users().Model().RefreshViews();
    MicsChanged();
}

// Positions out of range read as both switches off.
std::pair<bool, bool> RoomMicrophones::PanelSwitches(int panel) const {
    return RoomMicSeats::ValidPanel(panel) ? switches_[static_cast<std::size_t>(panel)]
                                           : std::pair<bool, bool>{false, false};
}

// --- requests ----------------------------------------------------------------

void RoomMicrophones::zovControlReqMic(std::uint8_t state) {
    // A request needs an open channel and a state no higher than mt_SetterMic.
    if (!context_.ChannelOpen() || state > mt_SetterMic) {
        return;
    }
    const RoomOwnUser& own = context_.Own();
    // Asking for mt_NotInMic is a leave request, refused with a line when the own user holds no
    // microphone.
    if (state == mt_NotInMic) {
        if (context_.Seats().ownState != mt_NotInMic) {
            LeaveMic();
        } else {
            Say(2, kPrivatePane, U("你没有上麦,不能下麦！"));
        }
        return;
    }
    // Users of type 2 with no manager kind are refused a public microphone when the room's
    // registeredNoPubMic is 1.
    if (state == mt_PubMic && context_.Room().registeredNoPubMic == 1 && own.userType == 2 &&
        own.managerKind < 1) {
        Say(1, kPrivatePane, U("本房间禁止注册用户上公麦！"));
        return;
    }
    // The requested state is checked as a flag of the own microphone rights.
    if (!TRightQuery::HasFlag(own.micRights, state)) {
        Say(1, kPrivatePane, U("您的权限不够！"));
        return;
    }
    MicRequest request;
    request.header = context_.Header(roomcmd::kMicRequest);
    request.state = state;
    // A fee microphone needs a gift and a quantity from AskFeeCondition; a missing handler, a
    // cancel or a value of 0 or below sends nothing.
    if (state == mt_ChaPriMic) {
        std::int16_t gift = 0;
        std::int16_t quantity = 0;
        if (!AskFeeCondition || !AskFeeCondition(gift, quantity) || gift <= 0 || quantity <= 0) {
            return;
        }
        request.feeGift = gift;
        request.feeAmount = quantity;
    }
    context_.Send(request.Write());
    // Tracked under the own number; HandleRequestAnswer or HandleGranted removes it.
    context_.Pending().AddEvent(roomcmd::kMicRequest, own.userId);
}

void RoomMicrophones::LeaveMic() {
    RoomMicSeats& seats = context_.Seats();
    // A seat at a panel counts as being on the microphone even when the state says not.
    if (seats.ownState != mt_NotInMic || seats.ownPanel >= 0) {
        context_.Send(context_.Header(roomcmd::kLeaveMic).Write());
        // The own seat is cleared at once, without waiting for an answer.
        seats.SetOwn(mt_NotInMic, -1);
        MicsChanged();
    } else {
        Say(2, kPrivatePane, U("你没有上麦！"));
    }
}

void RoomMicrophones::OnAddCancelMic(std::int32_t userId) {
    if (!HasRight(context_.Own().rights, RoomRight::MicOnOff)) {
        Say(1, kPrivatePane, U("您的权限不够！"));
        return;
    }
    // The own user and number 0 are skipped silently once the rights check passed.
    if (context_.IsOwn(userId) || userId == 0) {
        return;
    }
    // A holder or a private-microphone user is pulled off and anyone else is pulled on, so the
    // same action toggles.
    const std::uint8_t state = context_.Users().Model().GetMicState(userId);
    if (context_.Seats().holders.count(userId) != 0 || IsPrivateMic(state)) {
        MicUserRequest pull;
        pull.header = context_.Header(roomcmd::kPullOffMic);
        pull.nickName = context_.Own().nickName;
        pull.targetId = userId;
        context_.Send(pull.Write());
    } else {
        PullOntoMicRequest pull;
        pull.header = context_.Header(roomcmd::kPullOntoMic);
        pull.nickName = context_.Own().nickName;
        pull.targetId = userId;
        context_.Send(pull.Write());
    }
}

void RoomMicrophones::OnAddMicTime(std::int32_t userId) {
    if (!HasRight(context_.Own().rights, RoomRight::MicOrder)) {
        Say(1, kPrivatePane, U("您的权限不够！"));
        return;
    }
    MicUserRequest add;
    add.header = context_.Header(roomcmd::kAddMicTime);
    add.nickName = context_.Own().nickName;
    add.targetId = userId;
    context_.Send(add.Write());
}

void RoomMicrophones::OnpopMicOrderEnvent(const QString& caption) {
    // The caption picks direction 0 to 3 in table order; an unknown caption sends nothing.
    static const std::pair<const char*, std::uint8_t> kDirections[] = {
        {"顶级向上", 0}, {"向上", 1}, {"向下", 2}, {"顶级向下", 3}};
    for (const auto& [text, direction] : kDirections) {
        if (caption == U(text)) {
            SendCmdSetMicOrder(direction);
            return;
        }
    }
}

void RoomMicrophones::ReorderUser(std::int32_t userId, const QString& caption) {
    // The target's row is its index in the queue tab; a user who is not queued is ignored.
    const std::vector<std::int32_t> rows = context_.Users().View(UserTab::MicQueue).RowIds();
    const auto it = std::find(rows.begin(), rows.end(), userId);
    if (it == rows.end()) {
        return;
    }
    // The user and his row are kept for SendCmdSetMicOrder before the caption is handled.
    RememberOrderTarget(userId, static_cast<int>(it - rows.begin()));
    OnpopMicOrderEnvent(caption);
}

void RoomMicrophones::SendCmdSetMicOrder(std::uint8_t direction) {
    const int rows = context_.Users().View(UserTab::MicQueue).NodeCount();
    const int r = orderRow_;
    // A move needs at least two rows and a remembered row inside the tab.
    if (direction > 3 || rows < 2 || r < 0 || r >= rows) {
        return;
    }
    // Upward moves (0, 1) from the first row and downward moves (2, 3) from the last row send
    // nothing; with 4 rows, row 3 cannot move down.
    if ((direction <= 1 && r == 0) || (direction >= 2 && r + 1 == rows)) {
        return;
    }
    // The order record takes the header's fields one by one, not the header itself.
    const RoomRequestHeader header = context_.Header(roomcmd::kSetMicOrder);
    SetMicOrderRequest order;
    order.userId = header.userId;
    order.roomId = header.roomId;
    order.tokenA = header.tokenA;
    order.tokenB = header.tokenB;
    order.targetId = orderTarget_;
    order.row = r;
    order.direction = direction;
    context_.Send(order.Write());
}

void RoomMicrophones::OnReqVideo(std::int32_t userId) {
    // A private microphone already open for this user is not requested again.
    if (HasFloating(userId)) {
        Say(2, kPrivatePane, U("你已经打开了该用户的私麦！"));
        return;
    }
    const RoomOwnUser& own = context_.Own();
    const std::uint8_t state = context_.Users().Model().GetMicState(userId);
    const char* refusal = nullptr;
    // Users of type 2 or lower with no manager kind may not connect to a microphone that needs
    // confirmation; not-on, public and queued users cannot be connected at all.
    if (own.userType <= 2 && own.managerKind <= 0 && state == mt_ChePriMic) {
        refusal = "游客和注册用户不能连接需确认可连接的麦！";
    } else if (state == mt_NotInMic) {
        refusal = "该用户没有上麦，不能连接！";
    } else if (state == mt_PubMic) {
        refusal = "该用户已经上了公麦！";
    } else if (state == mt_SetterMic) {
        refusal = "该用户已经在排麦, 不能连接！";
    }
    if (refusal) {
        Say(2, kPrivatePane, U(refusal));
        return;
    }
    OneToOneRequest request;
    request.header = context_.Header(roomcmd::kOneToOneRequest);
    request.nickName = own.nickName;
    request.userId = userId;
    context_.Send(request.Write());
    // Tracked under the target's number; HandleOneToOneFailed and HandleOneToOneResult remove it.
    context_.Pending().AddEvent(roomcmd::kOneToOneRequest, userId);
    Say(2, kPrivatePane, U("请求单连操作成功，等待连接中。。。"));
}

void RoomMicrophones::AnswerOneToOne(std::int32_t requesterId, const QString& nickName,
                                     bool accepted) {
    // The requester leaves asking_ whatever the answer, so a later request from him opens a dialog
    // again.
    std::erase(asking_, requesterId);
    const RoomRequestHeader header = context_.Header(roomcmd::kOneToOneReply);
    OneToOneReply reply;
    reply.userId = header.userId;
    reply.roomId = header.roomId;
    // This reply takes the header's ticket, not its tokens.
    reply.ticket = header.ticket;
    reply.nickName = context_.Own().nickName;
    reply.otherId = requesterId;
    reply.accepted = accepted;
    context_.Send(reply.Write());
    if (accepted) {
        // An accepted requester becomes a viewer; his nickname goes back to GBK to match the
        // stored form.
        AddViewer(requesterId, UnicodeToGbk(nickName));
    }
}

void RoomMicrophones::zovControlMyVideoMng() {
    // Only own states above mt_PubMic open the viewer manager.
    if (context_.Seats().ownState <= mt_PubMic) {
        Say(2, kPrivatePane, U("你没有上私麦！"));
        return;
    }
    QStringList lines;
    for (const MicViewer& viewer : viewers_) {
        lines << QString::number(viewer.userId) + u' ' + GbkToUnicode(viewer.nickName);
    }
    PrivateMicManager(lines);
}

void RoomMicrophones::ForbidViewer(const QString& numberText) {
    // Lines start with the number, as zovControlMyVideoMng writes them; the text after the first
    // space is ignored.
    const QString number = numberText.section(u' ', 0, 0);
    bool ok = false;
    const std::int32_t viewerId = number.toInt(&ok);
    if (!ok || !IsViewer(viewerId)) {
        return;
    }
    const RoomRequestHeader header = context_.Header(roomcmd::kForbidWatchingPrivate);
    PrivateWatchRecord forbid;
    forbid.command = roomcmd::kForbidWatchingPrivate;
    forbid.userId = header.userId;
    forbid.roomId = header.roomId;
    forbid.ticket = header.ticket;
    forbid.nickName = context_.Own().nickName;
    forbid.otherId = viewerId;
    context_.Send(forbid.Write());
    // The viewer is removed here at once, without waiting for a removal notice.
    RemoveViewer(viewerId);
}

void RoomMicrophones::OnCloseVideo(std::int32_t userId) {
    if (!HasFloating(userId)) {
        return;
    }
    // Closing the own floating panel stops sending, posts the close and leaves the microphone.
    if (context_.IsOwn(userId)) {
        StopSending();
        PostClose(userId);
        LeaveMic();
        return;
    }
    // For another user's panel a stop-watching record is sent, then the panel closes on the next
    // turn.
    const RoomRequestHeader header = context_.Header(roomcmd::kStopWatchingPrivate);
    PrivateWatchRecord stop;
    stop.command = roomcmd::kStopWatchingPrivate;
    stop.userId = header.userId;
    stop.roomId = header.roomId;
    stop.ticket = header.ticket;
    stop.otherId = userId;
    context_.Send(stop.Write());
    PostClose(userId);
}

void RoomMicrophones::SetPanelSwitches(int panel, bool picture, bool sound) {
    if (!RoomMicSeats::ValidPanel(panel)) {
        return;
    }
    // Remembered per position, so a user shown there later gets them (ShowHolder,
    // HandleStateChange).
    switches_[static_cast<std::size_t>(panel)] = {picture, sound};
    if (media_) {
        media_->ApplySwitches(panel, picture, sound);
    }
}

void RoomMicrophones::SetSendAudio(bool on) {
    // Kept for the next grant; applied now only while sending.
    sendAudio_ = on;
    if (sending_ && media_) {
        media_->SetSendAudio(on);
    }
}

MicPanelMenuState RoomMicrophones::PanelMenuQuery(std::int32_t userId) const {
    const TUserInfoUserMng* user = context_.Users().Model().FindUser(userId);
    if (!user) {
        return {};
    }
    MicPanelMenuState state;
    // inMic: a public holder of type 2 or lower with no manager kind, or any user with a counted
    // time limit.
    state.silenced = user->silenced != 0;
    state.inMic = (user->micState == mt_PubMic && user->userType <= 2 && user->managerKind <= 0) ||
                  TimeCounts(user->micTimeAllowedMs);
    return state;
}

// --- presence ----------------------------------------------------------------

void RoomMicrophones::ShowHolder(int panel, const TUserInfoUserMng& user) {
    // Shows a holder on a position, local when it is the own user, then applies that position's
    // remembered switches.
    if (!RoomMicSeats::ValidPanel(panel) || !media_) {
        return;
    }
    const MicPanelUser shown =
        PanelUserOf(user.userId, user.nickName, user.relayIp, user.relayPort);
    if (context_.IsOwn(user.userId)) {
        media_->ShowLocalUser(panel, shown, PanelRights());
    } else {
        media_->ShowUser(panel, shown, PanelRights());
    }
    const auto [picture, sound] = switches_[static_cast<std::size_t>(panel)];
    media_->ApplySwitches(panel, picture, sound);
}

void RoomMicrophones::StopShowing(int panel) {
    if (RoomMicSeats::ValidPanel(panel) && media_) {
        media_->StopPanel(panel);
    }
}

void RoomMicrophones::ForgetUser(std::int32_t userId) {
    // A leaving user loses his floating panel, his viewer entry and any open confirmation request.
    CloseFloatingNow(userId);
    RemoveViewer(userId);
    std::erase(asking_, userId);
}

// --- Timer1 ------------------------------------------------------------------

void RoomMicrophones::Timer1Timer() {
    // With no panel shown the timer stops until a filled panel wakes it.
    if (!context_.Seats().AnyPanelShown()) {
        timer1_->Stop();  // a panel that gets a user wakes it (WakeCountdown)
        return;
    }
    const std::int64_t now = context_.NowMs();
    const std::int64_t elapsed = now - lastTimerAction_;
    // The timer ticks every kTimerIntervalMs but charges time only once kTimerActMs has passed,
    // and then charges all of it.
    if (elapsed < kTimerActMs) {
        return;
    }
    lastTimerAction_ = now;
    for (int panel = 0; panel < RoomMicSeats::kPublicPanels; ++panel) {
        TUserInfoUserMng* user =
            context_.Users().Model().FindUser(context_.Seats().PanelUser(panel));
        if (!user || !TimeCounts(user->micTimeAllowedMs)) {
            continue;
        }
        // Used time is the stored value plus elapsed, capped at 0xFFFFFFFE so it fits the 32-bit
        // field; e.g. used 60000 and elapsed 1000 give 61000, which with 300000 allowed shows
        // 239000 ms left.
        const std::uint64_t used = std::min<std::uint64_t>(
            static_cast<std::uint64_t>(user->micTimeUsedMs) + static_cast<std::uint64_t>(elapsed),
            0xFFFFFFFEu);
        user->micTimeUsedMs = static_cast<std::uint32_t>(used);
        // Remaining time never goes below 0.
        const std::int64_t remaining = std::max<std::int64_t>(
            0, static_cast<std::int64_t>(user->micTimeAllowedMs) - static_cast<std::int64_t>(used));
        if (media_) {
            media_->SetMicCanUser(panel, remaining);
        }
    }
}

// --- received ----------------------------------------------------------------

void RoomMicrophones::HandleRequestAnswer(const Bytes& record) {
    MicRequestAnswer answer;
    if (!answer.Read(record)) {
        return;
    }
    // The pending request is removed under the own number whatever the result.
    context_.Pending().DelEvent(roomcmd::kMicRequest, context_.Own().userId);
    const char* text = RequestAnswerText(answer.result);
    if (text) {
        // Result 1 is shown with number 1, the other refusals with number 2.
        Say(answer.result == 1 ? 1 : 2, kPrivatePane, U(text), kPrefixColon);
    }
    RequestAnswered(answer.result);
}

void RoomMicrophones::HandleGranted(const Bytes& record) {
    MicGranted granted;
    if (!granted.Read(record)) {
        return;
    }
    context_.Pending().DelEvent(roomcmd::kMicRequest, granted.userId);
    // Queue grants and grants for other users only close the pending entry; an own public or
    // private grant starts the sending.
    if (granted.state == mt_SetterMic || !context_.IsOwn(granted.userId)) {
        return;
    }
    MicSendSettings settings;
    settings.relayIp = granted.relayIp;
    settings.relayPort = granted.relayPort;
    settings.mediaTicket = mediaTicket_ ? mediaTicket_() : 0;
    settings.sendAudio = sendAudio_;
    if (sending_ && media_) {
        media_->StopSending();  // a new grant restarts the component on the new relay
    }
    // Set even without media, so later stops stay paired with this grant.
    sending_ = true;
    if (media_) {
        media_->StartSending(settings);
        // The send-audio choice is applied again after the start.
        media_->SetSendAudio(sendAudio_);
    }
}

void RoomMicrophones::HandleStateChange(const Bytes& record) {
    MicStateChange change;
    if (!change.Read(record)) {
        return;
    }
    TUserInfoUserMng* subject = context_.Users().Model().FindUser(change.subjectId);
    if (!subject) {
        return;
    }
    RoomMicSeats& seats = context_.Seats();
    const bool own = context_.IsOwn(change.subjectId);
    const QString subjectName = NameOf(change.subjectId, change.subjectNick);
    TUserListView& queue = context_.Users().View(UserTab::MicQueue);
    // Queue membership before the change decides at the end whether QueueChanged fires.
    const bool wasQueued = queue.HasUser(change.subjectId);
    // A change the subject made himself names the old and new states; when both read alike, the
    // old one is shown as not on the microphone.
    if (change.actorId == change.subjectId) {
        QString oldName = U(MicTypeName(change.oldState));
        const QString newName = U(MicTypeName(change.newState));
        if (oldName == newName) {
            oldName = U(MicTypeName(mt_NotInMic));
        }
        Say(0, kPublicPane, subjectName + U(" 由 ") + oldName + U(" 转为上 ") + newName);
        // Leaving the queue this way removes the row and asks for attention.
        if (change.oldState == mt_SetterMic) {
            queue.DelUserNode(change.subjectId);
            Attention(true);
        }
    } else {
        Say(0, kPublicPane,
            subjectName + U(" 被 ") + NameOf(change.actorId, change.actorNick) + U(" 抱上公麦"));
        // Being pulled on asks for attention only for the own user.
        Attention(own);
    }

    if (change.newState == mt_PubMic) {
        const int panel = change.panel;
        if (!RoomMicSeats::ValidPanel(panel)) {
            // A public state without a valid position is reported and nothing else changes.
            Say(2, kPublicPane, U("获得麦号失败，上麦失败！"), kPrefixBare);
            return;
        }
        // A position that already shows someone is cleared first.
        if (seats.PanelUser(panel) != 0) {
            StopPanel(panel);
        }
        // Going public closes this user's floating panel.
        CloseFloatingNow(change.subjectId);
        const MicPanelUser shown =
            PanelUserOf(change.subjectId, subject->nickName, change.relayIp, change.relayPort);
        if (own) {
            if (media_) {
                media_->ShowLocalUser(panel, shown, PanelRights());
            }
            seats.SetOwn(mt_PubMic, panel);
        } else if (media_) {
            media_->ShowUser(panel, shown, PanelRights());
        }
        // Filling the seat raises panelTaken, which wakes the countdown.
        seats.SetPanelUser(panel, change.subjectId);
        subject->micPanel = panel;
        subject->relayIp = change.relayIp;
        subject->relayPort = change.relayPort;
        const auto [picture, sound] = switches_[static_cast<std::size_t>(panel)];
        if (media_) {
            media_->ApplySwitches(panel, picture, sound);
        }
        seats.holders.insert(change.subjectId);
    } else if (change.newState == mt_SetterMic) {
        subject->micState = mt_SetterMic;
        subject->queuePosition = change.queuePosition;
        if (own) {
            seats.ownState = mt_SetterMic;
        }
        if (!queue.HasUser(change.subjectId)) {
            queue.AddUserNode(subject);
        }
    } else if (IsPrivateMic(change.newState)) {
        if (own) {
            // The own private microphone opens its floating panel as local, with no relay.
            if (!HasFloating(change.subjectId)) {
                OpenFloating(PanelUserOf(change.subjectId, subject->nickName, 0, 0),
                             change.newState, true);
            }
            seats.ownState = change.newState;
        } else if (HasFloating(change.subjectId) && change.newState == mt_ChaPriMic) {
            Say(0, kPrivatePane,
                U("用户") + Nick(subject->nickName) + u'(' + QString::number(change.subjectId) +
                    u')' + U(" 转为收费私麦15秒之后开始收费！"));
        }
    }
    // A user who left the queue any other way leaves the queue tab too.
    if (change.newState != mt_SetterMic && queue.HasUser(change.subjectId)) {
        queue.DelUserNode(change.subjectId);
    }
    // The model takes the record's state, times and queue position last, overriding the fields set
    // above.
    subject->micState = change.newState;
    subject->micTimeUsedMs = change.timeUsedMs;
    subject->micTimeAllowedMs = change.timeAllowedMs;
    subject->queuePosition = change.queuePosition;
    RepaintTrees();
    StateChanged(change);
    if (wasQueued != queue.HasUser(change.subjectId)) {
        QueueChanged();
    }
}

void RoomMicrophones::HandleForcedOff(const Bytes& record) {
    ForcedOffMic off;
    if (!off.Read(record)) {
        return;
    }
    TUserInfoUserMng* subject = context_.Users().Model().FindUser(off.subjectId);
    if (!subject) {
        return;
    }
    const bool own = context_.IsOwn(off.subjectId);
    // The relogin and system actor numbers are shown as the system unless the subject took himself
    // off.
    const bool systemActor =
        off.actorId == ForcedOffMic::kActorRelogin || off.actorId == ForcedOffMic::kActorSystem;
    const QString actorName = systemActor && off.actorId != off.subjectId
                                  ? U("系统")
                                  : NameOf(off.actorId, off.actorNick);
    QString subjectName = NameOf(off.subjectId, off.subjectNick);
    // A relogin adds its cause after the subject's name.
    if (off.actorId == ForcedOffMic::kActorRelogin) {
        subjectName += U(" 因重新登陆房间");
    }
    // When actor and subject are the same, the line names that user only once.
    if (off.actorId == off.subjectId) {
        subjectName = actorName;
    }
    Say(0, kPublicPane, ForcedOffText(off.reason, subjectName, actorName));
    // Only these reasons ask for attention, and only for the own user.
    static constexpr std::int16_t kAttentionReasons[] = {1, 3, 7, 12, 13};
    if (own && std::find(std::begin(kAttentionReasons), std::end(kAttentionReasons), off.reason) !=
                   std::end(kAttentionReasons)) {
        Attention(true);
    }

    RoomMicSeats& seats = context_.Seats();
    const std::uint8_t oldState = subject->micState;
    // The model's microphone fields are reset before any panel work.
    subject->micState = mt_NotInMic;
    subject->micTimeUsedMs = 0;
    subject->micTimeAllowedMs = 0;
    subject->queuePosition = -1;
    subject->micPanel = -1;
    if (own) {
        seats.ownState = mt_NotInMic;
    }
    RepaintTrees();
    ForcedOff(off);
    // A queued user only leaves the queue tab; no panel is involved.
    if (oldState == mt_SetterMic) {
        context_.Users().View(UserTab::MicQueue).DelUserNode(off.subjectId);
        QueueChanged();
        return;
    }
    const int panel = off.panel;
    // A negative position means a private microphone, so his floating panel closes.
    if (panel < 0) {
        CloseFloatingNow(off.subjectId);
        return;
    }
    if (!RoomMicSeats::ValidPanel(panel)) {
        return;
    }
    if (own) {
        seats.ownPanel = -1;
    }
    // The panel stops only if it still shows this user, so a newer holder stays.
    if (seats.PanelUser(panel) == off.subjectId) {
        if (own) {
            StopSending();
        }
        StopPanel(panel);
    }
    seats.holders.erase(off.subjectId);
    MicsChanged();
}

void RoomMicrophones::HandleHolderList(const Bytes& record) {
    MicHolderList list;
    if (!list.Read(record)) {
        return;
    }
    // kMicHolderMediaStart starts the panels; the plain list only stores positions and relays in
    // the model.
    const bool startMedia = list.command == roomcmd::kMicHolderMediaStart;
    RoomMicSeats& seats = context_.Seats();
    // holders is rebuilt from the list; users the model does not know are left out.
    seats.holders.clear();
    for (const MicHolderEntry& entry : list.entries) {
        TUserInfoUserMng* user = context_.Users().Model().FindUser(entry.userId);
        if (!user) {
            continue;
        }
        user->micState = entry.state;
        user->micTimeUsedMs = entry.timeUsedMs;
        user->micTimeAllowedMs = entry.timeAllowedMs;
        seats.holders.insert(entry.userId);
        if (!startMedia) {
            user->micPanel = entry.panel;
            user->relayIp = entry.relayIp;
            user->relayPort = entry.relayPort;
        } else if (RoomMicSeats::ValidPanel(entry.panel)) {
            seats.SetPanelUser(entry.panel, entry.userId);
            // The relay goes into a copy, so the model keeps its stored relay on this path.
            TUserInfoUserMng shown = *user;
            shown.relayIp = entry.relayIp;
            shown.relayPort = entry.relayPort;
            ShowHolder(entry.panel, shown);
        }
    }
    // The rows' microphone pictures follow the refreshed states.
    RepaintTrees();
}

void RoomMicrophones::HandleQueueList(const Bytes& record) {
    MicQueueList list;
    if (!list.Read(record)) {
        return;
    }
    std::vector<TUserInfoUserMng*> order;
    order.reserve(list.users.size());
    std::int16_t position = 0;
    for (const std::int32_t userId : list.users) {
        TUserInfoUserMng* user = context_.Users().Model().FindUser(userId);
        if (user) {
            user->micState = mt_SetterMic;
            user->queuePosition = position;
            order.push_back(user);
        }
        // Positions count every list entry, unknown users included, and stop at INT16_MAX.
        if (position < INT16_MAX) {
            ++position;
        }
    }
    // One repaint for the whole list, not one per entry.
    context_.Users().View(UserTab::MicQueue).ReorderRows(order);
    RepaintTrees();
    QueueChanged();
}

void RoomMicrophones::HandleOrderAdjusted(const Bytes& record) {
    MicOrderAdjusted adjusted;
    if (!adjusted.Read(record)) {
        return;
    }
    TUserManage& model = context_.Users().Model();
    const TUserInfoUserMng* actor = model.FindUser(adjusted.actorId);
    if (!actor || !model.FindUser(adjusted.userId)) {
        return;
    }
    TUserListView& queue = context_.Users().View(UserTab::MicQueue);
    std::vector<std::int32_t> rows = queue.RowIds();
    const int count = static_cast<int>(rows.size());
    const int n = static_cast<int>(adjusted.users.size());
    // The row before which the moved user goes (0 = the end), bounded by the tree.
    auto rowAt = [&](int index) { return index >= 0 && index < count ? rows[index] : 0; };
    std::int32_t before = 0;
    // Upward moves go before the row at newRow. Downward moves go before the row after newRow, or
    // to the end when the old row is near the list's end or the move is to the bottom.
    if (adjusted.direction <= 1) {
        before = rowAt(adjusted.newRow);
    } else if (adjusted.oldRow + 2 < n && adjusted.direction != 3) {
        before = rowAt(adjusted.newRow + 1);
    }
    // The moved user is taken out first; an anchor of 0 or the user himself puts him at the end.
    std::erase(rows, adjusted.userId);
    const auto at = before == 0 || before == adjusted.userId
                        ? rows.end()
                        : std::find(rows.begin(), rows.end(), before);
    rows.insert(at, adjusted.userId);
    std::vector<TUserInfoUserMng*> order;
    order.reserve(rows.size() + adjusted.users.size());
    for (const std::int32_t id : rows) {
        order.push_back(model.FindUser(id));
    }
    std::int16_t position = 0;
    // Users in the record are marked queued, with their list index as queue position.
    for (const std::int32_t id : adjusted.users) {
        if (TUserInfoUserMng* user = model.FindUser(id)) {
            user->micState = mt_SetterMic;
            user->queuePosition = position;
            order.push_back(user);  // missing users join at the end
        }
        if (position < INT16_MAX) {
            ++position;
        }
    }
    queue.ReorderRows(order);
    RepaintTrees();
    QueueChanged();
    // The actor's own line goes to the private pane; others see it in the public pane with the
    // actor named.
    if (context_.IsOwn(adjusted.actorId)) {
        Say(2, kPrivatePane, U("调整麦序成功！"));
    } else {
        Say(2, kPublicPane,
            U("用户") + Nick(actor->nickName) + u'(' + QString::number(adjusted.actorId) + u')' +
                U("调整麦序成功！"));
    }
}

void RoomMicrophones::HandleTimeAdded(const Bytes& record) {
    MicTimeAdded added;
    if (!added.Read(record)) {
        return;
    }
    Say(0, kPublicPane,
        NameOf(added.managerId, added.managerNick) + U(" 给 ") +
            NameOf(added.userId, added.nickName) + U(" 增加5分钟麦时"));
    // Listeners get the user and the manager.
    TimeAdded(added.userId, added.managerId);
}

void RoomMicrophones::HandleResultAnswer(const Bytes& record) {
    MicResultAnswer answer;
    if (!answer.Read(record)) {
        return;
    }
    const char* text = nullptr;
    int number = 2;
    // Each answer kind has its own result codes; unlisted results print nothing, and permission
    // refusals use number 1.
    switch (answer.command) {
        case roomcmd::kPullOntoMicAnswer:
            switch (answer.result) {
                case 1:
                    text = "您没有抱该用户上麦的权限，抱麦操作失败！";
                    number = 1;
                    break;
                case 3:
                    text = "麦序已满，请先将麦上用户抱下或有空麦时再抱用户上麦";
                    break;
                case 4:
                    text = "被抱用户不存在";
                    break;
                case 5:
                    text = "被抱用户已经在公麦";
                    break;
                case 6:
                    text = "被抱用户拥有免抱权限，不能被您抱麦！";
                    break;
                case -2:
                    text = "不能抱游客上麦";
                    break;
                default:
                    break;
            }
            break;
        case roomcmd::kPullOffMicAnswer:
            if (answer.result == 0) {
                text = "成功抱用户下麦";
            } else if (answer.result == 1) {
                text = "抱用户下麦失败,只能操作比自己等级低的用户";
                number = 1;
            }
            break;
        case roomcmd::kAddMicTimeAnswer:
            if (answer.result == 1) {
                text = "被操作用户不存在！";
            } else if (answer.result == 2) {
                text = "您没有添加麦时的权限，添加麦时操作失败！";
                number = 1;
            } else if (answer.result == 3) {
                text = "被操作用户不在公麦上，操作失败！";
            }
            break;
        case roomcmd::kSetMicOrderAnswer:
            if (answer.result == 1) {
                text = "您的权限不够， 调整麦序失败！";
                number = 1;
            }
            break;
        default:
            break;
    }
    if (text) {
        Say(number, kPrivatePane, U(text));
    }
}

void RoomMicrophones::HandleVideoClosed(const Bytes& record) {
    VideoClosedNotice closed;
    // The own user's closing is not announced.
    if (!closed.Read(record) || context_.IsOwn(closed.userId)) {
        return;
    }
    Say(2, kPublicPane,
        U("用户") + Nick(closed.nickName) + u'(' + QString::number(closed.userId) + u')' +
            U("关闭了视频"));
}

void RoomMicrophones::HandleOneToOneFailed(const Bytes& record) {
    OneToOneFailed failed;
    if (!failed.Read(record)) {
        return;
    }
    // The pending request is keyed by the target's number, matching OnReqVideo.
    context_.Pending().DelEvent(roomcmd::kOneToOneRequest, failed.targetId);
    if (failed.reason == 1) {
        Say(2, kPrivatePane, U("被请求用户已不再线，单连请求操作失败"));
    } else if (failed.reason == 2) {
        Say(2, kPrivatePane, U("请求对方好友私麦操作失败，请确认自己是否是对方好友"));
    }
}

void RoomMicrophones::HandleOneToOneArrived(const Bytes& record) {
    OneToOneRequest request;
    // Requests with user 0 or from the own user are ignored.
    if (!request.Read(record) || request.userId == 0 || context_.IsOwn(request.userId)) {
        return;
    }
    // When the own microphone needs confirmation and the request asks for it, the user is asked
    // once per requester; otherwise the requester becomes a viewer at once.
    if (context_.Seats().ownState == mt_ChePriMic && request.confirm != 0) {
        if (std::find(asking_.begin(), asking_.end(), request.userId) != asking_.end()) {
            return;  // one dialog per requester
        }
        asking_.push_back(request.userId);
        OneToOneAsked(request.userId, Nick(request.nickName));
        return;
    }
    AddViewer(request.userId, request.nickName);
}

void RoomMicrophones::HandleOneToOneAnswered(const Bytes& record) {
    OneToOneReply reply;
    if (!reply.Read(record) || !context_.IsOwn(reply.userId)) {
        return;
    }
    Say(2, kPrivatePane,
        U("用户") + Nick(reply.nickName) + u'(' + QString::number(reply.otherId) + u')' +
            U(reply.accepted ? "同意你的单连视频请求" : "拒绝你的单连视频请求"));
}

void RoomMicrophones::HandleOneToOneResult(const Bytes& record) {
    OneToOneResult result;
    if (!result.Read(record)) {
        return;
    }
    // Removed under the owner's number, matching OnReqVideo's entry, before the own-user check.
    context_.Pending().DelEvent(roomcmd::kOneToOneRequest, result.ownerId);
    // Only results for the own user with a nonzero owner open a panel.
    if (!context_.IsOwn(result.userId) || result.ownerId == 0) {
        return;
    }
    if (HasFloating(result.ownerId)) {
        Say(2, kPrivatePane, U("你已经打开了该用户的私麦！"));
        return;
    }
    Say(2, kPrivatePane, U("单连视频成功！"));
    // The panel opens as remote, on the owner's relay and with the owner's microphone type.
    OpenFloating(PanelUserOf(result.ownerId, result.ownerNick, result.relayIp, result.relayPort),
                 result.ownerState, false);
}

void RoomMicrophones::HandleViewerAdded(const Bytes& record) {
    PrivateViewerAdded added;
    if (!added.Read(record)) {
        return;
    }
    // Flag 1 adds a notice line that carries its own prefix (an empty prefix argument); the viewer
    // is added either way.
    if (added.flag == 1) {
        Say(0, kPrivatePane,
            U("【系统】:您不能禁止用户 ") + Nick(added.viewerNick) + u'(' +
                QString::number(added.viewerId) + U(") 观看您的私麦"),
            "");
    }
    AddViewer(added.viewerId, added.viewerNick);
}

void RoomMicrophones::HandleViewerRemoved(const Bytes& record) {
    PrivateWatchRecord removed;
    if (removed.Read(record)) {
        // A notice for a user who is not a viewer changes nothing.
        RemoveViewer(removed.otherId);
    }
}

void RoomMicrophones::HandleWatchForbidden(const Bytes& record) {
    PrivateWatchRecord forbidden;
    // Only a notice aimed at the own user closes the floating panel of otherId.
    if (!forbidden.Read(record) || !context_.IsOwn(forbidden.userId)) {
        return;
    }
    CloseFloatingNow(forbidden.otherId);
    Say(2, kPrivatePane,
        U("用户 ") + Nick(forbidden.nickName) + u'(' + QString::number(forbidden.otherId) +
            U(") 禁止你观看他(她)的私麦"));
}

}  // namespace zov
