/*
 * Runs the room microphones. It keeps per-room state through Mics(room): up to three public
 * panels, a waiting queue, private owners with their admitted and pending viewers, grant times and
 * request times. It mirrors each holder's state into the member's TUserInfoUserMng fields.
 * Requests arrive through HandleRecord, OperatorMic and the room's enter and leave calls. Every
 * change goes through GrantPublic, GrantPrivate, JoinQueue or ForceOff with Clear, which keep
 * panels, queue and member fields in step and publish sender and viewer rights to book_ when one
 * is set. Whenever a holder is removed, Promote tries to seat the queue head. Two timers run
 * throughout: CheckTimes ends public holders whose time ran out, and RefreshHolders resends the
 * holder lists.
 */
#include "MicrophoneService.h"

#include <algorithm>

#include "LiveDirectory.h"
#include "RoomEntryService.h"
#include "RoomService.h"
#include "Store.h"
#include "common/RightQuery.h"
#include "protocol/RoomRights.h"
#include "protocol/RoomRules.h"
#include "transport/RecordHeader.h"

namespace zov::server {

namespace {

constexpr std::uint32_t kUnlimited = TUserInfoUserMng::kUnlimitedMicTime;
// Each add-time request adds five minutes to a finite allowance.
constexpr std::uint32_t kAddedTimeMs = 300000;

// 30002 results.
constexpr std::int32_t kNoRight = 1;
constexpr std::int32_t kAlreadyQueued = 2;
constexpr std::int32_t kTooSoon = 3;
constexpr std::int32_t kPrivateForbidden = 4;
constexpr std::int32_t kSamePrivate = 5;
constexpr std::int32_t kFullNoQueue = 6;
constexpr std::int32_t kAlreadyPublic = 7;
constexpr std::int32_t kQueued = 8;

// 9014 reasons.
constexpr std::int16_t kReasonLeft = 0;
constexpr std::int16_t kReasonTimeUp = 1;
constexpr std::int16_t kReasonNetwork = 2;
constexpr std::int16_t kReasonPulledOff = 3;
constexpr std::int16_t kReasonQueueFromPublic = 5;
constexpr std::int16_t kReasonQueueFromPrivate = 6;
constexpr std::int16_t kReasonPublicFromPrivate = 8;
constexpr std::int16_t kReasonPrivateForbidden = 7;
constexpr std::int16_t kReasonPrivateFromPublic = 9;
constexpr std::int16_t kReasonPrivateFromQueue = 10;
constexpr std::int16_t kReasonPublicFromQueue = 11;
constexpr std::int16_t kReasonPulledFromQueue = 12;
constexpr std::int16_t kReasonRelogin = 13;

}  // namespace

// --- MicrophoneService -------------------------------------------------------

MicrophoneService::MicrophoneService(Store& store, IScheduler& scheduler, IMicRoomHost& host,
                                     MicrophoneSettings settings)
    : store_(store), scheduler_(scheduler), host_(host), settings_(settings) {
    expiryTimer_ = scheduler_.CreateTimer([this] { CheckTimes(); });
    // The std::max floors keep a zero or negative setting from giving the timers a tiny interval:
    // the expiry check runs at most every 100 ms and the refresh at most every second.
    expiryTimer_->Start(std::max(settings_.expiryCheckMs, 100));
    refreshTimer_ = scheduler_.CreateTimer([this] { RefreshHolders(); });
    refreshTimer_->Start(std::max(settings_.holderRefreshMs, 1000));
}

MicrophoneService::~MicrophoneService() {
    // The timers are stopped first, so neither callback can run against a service that is being
    // torn down.
    expiryTimer_->Stop();
    refreshTimer_->Stop();
}

bool MicrophoneService::Handles(std::int32_t command) {
    // This list must match the cases HandleRecord dispatches. A command listed here but not
    // handled there would be accepted and then silently dropped.
    switch (command) {
        case roomcmd::kMicRequest:
        case roomcmd::kLeaveMic:
        case roomcmd::kPullOntoMic:
        case roomcmd::kPullOffMic:
        case roomcmd::kAddMicTime:
        case roomcmd::kSetMicOrder:
        case roomcmd::kOneToOneRequest:
        case roomcmd::kOneToOneReply:
        case roomcmd::kStopWatchingPrivate:
        case roomcmd::kForbidWatchingPrivate:
            return true;
        default:
            return false;
    }
}

void MicrophoneService::HandleRecord(RoomMember& member, const Bytes& record) {
    // A record whose command cannot be read becomes 0 and falls to the default case, which ignores
    // it.
    switch (RecordCommand(record).value_or(0)) {
        case roomcmd::kMicRequest:
            OnRequest(member, record);
            break;
        case roomcmd::kLeaveMic:
            OnLeaveMic(member);
            break;
        case roomcmd::kPullOntoMic:
            OnPullOn(member, record);
            break;
        case roomcmd::kPullOffMic:
            OnPullOff(member, record);
            break;
        case roomcmd::kAddMicTime:
            OnAddTime(member, record);
            break;
        case roomcmd::kSetMicOrder:
            OnSetOrder(member, record);
            break;
        case roomcmd::kOneToOneRequest:
            OnOneToOne(member, record);
            break;
        case roomcmd::kOneToOneReply:
            OnOneToOneReply(member, record);
            break;
        case roomcmd::kStopWatchingPrivate:
            OnStopWatching(member, record);
            break;
        case roomcmd::kForbidWatchingPrivate:
            OnForbidViewer(member, record);
            break;
        default:
            break;
    }
}

int MicrophoneService::PanelCount(std::int32_t room) const {
    const TRoomInfo* info = host_.RoomInfoOf(room);
    // A room with no info has no panels. The configured count is clamped to 0..3, the same three
    // slots that PanelUser indexes.
    return info ? std::clamp<int>(info->micPanelCount, 0, 3) : 0;
}

// Returns the lowest empty panel below PanelCount, or -1 when all are taken. For example, panels
// {12,0,0} with a count of 1 gives -1, and with a count of 2 gives 1.
int MicrophoneService::FreePanel(std::int32_t room, const RoomMics& mics) const {
    for (int p = 0; p < PanelCount(room); ++p) {
        if (mics.panels[static_cast<std::size_t>(p)] == 0) {
            return p;
        }
    }
    return -1;
}

std::uint32_t MicrophoneService::AllowedMs(const RoomMember& member) const {
    // Managers, missing levels, and levels with zero or negative minutes all get kUnlimited.
    // Otherwise minutes are converted to milliseconds, so 15 minutes gives 900000.
    if (IsManager(member.user.managerKind)) {
        return kUnlimited;
    }
    const auto level = store_.FindLevel(member.user.userType);
    const std::int64_t minutes = level ? std::max(level->micMinutes, 0) : 0;
    return minutes == 0 ? kUnlimited : static_cast<std::uint32_t>(minutes * 60000);
}

void MicrophoneService::Answer(RoomMember& member, std::int32_t result) {
    MicRequestAnswer answer;
    answer.userId = member.userId;
    answer.result = result;
    host_.SendTo(member, answer.Write());
}

// --- records out -------------------------------------------------------------

void MicrophoneService::SendGranted(const RoomMember& subject) {
    MicGranted granted;
    granted.userId = subject.userId;
    granted.state = subject.user.micState;
    // A queued member sends nothing, so only actual holders are told the relay address.
    if (subject.user.micState != mt_SetterMic) {
        granted.relayIp = relayIp_;
        granted.relayPort = relayPort_;
    }
    host_.SendTo(subject, granted.Write());
}

void MicrophoneService::SendStateChange(const RoomMember& subject, const RoomMember* actor,
                                        std::uint8_t oldState) {
    const TUserInfoUserMng& u = subject.user;
    MicStateChange change;
    change.subjectId = subject.userId;
    change.subjectNick = u.nickName;
    // With no actor, the subject is named as acting on himself.
    change.actorId = actor ? actor->userId : subject.userId;
    change.actorNick = actor ? actor->user.nickName : u.nickName;
    change.oldState = oldState;
    change.newState = u.micState;
    change.panel = static_cast<std::int16_t>(u.micPanel);
    change.relayIp = u.relayIp;
    change.relayPort = u.relayPort;
    change.timeUsedMs = u.micTimeUsedMs;
    change.timeAllowedMs = u.micTimeAllowedMs;
    change.queuePosition = u.queuePosition;
    host_.SendToRoom(subject.roomId, change.Write());
    // Every state change except joining the queue is followed by a video-closed notice when the
    // subject has no video device.
    if (u.micState != mt_SetterMic && !subject.hasVideoDevice) {
        VideoClosedNotice closed;
        closed.userId = subject.userId;
        closed.nickName = u.nickName;
        host_.SendToRoom(subject.roomId, closed.Write());
    }
}

void MicrophoneService::SendQueue(std::int32_t room) {
    MicQueueList list;
    list.users = Mics(room).queue;
    host_.SendToRoom(room, list.Write());
}

// --- state changes -----------------------------------------------------------

void MicrophoneService::Clear(RoomMember& member) {
    // Clear only resets state and the book; it sends nothing. Each caller announces the change
    // itself.
    RoomMics& mics = Mics(member.roomId);
    TUserInfoUserMng& u = member.user;
    for (std::int32_t& p : mics.panels) {
        if (p == member.userId) {
            p = 0;
        }
    }
    std::erase(mics.queue, member.userId);
    // Admitted and pending viewer sets exist only for a private owner, so they are dropped only
    // when leaving a private microphone.
    if (IsPrivateMic(u.micState)) {
        mics.viewers.erase(member.userId);
        mics.asking.erase(member.userId);
    }
    mics.since.erase(member.userId);
    u.micState = mt_NotInMic;
    u.micPanel = -1;
    u.micTimeUsedMs = 0;
    u.micTimeAllowedMs = 0;
    u.queuePosition = -1;
    u.relayIp = 0;
    u.relayPort = 0;
    // book_ is optional. Without it, only the local state changes and the relay is told nothing.
    if (book_) {
        book_->ClearSender(member.userId);
    }
}

bool MicrophoneService::ForceOff(std::int32_t room, std::int32_t user, std::int32_t actor,
                                 const std::string& actorNickGbk, std::int16_t reason) {
    RoomMember* member = host_.MemberOf(room, user);
    // This returns false when the member is gone or holds nothing. Callers rely on that to Promote
    // only after an actual removal.
    if (!member || member->user.micState == mt_NotInMic) {
        return false;
    }
    const std::uint8_t oldState = member->user.micState;
    ForcedOffMic off;
    off.actorId = actor;
    // When the user removes himself, his own nickname is used. Otherwise the caller's actorNickGbk
    // is used, which is empty for system removals.
    off.actorNick = actor == user ? member->user.nickName : actorNickGbk;
    off.subjectId = user;
    off.subjectNick = member->user.nickName;
    // The panel is reported only for a public holder. Private and queued holders report -1.
    off.panel = oldState == mt_PubMic ? static_cast<std::int16_t>(member->user.micPanel) : -1;
    off.reason = reason;
    Clear(*member);
    host_.SendToRoom(room, off.Write());
    // A queued member left the queue, so the room gets the shortened list.
    if (oldState == mt_SetterMic) {
        SendQueue(room);
    }
    return true;
}

void MicrophoneService::RemovedByManager(std::int32_t room, std::int32_t user, std::int32_t actor,
                                         const std::string& actorNickGbk) {
    // A manager's removal also clears the user's viewing rights and his request interval in this
    // room before taking him off any microphone.
    DropViewer(room, user, true);
    Mics(room).lastRequest.erase(user);
    if (ForceOff(room, user, actor, actorNickGbk, kReasonPulledOff)) {
        Promote(room);
    }
}

void MicrophoneService::ForbidPrivate(std::int32_t room, std::int32_t user, std::int32_t actor,
                                      const std::string& actorNickGbk) {
    // The ban stays until the user leaves the room, because OnLeaving erases it. It makes
    // OnRequest refuse private kinds.
    Mics(room).forbidden.insert(user);
    const RoomMember* member = host_.MemberOf(room, user);
    // Only a current private holder is taken off. A public or queued user keeps his place, but he
    // cannot switch to private.
    if (member && IsPrivateMic(member->user.micState)) {
        ForceOff(room, user, actor, actorNickGbk, kReasonPrivateForbidden);
    }
}

void MicrophoneService::OffElsewhere(const RoomMember& member) {
    // Holding a microphone in one room takes the user off any microphone HoldsMicrophone reports
    // in his other rooms, and each of those rooms then promotes from its queue.
    for (const std::int32_t other : host_.RoomsOf(member.userId)) {
        if (other == member.roomId) {
            continue;
        }
        const RoomMember* there = host_.MemberOf(other, member.userId);
        if (there && HoldsMicrophone(there->user.micState)) {
            ForceOff(other, member.userId, member.userId, member.user.nickName, kReasonLeft);
            Promote(other);
        }
    }
}

void MicrophoneService::GrantPublic(RoomMember& subject, int panel, const RoomMember* actor,
                                    std::uint32_t allowedMs, bool promoted) {
    // The caller must pass a free panel below PanelCount. since starts the clock that CheckTimes
    // and RefreshHolders measure.
    RoomMics& mics = Mics(subject.roomId);
    const std::uint8_t oldState = subject.user.micState;
    std::erase(mics.queue, subject.userId);
    if (IsPrivateMic(oldState)) {
        mics.viewers.erase(subject.userId);
        mics.asking.erase(subject.userId);
    }
    mics.panels[static_cast<std::size_t>(panel)] = subject.userId;
    mics.since[subject.userId] = scheduler_.NowMs();
    TUserInfoUserMng& u = subject.user;
    u.micState = mt_PubMic;
    u.micPanel = panel;
    u.micTimeUsedMs = 0;
    u.micTimeAllowedMs = allowedMs;
    u.queuePosition = -1;
    u.relayIp = relayIp_;
    u.relayPort = relayPort_;
    if (book_) {
        book_->SetSender(subject.userId, subject.roomId, true);
    }
    OffElsewhere(subject);
    // A promoted user's change is announced before his grant. A direct grant sends the grant
    // first, then the change naming the actor.
    if (promoted) {
        SendStateChange(subject, nullptr, oldState);
        SendGranted(subject);
    } else {
        SendGranted(subject);
        SendStateChange(subject, actor, oldState);
    }
    // Leaving the queue for a panel changes the queue, so the new list goes to the room.
    if (oldState == mt_SetterMic) {
        SendQueue(subject.roomId);
    }
}

void MicrophoneService::GrantPrivate(RoomMember& subject, std::uint8_t kind) {
    RoomMics& mics = Mics(subject.roomId);
    const std::uint8_t oldState = subject.user.micState;
    TUserInfoUserMng& u = subject.user;
    // Leaving public through ForceOff frees a panel, which Promote fills at once. Leaving the
    // queue frees nothing, so it needs no Promote.
    if (oldState == mt_PubMic) {
        ForceOff(subject.roomId, subject.userId, subject.userId, u.nickName,
                 kReasonPrivateFromPublic);
        Promote(subject.roomId);
    } else if (oldState == mt_SetterMic) {
        ForceOff(subject.roomId, subject.userId, subject.userId, u.nickName,
                 kReasonPrivateFromQueue);
    }
    // Switching between private kinds is not fresh: since, admitted viewers and pending requests
    // stay, no new grant is sent, and the change is announced from the old private kind.
    const bool fresh = !IsPrivateMic(oldState);
    u.micState = kind;
    u.micPanel = -1;
    u.queuePosition = -1;
    u.micTimeUsedMs = 0;
    // Private holders never sit on a panel, so CheckTimes never times them out.
    u.micTimeAllowedMs = kUnlimited;
    u.relayIp = relayIp_;
    u.relayPort = relayPort_;
    if (fresh) {
        mics.since[subject.userId] = scheduler_.NowMs();
    }
    if (book_) {
        // A book change from public to private narrows the rights, so the rights-ended hook fires.
        book_->SetSender(subject.userId, subject.roomId, false);
    }
    if (fresh) {
        OffElsewhere(subject);
        SendGranted(subject);
    }
    SendStateChange(subject, nullptr, fresh ? mt_NotInMic : oldState);
}

void MicrophoneService::JoinQueue(RoomMember& subject) {
    RoomMics& mics = Mics(subject.roomId);
    const std::uint8_t oldState = subject.user.micState;
    // Leaving public or private goes through ForceOff, which clears the state and announces the
    // leave. The panel freed by public is filled by the Promote at the end.
    if (oldState == mt_PubMic) {
        ForceOff(subject.roomId, subject.userId, subject.userId, subject.user.nickName,
                 kReasonQueueFromPublic);
    } else if (IsPrivateMic(oldState)) {
        ForceOff(subject.roomId, subject.userId, subject.userId, subject.user.nickName,
                 kReasonQueueFromPrivate);
    }
    mics.queue.push_back(subject.userId);
    TUserInfoUserMng& u = subject.user;
    u.micState = mt_SetterMic;
    u.micPanel = -1;
    // The position is the zero-based index, capped at 32767. The third user in the queue gets 2.
    u.queuePosition =
        static_cast<std::int16_t>(std::min<std::size_t>(mics.queue.size() - 1, 32767));
    u.micTimeUsedMs = 0;
    u.micTimeAllowedMs = 0;
    SendGranted(subject);
    SendStateChange(subject, nullptr, mt_NotInMic);
    SendQueue(subject.roomId);
    // If the queue panel is free and this user is now at the head, this Promote seats him
    // immediately.
    Promote(subject.roomId);
}

void MicrophoneService::Promote(std::int32_t room) {
    const TRoomInfo* info = host_.RoomInfoOf(room);
    // Nothing moves when the room has no info or automatic queue promotion is off.
    if (!info || info->autoMicQueueOff) {
        return;
    }
    RoomMics& mics = Mics(room);
    const int panel = info->queueMicIndex;
    // The queue panel must exist in this room and be empty.
    if (panel >= PanelCount(room) || mics.panels[static_cast<std::size_t>(panel)] != 0) {
        return;
    }
    while (!mics.queue.empty()) {
        RoomMember* head = host_.MemberOf(room, mics.queue.front());
        if (!head) {
            // A queued user who is no longer in the room is dropped, and the loop looks at the
            // next one.
            mics.queue.erase(mics.queue.begin());
            continue;
        }
        // The queue time is clamped to 1..1440 minutes. A setting of 0 gives 60000 ms, and 10
        // gives 600000 ms.
        const std::int64_t minutes = std::clamp<std::int64_t>(info->queueMicMinutes, 1, 1440);
        GrantPublic(*head, panel, nullptr, static_cast<std::uint32_t>(minutes * 60000), true);
        // At most one user is promoted per call, since only one panel is served.
        return;
    }
}

// --- requests ----------------------------------------------------------------

void MicrophoneService::OnRequest(RoomMember& member, const Bytes& record) {
    MicRequest request;
    if (!request.Read(record)) {
        return;
    }
    RoomMics& mics = Mics(member.roomId);
    const TRoomInfo* info = host_.RoomInfoOf(member.roomId);
    const TUserInfoUserMng& u = member.user;
    const std::uint8_t k = request.state;
    const std::uint8_t current = u.micState;
    const std::int64_t now = scheduler_.NowMs();
    // Hidden users get no microphone: 8033 would reveal them.
    if (!info || u.hidden || k < mt_PubMic || k > mt_SetterMic || k == mt_ChaPriMic ||
        !TRightQuery::HasFlag(u.micRights, k) ||
        (k == mt_PubMic && info->registeredNoPubMic == 1 && u.userType == 2 &&
         !IsManager(u.managerKind))) {
        // Other refusals are: a kind outside the public-to-queue range, the excluded kind, no
        // micRights flag for the kind, or a public request from a userType 2 non-manager in a room
        // with registeredNoPubMic set.
        Answer(member, kNoRight);
        return;
    }
    if (const auto last = mics.lastRequest.find(member.userId);
        last != mics.lastRequest.end() && now - last->second < settings_.requestIntervalMs) {
        Answer(member, kTooSoon);
        return;
    }
    // The time is stamped once the request passes the interval, even if it is then refused as
    // already queued or the same private kind.
    mics.lastRequest[member.userId] = now;
    if (IsPrivateMic(k)) {
        if (mics.forbidden.count(member.userId) != 0) {
            Answer(member, kPrivateForbidden);
        } else if (current == k) {
            Answer(member, kSamePrivate);
        } else {
            GrantPrivate(member, k);
        }
        return;
    }
    if (k == mt_SetterMic) {
        if (current == mt_SetterMic) {
            Answer(member, kAlreadyQueued);
        } else {
            JoinQueue(member);
        }
        return;
    }
    // The public microphone.
    if (current == mt_PubMic) {
        Answer(member, kAlreadyPublic);
        return;
    }
    const int panel = FreePanel(member.roomId, mics);
    if (panel < 0) {
        if (info->autoMicQueueOff) {
            Answer(member, kFullNoQueue);
        } else if (current == mt_SetterMic) {
            Answer(member, kAlreadyQueued);
        } else {
            Answer(member, kQueued);
            JoinQueue(member);
        }
        return;
    }
    if (IsPrivateMic(current)) {
        // Leaving private frees no panel, so no Promote is needed. A queued user only gets the
        // leave announced here; GrantPublic then removes him from the queue and resends the list.
        ForceOff(member.roomId, member.userId, member.userId, u.nickName, kReasonPublicFromPrivate);
    } else if (current == mt_SetterMic) {
        ForcedOffMic off;
        off.actorId = off.subjectId = member.userId;
        off.actorNick = off.subjectNick = u.nickName;
        off.panel = -1;
        off.reason = kReasonPublicFromQueue;
        host_.SendToRoom(member.roomId, off.Write());
    }
    GrantPublic(member, panel, nullptr, AllowedMs(member), false);
}

void MicrophoneService::OnLeaveMic(RoomMember& member) {
    const std::int32_t room = member.roomId;
    // The queue moves up only if the user actually held something.
    if (ForceOff(room, member.userId, member.userId, member.user.nickName, kReasonLeft)) {
        Promote(room);
    }
}

void MicrophoneService::OnPullOn(RoomMember& member, const Bytes& record) {
    PullOntoMicRequest request;
    if (!request.Read(record)) {
        return;
    }
    MicResultAnswer answer;
    answer.command = roomcmd::kPullOntoMicAnswer;
    RoomMember* target = host_.MemberOf(member.roomId, request.targetId);
    RoomMics& mics = Mics(member.roomId);
    // The free panel is looked up first but checked last. The results are: 1 no right, 4 target
    // absent or hidden, -2 guest non-manager, 5 already public, 6 not outranked, 3 no panel.
    const int panel = FreePanel(member.roomId, mics);
    if (!HasRight(member.user.rights, RoomRight::MicOnOff)) {
        answer.result = 1;
    } else if (!target || target->user.hidden) {
        answer.result = 4;
    } else if (IsUserType(target->user.userType, RoomUserType::Guest) &&
               !IsManager(target->user.managerKind)) {
        answer.result = -2;
    } else if (target->user.micState == mt_PubMic) {
        answer.result = 5;
    } else if (!Outranks(store_, member.user, target->user)) {
        answer.result = 6;
    } else if (panel < 0) {
        answer.result = 3;
    } else {
        const std::uint8_t oldState = target->user.micState;
        if (oldState == mt_SetterMic) {
            ForcedOffMic off;
            off.actorId = member.userId;
            off.actorNick = member.user.nickName;
            off.subjectId = target->userId;
            off.subjectNick = target->user.nickName;
            off.panel = -1;
            off.reason = kReasonPulledFromQueue;
            host_.SendToRoom(member.roomId, off.Write());
        } else if (IsPrivateMic(oldState)) {
            ForceOff(member.roomId, target->userId, target->userId, target->user.nickName,
                     kReasonPublicFromPrivate);
        }
        // The pulled user's state change names the manager; his grant follows.
        const std::uint8_t before = target->user.micState;
        std::erase(mics.queue, target->userId);
        mics.panels[static_cast<std::size_t>(panel)] = target->userId;
        mics.since[target->userId] = scheduler_.NowMs();
        TUserInfoUserMng& u = target->user;
        u.micState = mt_PubMic;
        u.micPanel = panel;
        u.micTimeUsedMs = 0;
        u.micTimeAllowedMs = AllowedMs(*target);
        u.queuePosition = -1;
        u.relayIp = relayIp_;
        u.relayPort = relayPort_;
        if (book_) {
            book_->SetSender(target->userId, target->roomId, true);
        }
        OffElsewhere(*target);
        SendStateChange(*target, &member, before);
        SendGranted(*target);
        if (oldState == mt_SetterMic) {
            SendQueue(member.roomId);
        }
        answer.result = 0;
    }
    host_.SendTo(member, answer.Write());
}

void MicrophoneService::OnPullOff(RoomMember& member, const Bytes& record) {
    MicUserRequest request;
    if (!request.Read(record)) {
        return;
    }
    MicResultAnswer answer;
    answer.command = roomcmd::kPullOffMicAnswer;
    RoomMember* target = host_.MemberOf(member.roomId, request.targetId);
    // Missing right, missing target and a target who is not outranked all give result 1.
    if (!HasRight(member.user.rights, RoomRight::MicOnOff) || !target ||
        !Outranks(store_, member.user, target->user)) {
        answer.result = 1;
        host_.SendTo(member, answer.Write());
        return;
    }
    if (!HoldsMicrophone(target->user.micState)) {
        answer.result = 2;  // not on a microphone: nothing is shown
        host_.SendTo(member, answer.Write());
        return;
    }
    ForceOff(member.roomId, target->userId, member.userId, member.user.nickName, kReasonPulledOff);
    answer.result = 0;
    host_.SendTo(member, answer.Write());
    // Promote runs after the answer, so the manager hears the result before the freed panel is
    // refilled.
    Promote(member.roomId);
}

void MicrophoneService::OnAddTime(RoomMember& member, const Bytes& record) {
    MicUserRequest request;
    if (!request.Read(record)) {
        return;
    }
    MicResultAnswer answer;
    answer.command = roomcmd::kAddMicTimeAnswer;
    RoomMember* target = host_.MemberOf(member.roomId, request.targetId);
    if (!HasRight(member.user.rights, RoomRight::MicOrder)) {
        answer.result = 2;
    } else if (!target) {
        answer.result = 1;
    } else if (target->user.micState != mt_PubMic) {
        answer.result = 3;
    } else {
        answer.result = 0;
    }
    // The answer goes out before any change. Only result 0 goes on to add time.
    host_.SendTo(member, answer.Write());
    if (answer.result != 0) {
        return;
    }
    TUserInfoUserMng& u = target->user;
    // Unlimited stays unlimited. A finite allowance grows by five minutes, capped at kUnlimited -
    // 1 so it can never turn unlimited: 600000 becomes 900000.
    if (u.micTimeAllowedMs != kUnlimited) {
        u.micTimeAllowedMs = static_cast<std::uint32_t>(std::min<std::uint64_t>(
            std::uint64_t{u.micTimeAllowedMs} + kAddedTimeMs, kUnlimited - 1));
    }
    MicTimeAdded added;
    added.userId = target->userId;
    added.nickName = u.nickName;
    added.managerId = member.userId;
    added.managerNick = member.user.nickName;
    host_.SendToRoom(member.roomId, added.Write());
    // This refreshes the holder lists of every room at once, not only this one.
    RefreshHolders();
}

void MicrophoneService::OnSetOrder(RoomMember& member, const Bytes& record) {
    SetMicOrderRequest request;
    if (!request.Read(record)) {
        return;
    }
    MicResultAnswer answer;
    answer.command = roomcmd::kSetMicOrderAnswer;
    // Directions are 0 top, 1 up, 2 down and 3 bottom. Anything above 3, or a missing right, gives
    // result 1.
    if (!HasRight(member.user.rights, RoomRight::MicOrder) || request.direction > 3) {
        answer.result = 1;
        host_.SendTo(member, answer.Write());
        return;
    }
    std::vector<std::int32_t>& queue = Mics(member.roomId).queue;
    // The row is the server's own, whatever the client says.
    const auto it = std::find(queue.begin(), queue.end(), request.targetId);
    // A target not in the queue still gets result 0, and nothing changes.
    answer.result = 0;
    host_.SendTo(member, answer.Write());
    if (it == queue.end()) {
        return;
    }
    const int n = static_cast<int>(queue.size());
    const int oldRow = static_cast<int>(it - queue.begin());
    // For queue [4,7,9], target 9 with direction 1 gives oldRow 2 and newRow 1, so the queue
    // becomes [4,9,7]. Moving the top user up clamps to row 0 and changes nothing.
    const int newRow = request.direction == 0   ? 0
                       : request.direction == 1 ? std::max(oldRow - 1, 0)
                       : request.direction == 2 ? std::min(oldRow + 1, n - 1)
                                                : n - 1;
    if (newRow == oldRow) {
        return;
    }
    queue.erase(it);
    queue.insert(queue.begin() + newRow, request.targetId);
    // n is still the queue size, since one element was erased and one inserted. Queued users who
    // have left the room are skipped and keep their old position.
    for (int i = 0; i < n; ++i) {
        if (RoomMember* m = host_.MemberOf(member.roomId, queue[static_cast<std::size_t>(i)])) {
            m->user.queuePosition = static_cast<std::int16_t>(std::min(i, 32767));
        }
    }
    MicOrderAdjusted adjusted;
    adjusted.actorId = member.userId;
    adjusted.oldRow = oldRow;
    adjusted.userId = request.targetId;
    adjusted.newRow = newRow;
    adjusted.direction = request.direction;
    adjusted.users = queue;
    host_.SendToRoom(member.roomId, adjusted.Write());
}

// --- private microphones -----------------------------------------------------

void MicrophoneService::PublishViewers(std::int32_t room, std::int32_t owner) {
    // An owner with no admitted set publishes an empty set. The book fires its rights-ended hook
    // on every publish.
    if (book_) {
        const auto& viewers = Mics(room).viewers;
        const auto it = viewers.find(owner);
        book_->SetViewers(owner, it == viewers.end() ? std::set<std::int32_t>{} : it->second);
    }
}

void MicrophoneService::Admit(RoomMember& viewer, RoomMember& owner) {
    Mics(owner.roomId).viewers[owner.userId].insert(viewer.userId);
    // The book allows the viewer before he is sent the relay address.
    PublishViewers(owner.roomId, owner.userId);
    OneToOneResult result;
    result.userId = viewer.userId;
    result.ownerNick = owner.user.nickName;
    result.ownerId = owner.userId;
    result.ownerState = owner.user.micState;
    result.relayIp = relayIp_;
    result.relayPort = relayPort_;
    host_.SendTo(viewer, result.Write());
    PrivateViewerAdded added;
    // Flag 1 marks a viewer who outranks the owner, whom OnForbidViewer will refuse to remove.
    added.flag = Outranks(store_, viewer.user, owner.user) ? 1 : 0;
    added.viewerId = viewer.userId;
    added.viewerNick = viewer.user.nickName;
    host_.SendTo(owner, added.Write());
}

void MicrophoneService::OnOneToOne(RoomMember& member, const Bytes& record) {
    OneToOneRequest request;
    if (!request.Read(record)) {
        return;
    }
    RoomMember* owner = host_.MemberOf(member.roomId, request.userId);
    OneToOneFailed failed;
    failed.targetId = request.userId;
    const std::uint8_t state = owner ? owner->user.micState : mt_NotInMic;
    // Asking oneself, asking someone absent, or asking an owner who is not on a private microphone
    // gives reason 1.
    if (!owner || owner == &member || !IsPrivateMic(state)) {
        failed.reason = 1;
        host_.SendTo(member, failed.Write());
        return;
    }
    switch (state) {
        case mt_FriPriMic:
            if (!store_.AreFriends(owner->userId, member.userId)) {
                failed.reason = 2;
                host_.SendTo(member, failed.Write());
                return;
            }
            [[fallthrough]];
        case mt_AllPriMic:
            Admit(member, *owner);
            return;
        case mt_ChePriMic: {
            // The pending request is recorded so OnOneToOneReply accepts a reply only for it.
            // Asking again adds nothing, because the set holds each requester once.
            Mics(member.roomId).asking[owner->userId].insert(member.userId);
            OneToOneRequest forward;
            forward.header = {};
            forward.header.command = roomcmd::kOneToOneRequest;
            forward.nickName = member.user.nickName;
            forward.userId = member.userId;
            forward.confirm = 1;
            host_.SendTo(*owner, forward.Write());
            failed.reason = 0;  // shows nothing; the requester's timer stops
            host_.SendTo(member, failed.Write());
            return;
        }
        default:
            // The paid kind is the gifts code's; nothing is shown.
            failed.reason = 0;
            host_.SendTo(member, failed.Write());
            return;
    }
}

void MicrophoneService::OnOneToOneReply(RoomMember& member, const Bytes& record) {
    OneToOneReply reply;
    if (!reply.Read(record)) {
        return;
    }
    auto& asking = Mics(member.roomId).asking;
    const auto pending = asking.find(member.userId);
    // The reply counts only while the owner still holds the confirming kind and this request is
    // pending. Erasing it consumes the request, so a second reply is ignored.
    if (member.user.micState != mt_ChePriMic || pending == asking.end() ||
        pending->second.erase(reply.otherId) == 0) {
        return;  // no such request waits for this owner
    }
    RoomMember* requester = host_.MemberOf(member.roomId, reply.otherId);
    if (!requester) {
        return;
    }
    OneToOneReply told;
    told.userId = requester->userId;
    told.nickName = member.user.nickName;
    told.otherId = member.userId;
    told.accepted = reply.accepted;
    host_.SendTo(*requester, told.Write());
    // Acceptance admits the requester like Admit does, but the owner is not sent the viewer-added
    // record.
    if (reply.accepted) {
        Mics(member.roomId).viewers[member.userId].insert(requester->userId);
        PublishViewers(member.roomId, member.userId);
        OneToOneResult result;
        result.userId = requester->userId;
        result.ownerNick = member.user.nickName;
        result.ownerId = member.userId;
        result.ownerState = member.user.micState;
        result.relayIp = relayIp_;
        result.relayPort = relayPort_;
        host_.SendTo(*requester, result.Write());
    }
}

void MicrophoneService::OnStopWatching(RoomMember& member, const Bytes& record) {
    PrivateWatchRecord stop;
    if (!stop.Read(record)) {
        return;
    }
    auto& viewers = Mics(member.roomId).viewers;
    const auto it = viewers.find(stop.otherId);
    // otherId names the owner. Nothing happens unless the sender was admitted to that owner.
    if (it == viewers.end() || it->second.erase(member.userId) == 0) {
        return;
    }
    PublishViewers(member.roomId, stop.otherId);
    if (RoomMember* owner = host_.MemberOf(member.roomId, stop.otherId)) {
        PrivateWatchRecord told;
        told.command = roomcmd::kPrivateViewerRemoved;
        told.userId = owner->userId;
        told.otherId = member.userId;
        host_.SendTo(*owner, told.Write());
    }
}

void MicrophoneService::OnForbidViewer(RoomMember& member, const Bytes& record) {
    PrivateWatchRecord forbid;
    if (!forbid.Read(record)) {
        return;
    }
    auto& viewers = Mics(member.roomId).viewers;
    const auto it = viewers.find(member.userId);
    // An owner can forbid only viewers he admitted.
    if (it == viewers.end() || it->second.count(forbid.otherId) == 0) {
        return;
    }
    RoomMember* viewer = host_.MemberOf(member.roomId, forbid.otherId);
    if (viewer && Outranks(store_, viewer->user, member.user)) {
        return;  // this viewer cannot be forbidden
    }
    // A viewer who already left the room is still removed from the set. Only a present viewer is
    // told.
    it->second.erase(forbid.otherId);
    PublishViewers(member.roomId, member.userId);
    if (viewer) {
        PrivateWatchRecord told;
        told.command = roomcmd::kPrivateWatchForbidden;
        told.userId = viewer->userId;
        told.nickName = member.user.nickName;
        told.otherId = member.userId;
        host_.SendTo(*viewer, told.Write());
    }
}

void MicrophoneService::DropViewer(std::int32_t room, std::int32_t viewer, bool tellOwner) {
    RoomMics& mics = Mics(room);
    // The viewer is removed from every owner's admitted set in the room, and only owners whose set
    // changed are republished and told.
    for (auto& [owner, viewers] : mics.viewers) {
        if (viewers.erase(viewer) == 0) {
            continue;
        }
        PublishViewers(room, owner);
        if (!tellOwner) {
            continue;
        }
        if (RoomMember* o = host_.MemberOf(room, owner)) {
            PrivateWatchRecord told;
            told.command = roomcmd::kPrivateViewerRemoved;
            told.userId = owner;
            told.otherId = viewer;
            host_.SendTo(*o, told.Write());
        }
    }
    // Pending requests are dropped silently; their owners are not told.
    for (auto& [owner, requesters] : mics.asking) {
        requesters.erase(viewer);
    }
}

// --- sessions ----------------------------------------------------------------

void MicrophoneService::OnEntered(RoomMember& member) {
    // A newcomer is sent the queue only when it is non-empty.
    if (!Mics(member.roomId).queue.empty()) {
        MicQueueList list;
        list.users = Mics(member.roomId).queue;
        host_.SendTo(member, list.Write());
    }
}

void MicrophoneService::OnLeaving(RoomMember& member, MicLeaveCause cause) {
    const std::int32_t room = member.roomId;
    DropViewer(room, member.userId, true);
    Mics(room).lastRequest.erase(member.userId);
    Mics(room).forbidden.erase(member.userId);
    // Cause Left names the user himself with kReasonLeft, Relogin names kActorRelogin with
    // kReasonRelogin, and any other cause names the system with kReasonNetwork. The empty nickname
    // is used only when the actor is not the user.
    const std::int32_t actor = cause == MicLeaveCause::Left      ? member.userId
                               : cause == MicLeaveCause::Relogin ? ForcedOffMic::kActorRelogin
                                                                 : ForcedOffMic::kActorSystem;
    const std::int16_t reason = cause == MicLeaveCause::Left      ? kReasonLeft
                                : cause == MicLeaveCause::Relogin ? kReasonRelogin
                                                                  : kReasonNetwork;
    if (ForceOff(room, member.userId, actor, std::string(), reason)) {
        Promote(room);
    }
}

// --- timers ------------------------------------------------------------------

void MicrophoneService::CheckTimes() {
    const std::int64_t now = scheduler_.NowMs();
    // Expiries are collected first and applied afterwards, because ForceOff and Promote change the
    // panels this loop is iterating over.
    std::vector<std::pair<std::int32_t, std::int32_t>> expired;
    for (auto& [room, mics] : rooms_) {
        for (const std::int32_t user : mics.panels) {
            RoomMember* m = user == 0 ? nullptr : host_.MemberOf(room, user);
            if (!m) {
                continue;
            }
            const auto since = mics.since.find(user);
            // A holder with since 1000, now 601000 and allowed 600000 has used 600000, which is
            // not below allowed, so he expires.
            const std::int64_t used = since == mics.since.end() ? 0 : now - since->second;
            m->user.micTimeUsedMs =
                static_cast<std::uint32_t>(std::clamp<std::int64_t>(used, 0, kUnlimited - 1));
            const std::uint32_t allowed = m->user.micTimeAllowedMs;
            // Allowances of 0 or kUnlimited never expire. Only panel holders are checked, so
            // private and queued users are never timed.
            if (allowed != 0 && allowed != kUnlimited && used >= allowed) {
                expired.emplace_back(room, user);
            }
        }
    }
    for (const auto& [room, user] : expired) {
        ExpireMic(room, user);
    }
}

bool MicrophoneService::ExpireMic(std::int32_t room, std::int32_t user) {
    // If the holder is already off, nothing is promoted.
    if (!ForceOff(room, user, ForcedOffMic::kActorSystem, std::string(), kReasonTimeUp)) {
        return false;
    }
    Promote(room);
    return true;
}

void MicrophoneService::RefreshHolders() {
    const std::int64_t now = scheduler_.NowMs();
    for (auto& [room, mics] : rooms_) {
        MicHolderList list;
        list.command = roomcmd::kMicHolderList;
        for (const std::int32_t user : mics.panels) {
            RoomMember* m = user == 0 ? nullptr : host_.MemberOf(room, user);
            if (!m) {
                continue;
            }
            const auto since = mics.since.find(user);
            m->user.micTimeUsedMs = static_cast<std::uint32_t>(std::clamp<std::int64_t>(
                since == mics.since.end() ? 0 : now - since->second, 0, kUnlimited - 1));
            list.entries.push_back({user, static_cast<std::int16_t>(m->user.micPanel),
                                    m->user.micState, m->user.relayIp, m->user.relayPort,
                                    m->user.micTimeUsedMs, m->user.micTimeAllowedMs});
        }
        // Rooms with no one on a panel get no list.
        if (!list.entries.empty()) {
            host_.SendToRoom(room, list.Write());
        }
    }
}

// --- operator ----------------------------------------------------------------

bool MicrophoneService::OperatorMic(std::int32_t room, std::int32_t user, std::uint8_t kind,
                                    std::string* why) {
    // why must point to writable storage; each refusal writes its reason there.
    RoomMember* member = host_.MemberOf(room, user);
    if (!member) {
        *why = "not in the room";
        return false;
    }
    // The kind rules are the same as OnRequest's. Rights, hidden status, the request interval and
    // the private ban are not checked here.
    if (kind < mt_PubMic || kind > mt_SetterMic || kind == mt_ChaPriMic) {
        *why = "kind must be 1, 2, 3, 4 or 6";
        return false;
    }
    // Asking for the state the user already holds is refused, so an operator cannot re-queue or
    // re-grant the same kind.
    if (member->user.micState == kind) {
        *why = "already in that state";
        return false;
    }
    if (IsPrivateMic(kind)) {
        GrantPrivate(*member, kind);
    } else if (kind == mt_SetterMic) {
        JoinQueue(*member);
    } else {
        const int panel = FreePanel(room, Mics(room));
        if (panel < 0) {
            *why = "no free public microphone";
            return false;
        }
        // A queued or private holder is first taken off through ForceOff, with the reason that
        // matches where he came from.
        if (member->user.micState != mt_NotInMic) {
            ForceOff(room, user, user, member->user.nickName,
                     member->user.micState == mt_SetterMic ? kReasonPublicFromQueue
                                                           : kReasonPublicFromPrivate);
        }
        GrantPublic(*member, panel, nullptr, AllowedMs(*member), false);
    }
    return true;
}

std::vector<std::int32_t> MicrophoneService::Queue(std::int32_t room) const {
    const auto it = rooms_.find(room);
    // An unknown room gives an empty queue.
    return it == rooms_.end() ? std::vector<std::int32_t>{} : it->second.queue;
}

std::int32_t MicrophoneService::PanelUser(std::int32_t room, int panel) const {
    const auto it = rooms_.find(room);
    // Returns 0 for an unknown room or a panel outside 0..2, and also for an empty panel.
    return it == rooms_.end() || panel < 0 || panel > 2
               ? 0
               : it->second.panels[static_cast<std::size_t>(panel)];
}

std::set<std::int32_t> MicrophoneService::Viewers(std::int32_t room, std::int32_t owner) const {
    const auto it = rooms_.find(room);
    if (it == rooms_.end()) {
        return {};
    }
    const auto v = it->second.viewers.find(owner);
    // The caller gets a copy, which is empty when the owner admitted no one.
    return v == it->second.viewers.end() ? std::set<std::int32_t>{} : v->second;
}

}  // namespace zov::server
