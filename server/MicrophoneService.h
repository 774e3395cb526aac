#pragma once
// Microphones of the room server: per room the public positions 0 ..
// min(3, TRoomInfo+203) - 1, the ordered queue, microphone times, private
// microphone owners with their viewers and the requests waiting for an
// owner's confirmation. Everything is in memory (a restart ends every
// session); friends for kind 3 come from the store.
//
// The room service hands it the microphone requests of bound sessions and
// tells it when a session ends; it answers every request that has an answer
// (30001 -> 30002 or 11107, 20091 -> 20090 or 20097), keeps each user's
// record (state, panel, times, queue position, relay) current so that users
// entering later see it in the user list, and publishes who may send and
// watch to the relay (MicRelayBook). Kind, target, row and rights sent by a
// client are checked here, never trusted. The paid private microphone (kind
// 5) belongs to the gifts code: asking for it is refused (30002 result 1).
// Main thread only; MicRelayBook is read by the relay's thread under its lock.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "MicRelayBook.h"
#include "common/Bytes.h"
#include "common/Clock.h"
#include "protocol/MicrophoneRecords.h"
#include "protocol/RoomInfo.h"

namespace zov::server {

class LiveDirectory;
class Store;
struct RoomMember;

// The rooms as the microphones need them (implemented by the room service).
class IMicRoomHost {
public:
    virtual ~IMicRoomHost() = default;
    virtual RoomMember* MemberOf(std::int32_t room, std::int32_t user) = 0;
    virtual std::vector<RoomMember*> MembersOf(std::int32_t room) = 0;
    virtual const TRoomInfo* RoomInfoOf(std::int32_t room) const = 0;
    // Rooms the user is present in.
    virtual std::vector<std::int32_t> RoomsOf(std::int32_t user) const = 0;
    virtual void SendTo(const RoomMember& to, const Bytes& record) = 0;
    virtual void SendToRoom(std::int32_t room, const Bytes& record) = 0;
};

struct MicrophoneSettings {
    std::int64_t requestIntervalMs = 1000;  // 30001 refused with 3 inside this
    int expiryCheckMs = 1000;
    int holderRefreshMs = 60000;  // 8000
};

// Why a session ends, as the microphones tell it.
enum class MicLeaveCause { Left, TimedOut, Relogin };

class MicrophoneService {
public:
    MicrophoneService(Store& store, IScheduler& scheduler, IMicRoomHost& host,
                      MicrophoneSettings settings = {});
    ~MicrophoneService();
    MicrophoneService(const MicrophoneService&) = delete;
    MicrophoneService& operator=(const MicrophoneService&) = delete;

    void SetRelay(std::uint32_t address, std::uint16_t port) {
        relayIp_ = address;
        relayPort_ = port;
    }
    void SetRelayBook(MicRelayBook* book) { book_ = book; }

    // True when the command is a microphone request this service takes.
    static bool Handles(std::int32_t command);
    void HandleRecord(RoomMember& member, const Bytes& record);
    // A user entered: the queue (8011) when it is not empty.
    void OnEntered(RoomMember& member);
    // A session is ending (still present in the room).
    void OnLeaving(RoomMember& member, MicLeaveCause cause);
    // 9014 for a user on any microphone or in the queue; false when he holds
    // nothing. The administration (kick, 80031) uses it too.
    bool ForceOff(std::int32_t room, std::int32_t user, std::int32_t actor,
                  const std::string& actorNickGbk, std::int16_t reason);
    // A manager removes the user from the room (his session ends next): off
    // his microphone or the queue (9014 reason 3 with the actor), out of the
    // private microphones he watched (21098 to their owners), and the queue
    // moves up.
    void RemovedByManager(std::int32_t room, std::int32_t user, std::int32_t actor,
                          const std::string& actorNickGbk);
    // 80031: private microphones forbidden for the user in this room for the
    // rest of his session (30001 kinds 2-5 answer 30002 result 4); a private
    // microphone he holds ends (9014 reason 7 with the actor).
    void ForbidPrivate(std::int32_t room, std::int32_t user, std::int32_t actor,
                       const std::string& actorNickGbk);

