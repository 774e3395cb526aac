#pragma once
// RoomEntryExchange: the records of entering rooms through the hall link.
// 20007 asks the hall server which room line serves a room; its 20008 names
// the line (or refuses); 20010 goes to that line, whose 20011 lets the user
// in or refuses. Entries in flight are kept per room number, and answers
// count only from the server asked: 20008 from the hall server, 20011 from
// the room line 20008 named.
//
// The hall window's room rules (HallRooms: clicks, spacing, the password and
// level boxes, tabs) and zovbot both enter rooms through it. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "protocol/HallRecords.h"
#include "transport/RecordQueue.h"

namespace zov {

class HallSession;
struct TRoomSelfInfo;
class TzovChatCFG;

class RoomEntryExchange {
public:
    struct Entry {
        std::uint32_t serverAddress = 0;
        std::uint16_t serverPort = 0;  // 0 until 20008 named the room line
        std::string roomPasswordGbk;   // sent with 20010
    };

    // config: the room ports; myUser: the signed-in user (number, nickname,
    // digest, the hall's view of the own address).
    RoomEntryExchange(HallSession& session, const TzovChatCFG& config, const TRoomSelfInfo& myUser);

    // Sends 20007 for the room; an entry in flight for it is replaced.
    void Start(std::int32_t roomId, std::string roomPasswordGbk = {});
    // Sends 20010 again with another room password (the password box);
    // false when the room line is not known yet.
    bool Resend(std::int32_t roomId, std::string roomPasswordGbk);
    void Drop(std::int32_t roomId) { entries_.erase(roomId); }
    void DropAll() { entries_.clear(); }
    bool IsPending(std::int32_t roomId) const { return entries_.count(roomId) != 0; }
    // The entry in flight for the room; null when there is none.
    const Entry* Find(std::int32_t roomId) const {
        const auto found = entries_.find(roomId);
        return found == entries_.end() ? nullptr : &found->second;
    }
    std::size_t PendingCount() const { return entries_.size(); }

    // What 20010 carries besides the user and the room.
    void SetHasVideoDevice(bool has) { hasVideoDevice_ = has; }
    void SetRoomLinkParam(std::int32_t param) { roomLinkParam_ = param; }

    // 20008 and 20011; true when the record was one of them.
    bool HandleHallRecord(const QueuedRecord& record);

    // Events (main thread).
    // The hall server answered 20008 for an entry in flight (before the
    // outcome events below).
    std::function<void(std::int32_t roomId)> OnServerAnswered;
    // 20008 refused (result) or named no room line this client knows (result
    // 0); the entry is dropped already.
    std::function<void(std::int32_t roomId, std::int32_t result)> OnServerRefused;
    // 20010 is about to go to the room line.
    std::function<void(std::int32_t roomId)> OnSendingEnter;
    // 20011 from the room line asked. The entry stays in flight: the handler
    // drops it, or keeps it to Resend with a password.
    std::function<void(const RoomEnterAnswer& answer, const Entry& entry)> OnEnterAnswer;

private:
    void HandleServerAnswer(const QueuedRecord& record);
    void HandleEnterAnswer(const QueuedRecord& record);
    void SendEnter(std::int32_t roomId, const Entry& entry);

    HallSession& session_;
    const TzovChatCFG& config_;
    const TRoomSelfInfo& myUser_;
    std::map<std::int32_t, Entry> entries_;
    bool hasVideoDevice_ = false;
    std::int32_t roomLinkParam_ = 0;
};

}  // namespace zov
