/*
 * Keeps the bot's rooms and turns room-session activity into named JSON events sent through one
 * emit callback. Enter starts an entry through the entry exchange. Its answer either reports a
 * refusal or builds a RoomSession, wires its signals (Wire, WireAdmin, WireMics) and initialises
 * it, after which the room lives in open_ keyed by room id. Commands such as Say, Administer and
 * ListUsers look the room up there and act on its session. A room closes by command, or when the
 * session asks, through a zero-delay timer that drains closing_; Close takes the room out of open_
 * before shutting it down and emits room-left.
 */
#include "BotRooms.h"

#include <QJsonArray>
#include <utility>

#include "BotAV.h"
#include "common/Clock.h"
#include "common/Gbk.h"
#include "common/TextUtils.h"
#include "hall/HallRooms.h"
#include "hall/HallSession.h"
#include "protocol/HallRecords.h"
#include "protocol/RoomSelfInfo.h"
#include "room/MicrophoneMediaLog.h"
#include "room/RoomSession.h"
#include "session/ChatConfig.h"
#include "session/Globals.h"
#include "transport/UdpException.h"

namespace zov::bot {
namespace {

QJsonObject UserFields(const TUserInfoUserMng& user) {
    return {{QStringLiteral("user"), user.userId},
            {QStringLiteral("nick"), GbkToUnicode(user.nickName)},
            {QStringLiteral("userType"), user.userType},
            {QStringLiteral("managerKind"), user.managerKind},
            {QStringLiteral("level"), GbkToUnicode(user.levelName)},
            {QStringLiteral("hidden"), user.hidden != 0}};
}

QJsonObject ChatFields(std::int32_t roomId, const RoomChat& chat, const QString& kind) {
    return {{QStringLiteral("room"), roomId},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("sender"), chat.senderId},
            {QStringLiteral("senderNick"), chat.senderNick},
            {QStringLiteral("receiver"), chat.receiverId},
            {QStringLiteral("receiverNick"), chat.receiverNick},
            {QStringLiteral("whisper"), chat.whisper},
            {QStringLiteral("autoReply"), chat.autoReply},
            {QStringLiteral("time"), chat.time},
            {QStringLiteral("text"), chat.text}};
}

}  // namespace

// The entry exchange is built with the hall, chat config and own user. Its two callbacks and the
// close timer are set here, before any Enter can start an entry.
BotRooms::BotRooms(IScheduler& scheduler, HallSession& hall, av::TMediaService& media,
                   EmitFn emitEvent)
    : scheduler_(scheduler),
      hall_(hall),
      avService_(media),
      emit_(std::move(emitEvent)),
      entries_(hall, gChatCFG(), MyUser()) {
    // The bot's camera is the virtual one (av ROOM send): its entries say it
    // has a video device, so taking a microphone is not announced as
    // "关闭了视频".
    entries_.SetHasVideoDevice(true);
    // A refusal code from the server is turned into text and reported as room-refused.
    entries_.OnServerRefused = [this](std::int32_t roomId, std::int32_t result) {
        emit_(QStringLiteral("room-refused"),
              {{QStringLiteral("room"), roomId},
               {QStringLiteral("text"), QString::fromStdString(RoomServerRefusalText(result))}});
    };
    // The entry is dropped from the exchange before the answer is handled, so the room stops
    // counting as pending in Enter's checks.
    entries_.OnEnterAnswer = [this](const RoomEnterAnswer& answer,
                                    const RoomEntryExchange::Entry&) {
        entries_.Drop(answer.roomId);
        OnRoomEnterAnswer(answer);
    };
    // The set is moved out before closing. Rooms that ask to close while Close runs go into a
    // fresh closing_ and are handled by a later run, instead of changing the set being walked. The
    // clear() leaves the moved-from set in a known empty state.
    closeTimer_ = scheduler_.CreateTimer([this] {
        const std::set<std::int32_t> rooms = std::move(closing_);
        closing_.clear();
        for (const std::int32_t roomId : rooms) {
            Close(roomId);
        }
    });
}

