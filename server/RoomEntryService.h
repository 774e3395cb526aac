#pragma once
// Room entry on the three room-line ports: 20010 -> 20011. A granted entry
// leaves a pending entry with a single-use room ticket that the room session
// (20013) consumes; unused tickets expire after a minute. Main thread only.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "HallService.h"
#include "ServerTypes.h"
#include "Store.h"
#include "common/Clock.h"
#include "protocol/RoomRecords.h"
#include "protocol/RoomSelfInfo.h"

namespace zov::server {

struct PendingRoomEntry {
    std::int32_t roomId = 0;
    std::int32_t userId = 0;
    std::int32_t ticket = 0;
    std::int64_t expiresAtMs = 0;
    bool hasVideoDevice = false;
    std::uint8_t roomLinkParam = 0;
    std::int32_t hallRights = 0;  // bit 0: five rooms at once, else one
    TRoomSelfInfo self;           // what the entry answer carried
};

// The user's standing in one room: manager kind, rights words.
struct RoomStanding {
    std::int16_t managerKind = 0;
    std::int32_t rights = 0;     // room rights word, hall bits 0 and 5 included
    std::int32_t micRights = 0;  // microphone kinds (bit k-1 allows kind k)
};

// The rank of a manager kind (manager_kinds, else the built-in order 20 > 6 >
// 2 > 1 > 3); 0 for no kind.
int ManagerRank(const Store& store, std::int16_t kind);

// Whether the actor ranks above the target in a room: every manager kind (by
// its rank) above every user without one (by user type); equals do not.
// Kicks, silences, 80031 and the microphones' pulls act only on lower ranks.
bool Outranks(const Store& store, const TUserInfoUserMng& actor, const TUserInfoUserMng& target);

// Works out a user's standing in a room from the site manager kind, the owner
// and deputies in TRoomInfo, the room's appointed managers and the user level.
RoomStanding StandingInRoom(const Store& store, const TRoomInfo& room, std::int32_t userId,
                            std::int16_t siteManagerKind, std::int16_t userType,
                            std::int32_t hallRights);

// Wrong room passwords are counted per address and room and per room; past
// either limit within the window a try is answered "房间密码错误" unchecked.
struct RoomEntryLimits {
    int passwordFailuresPerAddress = 5;
    int passwordFailuresPerRoom = 30;
    std::int64_t passwordFailureWindowMs = 60000;
};

class RoomEntryService {
public:
    static constexpr std::int64_t kTicketLifetimeMs = 60000;

    RoomEntryService(Store& store, IScheduler& scheduler, IRecordSink& sink,
                     const HallService& hall, const EventLog& log, RoomEntryLimits limits = {});

    // A deciphered, header-checked record that reached the room port of `via`.
    void HandleRecord(Via via, const Bytes& record, const Peer& from);

    // Consumes a pending entry (the room session's 20013).
    std::optional<PendingRoomEntry> TakePending(std::int32_t roomId, std::int32_t userId,
                                                std::int32_t ticket);
    std::size_t PendingCount() const { return pending_.size(); }
    // A kick with a black list: the user's unused ticket to the room goes.
    void VoidTickets(std::int32_t roomId, std::int32_t userId);
    // Whether the room's black lists bar the user (by number) or the address.
    // Permanent managers (the owner, the site's operators, appointed
    // managers) are never barred: an address black list catches everybody
    // behind a shared address, and a manager cannot be kicked anyway.
    bool Barred(std::int32_t roomId, std::int32_t userId, std::uint32_t address,
                std::int16_t managerKind) const;

private:
    void OnRoomEnter(Via via, const Bytes& record, const Peer& from);
    void Refuse(Via via, const Peer& to, std::int32_t roomId, const std::string& utf8Text,
                std::int32_t userId, const char* why);
    void DropExpired();
    bool RoomPasswordThrottled(std::uint32_t address, std::int32_t roomId);
    void NoteRoomPasswordFailure(std::uint32_t address, std::int32_t roomId);
    int PendingOthers(std::int32_t roomId, std::int32_t userId) const;

    Store& store_;
    IScheduler& scheduler_;
    IRecordSink& sink_;
    const HallService& hall_;
    const EventLog& log_;
    std::mt19937 random_;
    RoomEntryLimits limits_;
    std::map<std::pair<std::int32_t, std::int32_t>, PendingRoomEntry> pending_;  // (room, user)
    std::map<std::pair<std::uint32_t, std::int32_t>, std::deque<std::int64_t>>
        passwordFailuresByAddress_;  // (address, room)
    std::map<std::int32_t, std::deque<std::int64_t>> passwordFailuresByRoom_;
};

}  // namespace zov::server
