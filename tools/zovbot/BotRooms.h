#pragma once
// zovbot's rooms: room entry as the hall does it (20007/20008 to the hall
// server, then 20010/20011 to the room line), then one RoomSession per open
// room (the same room core as zovchat's room windows), each reporting its
// events as lines of the bot. Several rooms at once; they share nothing.
// Main thread only.

#include <QJsonObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "hall/RoomEntryExchange.h"
#include "transport/RecordQueue.h"

namespace zov {

class HallSession;
class IScheduler;
class ITimer;
class MicrophoneMediaLog;
class RoomSession;
namespace av {
class TMediaService;
}

namespace bot {

class BotAV;

class BotRooms {
public:
    using EmitFn = std::function<void(const QString& name, QJsonObject fields)>;
    static constexpr int kMaxRooms = 5;

    BotRooms(IScheduler& scheduler, HallSession& hall, av::TMediaService& media, EmitFn emitEvent);
    ~BotRooms();  // leaves every room (20015)

    // Commands. Texts are Unicode; problems are reported as "error" events.
    void Enter(std::int32_t roomId, const QString& password);
    void Leave(std::int32_t roomId);
    // kind: "public" (to everybody), "to" (public, addressed), "whisper".
    void Say(std::int32_t roomId, std::int32_t receiverId, bool whisper, const QString& text);
    void ListUsers(std::int32_t roomId);
    // Administration (confirmations count as OK): action is one of kick,
    // silence, add-manager, add-temp-manager, forbid-primic, info, ip; kind
    // is the kick's (1, 2 or 3).
    void Administer(std::int32_t roomId, const QString& action, std::int32_t userId, int kind);
    void LeaveAll();
    // The room's session, or an "error" event and null.
    RoomSession* Session(std::int32_t roomId);
    // Microphone commands (BotMics.cpp): see README.
    void Mic(std::int32_t roomId, std::uint8_t kind);
    void Pull(std::int32_t roomId, std::int32_t userId);
    void MicTime(std::int32_t roomId, std::int32_t userId);
    void MicOrder(std::int32_t roomId, std::int32_t userId, std::uint8_t direction);
    void Video(std::int32_t roomId, std::int32_t userId);
    void AnswerVideo(std::int32_t roomId, std::int32_t userId, bool accepted);
    void Viewers(std::int32_t roomId);
    void ForbidViewer(std::int32_t roomId, std::int32_t userId);
    void StopWatching(std::int32_t roomId, std::int32_t userId);
    // The audio/video panels (BotAV.h): av ROOM send|audio|watch|switches ...
    void AV(std::int32_t roomId, const QStringList& args);

    // Hall records the hall session does not handle itself (20008, 20011).
    void HandleHallRecord(const QueuedRecord& record);

    std::size_t OpenCount() const { return open_.size(); }

private:
    struct Open {
        // The panels and the media log outlive the session that calls them.
        std::unique_ptr<BotAV> av;
        std::unique_ptr<MicrophoneMediaLog> media;
        std::unique_ptr<RoomSession> session;
        std::set<std::int32_t> known;  // users reported so far
        bool listed = false;
    };

    void OnRoomEnterAnswer(const RoomEnterAnswer& answer);
    void Wire(std::int32_t roomId, RoomSession& session);
    void WireMics(std::int32_t roomId, Open& open);
    void WireAdmin(std::int32_t roomId, RoomSession& session);
    void ReportUserChanges(std::int32_t roomId);
    void Close(std::int32_t roomId);
    RoomSession* Find(std::int32_t roomId);
    void Error(const QString& text);

    IScheduler& scheduler_;
    HallSession& hall_;
    av::TMediaService& avService_;
    EmitFn emit_;
    RoomEntryExchange entries_;  // 20007/20008, 20010/20011 of the entries in flight
    std::map<std::int32_t, Open> open_;
    std::set<std::int32_t> closing_;  // asked to close by their session
    std::unique_ptr<ITimer> closeTimer_;
};

}  // namespace bot
}  // namespace zov
