#pragma once
// Room sessions on the three room-line ports. A granted entry (20010/20011,
// RoomEntryService) leaves a single-use ticket; the room window's own socket
// then sends 20013, which binds the session to that socket's address and
// port. From then on a record counts for the session only when it comes from
// that address and port and its header names the session's user, room,
// ticket and server tokens. The service keeps presence (20111, 20121/20123,
// 8041 or 20016, 10021/10022, 20015, expiry -> 8016 or 20017, re-entry
// elsewhere -> 19004 reason 10 and a silent 9005), relays chat (19012 -> 9013 / 19014, refusals
// 19015) with the room's chat rules applied here, and carries the operator's room commands (8005
// restart notice, 19004 reason 4 room closed, 8888 notice). Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "LiveDirectory.h"
#include "MicrophoneService.h"
#include "RateLimit.h"
#include "RoomEntryService.h"
#include "ServerTypes.h"
#include "Store.h"
#include "common/Clock.h"
#include "common/Event.h"
#include "protocol/RoomInfo.h"
#include "protocol/RoomRecords.h"

namespace zov::server {

struct RoomServiceSettings {
    // Users listed with 20121 (announced) before the rest go quietly in 20123.
    int announcedListCount = 200;
    int usersPerBatch = 40;
    // A session without any record for this long ends (the client's
    // keep-alive comes every ~30 s).
    std::int64_t sessionTimeoutMs = 120000;
    int expiryCheckMs = 5000;
    // The registered users' chat interval is checked with this much slack for
    // the time the record travelled.
    std::int64_t chatIntervalSlackMs = 1000;
    // Entry and leaving are told to the others with the plain variants 20016
    // and 20017 instead of 8041 and 8016. Never for hidden users: the
    // clients' handlers of the variants do not look at the hidden flag.
    bool presenceVariants = false;
    // Guests have no stored face: they get face number (user number mod this),
    // the number of heads in the installation's head strips (0: all face 0).
    int guestFaceCount = 40;
    // Flood limits on every record a user makes the server broadcast to a
    // room (chat and whispers): per user, stricter for guests, managers
    // exempt; and for the whole room, below what a client drains (one record
    // every 30 ms), so the others' lines never queue up behind a flood.
    // Excess records are dropped with one refusal line to the sender.
    RateLimit userFlood{8, 1000};
    RateLimit guestFlood{4, 3000};
    RateLimit roomFlood{20, 50};
    MicrophoneSettings microphones;
};

// One bound room session: a user's room window in one room.
struct RoomMember {
    std::int32_t roomId = 0;
    std::int32_t userId = 0;
    Via via = Via::Room1;
    Peer peer;  // the room window's socket, bound by 20013
    std::int32_t ticket = 0;
    std::int32_t tokenA = 0;
    std::int16_t tokenB = 0;
    std::int64_t lastHeardMs = 0;
    std::int64_t enteredMs = 0;
    std::int64_t lastChatMs = 0;
    bool chatted = false;
    TokenBucket flood;            // the user's broadcasts in this room
    bool floodRefused = false;    // told since its last record passed
    bool hasVideoDevice = true;   // 20010 byte 117: taking a microphone without one sends 8098
    TUserInfoUserMng user;        // what the room is told about this user
    std::int32_t hallRights = 0;  // the hall login's rights (bits 0 and 5 count here)
};

class RoomService final : public IMicRoomHost {
public:
    RoomService(Store& store, IScheduler& scheduler, IRecordSink& sink, RoomEntryService& entries,
                LiveDirectory* directory, const EventLog& log, RoomServiceSettings settings = {});
    ~RoomService() override;
    RoomService(const RoomService&) = delete;
    RoomService& operator=(const RoomService&) = delete;

    // A deciphered, header-checked record that reached a room port (every
    // room record but 20010).
    void HandleRecord(Via via, const Bytes& record, const Peer& from);

    // Operator commands. Texts are UTF-8. False when the room has nobody in it
    // (restart notice, notice) or does not exist (close).
    bool RestartNotice(std::int32_t roomId, const std::string& reasonUtf8);
    bool PublishNotice(std::int32_t roomId, const std::string& textUtf8);
    // 19004 reason 4 to every session of the room, which ends them; the room
    // is marked closed so that nobody enters until it is opened again.
    bool CloseRoom(std::int32_t roomId);
    bool OpenRoom(std::int32_t roomId);