// Closes every open room and drops entries in flight, so no session or entry callback outlives
// this object.
BotRooms::~BotRooms() {
    LeaveAll();
}

// Every failure reaches the caller as one "error" event with its text.
void BotRooms::Error(const QString& text) {
    emit_(QStringLiteral("error"), {{QStringLiteral("text"), text}});
}

// Null for any room not in open_, including one whose entry is still pending.
RoomSession* BotRooms::Find(std::int32_t roomId) {
    const auto it = open_.find(roomId);
    return it == open_.end() ? nullptr : it->second.session.get();
}

// Refuses when not logged in, when the room is already open or pending, or when open plus pending
// rooms reach kMaxRooms. Counting pending entries keeps quick repeated Enter calls from passing
// the limit. The password is converted to GBK and cut with TruncateText to 20 before the entry
// starts.
void BotRooms::Enter(std::int32_t roomId, const QString& password) {
    if (hall_.state() != HallSession::State::LoggedIn) {
        Error(QStringLiteral("not logged in"));
        return;
    }
    if (open_.count(roomId) || entries_.IsPending(roomId)) {
        Error(QStringLiteral("room %1 is open or being entered").arg(roomId));
        return;
    }
    if (open_.size() + entries_.PendingCount() >= kMaxRooms) {
        Error(QStringLiteral("at most %1 rooms").arg(kMaxRooms));
        return;
    }
    entries_.Start(roomId, TruncateText(UnicodeToGbk(password), 20));
    emit_(QStringLiteral("room-entering"), {{QStringLiteral("room"), roomId}});
}

void BotRooms::HandleHallRecord(const QueuedRecord& record) {
    entries_.HandleHallRecord(record);
}

// A non-empty refusal ends the entry with room-refused, the text stripped of angle brackets and
// trimmed. Otherwise the session is created and wired before InitRoom, so events raised during
// initialisation are already reported.
void BotRooms::OnRoomEnterAnswer(const RoomEnterAnswer& answer) {
    if (!answer.refusal.empty()) {
        emit_(
            QStringLiteral("room-refused"),
            {{QStringLiteral("room"), answer.roomId},
             {QStringLiteral("text"), GbkToUnicode(TrimText(StripAngleBrackets(answer.refusal)))}});
        return;
    }
    const TRoomSelfInfo& self = answer.self;
    // operator[] inserts the room here; if InitRoom throws, the erase below removes it again along
    // with its session and media objects.
    Open& open = open_[answer.roomId];
    open.session =
        std::make_unique<RoomSession>(scheduler_, gEncrypt(), gChatCFG(), MyUser(), gTypeCFG());
    Wire(answer.roomId, *open.session);
    WireMics(answer.roomId, open);
    try {
        open.session->InitRoom(answer.roomInfo, self, hall_.HallIP());
    } catch (const TUDPException& error) {
        open_.erase(answer.roomId);
        Error(QString::fromUtf8(error.what()));
        return;
    }
    emit_(QStringLiteral("room-opened"),
          {{QStringLiteral("room"), answer.roomId},
           {QStringLiteral("name"), GbkToUnicode(answer.roomInfo.roomName)},
           {QStringLiteral("rights"), self.Rights},
           {QStringLiteral("managerKind"), self.ManagerKind}});
}

