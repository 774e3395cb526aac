// zovbot's microphones: the commands that ask the room core (the same checks
// as the room window) and the events that report what the records did, with
// one "media" event per call of the media seam.

#include <QJsonArray>

#include "BotRooms.h"
#include "common/Gbk.h"
#include "protocol/MicrophoneRecords.h"
#include "room/MicrophoneMediaLog.h"
#include "room/RoomSession.h"

namespace zov::bot {

namespace {

QJsonArray Ids(const std::vector<std::int32_t>& ids) {
    QJsonArray out;
    for (const std::int32_t id : ids) {
        out.append(id);
    }
    return out;
}

}  // namespace

RoomSession* BotRooms::Session(std::int32_t roomId) {
    RoomSession* session = Find(roomId);
    if (!session) {
        Error(QStringLiteral("room %1 is not open").arg(roomId));
    }
    return session;
}

void BotRooms::WireMics(std::int32_t roomId, Open& open) {
    open.media = std::make_unique<MicrophoneMediaLog>([this, roomId](const std::string& call) {
        emit_(QStringLiteral("media"), {{QStringLiteral("room"), roomId},
                                        {QStringLiteral("call"), QString::fromStdString(call)}});
    });
    RoomSession& s = *open.session;
    RoomMicrophones& mics = s.Microphones();
    mics.SetMedia(open.media.get());
    mics.RequestAnswered.Connect([this, roomId](std::int32_t result) {
        emit_(QStringLiteral("mic-answer"),
              {{QStringLiteral("room"), roomId}, {QStringLiteral("result"), result}});
    });
    mics.StateChanged.Connect([this, roomId](const MicStateChange& c) {
        emit_(QStringLiteral("mic-state"),
              {{QStringLiteral("room"), roomId},
               {QStringLiteral("user"), c.subjectId},
               {QStringLiteral("actor"), c.actorId},
               {QStringLiteral("old"), c.oldState},
               {QStringLiteral("state"), c.newState},
               {QStringLiteral("panel"), c.panel},
               {QStringLiteral("allowedMs"), static_cast<qint64>(c.timeAllowedMs)},
               {QStringLiteral("queuePosition"), c.queuePosition}});
    });
    mics.ForcedOff.Connect([this, roomId](const ForcedOffMic& off) {
        emit_(QStringLiteral("mic-off"), {{QStringLiteral("room"), roomId},
                                          {QStringLiteral("user"), off.subjectId},
                                          {QStringLiteral("actor"), off.actorId},
                                          {QStringLiteral("panel"), off.panel},
                                          {QStringLiteral("reason"), off.reason}});
    });
    mics.TimeAdded.Connect([this, roomId](std::int32_t user, std::int32_t manager) {
        emit_(QStringLiteral("mic-time"), {{QStringLiteral("room"), roomId},
                                           {QStringLiteral("user"), user},
                                           {QStringLiteral("manager"), manager}});
    });
    mics.QueueChanged.Connect([this, roomId, &s] {
        emit_(QStringLiteral("mic-queue"),
              {{QStringLiteral("room"), roomId},
               {QStringLiteral("users"), Ids(s.Users().View(UserTab::MicQueue).RowIds())}});
    });
    mics.OneToOneAsked.Connect([this, roomId](std::int32_t user, const QString& nick) {
        emit_(QStringLiteral("video-asked"), {{QStringLiteral("room"), roomId},
                                              {QStringLiteral("user"), user},
                                              {QStringLiteral("nick"), nick}});
    });
    mics.ViewersChanged.Connect([this, roomId] { Viewers(roomId); });
}

void BotRooms::Mic(std::int32_t roomId, std::uint8_t kind) {
    if (RoomSession* s = Session(roomId)) {
        s->Microphones().zovControlReqMic(kind);
    }
}

void BotRooms::Pull(std::int32_t roomId, std::int32_t userId) {
    if (RoomSession* s = Session(roomId)) {
        s->Microphones().OnAddCancelMic(userId);
    }
}

void BotRooms::MicTime(std::int32_t roomId, std::int32_t userId) {
    if (RoomSession* s = Session(roomId)) {
        s->Microphones().OnAddMicTime(userId);
    }
}

void BotRooms::MicOrder(std::int32_t roomId, std::int32_t userId, std::uint8_t direction) {
    RoomSession* s = Session(roomId);
    if (!s) {
        return;
    }
    // As the queue tab's menu does: the row the user is shown on.
    const std::vector<std::int32_t> rows = s->Users().View(UserTab::MicQueue).RowIds();
    const auto it = std::find(rows.begin(), rows.end(), userId);
    if (it == rows.end()) {
        Error(QStringLiteral("user %1 is not in the queue").arg(userId));
        return;
    }
    s->Microphones().RememberOrderTarget(userId, static_cast<int>(it - rows.begin()));
    s->Microphones().SendCmdSetMicOrder(direction);
}

void BotRooms::Video(std::int32_t roomId, std::int32_t userId) {
    if (RoomSession* s = Session(roomId)) {
        s->Microphones().OnReqVideo(userId);
    }
}

void BotRooms::AnswerVideo(std::int32_t roomId, std::int32_t userId, bool accepted) {
    if (RoomSession* s = Session(roomId)) {
        const TUserInfoUserMng* user = s->Users().Model().FindUser(userId);
        s->Microphones().AnswerOneToOne(userId, user ? GbkToUnicode(user->nickName) : QString(),
                                        accepted);
    }
}

void BotRooms::Viewers(std::int32_t roomId) {
    RoomSession* s = Session(roomId);
    if (!s) {
        return;
    }
    QJsonArray viewers;
    for (const MicViewer& v : s->Microphones().Viewers()) {
        viewers.append(QJsonObject{{QStringLiteral("user"), v.userId},
                                   {QStringLiteral("nick"), GbkToUnicode(v.nickName)}});
    }
    emit_(QStringLiteral("viewers"),
          {{QStringLiteral("room"), roomId}, {QStringLiteral("viewers"), viewers}});
}

void BotRooms::ForbidViewer(std::int32_t roomId, std::int32_t userId) {
    if (RoomSession* s = Session(roomId)) {
        s->Microphones().ForbidViewer(QString::number(userId));
    }
}

void BotRooms::StopWatching(std::int32_t roomId, std::int32_t userId) {
    if (RoomSession* s = Session(roomId)) {
        s->Microphones().OnCloseVideo(userId);
    }
}

}  // namespace zov::bot
