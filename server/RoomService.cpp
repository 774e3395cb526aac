/*
 * Runs bound room sessions on the room lines. OnEnterRoom turns a ticket from RoomEntryService
 * into a RoomMember stored in rooms_ and indexed in byPeer_ by address, port and line. Later
 * records are accepted only through that index plus the member's ticket and tokens, either in
 * SessionFor or on the ticket-only path for features registered without tokens. Chat, keep-alive
 * and leave are handled here, microphone records go to MicrophoneService, and registered feature
 * handlers take the rest. Every removal runs through RemoveMember, which keeps members, order and
 * byPeer_ in step and republishes counts; a timer expires silent sessions.
 */
#include "RoomService.h"

#include <algorithm>

#include "common/Gbk.h"
#include "common/TextUtils.h"
#include "protocol/RoomRights.h"
#include "protocol/RoomRules.h"
#include "transport/RecordHeader.h"

namespace zov::server {

namespace {

// The line a sender sees when its records are dropped for flooding.
constexpr const char* kFloodRefusal = "您发言太快了，请稍后再说";

// A chat text cut to the room's limit without splitting a double-byte
// character.
std::string CapChatText(const std::string& text) {
    // Text within the limit is returned unchanged.
    if (text.size() <= ChatRequest::kMaxTextBytes) {
        return text;
    }
    std::size_t end = 0;
    while (end < text.size()) {
        // Bytes of 160 and above are taken as the first byte of a two-byte character, so the cut
        // never splits one. Were the limit 10, a two-byte character starting at offset 9 would be
        // left out and 9 bytes kept.
        const std::size_t width = static_cast<std::uint8_t>(text[end]) >= 160 ? 2 : 1;
        if (end + width > ChatRequest::kMaxTextBytes) {
            break;
        }
        end += width;
    }
    return text.substr(0, end);
}

}  // namespace

Bytes SilentRemovalRecord(std::int32_t targetId, const std::string& targetNickGbk) {
    KickNotice removal;
    // Built as a kick (kind 1) from the silent actor, so a user drops out of the others' lists
    // without a leave announcement.
    removal.actorId = KickNotice::kActorSilent;
    removal.kind = 1;  // kicked
    removal.targetId = targetId;
    removal.targetNick = targetNickGbk;
    return removal.Write();
}

RoomService::RoomService(Store& store, IScheduler& scheduler, IRecordSink& sink,
                         RoomEntryService& entries, LiveDirectory* directory, const EventLog& log,
                         RoomServiceSettings settings)
    : store_(store),
      scheduler_(scheduler),
      sink_(sink),
      entries_(entries),
      directory_(directory),
      log_(log),
      settings_(settings),
      random_(std::random_device{}()) {
    // ExpireSessions runs every expiryCheckMs; the microphone service is given this service to
    // call back into.
    expiryTimer_ = scheduler_.CreateTimer([this] { ExpireSessions(); });
    expiryTimer_->Start(settings_.expiryCheckMs);
    mics_ = std::make_unique<MicrophoneService>(store_, scheduler_, *this, settings_.microphones);
}

RoomService::~RoomService() {
    // The timer is stopped first, so ExpireSessions cannot run while the microphone service is
    // being torn down.
    expiryTimer_->Stop();
    mics_.reset();
}

RoomService::PeerKey RoomService::KeyOf(Via via, const Peer& peer) {
    // Address in the high bits and port in the low 16, paired with the line: ip 0x0A000001 and
    // port 20013 give 0x0A0000014E2D.
    return {(static_cast<std::uint64_t>(peer.ip) << 16) | peer.port, LineOf(via)};
}

void RoomService::HandleRecord(Via via, const Bytes& record, const Peer& from) {
    const auto command = RecordCommand(record);
    if (!command) {
        return;
    }
    if (*command == roomcmd::kEnterRoom) {
        OnEnterRoom(via, record, from);
        return;
    }
    // Features registered without tokens are accepted on the ticket alone, once the peer's binding
    // matches.
    if (const auto feature = features_.find(*command);
        feature != features_.end() && feature->second.withoutTokens) {
        // Bound to this address and port, and named by user, room and ticket.
        const auto bound = byPeer_.find(KeyOf(via, from));
        RecordReader r(record);
        // User, room and ticket are read at offsets 8, 12 and 16; a record too short for them
        // fails r.ok().
        r.Seek(8);
        const std::int32_t userId = r.ReadInt32();
        const std::int32_t roomId = r.ReadInt32();
        const std::int32_t ticket = r.ReadInt32();
        if (!r.ok() || bound == byPeer_.end() || bound->second != std::pair(roomId, userId)) {
            return;
        }
        // at() finds the member here: a byPeer_ entry exists only while its member is in rooms_.
        RoomMember& member = rooms_.at(roomId).members.at(userId);
        if (member.ticket != ticket) {
            return;
        }
        // Every accepted record refreshes lastHeardMs, which ExpireSessions checks.
        member.lastHeardMs = scheduler_.NowMs();
        feature->second.handler(member, record);
        return;
    }
    // Every other command must pass the full header check against the peer's binding.
    RoomMember* member = SessionFor(via, record, from);
    if (!member) {
        return;  // not from a bound session: dropped
    }
    member->lastHeardMs = scheduler_.NowMs();
    switch (*command) {
        case roomcmd::kKeepAlive:
            OnKeepAlive(*member);
            break;
        case roomcmd::kLeaveRoom:
            OnLeaveRoom(*member);
            break;
        case roomcmd::kChat:
            OnChat(*member, record);
            break;
        default:
            if (MicrophoneService::Handles(*command)) {
                mics_->HandleRecord(*member, record);
            } else if (const auto feature = features_.find(*command); feature != features_.end()) {
                feature->second.handler(*member, record);
            }
            break;  // other room requests belong to features not served yet
    }
}

RoomMember* RoomService::SessionFor(Via via, const Bytes& record, const Peer& from) {
    const auto bound = byPeer_.find(KeyOf(via, from));
    if (bound == byPeer_.end()) {
        return nullptr;
    }
    RoomRequestHeader header;
    if (!header.Read(record)) {
        return nullptr;
    }
    const auto [roomId, userId] = bound->second;
    if (header.roomId != roomId || header.userId != userId) {
        return nullptr;
    }
    // The binding guarantees both the room and the member exist.
    auto& room = rooms_.at(roomId);
    RoomMember& member = room.members.at(userId);
    // Some microphone requests carry other header forms: 30035 the tokens at
    // 16/20 and no ticket; 20092, 21098 and 21099 the ticket at 16 and no
    // tokens. Each is checked on what it carries.
    bool valid = false;
    switch (header.command) {
        case roomcmd::kSetMicOrder: {
            RecordReader r(record);
            r.Seek(16);
            const std::int32_t tokenA = r.ReadInt32();
            const std::int16_t tokenB = r.ReadInt16();
            valid = r.ok() && tokenA == member.tokenA && tokenB == member.tokenB;
            break;
        }
        case roomcmd::kOneToOneReply:
        case roomcmd::kStopWatchingPrivate:
        case roomcmd::kForbidWatchingPrivate:
            valid = header.ticket == member.ticket;
            break;
        // All remaining commands must repeat the ticket and both tokens issued at binding.
        default:
            valid = header.ticket == member.ticket && header.tokenA == member.tokenA &&
                    header.tokenB == member.tokenB;
            break;
    }
    return valid ? &member : nullptr;
}

TUserInfoUserMng RoomService::BuildUserRecord(const PendingRoomEntry& entry) const {
    const TRoomSelfInfo& self = entry.self;
    TUserInfoUserMng user;
    user.userId = entry.userId;
    user.nickName = CleanNickName(self.NickName);
    user.userType = self.UserType;
    user.managerKind = self.ManagerKind;
    user.rights = self.Rights;
    user.micRights = self.MicRights;
    // hidden follows the EnterHidden hall right carried in the rights word.
    user.hidden = HasRight(self.Rights, HallRight::EnterHidden) ? 1 : 0;
    if (const auto account = store_.FindUser(entry.userId)) {
        user.faceIndex = account->faceIndex;
    } else if (settings_.guestFaceCount > 0) {
        // Guests have no account and get a face picked by user number: with 10 guest faces, user
        // 1234 gets face 4.
        user.faceIndex = static_cast<std::int16_t>(entry.userId % settings_.guestFaceCount);
    }
    if (const auto level = store_.FindLevel(self.UserType)) {
        user.title = Utf8ToGbk(level->title);
        user.levelName = Utf8ToGbk(level->levelName);
        user.userColor = level->userColour;
        // Table values are clamped to one byte before narrowing.
        user.userSortKey = static_cast<std::uint8_t>(std::clamp(level->sortKey, 0, 255));
        user.idleMicPicture = static_cast<std::uint8_t>(std::clamp(level->idleMicPicture, 0, 255));
        // Microphone time is the level's minutes in milliseconds: 5 minutes gives 300000, and
        // negative minutes give 0.
        user.micTimeAllowedMs = static_cast<std::uint32_t>(std::max(level->micMinutes, 0)) * 60000u;
        // Manager colour and sort key default to the level's, and are replaced below when the
        // manager kind is in the table.
        user.managerColor = level->userColour;
        user.managerSortKey = user.userSortKey;
    }
    if (self.ManagerKind != 0) {
        // For a kind in the table, its picture and colour are used, and the sort key is 255 minus
        // rank: rank 50 gives 205, ahead of rank 10 at 245.
        if (const auto kind = store_.FindManagerKind(self.ManagerKind)) {
            user.managerPicture = Utf8ToGbk(kind->picture);
            user.managerColor = kind->colour;
            // Higher ranks first in the managers tree (it sorts ascending).
            user.managerSortKey = static_cast<std::uint8_t>(255 - std::clamp(kind->rank, 0, 255));
        }
    }
    return user;
}

void RoomService::OnEnterRoom(Via via, const Bytes& record, const Peer& from) {
    EnterRoomRequest request;
    if (!request.Read(record)) {
        return;
    }
    // The ticket is consumed before the checks below, so a refused binding leaves no ticket to
    // retry with.
    auto entry = entries_.TakePending(request.roomId, request.userId, request.ticket);
    if (!entry) {
        log_.Limited("room session refused: no valid ticket", from.ip,
                     "room session of " + std::to_string(request.userId) + " in room " +
                         std::to_string(request.roomId) + " refused: no valid ticket");
        return;
    }
    const auto stored = store_.FindRoom(entry->roomId);
    // The room must still exist, be open and be on this line; the request is dropped without an
    // answer otherwise.
    if (!stored || stored->closed || stored->info.lineNumber != LineOf(via)) {
        return;
    }
    // A ticket granted before a kick with a black list, or used from a
    // black-listed address, binds nothing.
    if (entries_.Barred(entry->roomId, entry->userId, from.ip, entry->self.ManagerKind)) {
        log_.Limited("room session refused: black-listed", from.ip,
                     "room session of " + std::to_string(request.userId) + " in room " +
                         std::to_string(request.roomId) + " refused: black-listed");
        return;
    }
    // operator[] creates the live room on its first binding, and its info is refreshed from the
    // store on every binding.
    Room& room = rooms_[entry->roomId];
    room.info = stored->info;

    // The same user bound elsewhere in this room: the old window is told and
    // quietly taken out of everybody else's list.
    if (const auto old = room.members.find(entry->userId); old != room.members.end()) {
        // The old window is told only when the new binding comes from another peer or line.
        if (!(old->second.peer == from && old->second.via == via)) {
            KickAnswer elsewhere;
            elsewhere.result = 0;
            elsewhere.reason = KickAnswer::kReasonElsewhere;
            elsewhere.targetId = entry->userId;
            Send(old->second, elsewhere.Write());
        }
        // The removal record is built before RemoveMember erases the old member whose nick it
        // needs. The old member is removed without a leave announcement, then the silent removal
        // goes to the room.
        const Bytes removal = SilentRemovalRecord(entry->userId, old->second.user.nickName);
        RemoveMember(entry->roomId, entry->userId, false, "entered again elsewhere",
                     MicLeaveCause::Relogin);
        SendToRoom(room, removal);
    }

    // Rooms at once: five with hall rights bit 0, else one. The client closes
    // a room before it opens one past its limit; a peer that does not loses
    // its earliest room (told as if it had entered elsewhere).
    const std::size_t allowed = (entry->hallRights & 1) != 0 ? 5 : 1;
    std::vector<const RoomMember*> others;
    for (const auto& [id, r] : rooms_) {
        if (const auto m = r.members.find(entry->userId); m != r.members.end()) {
            others.push_back(&m->second);
        }
    }
    std::sort(others.begin(), others.end(),
              [](const RoomMember* a, const RoomMember* b) { return a->enteredMs < b->enteredMs; });
    // Removes the earliest rooms until fewer than allowed remain, leaving space for this one: with
    // a limit of 1 and one room held, that room goes; with 5 and 6 held, two go.
    for (std::size_t i = 0; i + allowed <= others.size(); ++i) {
        KickAnswer elsewhere;
        elsewhere.result = 0;
        elsewhere.reason = KickAnswer::kReasonElsewhere;
        elsewhere.targetId = entry->userId;
        Send(*others[i], elsewhere.Write());
        RemoveMember(others[i]->roomId, entry->userId, true, "more rooms than the user may hold");
    }

    RoomMember member;
    member.roomId = entry->roomId;
    member.userId = entry->userId;
    member.via = via;
    member.peer = from;
    member.ticket = entry->ticket;
    // Fresh random tokens for each binding, tokenA 1..INT32_MAX and tokenB 1..32767, never 0.
    std::uniform_int_distribution<std::int32_t> pickA(1, 2147483647);
    std::uniform_int_distribution<int> pickB(1, 32767);
    member.tokenA = pickA(random_);
    member.tokenB = static_cast<std::int16_t>(pickB(random_));
    member.lastHeardMs = member.enteredMs = scheduler_.NowMs();
    member.user = BuildUserRecord(*entry);
    member.hasVideoDevice = entry->hasVideoDevice;
    member.hallRights = entry->hallRights;
    // OnBinding sees the member before it is stored in the room.
    OnBinding(member);

    // members, order and byPeer_ are filled together, and RemoveMember undoes all three.
    room.members[member.userId] = member;
    room.order.push_back(member.userId);
    byPeer_[KeyOf(via, from)] = {member.roomId, member.userId};
    sink_.Vouch(via, from);
    // From here on the stored copy is used, not the local one.
    const RoomMember& bound = room.members.at(member.userId);
    log_.Limited("room session bound", from.ip,
                 "room session of " + std::to_string(member.userId) + " in room " +
                     std::to_string(member.roomId) + " bound to " + FormatPeer(from));

    // The new member gets its tokens first, then the user list, then the microphone state; the
    // others are told afterwards, and the announcement skips the new member.
    RoomEnteredAnswer entered;
    entered.tokenA = bound.tokenA;
    entered.tokenB = bound.tokenB;
    Send(bound, entered.Write());
    SendUserList(room, bound);
    mics_->OnEntered(room.members.at(member.userId));

    // Hidden users, and everyone when presenceVariants is off, are announced with
    // UserEnteredRecord.
    if (UsesPresenceVariants(bound.user)) {
        UserEnteredNotice announce;
        announce.user = bound.user;
        announce.userId = bound.userId;
        SendToRoom(room, announce.Write(), bound.userId);
    } else {
        UserEnteredRecord announce;
        announce.userId = bound.userId;
        announce.user = bound.user;
        SendToRoom(room, announce.Write(), bound.userId);
    }
    PublishCount(member.roomId);
}

void RoomService::SendUserList(const Room& room, const RoomMember& to) {
    // The batch size is kept within 1..500, and a negative announced count counts as 0.
    const std::size_t perBatch =
        static_cast<std::size_t>(std::clamp(settings_.usersPerBatch, 1, 500));
    const std::size_t announced =
        static_cast<std::size_t>(std::max(settings_.announcedListCount, 0));
    UserListBatch batch;
    auto flush = [&] {
        if (!batch.users.empty()) {
            Send(to, batch.Write());
            batch.users.clear();
        }
    };
    std::size_t listed = 0;
    // Users go in entry order; the first announcedListCount go under kUserList and the rest under
    // kUserListQuiet. With 2 per batch, 3 announced and 5 users, the batches are [list: a, b],
    // [list: c], [quiet: d, e].
    for (const std::int32_t userId : room.order) {
        const std::int32_t command =
            listed < announced ? roomcmd::kUserList : roomcmd::kUserListQuiet;
        if (command != batch.command || batch.users.size() >= perBatch) {
            flush();
            batch.command = command;
        }
        batch.users.push_back(room.members.at(userId).user);
        ++listed;
    }
    flush();
}

void RoomService::OnKeepAlive(RoomMember& member) {
    RoomKeepAliveAnswer answer;
    answer.tokenA = member.tokenA;
    answer.tokenB = member.tokenB;
    Send(member, answer.Write());
}

void RoomService::OnLeaveRoom(RoomMember& member) {
    RemoveMember(member.roomId, member.userId, true, "left");
}

void RoomService::OnChat(RoomMember& member, const Bytes& record) {
    ChatRequest request;
    if (!request.Read(record)) {
        return;
    }
    Room& room = rooms_.at(member.roomId);
    const TUserInfoUserMng& sender = member.user;
    // A whisper needs both the flag and a named receiver; a flagged message to receiver 0 goes out
    // as public chat.
    const bool whisper = request.whisper && request.receiverId != 0;
    auto refuse = [&](std::int32_t reason) {
        ChatRefused refused;
        refused.receiverId = request.receiverId;
        refused.reason = reason;
        Send(member, refused.Write());
    };
    // A silenced sender is told, so that his line does not look said.
    if (sender.silenced) {
        refuse(ChatRefused::kSilenced);
        return;
    }
    // The room's chat rules bind guests and registered users without a
    // manager kind; everybody else chats freely.
    // The room's chat rules (protocol/RoomRules.h), as the client applies them.
    const std::int16_t lowest = whisper ? room.info.priChatMinType : room.info.pubChatMinType;
    if (ChatTypeRefused(sender.userType, sender.managerKind, lowest)) {
        refuse(whisper ? ChatRefused::kPrivateLevel : ChatRefused::kPublicLevel);
        return;
    }
    // The delay runs from the last chat, or from entry for the first one; the slack added to the
    // elapsed time lets a message arrive slightly early.
    const std::int64_t since = member.chatted ? member.lastChatMs : member.enteredMs;
    if (ChatTooSoon(sender.userType, sender.managerKind, room.info.registeredChatDelaySec,
                    scheduler_.NowMs() - since + settings_.chatIntervalSlackMs)) {
        return;  // too early; the client refuses it itself, no code exists
    }
    const RoomMember* receiver = nullptr;
    // Receiver 0 means the whole room; any other receiver must be present in this room.
    if (request.receiverId != 0) {
        const auto found = room.members.find(request.receiverId);
        if (found == room.members.end()) {
            refuse(ChatRefused::kNotInRoom);
            return;
        }
        receiver = &found->second;
    }
    // Checked last, so only messages that would be sent use up flood allowance.
    if (!AdmitBroadcast(room, member)) {
        return;
    }
    // Only admitted messages move the chat clock on.
    member.chatted = true;
    member.lastChatMs = scheduler_.NowMs();

    // Who is talking, and to whom, comes from the server's own records.
    ChatMessage message;
    message.senderId = sender.userId;
    message.senderNick = sender.nickName;
    message.senderPicture = sender.levelName;
    message.receiverId = request.receiverId;
    // Public messages name everyone as the receiver.
    message.receiverNick = receiver ? receiver->user.nickName : Utf8ToGbk("大家");
    message.receiverPicture = receiver ? receiver->user.levelName : std::string();
    // The client's time text is cut to eight bytes.
    message.time = request.time.substr(0, 8);
    message.whisper = whisper;
    message.autoReply = request.autoReply;
    message.font = request.font;
    message.text = CapChatText(request.text);

    if (!whisper) {
        ChatBroadcast broadcast;
        broadcast.message = message;
        // Public chat goes to every member, the sender included.
        SendToRoom(room, broadcast.Write());
        return;
    }
    PrivateChatRecord privateChat;
    privateChat.message = message;
    const Bytes bytes = privateChat.Write();
    for (const auto& [userId, other] : room.members) {
        if (userId == sender.userId) {
            continue;
        }
        // A whisper reaches its receiver and every member holding ReadPrivateChat, never the
        // sender.
        if (userId == request.receiverId ||
            HasRight(other.user.rights, RoomRight::ReadPrivateChat)) {
            Send(other, bytes);
        }
    }
}

bool RoomService::AdmitBroadcast(Room& room, RoomMember& member) {
    const TUserInfoUserMng& user = member.user;
    // Managers are not rate-limited.
    if (IsManager(user.managerKind)) {
        return true;
    }
    const std::int64_t now = scheduler_.NowMs();
    const RateLimit& own =
        IsRoomGuest(user.userType, user.managerKind) ? settings_.guestFlood : settings_.userFlood;
    // Both the sender's bucket (guest or user rate) and the room's must admit the record; the
    // room's is not touched when the sender's refuses.
    if (member.flood.Take(own, now) && room.flood.Take(settings_.roomFlood, now)) {
        member.floodRefused = false;
        return true;
    }
    // The flood notice is sent once per run of refusals and rearmed by the next admitted record;
    // each drop is still logged.
    if (!member.floodRefused) {
        member.floodRefused = true;
        RoomNoticePublished refusal;
        refusal.userId = 0;
        refusal.nickName = Utf8ToGbk("系统");
        refusal.text = Utf8ToGbk(kFloodRefusal);
        Send(member, refusal.Write());
    }
    log_.Limited("room flood", member.peer.ip,
                 "room record of " + std::to_string(member.userId) + " in room " +
                     std::to_string(member.roomId) + " dropped: faster than the flood limit");
    return false;
}

void RoomService::RemoveMember(std::int32_t roomId, std::int32_t userId, bool tellOthers,
                               const char* why, MicLeaveCause cause) {
    const auto roomIt = rooms_.find(roomId);
    if (roomIt == rooms_.end()) {
        return;
    }
    Room& room = roomIt->second;
    auto it = room.members.find(userId);
    if (it == room.members.end()) {
        return;
    }
    // The microphone service is told while the member still exists; the member is looked up again
    // afterwards, and nothing more is done if it is gone by then.
    mics_->OnLeaving(it->second, cause);
    it = room.members.find(userId);
    if (it == room.members.end()) {
        return;
    }
    // Copied because its peer, line and nick are needed after the erase.
    const RoomMember gone = it->second;
    byPeer_.erase(KeyOf(gone.via, gone.peer));
    room.members.erase(it);
    std::erase(room.order, userId);
    log_.Limited("room session ended", gone.peer.ip,
                 "room session of " + std::to_string(userId) + " in room " +
                     std::to_string(roomId) + " ended: " + why);
    // Callers pass tellOthers false when they send their own notice, as on re-entry and room
    // closing.
    if (tellOthers && UsesPresenceVariants(gone.user)) {
        UserLeftVariant left;
        left.userId = userId;
        left.nickName = gone.user.nickName;
        SendToRoom(room, left.Write());
    } else if (tellOthers) {
        UserLeftRecord left;
        left.userId = userId;
        left.nickName = gone.user.nickName;
        SendToRoom(room, left.Write());
    }
    // Counts are republished even when nobody was told.
    PublishCount(roomId);
}

void RoomService::ExpireSessions() {
    const std::int64_t now = scheduler_.NowMs();
    // Collected first, since RemoveMember erases from the maps being walked.
    std::vector<std::pair<std::int32_t, std::int32_t>> silent;
    for (const auto& [roomId, room] : rooms_) {
        for (const auto& [userId, member] : room.members) {
            // A member is silent once more than sessionTimeoutMs have passed since its last
            // accepted record.
            if (now - member.lastHeardMs > settings_.sessionTimeoutMs) {
                silent.emplace_back(roomId, userId);
            }
        }
    }
    for (const auto& [roomId, userId] : silent) {
        RemoveMember(roomId, userId, true, "silent too long", MicLeaveCause::TimedOut);
    }
}

bool RoomService::RestartNotice(std::int32_t roomId, const std::string& reasonUtf8) {
    const auto it = rooms_.find(roomId);
    // False when nobody would receive the notice; live rooms stay in rooms_ after emptying.
    if (it == rooms_.end() || it->second.members.empty()) {
        return false;
    }
    RoomRestartNotice notice;
    // The reason is cut to 255 bytes after conversion to GBK.
    notice.reason = TruncateText(Utf8ToGbk(reasonUtf8), 255);
    SendToRoom(it->second, notice.Write());
    return true;
}

bool RoomService::PublishNotice(std::int32_t roomId, const std::string& textUtf8) {
    const auto it = rooms_.find(roomId);
    if (it == rooms_.end() || it->second.members.empty()) {
        return false;
    }
    RoomNoticePublished notice;
    notice.userId = 0;
    notice.nickName = Utf8ToGbk("系统");
    // Capped like chat text, without splitting a double-byte character.
    notice.text = CapChatText(Utf8ToGbk(textUtf8));
    SendToRoom(it->second, notice.Write());
    return true;
}

bool RoomService::CloseRoom(std::int32_t roomId) {
    auto stored = store_.FindRoom(roomId);
    if (!stored) {
        return false;
    }
    // The closed state is saved first, so RoomEntryService refuses new entries even when nobody is
    // live in the room.
    stored->closed = true;
    store_.SaveRoom(*stored);
    const auto it = rooms_.find(roomId);
    if (it == rooms_.end()) {
        return true;
    }
    KickAnswer closed;
    closed.reason = KickAnswer::kReasonRoomClosed;
    // order is copied because RemoveMember edits it; everyone is told before anyone is removed.
    std::vector<std::int32_t> users = it->second.order;
    for (const std::int32_t userId : users) {
        closed.targetId = userId;
        Send(it->second.members.at(userId), closed.Write());
    }
    for (const std::int32_t userId : users) {
        RemoveMember(roomId, userId, false, "room closed");
    }
    return true;
}

bool RoomService::OpenRoom(std::int32_t roomId) {
    auto stored = store_.FindRoom(roomId);
    if (!stored) {
        return false;
    }
    stored->closed = false;
    // The result reports whether the store saved the room.
    return store_.SaveRoom(*stored);
}

bool RoomService::UsesPresenceVariants(const TUserInfoUserMng& user) const {
    // Hidden users always use the standard presence records.
    return settings_.presenceVariants && user.hidden == 0;
}

void RoomService::RegisterFeature(std::int32_t code, FeatureHandler handler, bool withoutTokens) {
    // A later registration for the same code replaces the earlier handler.
    features_[code] = {std::move(handler), withoutTokens};
}

RoomMember* RoomService::FindMember(std::int32_t roomId, std::int32_t userId) {
    return MemberOf(roomId, userId);
}

void RoomService::SendToRoom(const Room& room, const Bytes& record, std::int32_t exceptUser) {
    for (const auto& [userId, member] : room.members) {
        if (userId != exceptUser) {
            Send(member, record);
        }
    }
}

// Nothing is sent when the room is not live.
void RoomService::SendToRoom(std::int32_t room, const Bytes& record) {
    if (const auto it = rooms_.find(room); it != rooms_.end()) {
        SendToRoom(it->second, record);
    }
}

RoomMember* RoomService::MemberOf(std::int32_t room, std::int32_t user) {
    const auto it = rooms_.find(room);
    if (it == rooms_.end()) {
        return nullptr;
    }
    const auto m = it->second.members.find(user);
    return m == it->second.members.end() ? nullptr : &m->second;
}

std::vector<RoomMember*> RoomService::MembersOf(std::int32_t room) {
    std::vector<RoomMember*> out;
    if (const auto it = rooms_.find(room); it != rooms_.end()) {
        // Members are listed in entry order.
        for (const std::int32_t userId : it->second.order) {
            out.push_back(&it->second.members.at(userId));
        }
    }
    return out;
}

const TRoomInfo* RoomService::RoomInfoOf(std::int32_t room) const {
    const auto it = rooms_.find(room);
    return it == rooms_.end() ? nullptr : &it->second.info;
}

std::vector<std::int32_t> RoomService::RoomsOf(std::int32_t user) const {
    std::vector<std::int32_t> out;
    for (const auto& [roomId, room] : rooms_) {
        if (room.members.count(user) != 0) {
            out.push_back(roomId);
        }
    }
    return out;
}

void RoomService::Send(const RoomMember& to, const Bytes& record) {
    sink_.SendRecord(to.via, to.peer, record);
}

void RoomService::PublishCount(std::int32_t roomId) {
    if (!directory_) {
        return;
    }
    const auto it = rooms_.find(roomId);
    // Count and member set are published together; a room that is not live publishes 0 and an
    // empty set.
    directory_->SetRoomCount(roomId,
                             it == rooms_.end() ? 0 : static_cast<int>(it->second.members.size()));
    std::set<std::int32_t> present;
    if (it != rooms_.end()) {
        for (const auto& member : it->second.members) {
            present.insert(member.first);
        }
    }
    directory_->SetRoomMembers(roomId, std::move(present));
}

std::vector<const RoomMember*> RoomService::Members(std::int32_t roomId) const {
    std::vector<const RoomMember*> out;
    const auto it = rooms_.find(roomId);
    if (it != rooms_.end()) {
        for (const std::int32_t userId : it->second.order) {
            out.push_back(&it->second.members.at(userId));
        }
    }
    return out;
}

const RoomMember* RoomService::FindMember(std::int32_t roomId, std::int32_t userId) const {
    const auto it = rooms_.find(roomId);
    if (it == rooms_.end()) {
        return nullptr;
    }
    const auto m = it->second.members.find(userId);
    return m == it->second.members.end() ? nullptr : &m->second;
}

std::size_t RoomService::SessionCount() const {
    // One entry per bound session, so a user in several rooms counts once per room.
    return byPeer_.size();
}

std::map<std::int32_t, int> RoomService::RoomCounts() const {
    std::map<std::int32_t, int> counts;
    for (const auto& [roomId, room] : rooms_) {
        // Rooms keep their entry after emptying, so counts of 0 can appear.
        counts[roomId] = static_cast<int>(room.members.size());
    }
    return counts;
}

}  // namespace zov::server