void BotRooms::Wire(std::int32_t roomId, RoomSession& s) {
    s.SetAdapterAddress(std::string());
    s.OnRoomEntered.Connect([this, roomId](const RoomEnteredAnswer&) {
        emit_(QStringLiteral("room-entered"), {{QStringLiteral("room"), roomId}});
    });
    // Any change to the list runs the comparison in ReportUserChanges.
    s.OnUsersChanged.Connect([this, roomId] { ReportUserChanges(roomId); });
    s.OnSystem.Connect(
        [this, roomId](int number, int pane, const QString& text, const QString& prefix) {
            emit_(QStringLiteral("system"), {{QStringLiteral("room"), roomId},
                                             {QStringLiteral("number"), number},
                                             {QStringLiteral("pane"), pane},
                                             {QStringLiteral("text"), prefix + text}});
        });
    s.OnAppendPrivateHtml.Connect([this, roomId](const QString& html) {
        emit_(QStringLiteral("line"), {{QStringLiteral("room"), roomId},
                                       {QStringLiteral("pane"), kPrivatePane},
                                       {QStringLiteral("html"), html}});
    });
    s.OnAppendLine.Connect([this, roomId](const QString& html, bool toPrivate) {
        emit_(QStringLiteral("line"),
              {{QStringLiteral("room"), roomId},
               {QStringLiteral("pane"), toPrivate ? kPrivatePane : kPublicPane},
               {QStringLiteral("html"), html}});
    });
    s.OnUserEnterMessage.Connect([this, roomId](std::int32_t userId, const QString& nick) {
        emit_(QStringLiteral("enter-line"), {{QStringLiteral("room"), roomId},
                                             {QStringLiteral("user"), userId},
                                             {QStringLiteral("nick"), nick}});
    });
    s.OnUserLeaveMessage.Connect([this, roomId](std::int32_t userId, const QString& nick) {
        emit_(QStringLiteral("leave-line"), {{QStringLiteral("room"), roomId},
                                             {QStringLiteral("user"), userId},
                                             {QStringLiteral("nick"), nick}});
        // The list comparison runs after the leave line, so a user-left event follows it.
        ReportUserChanges(roomId);
    });
    s.OnPublicChat.Connect([this, roomId](const RoomChat& chat) {
        emit_(QStringLiteral("chat"), ChatFields(roomId, chat, QStringLiteral("public")));
    });
    s.OnPrivateChat.Connect([this, roomId](const RoomChat& chat) {
        emit_(QStringLiteral("chat"),
              ChatFields(roomId, chat,
                         chat.whisper ? QStringLiteral("whisper") : QStringLiteral("private")));
    });
    // The kind is chosen in order: whisper first, then a non-zero receiver means private, and zero
    // means public. With whisper false and receiverId 12, the kind is "private".
    s.OnOwnChat.Connect([this, roomId](const RoomChat& chat) {
        emit_(QStringLiteral("chat-sent"),
              ChatFields(roomId, chat,
                         chat.whisper           ? QStringLiteral("whisper")
                         : chat.receiverId != 0 ? QStringLiteral("private")
                                                : QStringLiteral("public")));
    });
    s.OnRoomNotice.Connect(
        [this, roomId](std::int32_t userId, const QString& nick, const QString& text) {
            emit_(QStringLiteral("notice"), {{QStringLiteral("room"), roomId},
                                             {QStringLiteral("user"), userId},
                                             {QStringLiteral("nick"), nick},
                                             {QStringLiteral("text"), text}});
        });
    s.OnMessageBox.Connect([this, roomId](const QString& caption, const QString& text) {
        emit_(QStringLiteral("message"), {{QStringLiteral("room"), roomId},
                                          {QStringLiteral("caption"), caption},
                                          {QStringLiteral("text"), text}});
    });
    s.OnRequestTimeout.Connect([this, roomId](const QString& text) {
        emit_(QStringLiteral("timeout"), {{QStringLiteral("room"), roomId},
                                          {QStringLiteral("kind"), QStringLiteral("request")},
                                          {QStringLiteral("text"), text}});
    });
    s.OnUserKicked.Connect([this, roomId](const KickNotice& notice, const QString& text) {
        // The room may already be out of open_ when this fires, as Close erases it first; then
        // nothing is reported.
        const auto it = open_.find(roomId);
        if (it == open_.end()) {
            return;
        }
        QJsonObject fields{{QStringLiteral("room"), roomId},
                           {QStringLiteral("reason"), QStringLiteral("kicked")},
                           {QStringLiteral("kind"), notice.kind},
                           {QStringLiteral("actor"), notice.actorId},
                           {QStringLiteral("actorNick"), GbkToUnicode(notice.actorNick)}};
        // An actor equal to kActorSilent marks a quiet removal, and its text goes out empty.
        const bool silent = notice.actorId == KickNotice::kActorSilent;
        if (notice.targetId == it->second.session->OwnUserId()) {
            // The room closes next (room-left); text is what the hall would
            // show afterwards, empty for a quiet removal.
            fields.insert(QStringLiteral("text"), silent ? QString() : text);
            emit_(QStringLiteral("room-closed"), fields);
            return;
        }
        // Reported here with its reason, so the list comparison that follows
        // the removal does not report it again.
        if (it->second.known.erase(notice.targetId) != 0) {
            fields.insert(QStringLiteral("user"), notice.targetId);
            fields.insert(QStringLiteral("nick"), GbkToUnicode(notice.targetNick));
            fields.insert(QStringLiteral("text"), silent ? QString() : text);
            emit_(QStringLiteral("user-left"), fields);
        }
    });
    WireAdmin(roomId, s);
    s.OnRoomClose.Connect([this](std::int32_t closedRoom) {
        // Closed from the next turn of the loop, outside the session's own call chain.
        closing_.insert(closedRoom);
        // closing_ is a set, so a room that asks twice before the timer fires is closed once.
        closeTimer_->StartOnce(0);
    });
}