    // For the room's feature services (administration, microphones). A
    // handler takes the records of its code that come from a bound session;
    // withoutTokens: the code's header has no server tokens (19009: user at
    // 8, room at 12, ticket at 16), so the session is found by those alone.
    using FeatureHandler = std::function<void(RoomMember& from, const Bytes& record)>;
    void RegisterFeature(std::int32_t code, FeatureHandler handler, bool withoutTokens = false);
    // A session is being bound: its record may still be changed (a silence
    // that outlived an earlier session) before anybody is told about it.
    Event<RoomMember&> OnBinding;
    RoomMember* FindMember(std::int32_t roomId, std::int32_t userId);
    // Ends a session without telling the others (they were told otherwise).
    void EndSession(std::int32_t roomId, std::int32_t userId, const char* why) {
        RemoveMember(roomId, userId, false, why);
    }

    // A kick with a black list: the user's unused ticket to the room goes.
    void VoidTickets(std::int32_t roomId, std::int32_t userId) {
        entries_.VoidTickets(roomId, userId);
    }

    // Ends the sessions that have been silent too long (the timer calls it).
    void ExpireSessions();

    MicrophoneService& microphones() { return *mics_; }

    // IMicRoomHost: the rooms as the microphones see them.
    RoomMember* MemberOf(std::int32_t room, std::int32_t user) override;
    std::vector<RoomMember*> MembersOf(std::int32_t room) override;
    const TRoomInfo* RoomInfoOf(std::int32_t room) const override;
    std::vector<std::int32_t> RoomsOf(std::int32_t user) const override;
    void SendTo(const RoomMember& to, const Bytes& record) override { Send(to, record); }
    void SendToRoom(std::int32_t room, const Bytes& record) override;

    // State, for the console and tests.
    std::vector<const RoomMember*> Members(std::int32_t roomId) const;
    const RoomMember* FindMember(std::int32_t roomId, std::int32_t userId) const;
    std::size_t SessionCount() const;
    std::map<std::int32_t, int> RoomCounts() const;

private:
    struct Room {
        TRoomInfo info;
        std::vector<std::int32_t> order;  // users in order of entry
        std::map<std::int32_t, RoomMember> members;
        TokenBucket flood;  // everybody's broadcasts
    };
    using PeerKey = std::pair<std::uint64_t, int>;  // (ip:port, line)

    void OnEnterRoom(Via via, const Bytes& record, const Peer& from);
    void OnKeepAlive(RoomMember& member);
    void OnLeaveRoom(RoomMember& member);
    void OnChat(RoomMember& member, const Bytes& record);
    // Whether one more broadcast by the member fits the flood limits; when it
    // does not, the sender gets one refusal line per run of dropped records.
    bool AdmitBroadcast(Room& room, RoomMember& member);

    // The session a record belongs to: bound to the sender's address and
    // port and named by the record's header; null for anything else.
    RoomMember* SessionFor(Via via, const Bytes& record, const Peer& from);
    TUserInfoUserMng BuildUserRecord(const PendingRoomEntry& entry) const;
    void SendUserList(const Room& room, const RoomMember& to);
    // Removes a session; tellOthers sends 8016 (or 20017) to the rest of the
    // room.
    void RemoveMember(std::int32_t roomId, std::int32_t userId, bool tellOthers, const char* why,
                      MicLeaveCause cause = MicLeaveCause::Left);
    // Whether the room tells others about this user with 20016/20017.
    bool UsesPresenceVariants(const TUserInfoUserMng& user) const;
    void SendToRoom(const Room& room, const Bytes& record, std::int32_t exceptUser = 0);
    void Send(const RoomMember& to, const Bytes& record);
    void PublishCount(std::int32_t roomId);
    static PeerKey KeyOf(Via via, const Peer& peer);

    Store& store_;
    IScheduler& scheduler_;
    IRecordSink& sink_;
    RoomEntryService& entries_;
    LiveDirectory* directory_;
    const EventLog& log_;
    RoomServiceSettings settings_;
    std::mt19937 random_;
    std::unique_ptr<ITimer> expiryTimer_;
    std::map<std::int32_t, Room> rooms_;
    std::map<PeerKey, std::pair<std::int32_t, std::int32_t>> byPeer_;  // -> (room, user)
    struct Feature {
        FeatureHandler handler;
        bool withoutTokens = false;
    };
    std::map<std::int32_t, Feature> features_;
    std::unique_ptr<MicrophoneService> mics_;  // last: goes first
};

// 9005 as the room service sends it for a silent removal (actor -2): the
// displaced user's earlier session is taken out of the others' lists.
Bytes SilentRemovalRecord(std::int32_t targetId, const std::string& targetNickGbk);

}  // namespace zov::server
