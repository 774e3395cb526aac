/*
 * Handles room-administration requests on the server. The constructor registers one handler per
 * room command with RoomService. Each handler parses its record, decides the result from the
 * actor's server-side rights word and its rank against the target, answers the actor, and only
 * then changes the store and the live room. Silences are stored with a wall-clock end time: a
 * repeating timer ends the due ones, and OnBinding reapplies or drops a stored silence whenever a
 * member binds into a room. The operator entry points reuse the same removal and silence-ending
 * paths as the room commands.
 */
#include "AdminService.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>

#include "RoomEntryService.h"
#include "common/Gbk.h"
#include "common/RightQuery.h"
#include "common/TextUtils.h"
#include "protocol/AdminRecords.h"
#include "protocol/RoomRights.h"
#include "protocol/RoomRules.h"

namespace zov::server {

namespace {

// OnAddManager writes kManagerKind to the store, while kTempManagerKind is applied only to the
// live record; both go through ApplyManagerKind.
constexpr std::int16_t kManagerKind = 1;
constexpr auto kTempManagerKind = static_cast<std::int16_t>(ManagerKind::Temporary);
// ApplyManagerKind gives this microphone rights word to every member it updates, whatever the
// kind.
constexpr std::int32_t kManagerMicRights = 0x3F;
// 19004 results.
constexpr std::int32_t kKickDone = 0;
constexpr std::int32_t kKickNotPresent = 1;  // shows nothing
constexpr std::int32_t kKickNoRight = 3;
constexpr std::int32_t kKickGuest = 4;
constexpr std::int32_t kKickImmune = 6;

// Checks one RoomRight bit of a rights word, as room entry or ApplyManagerKind left it.
bool Has(const TUserInfoUserMng& user, RoomRight right) {
    return HasRight(user.rights, right);
}

}  // namespace

AdminService::AdminService(Store& store, IScheduler& scheduler, RoomService& rooms,
                           const EventLog& log, AdminSettings settings)
    : store_(store), scheduler_(scheduler), rooms_(rooms), log_(log), settings_(settings) {
    // Wraps a member-function pointer as a RoomService feature callback; withoutTokens is passed
    // through, and only the IP lookup sets it. The callbacks capture this, so they rely on the
    // service outliving the registration.
    const auto on = [this](std::int32_t code,
                           void (AdminService::*handler)(RoomMember&, const Bytes&),
                           bool withoutTokens = false) {
        rooms_.RegisterFeature(
            code, [this, handler](RoomMember& m, const Bytes& r) { (this->*handler)(m, r); },
            withoutTokens);
    };
    on(roomcmd::kKick, &AdminService::OnKick);
    on(roomcmd::kSilence, &AdminService::OnSilence);
    on(roomcmd::kAddTempManager, &AdminService::OnAddTempManager);
    on(roomcmd::kAddManager, &AdminService::OnAddManager);
    on(roomcmd::kForbidPrivateMic, &AdminService::OnForbidPrivateMic);
    on(roomcmd::kUserInfoRequest, &AdminService::OnUserInfo);
    on(roomcmd::kIpLookup, &AdminService::OnIpLookup, true);
    // Runs for each member bound into a room, so a stored silence survives leaving and
    // re-entering.
    rooms_.OnBinding.Connect([this](RoomMember& member) { OnBinding(member); });
    // The interval is clamped to at least 100 ms, so a zero or negative silenceCheckMs cannot make
    // the timer spin; for example, 0 becomes 100.
    silenceTimer_ = scheduler_.CreateTimer([this] { ExpireSilences(); });
    silenceTimer_->Start(std::max(settings_.silenceCheckMs, 100));
}

AdminService::~AdminService() {
    // Stopped here so that ExpireSilences cannot fire into a destroyed service.
    silenceTimer_->Stop();
}

// Uses wall-clock time because silence end times are stored and compared with it; settings can
// inject a clock in its place.
std::int64_t AdminService::WallMs() const {
    if (settings_.wallClockMs) {
        return settings_.wallClockMs();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void AdminService::OnBinding(RoomMember& member) {
    const auto until = store_.SilenceUntil(member.roomId, member.userId);
    if (!until) {
        return;
    }
    // A future end time sets the flag on the fresh record. A past one is deleted at once instead
    // of waiting for the timer, and no release notice is sent.
    if (*until > WallMs()) {
        member.user.silenced = 1;
    } else {
        store_.RemoveSilence(member.roomId, member.userId);
    }
}

// --- kick --------------------------------------------------------------------

void AdminService::Remove(std::int32_t roomId, std::int32_t actorId, const std::string& actorNick,
                          std::uint8_t kind, RoomMember& target, const char* why) {
    // The system actor constant is translated to the microphones' own system constant. The target
    // is taken off the microphones first, then the room is told while the target is still a
    // member, and the session ends last.
    rooms_.microphones().RemovedByManager(
        roomId, target.userId,
        actorId == KickNotice::kActorSystem ? ForcedOffMic::kActorSystem : actorId, actorNick);
    KickNotice notice;
    notice.actorId = actorId;
    notice.actorNick = actorNick;
    notice.kind = kind;
    notice.targetId = target.userId;
    notice.targetNick = target.user.nickName;
    rooms_.SendToRoom(roomId, notice.Write());
    rooms_.EndSession(roomId, target.userId, why);
}

// The checks run in a fixed order (kind and right, presence, guest, rank), and the first failing
// one chooses the result code.
void AdminService::OnKick(RoomMember& actor, const Bytes& record) {
    KickRequest request;
    if (!request.Read(record)) {
        return;
    }
    KickAnswer answer;
    answer.targetId = request.targetId;
    RoomMember* target = rooms_.FindMember(actor.roomId, request.targetId);
    // Both black-list kinds need the BlackLists right; a plain kick needs Kick.
    const bool blackList = request.kind == KickRequest::kKickAndBlackUser ||
                           request.kind == KickRequest::kKickAndBlackAddress;
    const RoomRight bit = blackList ? RoomRight::BlackLists : RoomRight::Kick;
    // An out-of-range kind answers kKickNoRight before the target is looked at, so its presence
    // makes no difference to the answer.
    if (request.kind < KickRequest::kKick || request.kind > KickRequest::kKickAndBlackAddress ||
        !Has(actor.user, bit)) {
        answer.result = kKickNoRight;
    } else if (target == nullptr || target == &actor) {
        // Kicking oneself answers the same as kicking an absent user.
        answer.result = kKickNotPresent;
    } else if (request.kind == KickRequest::kKickAndBlackUser &&
               IsRoomGuest(target->user.userType, target->user.managerKind)) {
        // Only the user black-list refuses a guest; an address black-list of a guest goes ahead.
        answer.result = kKickGuest;
    } else if (!Outranks(store_, actor.user, target->user)) {
        // When the actor does not outrank the target, a manager target gives kKickImmune and
        // anyone else kKickNoRight.
        answer.result = IsManager(target->user.managerKind) ? kKickImmune : kKickNoRight;
    } else {
        answer.result = kKickDone;
    }
    // The actor is answered before anything changes, on refusal and success alike.
    rooms_.SendTo(actor, answer.Write());
    if (answer.result != kKickDone) {
        // Refusals go through the rate-limited log, keyed by the actor's address.
        log_.Limited("kick refused", actor.peer.ip,
                     "kick of " + std::to_string(request.targetId) + " by " +
                         std::to_string(actor.userId) + " in room " + std::to_string(actor.roomId) +
                         " refused: result " + std::to_string(answer.result));
        return;
    }
    const std::int32_t roomId = actor.roomId;
    if (request.kind == KickRequest::kKickAndBlackUser) {
        // Room records hold nicknames in GBK, while the store is given UTF-8.
        store_.AddBlackUser(roomId, target->userId, GbkToUtf8(target->user.nickName));
    } else if (request.kind == KickRequest::kKickAndBlackAddress) {
        // The address stored is the peer address of the target's room connection, in dotted form.
        store_.AddBlackAddress(roomId, DottedIp(target->peer.ip));
    }
    if (blackList) {
        // Either black-list kind also voids the target's tickets for this room.
        rooms_.VoidTickets(roomId, target->userId);
    }
    log_.Line("user " + std::to_string(target->userId) + " kicked from room " +
              std::to_string(roomId) + " by " + std::to_string(actor.userId) + " (kind " +
              std::to_string(request.kind) + ")");
    Remove(roomId, actor.userId, actor.user.nickName, request.kind, *target, "kicked");
}

// Goes through the same Remove as a kick, with the system actor and an empty nickname, so the
// microphones and the room notice behave as for a kick.
bool AdminService::ForceOut(std::int32_t roomId, std::int32_t userId) {
    RoomMember* target = rooms_.FindMember(roomId, userId);
    if (target == nullptr) {
        return false;
    }
    Remove(roomId, KickNotice::kActorSystem, std::string(), 1, *target, "forced out");
    return true;
}

// The room is marked closed and saved before anyone is removed. The ids are copied first because
// EndSession changes the member set, and every member gets a personal notice before any session
// ends. Unlike Remove, this path does not notify the microphones.
bool AdminService::CloseRoomKickingEverybody(std::int32_t roomId) {
    auto stored = store_.FindRoom(roomId);
    if (!stored) {
        return false;
    }
    stored->closed = true;
    store_.SaveRoom(*stored);
    std::vector<std::int32_t> users;
    for (const RoomMember* m : rooms_.Members(roomId)) {
        users.push_back(m->userId);
    }
    for (const std::int32_t userId : users) {
        RoomMember* member = rooms_.FindMember(roomId, userId);
        KickNotice notice;
        notice.actorId = KickNotice::kActorRoomClosed;
        notice.kind = 1;
        notice.targetId = userId;
        notice.targetNick = member->user.nickName;
        rooms_.SendTo(*member, notice.Write());
    }
    for (const std::int32_t userId : users) {
        rooms_.EndSession(roomId, userId, "room closed");
    }
    return true;
}

// --- silence -----------------------------------------------------------------

void AdminService::OnSilence(RoomMember& actor, const Bytes& record) {
    SilenceRequest request;
    if (!request.Read(record)) {
        return;
    }
    SilenceAnswer answer;
    // A nonzero request.silenced gives operation 1, which is handled below as a release; zero
    // gives 0, a new silence.
    answer.operation = request.silenced != 0 ? 1 : 0;
    answer.targetId = request.targetId;
    RoomMember* target = rooms_.FindMember(actor.roomId, request.targetId);
    // Presence is checked before rights, so an absent target answers kNotInRoom even to an actor
    // without the Silence right.
    if (target == nullptr) {
        answer.result = SilenceAnswer::kNotInRoom;
    } else if (!Has(actor.user, RoomRight::Silence) || target == &actor ||
               !Outranks(store_, actor.user, target->user)) {
        answer.result = SilenceAnswer::kNoRight;
    } else {
        answer.result = SilenceAnswer::kDone;
    }
    rooms_.SendTo(actor, answer.Write());
    if (answer.result != SilenceAnswer::kDone) {
        return;
    }
    if (answer.operation == 0) {
        // The end time is now plus silenceMs; for example, now 1,000,000 and silenceMs 300,000
        // give 1,300,000. The live flag is also set, so the silence applies immediately.
        store_.PutSilence(actor.roomId, target->userId, WallMs() + settings_.silenceMs);
        target->user.silenced = 1;
        SilenceNotice notice;
        notice.actorId = actor.userId;
        notice.actorNick = actor.user.nickName;
        notice.operation = SilenceNotice::kSilenced;
        notice.targetId = target->userId;
        notice.targetNick = target->user.nickName;
        rooms_.SendToRoom(actor.roomId, notice.Write());
    } else {
        // A release takes the same path as an expiry, but names the acting manager.
        EndSilence(actor.roomId, target->userId, actor.userId, actor.user.nickName);
    }
}

void AdminService::EndSilence(std::int32_t roomId, std::int32_t userId, std::int32_t actorId,
                              const std::string& actorNick) {
    // The stored row goes even when the user is offline, so the timer never finds it again and
    // OnBinding sees no silence on return.
    store_.RemoveSilence(roomId, userId);
    RoomMember* target = rooms_.FindMember(roomId, userId);
    if (target == nullptr) {
        return;  // told nobody: the flag is off when the user comes back
    }
    target->user.silenced = 0;
    SilenceNotice notice;
    notice.actorId = actorId;
    notice.actorNick = actorNick;
    notice.operation = SilenceNotice::kReleased;
    notice.targetId = userId;
    notice.targetNick = target->user.nickName;
    rooms_.SendToRoom(roomId, notice.Write());
}

void AdminService::ExpireSilences() {
    // Each silence due by now is ended with the expired actor and an empty nickname.
    for (const RoomSilence& silence : store_.SilencesEndingBy(WallMs())) {
        EndSilence(silence.room, silence.user, SilenceNotice::kActorExpired, std::string());
    }
}

// Returns false only when nothing is stored; an existing silence ends now, even before its time.
bool AdminService::ExpireSilence(std::int32_t roomId, std::int32_t userId) {
    if (!store_.SilenceUntil(roomId, userId)) {
        return false;
    }
    EndSilence(roomId, userId, SilenceNotice::kActorExpired, std::string());
    return true;
}

// --- managers ----------------------------------------------------------------

void AdminService::ApplyManagerKind(RoomMember& member, std::int16_t kind) const {
    // Rights are rebuilt from scratch: the hall rights masked by kHallRightsMask, then OR'd with
    // the kind's rights. A kind missing from the store leaves only the hall rights, and keeps the
    // old picture, colour and sort key.
    TUserInfoUserMng& user = member.user;
    user.managerKind = kind;
    user.rights = member.hallRights & kHallRightsMask;
    user.micRights = kManagerMicRights;
    // Example sort keys: rank 10 gives 245; rank 300 clamps to 255 and gives 0; rank -5 clamps to
    // 0 and gives 255.
    if (const auto info = store_.FindManagerKind(kind)) {
        user.rights |= info->rights;
        user.managerPicture = Utf8ToGbk(info->picture);
        user.managerColor = info->colour;
        // Higher ranks first in the managers tree (it sorts ascending).
        user.managerSortKey = static_cast<std::uint8_t>(255 - std::clamp(info->rank, 0, 255));
    }
}

// Both manager handlers send every refusal as this one record, differing only by result code.
void AdminService::RefuseManagerChange(const RoomMember& actor, std::int32_t result) {
    ManagerChangeRefused refused;
    refused.result = result;
    rooms_.SendTo(actor, refused.Write());
}

void AdminService::OnAddTempManager(RoomMember& actor, const Bytes& record) {
    UserTargetRequest request;
    if (!request.Read(record)) {
        return;
    }
    RoomMember* target = rooms_.FindMember(actor.roomId, request.targetId);
    // A hidden actor is refused before any other check, even when it holds the right.
    if (actor.user.hidden) {
        RefuseManagerChange(actor, ManagerChangeRefused::kHiddenActor);
    } else if (!Has(actor.user, RoomRight::TempManagers) || target == nullptr || target == &actor) {
        RefuseManagerChange(actor, ManagerChangeRefused::kNoRight);
    } else if (IsRoomGuest(target->user.userType, target->user.managerKind)) {
        RefuseManagerChange(actor, ManagerChangeRefused::kGuest);
    } else if (target->user.managerKind != 0) {
        // Any nonzero kind counts as already a manager here, including a temporary one.
        RefuseManagerChange(actor, ManagerChangeRefused::kAlready);
    } else {
        // Only for this session: the kind is not stored, so it ends when the
        // user leaves.
        ApplyManagerKind(*target, kTempManagerKind);
        ManagerNotice notice;
        notice.command = roomcmd::kTempManagerAdded;
        notice.actorId = actor.userId;
        notice.actorNick = actor.user.nickName;
        notice.user = target->user;
        rooms_.SendToRoom(actor.roomId, notice.Write());
    }
}

// Unlike the temporary path, a target without a stored account counts as a guest, and a temporary
// manager may be promoted.
void AdminService::OnAddManager(RoomMember& actor, const Bytes& record) {
    UserTargetRequest request;
    if (!request.Read(record)) {
        return;
    }
    RoomMember* target = rooms_.FindMember(actor.roomId, request.targetId);
    if (actor.user.hidden) {
        RefuseManagerChange(actor, ManagerChangeRefused::kHiddenActor);
    } else if (!Has(actor.user, RoomRight::Managers) || target == nullptr || target == &actor) {
        RefuseManagerChange(actor, ManagerChangeRefused::kNoRight);
    } else if (IsRoomGuest(target->user.userType, target->user.managerKind) ||
               !store_.UserExists(target->userId)) {
        RefuseManagerChange(actor, ManagerChangeRefused::kGuest);
    } else if (target->user.managerKind != 0 && target->user.managerKind != kTempManagerKind) {
        RefuseManagerChange(actor, ManagerChangeRefused::kAlready);
    } else if (!store_.SetRoomManager(actor.roomId, target->userId, kManagerKind)) {
        // The store is written before the live record is changed, so a failed write leaves both
        // unchanged and answers kNoRight.
        RefuseManagerChange(actor, ManagerChangeRefused::kNoRight);
    } else {
        ApplyManagerKind(*target, kManagerKind);
        ManagerNotice notice;
        notice.command = roomcmd::kManagerAdded;
        notice.actorId = actor.userId;
        notice.actorNick = actor.user.nickName;
        notice.user = target->user;
        rooms_.SendToRoom(actor.roomId, notice.Write());
        log_.Line("user " + std::to_string(target->userId) + " made a manager of room " +
                  std::to_string(actor.roomId) + " by " + std::to_string(actor.userId));
    }
}

// --- microphones ---------------------------------------------------------------

void AdminService::OnForbidPrivateMic(RoomMember& actor, const Bytes& record) {
    // Uses the kick's rank rule with the MicOnOff right; every refusal is silent.
    ForbidPrivateMicRequest request;
    if (!request.Read(record)) {
        return;
    }
    RoomMember* target = rooms_.FindMember(actor.roomId, request.targetId);
    if (target == nullptr || target == &actor || !Has(actor.user, RoomRight::MicOnOff) ||
        !Outranks(store_, actor.user, target->user)) {
        return;  // no answer code exists
    }
    rooms_.microphones().ForbidPrivate(actor.roomId, target->userId, actor.userId,
                                       actor.user.nickName);
}

// --- profile and address -------------------------------------------------------

void AdminService::OnUserInfo(RoomMember& actor, const Bytes& record) {
    // Looks the number up in the store whether or not the user is online, and converts the stored
    // UTF-8 to GBK. Private details hide only the contact fields. An unknown number with no member
    // in the room gets an answer carrying only its userId.
    UserTargetRequest request;
    if (!request.Read(record)) {
        return;
    }
    UserInfoAnswer answer;
    UserInfoRecord& info = answer.info;
    info.userId = request.targetId;
    if (const auto account = store_.FindUser(request.targetId)) {
        info.nickName = CleanNickName(Utf8ToGbk(account->nickname));
        info.sex = account->sex;
        info.age = account->age;
        if (const auto level = store_.FindLevel(account->userType)) {
            info.levelName = Utf8ToGbk(level->levelName);
        }
        info.note = Utf8ToGbk(account->note);
        info.hidden = account->detailsPrivate ? 1 : 0;
        if (!account->detailsPrivate) {
            info.country = Utf8ToGbk(account->country);
            info.province = Utf8ToGbk(account->province);
            info.phone = Utf8ToGbk(account->phone);
            info.mobile = Utf8ToGbk(account->mobile);
            info.email = Utf8ToGbk(account->email);
            info.qq = Utf8ToGbk(account->qq);
        }
    } else if (const RoomMember* guest = rooms_.FindMember(actor.roomId, request.targetId)) {
        // A guest has no account: what the room knows.
        info.nickName = guest->user.nickName;
        // A guest's fields are already GBK in the room record, so they are copied without
        // conversion or cleaning.
        info.levelName = guest->user.levelName;
        info.hidden = 1;
    }
    rooms_.SendTo(actor, answer.Write());
}

void AdminService::OnIpLookup(RoomMember& actor, const Bytes& record) {
    IpLookupRequest request;
    if (!request.Read(record)) {
        return;
    }
    IpLookupAnswer answer;
    answer.targetId = request.targetId;
    const RoomMember* target = rooms_.FindMember(actor.roomId, request.targetId);
    // Rights are checked before presence, so an actor without LookUpAddress gets the same answer
    // whether or not the target is in the room.
    if (!Has(actor.user, RoomRight::LookUpAddress)) {
        answer.result = IpLookupAnswer::kNoRight;
    } else if (target == nullptr) {
        answer.result = IpLookupAnswer::kGone;
    } else {
        answer.result = IpLookupAnswer::kFound;
        answer.address = target->peer.ip;
    }
    rooms_.SendTo(actor, answer.Write());
}

std::string IpLocationText(const Store& store, const std::string& dotted) {
    in_addr parsed{};
    if (dotted.empty() || dotted.size() > 15 || inet_pton(AF_INET, dotted.c_str(), &parsed) != 1) {
        return {};
    }
    const std::uint32_t a = ntohl(parsed.s_addr);
    const auto in = [a](std::uint32_t net, int bits) {
        return (a >> (32 - bits)) == (net >> (32 - bits));
    };
    if (in(0x7F000000, 8)) {
        return "本机";
    }
    // These fixed ranges are tested before the store, so their addresses never reach the
    // ip_locations lookup.
    if (in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0xA9FE0000, 16)) {
        return "局域网";
    }
    if (const auto location = store.IpLocation(a)) {
        return *location;
    }
    return "未知";
}

}  // namespace zov::server