void BotRooms::WireAdmin(std::int32_t roomId, RoomSession& s) {
    // Confirm always returns true, so any admin action the core would confirm goes ahead without
    // asking.
    s.Admin().Confirm = [](const QString&, const QString&) { return true; };
    s.OnKickAnswer.Connect([this, roomId](const KickAnswer& answer) {
        emit_(QStringLiteral("kick-answer"), {{QStringLiteral("room"), roomId},
                                              {QStringLiteral("result"), answer.result},
                                              {QStringLiteral("reason"), answer.reason},
                                              {QStringLiteral("user"), answer.targetId}});
    });
    s.Admin().Silenced.Connect([this, roomId](const SilenceNotice& notice, const QString& text) {
        emit_(QStringLiteral("silence"),
              {{QStringLiteral("room"), roomId},
               {QStringLiteral("op"), notice.operation},
               {QStringLiteral("actor"), notice.actorId},
               {QStringLiteral("actorNick"), GbkToUnicode(notice.actorNick)},
               {QStringLiteral("user"), notice.targetId},
               {QStringLiteral("nick"), GbkToUnicode(notice.targetNick)},
               {QStringLiteral("text"), text}});
    });
    s.Admin().SilenceAnswered.Connect([this, roomId](const SilenceAnswer& answer) {
        emit_(QStringLiteral("silence-answer"), {{QStringLiteral("room"), roomId},
                                                 {QStringLiteral("result"), answer.result},
                                                 {QStringLiteral("op"), answer.operation},
                                                 {QStringLiteral("user"), answer.targetId}});
    });
    s.Admin().ManagerChanged.Connect([this, roomId](const ManagerChange& change) {
        emit_(QStringLiteral("manager"), {{QStringLiteral("room"), roomId},
                                          {QStringLiteral("code"), change.code},
                                          {QStringLiteral("op"), change.operation},
                                          {QStringLiteral("actor"), change.actorId},
                                          {QStringLiteral("user"), change.targetId},
                                          {QStringLiteral("kind"), change.managerKind},
                                          {QStringLiteral("rights"), change.rights},
                                          {QStringLiteral("text"), change.text}});
    });
    // A refusal reuses the "manager" event with code kManagerChangeAnswer and a result field in
    // place of the change's fields.
    s.Admin().ManagerRefused.Connect([this, roomId](std::int32_t result, const QString& text) {
        emit_(QStringLiteral("manager"), {{QStringLiteral("room"), roomId},
                                          {QStringLiteral("code"), roomcmd::kManagerChangeAnswer},
                                          {QStringLiteral("result"), result},
                                          {QStringLiteral("text"), text}});
    });
    s.Admin().UserInfo.Connect([this, roomId](const UserInfoRecord& info) {
        emit_(QStringLiteral("user-info"),
              {{QStringLiteral("room"), roomId},
               {QStringLiteral("user"), info.userId},
               {QStringLiteral("nick"), GbkToUnicode(info.nickName)},
               {QStringLiteral("sex"), info.sex},
               {QStringLiteral("age"), info.age},
               {QStringLiteral("level"), GbkToUnicode(info.levelName)},
               {QStringLiteral("country"), GbkToUnicode(info.country)},
               {QStringLiteral("province"), GbkToUnicode(info.province)},
               {QStringLiteral("phone"), GbkToUnicode(info.phone)},
               {QStringLiteral("mobile"), GbkToUnicode(info.mobile)},
               {QStringLiteral("email"), GbkToUnicode(info.email)},
               {QStringLiteral("qq"), GbkToUnicode(info.qq)},
               {QStringLiteral("note"), GbkToUnicode(info.note)},
               {QStringLiteral("hidden"), info.hidden != 0}});
    });
    s.Admin().IpLookedUp.Connect([this, roomId](const IpLookupResult& result) {
        emit_(QStringLiteral("ip"), {{QStringLiteral("room"), roomId},
                                     {QStringLiteral("user"), result.targetId},
                                     {QStringLiteral("result"), result.result},
                                     {QStringLiteral("address"), result.address},
                                     {QStringLiteral("location"), result.location},
                                     {QStringLiteral("text"), result.text}});
    });
}

