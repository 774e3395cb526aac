#pragma once
// Room administration on the server: managers acting on users. Every action
// is decided from the server's own data: the actor's rights word and manager
// kind as the room entry worked them out (room managers, owner and deputies,
// user types), never what the client checked. An action needs its rights bit
// and, where it touches a user, a target of lower rank (Outranks, the rule
// the microphones use too).
//
// - 19003 kick -> 19004 to the actor; on success 9005 to the room (target
//   included) and the target's session ends; kind 2 black-lists the user,
//   kind 3 the address of the target's room socket (room entry refuses both).
//   The microphones first take him off his microphone and out of the private
//   microphones he watched.
// - 19111 silence / release -> 19112 and 8007; silences are stored
//   (room_silences) so that leaving and re-entering does not lift them, and
//   expire after kSilenceMs with 8007 operation 1, actor 0.
// - 19017 temporary manager (kind 3, for this session only) -> 9018; 19018
//   manager (stored, kind 1) -> 9019; refusals answer 80040.
// - 80031 forbids the target's private microphones for this session (the
//   microphones refuse them and end the one he holds).
// - 19001 -> 19002 for any number (offline users too); 19009 -> 19010.
// - Operator: force a user out (9005 actor -4), close a room kicking
//   everybody (9005 actor -3), end a silence now.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "RoomService.h"
#include "ServerTypes.h"
#include "Store.h"
#include "common/Clock.h"
#include "protocol/AdminRecords.h"

namespace zov::server {

struct AdminSettings {
    std::int64_t silenceMs = SilenceNotice::kSilenceMs;
    int silenceCheckMs = 5000;
    // Wall-clock milliseconds since the epoch (silences are stored with it);
    // unset: the system clock.
    std::function<std::int64_t()> wallClockMs;
};

class AdminService {
public:
    AdminService(Store& store, IScheduler& scheduler, RoomService& rooms, const EventLog& log,
                 AdminSettings settings = {});
    ~AdminService();
    AdminService(const AdminService&) = delete;
    AdminService& operator=(const AdminService&) = delete;

    // Operator commands; false when the user or room is not there.
    bool ForceOut(std::int32_t roomId, std::int32_t userId);
    bool CloseRoomKickingEverybody(std::int32_t roomId);
    bool ExpireSilence(std::int32_t roomId, std::int32_t userId);

    // Ends the silences whose time has come (the timer calls it).
    void ExpireSilences();

private:
    void OnKick(RoomMember& actor, const Bytes& record);
    void OnSilence(RoomMember& actor, const Bytes& record);
    void OnAddTempManager(RoomMember& actor, const Bytes& record);
    void OnAddManager(RoomMember& actor, const Bytes& record);
    void OnForbidPrivateMic(RoomMember& actor, const Bytes& record);
    void OnUserInfo(RoomMember& actor, const Bytes& record);
    void OnIpLookup(RoomMember& actor, const Bytes& record);
    void OnBinding(RoomMember& member);

    // A manager kind's fields in a user record (rights with the hall bits).
    void ApplyManagerKind(RoomMember& member, std::int16_t kind) const;
    void RefuseManagerChange(const RoomMember& actor, std::int32_t result);
    void Remove(std::int32_t roomId, std::int32_t actorId, const std::string& actorNick,
                std::uint8_t kind, RoomMember& target, const char* why);
    void EndSilence(std::int32_t roomId, std::int32_t userId, std::int32_t actorId,
                    const std::string& actorNick);
    std::int64_t WallMs() const;

    Store& store_;
    IScheduler& scheduler_;
    RoomService& rooms_;
    const EventLog& log_;
    AdminSettings settings_;
    std::unique_ptr<ITimer> silenceTimer_;
};

// The location text of the getip web page: "本机" for loopback, "局域网" for
// private and link-local ranges, the ip_locations table, else "未知"; empty
// for a text that is not a dotted IPv4 address.
std::string IpLocationText(const Store& store, const std::string& dotted);

}  // namespace zov::server