    // Operator: puts a user on a microphone of this kind as if he asked
    // (kind 1..6 but 5); false when the user is not present or the grant was
    // refused. Ends a user's microphone time now.
    bool OperatorMic(std::int32_t room, std::int32_t user, std::uint8_t kind, std::string* why);
    bool ExpireMic(std::int32_t room, std::int32_t user);

    // Timers (public for tests).
    void CheckTimes();
    void RefreshHolders();

    // State for the console and tests.
    std::vector<std::int32_t> Queue(std::int32_t room) const;
    std::int32_t PanelUser(std::int32_t room, int panel) const;
    std::set<std::int32_t> Viewers(std::int32_t room, std::int32_t owner) const;

private:
    struct RoomMics {
        std::array<std::int32_t, 3> panels{};
        std::vector<std::int32_t> queue;
        std::map<std::int32_t, std::set<std::int32_t>> viewers;  // owner -> viewers
        std::map<std::int32_t, std::set<std::int32_t>> asking;   // owner -> requesters
        std::set<std::int32_t> forbidden;                        // 80031
        std::map<std::int32_t, std::int64_t> since;              // holder -> start of his time
        std::map<std::int32_t, std::int64_t> lastRequest;
    };

    RoomMics& Mics(std::int32_t room) { return rooms_[room]; }
    int PanelCount(std::int32_t room) const;
    int FreePanel(std::int32_t room, const RoomMics& mics) const;
    std::uint32_t AllowedMs(const RoomMember& member) const;

    void OnRequest(RoomMember& member, const Bytes& record);
    void OnLeaveMic(RoomMember& member);
    void OnPullOn(RoomMember& member, const Bytes& record);
    void OnPullOff(RoomMember& member, const Bytes& record);
    void OnAddTime(RoomMember& member, const Bytes& record);
    void OnSetOrder(RoomMember& member, const Bytes& record);
    void OnOneToOne(RoomMember& member, const Bytes& record);
    void OnOneToOneReply(RoomMember& member, const Bytes& record);
    void OnStopWatching(RoomMember& member, const Bytes& record);
    void OnForbidViewer(RoomMember& member, const Bytes& record);

    // The grants: each sends its records in the documented order.
    void GrantPublic(RoomMember& subject, int panel, const RoomMember* actor,
                     std::uint32_t allowedMs, bool promoted);
    void GrantPrivate(RoomMember& subject, std::uint8_t kind);
    void JoinQueue(RoomMember& subject);
    // Clears the user's microphone (record, places, viewers) without telling.
    void Clear(RoomMember& member);
    // Takes the user off his microphone in every other room (9014 reason 0).
    void OffElsewhere(const RoomMember& member);
    void Promote(std::int32_t room);
    void SendQueue(std::int32_t room);
    void SendStateChange(const RoomMember& subject, const RoomMember* actor, std::uint8_t oldState);
    void SendGranted(const RoomMember& subject);
    void Answer(RoomMember& member, std::int32_t result);
    void Admit(RoomMember& viewer, RoomMember& owner);
    void PublishViewers(std::int32_t room, std::int32_t owner);
    void DropViewer(std::int32_t room, std::int32_t viewer, bool tellOwner);

    Store& store_;
    IScheduler& scheduler_;
    IMicRoomHost& host_;
    MicrophoneSettings settings_;
    MicRelayBook* book_ = nullptr;
    std::uint32_t relayIp_ = 0;
    std::uint16_t relayPort_ = 0;
    std::map<std::int32_t, RoomMics> rooms_;
    std::unique_ptr<ITimer> expiryTimer_;
    std::unique_ptr<ITimer> refreshTimer_;
};

}  // namespace zov::server