// An unknown action does nothing and emits no error. For "kick", kind 2 calls
// OnDropUserAndBlackUser, kind 3 calls OnDropUserAndBlackIP, and any other value calls OnDropUser.
void BotRooms::Administer(std::int32_t roomId, const QString& action, std::int32_t userId,
                          int kind) {
    RoomSession* session = Find(roomId);
    if (!session) {
        Error(QStringLiteral("room %1 is not open").arg(roomId));
        return;
    }
    RoomAdmin& admin = session->Admin();
    if (action == QStringLiteral("kick")) {
        if (kind == 2) {
            admin.OnDropUserAndBlackUser(userId);
        } else if (kind == 3) {
            admin.OnDropUserAndBlackIP(userId);
        } else {
            admin.OnDropUser(userId);
        }
    } else if (action == QStringLiteral("silence")) {
        admin.OnForbidChat(userId);
    } else if (action == QStringLiteral("add-manager")) {
        admin.SendAddManager(userId);
    } else if (action == QStringLiteral("add-temp-manager")) {
        admin.SendAddTempManager(userId);
    } else if (action == QStringLiteral("forbid-primic")) {
        admin.OnForbidUserPriMic(userId);
    } else if (action == QStringLiteral("info")) {
        admin.RequestUserInfo(userId);
    } else if (action == QStringLiteral("ip")) {
        admin.LookUpIP(userId);
    }
}

// Compares the current list with the ids known from the last call. The first call after opening
// only marks the room listed and emits the whole list as "users". Later calls emit user-entered
// for each new id and user-left for each id gone. With known {1,2} and now {2,3}, it emits
// user-entered for 3 and user-left for 1. A kick erases its target from known first, so it gets no
// second user-left.
void BotRooms::ReportUserChanges(std::int32_t roomId) {
    const auto it = open_.find(roomId);
    if (it == open_.end()) {
        return;
    }
    Open& open = it->second;
    const TUserManage& model = open.session->Users().Model();
    std::set<std::int32_t> now;
    QJsonArray everybody;
    for (int i = 0; i < model.GetCount(); ++i) {
        const TUserInfoUserMng* user = model.GetUser(i);
        now.insert(user->userId);
        everybody.append(UserFields(*user));
        if (open.listed && !open.known.count(user->userId)) {
            QJsonObject fields = UserFields(*user);
            fields.insert(QStringLiteral("room"), roomId);
            emit_(QStringLiteral("user-entered"), fields);
        }
    }
    if (open.listed) {
        for (const std::int32_t gone : open.known) {
            if (!now.count(gone)) {
                emit_(QStringLiteral("user-left"),
                      {{QStringLiteral("room"), roomId}, {QStringLiteral("user"), gone}});
            }
        }
    } else {
        open.listed = true;
        emit_(QStringLiteral("users"),
              {{QStringLiteral("room"), roomId}, {QStringLiteral("users"), everybody}});
    }
    // known is replaced in both branches, so the next comparison starts from this list.
    open.known = std::move(now);
}

