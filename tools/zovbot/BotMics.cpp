// zovbot's microphones: the commands that ask the room core (the same checks
// as the room window) and the events that report what the records did, with
// one "media" event per call of the media seam.

#include <QJsonArray>

#include "BotAV.h"
#include "BotRooms.h"
#include "common/Gbk.h"
#include "protocol/MicrophoneRecords.h"
#include "room/MicrophoneMediaLog.h"
#include "room/RoomSession.h"
#include "session/ChatConfig.h"
#include "session/Globals.h"

namespace zov::bot {

namespace {

// Copies the ids into a JSON array in the same order. An empty vector gives an empty array. Only
// the mic-queue event uses it.
QJsonArray Ids(const std::vector<std::int32_t>& ids) {
    QJsonArray out;
    for (const std::int32_t id : ids) {
        out.append(id);
    }
    return out;
}

}  // namespace

// Returns the open room's session. For a room that is not open (including one still being
// entered), it emits one "error" event and returns null, so each command below only has to test
// the pointer.
RoomSession* BotRooms::Session(std::int32_t roomId) {
    RoomSession* session = Find(roomId);
    if (!session) {
        Error(QStringLiteral("room %1 is not open").arg(roomId));
    }
    return session;
}

// Gives an entered room its media objects and turns each microphone signal into one JSON event
// tagged with the room id. The BotAV is built first because the media log is handed a pointer to
// its Media(). The log then goes to the microphones through SetMedia, so open must keep both alive
// for as long as the session can call them. The ticket lambda reads the chat config each time it
// runs, not once here.
void BotRooms::WireMics(std::int32_t roomId, Open& open) {
    open.av = std::make_unique<BotAV>(
        avService_, scheduler_, roomId, [] { return gChatCFG().MediaTicket; }, emit_);
    // Each call the log passes on arrives here as a string and becomes one "media" event carrying
    // the room and that string.
    open.media = std::make_unique<MicrophoneMediaLog>(
        [this, roomId](const std::string& call) {
            emit_(QStringLiteral("media"),
                  {{QStringLiteral("room"), roomId},
                   {QStringLiteral("call"), QString::fromStdString(call)}});
        },
        &open.av->Media());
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
    // The session is captured by reference and the queue is read when the signal fires. The event
    // therefore carries the whole current order of the MicQueue view, not a difference.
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
    // Viewer changes are not sent as a delta: Viewers re-reads the full list and emits it.
    mics.ViewersChanged.Connect([this, roomId] { Viewers(roomId); });
}

// kind goes to the room core's microphone request unchanged.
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

// The core moves a queued user by row position, so the user's index in the queue tab is looked up
// here. With queue rows [7, 12, 30] and userId 30, the remembered position is 2.
void BotRooms::MicOrder(std::int32_t roomId, std::int32_t userId, std::uint8_t direction) {
    RoomSession* s = Session(roomId);
    if (!s) {
        return;
    }
    // As the queue tab's menu does: the row the user is shown on.
    const std::vector<std::int32_t> rows = s->Users().View(UserTab::MicQueue).RowIds();
    const auto it = std::find(rows.begin(), rows.end(), userId);
    // A user not shown in the queue gets an error event and no order command is sent.
    if (it == rows.end()) {
        Error(QStringLiteral("user %1 is not in the queue").arg(userId));
        return;
    }
    // The send call is given only the direction, so the target user and row must be remembered
    // first; swapping these two calls would move whatever target was remembered before.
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
        // A user no longer in the list is still answered, with an empty nick.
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
    // Each viewer becomes an object of user id and nick, the nick converted from GBK.
    for (const MicViewer& v : s->Microphones().Viewers()) {
        viewers.append(QJsonObject{{QStringLiteral("user"), v.userId},
                                   {QStringLiteral("nick"), GbkToUnicode(v.nickName)}});
    }
    emit_(QStringLiteral("viewers"),
          {{QStringLiteral("room"), roomId}, {QStringLiteral("viewers"), viewers}});
}

void BotRooms::ForbidViewer(std::int32_t roomId, std::int32_t userId) {
    if (RoomSession* s = Session(roomId)) {
        // The core takes the viewer as text, so the id is passed as its decimal string.
        s->Microphones().ForbidViewer(QString::number(userId));
    }
}

void BotRooms::StopWatching(std::int32_t roomId, std::int32_t userId) {
    if (RoomSession* s = Session(roomId)) {
        s->Microphones().OnCloseVideo(userId);
    }
}

// Handles the "av ROOM ..." subcommands. It looks in open_ directly rather than through Session
// because it needs the room's BotAV as well as its session. args[0] names the subcommand and the
// remaining arguments depend on it.
void BotRooms::AV(std::int32_t roomId, const QStringList& args) {
    const auto it = open_.find(roomId);
    if (it == open_.end()) {
        Error(QStringLiteral("room %1 is not open").arg(roomId));
        return;
    }
    BotAV& av = *it->second.av;
    RoomMicrophones& mics = it->second.session->Microphones();
    const QString what = args.value(0);
    // --option VALUE pairs after the subcommand; false on anything else.
    std::map<QString, QString> options;
    // Reads args from index 1 as flag/value pairs. An unknown flag, a flag with no following
    // value, or an empty value makes it return false, and a repeated flag keeps its last value.
    // ["send","--audio","a"] yields {--audio: a}, while ["send","--video"] fails because i + 1
    // equals the size.
    const auto readOptions = [&](const QStringList& allowed) {
        for (int i = 1; i < args.size(); i += 2) {
            if (!allowed.contains(args[i]) || i + 1 >= args.size() || args[i + 1].isEmpty()) {
                return false;
            }
            options[args[i]] = args[i + 1];
        }
        return true;
    };
    if (what == QLatin1String("send")) {
        if (!readOptions({QStringLiteral("--audio"), QStringLiteral("--video")})) {
            Error(QStringLiteral(
                "usage: av ROOM send [--audio SRC] [--video pattern|none|file:PATH]"));
            return;
        }
        // A missing option falls back to the given text, so a bare "send" asks for "tone:440"
        // audio and "pattern" video.
        const auto value = [&](const char* key, const char* fallback) {
            const auto found = options.find(QString::fromLatin1(key));
            return found == options.end() ? QString::fromLatin1(fallback) : found->second;
        };
        // SetSend reports failure as text; an empty string means the sources were accepted.
        const QString error = av.SetSend(value("--audio", "tone:440"), value("--video", "pattern"));
        if (!error.isEmpty()) {
            Error(error);
        }
    } else if (what == QLatin1String("audio") && args.size() == 2 &&
               (args[1] == QLatin1String("on") || args[1] == QLatin1String("off"))) {
        // Only exactly "audio on" or "audio off" reach here. Any other word or argument count
        // falls to the final usage error.
        mics.SetSendAudio(args[1] == QLatin1String("on"));
    } else if (what == QLatin1String("watch")) {
        if (!readOptions({QStringLiteral("--frames"), QStringLiteral("--audio-out")})) {
            Error(QStringLiteral("usage: av ROOM watch [--frames DIR] [--audio-out FILE.wav]"));
            return;
        }
        // operator[] yields an empty string for a flag that was not given, so Watch receives empty
        // text for any output not asked for.
        av.Watch(options[QStringLiteral("--frames")], options[QStringLiteral("--audio-out")]);
    } else if (what == QLatin1String("switches") && args.size() == 4) {
        bool ok = false;
        const int panel = args[1].toInt(&ok);
        // The panel must parse as an integer from 0 to 2. The picture and sound flags count as on
        // only for the exact text "1", so any other text turns them off.
        if (!ok || panel < 0 || panel > 2) {
            Error(QStringLiteral("usage: av ROOM switches PANEL(0..2) PICTURE(0|1) SOUND(0|1)"));
            return;
        }
        mics.SetPanelSwitches(panel, args[2] == QLatin1String("1"), args[3] == QLatin1String("1"));
    } else {
        // Any other subcommand, or a known one with the wrong argument count, ends here.
        Error(QStringLiteral("usage: av ROOM send|audio|watch|switches ..."));
    }
}

}  // namespace zov::bot
