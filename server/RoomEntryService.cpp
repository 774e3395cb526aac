/*
 * Decides room entry requests and hands out single-use room tickets. OnRoomEnter checks, in order,
 * the hall session, the room's existence, closure and line, the black lists, the room password,
 * the level, the coins and the capacity. The first failure is answered through Refuse. A pass
 * stores a PendingRoomEntry in pending_ under (room, user) and answers with the room info.
 * TakePending later consumes that entry by ticket, and DropExpired, run first in both, prunes
 * stale tickets and the password-failure timestamps used for throttling. The rank helpers compare
 * managers and users.
 */
#include "RoomEntryService.h"

#include <algorithm>
#include <climits>

#include "common/Gbk.h"
#include "protocol/HallRecords.h"
#include "protocol/RoomRights.h"
#include "protocol/RoomRules.h"

namespace zov::server {

namespace {

// Microphone rights word given to every user who ends up with a manager kind, in place of the
// level's word.
constexpr std::int32_t kManagerMicRights = 0x3F;

// Rank of a manager kind when the table does not say.
int FallbackRank(std::int16_t kind) {
    // Any kind not listed here ranks 0, the same as having no kind at all.
    switch (kind) {
        case 20:
            return 50;
        case 6:
            return 40;
        case 2:
            return 30;
        case 1:
            return 20;
        case 3:
            return 10;
        default:
            return 0;
    }
}

}  // namespace

int ManagerRank(const Store& store, std::int16_t kind) {
    if (kind == 0) {
        return 0;
    }
    const auto info = store.FindManagerKind(kind);
    // A kind found in the table uses the table's rank, even where that differs from the fallback
    // order.
    return info ? info->rank : FallbackRank(kind);
}

bool Outranks(const Store& store, const TUserInfoUserMng& actor, const TUserInfoUserMng& target) {
    constexpr int kAboveUsers = 100000;  // past every user type
    // Managers map to 100000 plus their rank and everyone else to their user type, so a manager of
    // rank 10 (100010) outranks a user of type 50; equal values give false.
    const auto rank = [&store](const TUserInfoUserMng& u) {
        return IsManager(u.managerKind) ? kAboveUsers + ManagerRank(store, u.managerKind)
                                        : static_cast<int>(u.userType);
    };
    return rank(target) < rank(actor);
}

RoomStanding StandingInRoom(const Store& store, const TRoomInfo& room, std::int32_t userId,
                            std::int16_t siteManagerKind, std::int16_t userType,
                            std::int32_t hallRights) {
    // Candidate kinds from each source the user qualifies through: site kind 20, room owner (6),
    // deputy (2) and any appointed kind; a zero owner or user id never matches.
    std::vector<std::int16_t> kinds;
    if (siteManagerKind == 20)
        kinds.push_back(20);
    if (room.ownerId != 0 && room.ownerId == userId)
        kinds.push_back(6);
    if (std::find(room.deputyIds.begin(), room.deputyIds.end(), userId) != room.deputyIds.end() &&
        userId != 0) {
        kinds.push_back(2);
    }
    if (auto appointed = store.RoomManagerKind(room.roomId, userId))
        kinds.push_back(*appointed);

    RoomStanding standing;
    int bestRank = -1;
    for (auto kind : kinds) {
        const auto info = store.FindManagerKind(kind);
        const int rank = info ? info->rank : FallbackRank(kind);
        // Strict comparison: on equal ranks the earlier candidate keeps its place. A kind missing
        // from the table contributes rights 0.
        if (rank > bestRank) {
            bestRank = rank;
            standing.managerKind = kind;
            standing.rights = info ? info->rights : 0;
        }
    }
    // Managers get the fixed microphone word; others take their level's, and keep 0 when the level
    // is unknown.
    if (standing.managerKind != 0) {
        standing.micRights = kManagerMicRights;
    } else if (const auto level = store.FindLevel(userType)) {
        standing.micRights = level->micRights;
    }
    // Only the hall bits selected by kHallRightsMask are merged into the room rights word.
    standing.rights |= hallRights & kHallRightsMask;
    return standing;
}

RoomEntryService::RoomEntryService(Store& store, IScheduler& scheduler, IRecordSink& sink,
                                   const HallService& hall, const EventLog& log,
                                   RoomEntryLimits limits)
    : store_(store),
      scheduler_(scheduler),
      sink_(sink),
      hall_(hall),
      log_(log),
      random_(std::random_device{}()),
      limits_(limits) {}

void RoomEntryService::HandleRecord(Via via, const Bytes& record, const Peer& from) {
    const auto command = RecordCommand(record);
    // Only room-enter records are acted on here; any other command is ignored.
    if (command && *command == hallcmd::kRoomEnter) {
        OnRoomEnter(via, record, from);
    }
    // Every other room record belongs to the room session.
}

void RoomEntryService::Refuse(Via via, const Peer& to, std::int32_t roomId,
                              const std::string& utf8Text, std::int32_t userId, const char* why) {
    log_.Limited(std::string("room entry refused: ") + why, to.ip,
                 "room entry of " + std::to_string(userId) + " to room " + std::to_string(roomId) +
                     " refused: " + why);
    // A refusal carries an empty room info holding only the room number, with welcomeStyle
    // emptied.
    RoomEnterAnswer answer;
    answer.roomId = roomId;
    answer.refusal = Utf8ToGbk(utf8Text);
    answer.roomInfo = TRoomInfo{};
    answer.roomInfo.roomId = roomId;
    answer.roomInfo.welcomeStyle.clear();
    sink_.SendRecord(via, to, answer.Write());
}

void RoomEntryService::OnRoomEnter(Via via, const Bytes& record, const Peer& from) {
    RoomEnterRequest request;
    if (!request.Read(record)) {
        return;
    }
    // Pruned before anything is counted, so expired tickets hold no places in the capacity check
    // and old password failures stop counting.
    DropExpired();
    const std::int32_t roomId = request.roomId;
    const std::int32_t userId = request.userId;
    const HallSession* session = hall_.FindSession(userId);
    // The hall session must exist, come from the same address and port as this request, and match
    // the request's password digest.
    if (!session || !(session->peer == from) ||
        !hall_.SessionDigestMatches(*session, request.passwordDigest)) {
        Refuse(via, from, roomId, "您还没有登录大厅，请重新登录", userId, "no hall session");
        return;
    }
    const auto room = store_.FindRoom(roomId);
    if (!room) {
        Refuse(via, from, roomId, "房间不存在", userId, "no such room");
        return;
    }
    if (room->closed) {
        Refuse(via, from, roomId, "房间已关闭", userId, "room closed");
        return;
    }
    if (room->info.lineNumber != LineOf(via)) {
        Refuse(via, from, roomId, "该房间不在此线路上", userId, "wrong line");
        return;
    }
    // Guests are not looked up, so their coins and gift value fall back to 0.
    const auto user = session->guest ? std::nullopt : store_.FindUser(userId);
    const RoomStanding standing = StandingInRoom(store_, room->info, userId, session->managerKind,
                                                 session->userType, session->hallRights);
    // Permanent managers skip the password, level, coin and capacity checks below.
    const bool manager = IsPermanentManager(standing.managerKind);
    if (Barred(roomId, userId, from.ip, standing.managerKind)) {
        Refuse(via, from, roomId, "您已被禁止进入该房间", userId, "black-listed");
        return;
    }
    if (room->info.needPassword && !manager) {
        // A throttled try is refused without comparing the password and is not recorded as a
        // further failure.
        if (RoomPasswordThrottled(from.ip, roomId)) {
            Refuse(via, from, roomId, "房间密码错误", userId,
                   "room password not checked: too many wrong ones");
            return;
        }
        if (request.roomPassword != room->info.password) {
            NoteRoomPasswordFailure(from.ip, roomId);
            Refuse(via, from, roomId, "房间密码错误", userId, "wrong room password");
            return;
        }
    }
    // The user type must exceed the room's minimum: with minUserType 2, type 3 enters and type 2
    // does not.
    if (!manager && session->userType < room->info.minUserType + 1) {
        Refuse(via, from, roomId, "您的等级不够进入该房间", userId, "level too low");
        return;
    }
    const std::int32_t money = user ? user->coins : 0;
    if (!manager && money < room->info.minMoney) {
        Refuse(via, from, roomId, "您的金币不足，不能进入该房间", userId, "not enough coins");
        return;
    }
    const auto counts =
        hall_.directory() ? hall_.directory()->RoomCounts() : std::map<std::int32_t, int>{};
    const auto present = counts.find(roomId);
    // Tickets granted to others and not yet used hold their places too.
    const int taken =
        (present != counts.end() ? present->second : 0) + PendingOthers(roomId, userId);
    // Capacity counts users present in the directory plus other users' unused tickets, and
    // maxUsers 0 means no limit. With maxUsers 20, 18 present and 2 tickets pending for others,
    // the request is refused.
    if (!manager && room->info.maxUsers > 0 && taken >= room->info.maxUsers) {
        Refuse(via, from, roomId, "房间人数已满", userId, "room full");
        return;
    }

    PendingRoomEntry entry;
    entry.roomId = roomId;
    entry.userId = userId;
    // Tickets are drawn from 1 to INT32_MAX, so 0 is never issued.
    std::uniform_int_distribution<std::int32_t> pick(1, 2147483647);
    entry.ticket = pick(random_);
    entry.expiresAtMs = scheduler_.NowMs() + kTicketLifetimeMs;
    entry.hasVideoDevice = request.hasVideoDevice != 0;
    entry.roomLinkParam = request.roomLinkParam;
    entry.hallRights = session->hallRights;
    TRoomSelfInfo& self = entry.self;
    self.UserID = userId;
    self.NickName = session->nickName;
    self.GiftValue = user ? user->giftValue : 0;
    self.Money = money;
    self.Rights = standing.rights;
    self.MicRights = standing.micRights;
    self.UserType = session->userType;
    self.ManagerKind = standing.managerKind;
    self.RoomTicket = entry.ticket;
    self.PeerIP = session->peer.ip;
    self.PeerPort = session->peer.port;
    // PasswordDigest stays empty: the answer never echoes it.

    RoomEnterAnswer answer;
    answer.roomId = roomId;
    answer.roomInfo = room->info;
    // The room password goes only to users whose rights include EditSettings.
    if (!HasRight(standing.rights, RoomRight::EditSettings)) {
        answer.roomInfo.password.clear();
    }
    answer.self = self;
    // A new grant replaces any unused ticket the same user already held for this room.
    pending_[{roomId, userId}] = entry;
    log_.Limited("room entry granted", from.ip,
                 "room entry of " + std::to_string(userId) + " to room " + std::to_string(roomId) +
                     " granted on line " + std::to_string(LineOf(via)));
    sink_.SendRecord(via, from, answer.Write());
}

void RoomEntryService::VoidTickets(std::int32_t roomId, std::int32_t userId) {
    pending_.erase({roomId, userId});
}

bool RoomEntryService::Barred(std::int32_t roomId, std::int32_t userId, std::uint32_t address,
                              std::int16_t managerKind) const {
    if (IsPermanentManager(managerKind))
        return false;
    // An entry for the user's number or for his dotted address on the room's black lists is enough
    // to bar him.
    return store_.IsUserBlackListed(roomId, userId) ||
           store_.IsAddressBlackListed(roomId, DottedIp(address));
}

std::optional<PendingRoomEntry> RoomEntryService::TakePending(std::int32_t roomId,
                                                              std::int32_t userId,
                                                              std::int32_t ticket) {
    // Expired tickets are dropped first, so an expired ticket cannot be taken.
    DropExpired();
    const auto it = pending_.find({roomId, userId});
    // A wrong ticket leaves the pending entry in place for the right one.
    if (it == pending_.end() || it->second.ticket != ticket) {
        return std::nullopt;
    }
    // Erasing after the move makes each ticket usable once.
    PendingRoomEntry entry = std::move(it->second);
    pending_.erase(it);
    return entry;
}

void RoomEntryService::DropExpired() {
    const std::int64_t now = scheduler_.NowMs();
    // A ticket expires once its expiry time is reached, not only after it has passed.
    std::erase_if(pending_, [now](const auto& item) { return item.second.expiresAtMs <= now; });
    auto forget = [&](auto& byKey) {
        for (auto it = byKey.begin(); it != byKey.end();) {
            auto& times = it->second;
            // Timestamps are pushed in time order, so popping from the front removes those older
            // than the window. Keys with no timestamps left are erased, which keeps both maps from
            // growing.
            while (!times.empty() && now - times.front() > limits_.passwordFailureWindowMs) {
                times.pop_front();
            }
            it = times.empty() ? byKey.erase(it) : std::next(it);
        }
    };
    forget(passwordFailuresByAddress_);
    forget(passwordFailuresByRoom_);
}

int RoomEntryService::PendingOthers(std::int32_t roomId, std::int32_t userId) const {
    int n = 0;
    // lower_bound on (room, INT32_MIN) finds the room's first key, and the loop stops at the next
    // room. With pending keys (7,1), (7,2) and (7,5) and user 2, the count is 2.
    for (auto it = pending_.lower_bound({roomId, INT32_MIN});
         it != pending_.end() && it->first.first == roomId; ++it) {
        n += it->first.second != userId ? 1 : 0;
    }
    return n;
}

bool RoomEntryService::RoomPasswordThrottled(std::uint32_t address, std::int32_t roomId) {
    const auto byAddress = passwordFailuresByAddress_.find({address, roomId});
    const auto byRoom = passwordFailuresByRoom_.find(roomId);
    // Throttled when either counter has reached its limit: with the default limits, five failures
    // from one address on one room, or thirty on the room from any address, within the window.
    return (byAddress != passwordFailuresByAddress_.end() &&
            static_cast<int>(byAddress->second.size()) >= limits_.passwordFailuresPerAddress) ||
           (byRoom != passwordFailuresByRoom_.end() &&
            static_cast<int>(byRoom->second.size()) >= limits_.passwordFailuresPerRoom);
}

void RoomEntryService::NoteRoomPasswordFailure(std::uint32_t address, std::int32_t roomId) {
    const std::int64_t now = scheduler_.NowMs();
    // Each failure counts toward both the per-address-and-room total and the per-room total.
    passwordFailuresByAddress_[{address, roomId}].push_back(now);
    passwordFailuresByRoom_[roomId].push_back(now);
}

}  // namespace zov::server