// Emits the full current list without touching known or listed, so later change reports are
// unaffected.
void BotRooms::ListUsers(std::int32_t roomId) {
    RoomSession* session = Find(roomId);
    if (!session) {
        Error(QStringLiteral("room %1 is not open").arg(roomId));
        return;
    }
    const TUserManage& model = session->Users().Model();
    QJsonArray users;
    for (int i = 0; i < model.GetCount(); ++i) {
        users.append(UserFields(*model.GetUser(i)));
    }
    emit_(QStringLiteral("users"),
          {{QStringLiteral("room"), roomId}, {QStringLiteral("users"), users}});
}

// Builds an outgoing chat in which receiverId 0 means everyone, addressed with the nick "大家". The
// receiver's and the bot's trimmed level names become the pictures. If either is missing from the
// list, that picture and nick stay unset.
void BotRooms::Say(std::int32_t roomId, std::int32_t receiverId, bool whisper,
                   const QString& text) {
    RoomSession* session = Find(roomId);
    if (!session) {
        Error(QStringLiteral("room %1 is not open").arg(roomId));
        return;
    }
    OutgoingChat chat;
    chat.receiverId = receiverId;
    chat.whisper = whisper;
    chat.text = text;
    chat.fontName = QStringLiteral("宋体");
    if (receiverId != 0) {
        // A receiver the list does not know still goes out: the server
        // answers with its refusal (19015 reason 3), as for one who just left.
        if (const TUserInfoUserMng* user = session->Users().Model().FindUser(receiverId)) {
            chat.receiverNick = GbkToUnicode(user->nickName);
            chat.receiverPicture = GbkToUnicode(TrimText(user->levelName));
        }
    } else {
        chat.receiverNick = QStringLiteral("大家");
    }
    if (const TUserInfoUserMng* me = session->Users().Model().FindUser(session->OwnUserId())) {
        chat.senderPicture = GbkToUnicode(TrimText(me->levelName));
    }
    session->SendChat(chat);
}

void BotRooms::Leave(std::int32_t roomId) {
    // Unlike Close, reports an error for a room that is not open.
    if (!Find(roomId)) {
        Error(QStringLiteral("room %1 is not open").arg(roomId));
        return;
    }
    Close(roomId);
}

void BotRooms::Close(std::int32_t roomId) {
    const auto it = open_.find(roomId);
    if (it == open_.end()) {
        return;
    }
    // The room leaves open_ before shutdown, so signals raised while it closes find nothing and a
    // second Close returns at once.
    Open open = std::move(it->second);
    open_.erase(it);
    // The session closes while the panels and the media log it calls exist.
    open.session->Close();  // 20015
    open.session.reset();
    // The BotAV is closed only after the session is gone. The media log and BotAV held in the
    // local Open are destroyed when this returns.
    open.av->Close();
    emit_(QStringLiteral("room-left"), {{QStringLiteral("room"), roomId}});
}

void BotRooms::LeaveAll() {
    while (!open_.empty()) {
        // Close erases each room it is given, so the loop always ends.
        Close(open_.begin()->first);
    }
    // Entries are dropped after the rooms, so no answer can open a room once this returns.
    entries_.DropAll();  // answers to entries in flight find nothing
}

}  // namespace zov::bot
