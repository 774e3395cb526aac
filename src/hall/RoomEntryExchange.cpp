/*
 * Carries out room entry in two steps over the hall link. Start records an entry per room number
 * and sends the room-server query to the hall server. HandleHallRecord routes the two answer
 * commands. A valid server answer from HallIP:HallPort fills in the entry's room line, registers
 * that line with the session as an extra sender and sends the enter request. An enter answer is
 * passed on only when it comes from that line. In entries_, a serverPort of 0 marks an entry still
 * waiting for the server answer; Resend and both handlers rely on that marker.
 */
#include "hall/RoomEntryExchange.h"

#include "hall/HallLog.h"
#include "hall/HallSession.h"
#include "protocol/RoomSelfInfo.h"
#include "session/ChatConfig.h"

namespace zov {

RoomEntryExchange::RoomEntryExchange(HallSession& session, const TzovChatCFG& config,
                                     const TRoomSelfInfo& myUser)
    : session_(session), config_(config), myUser_(myUser) {}

// Replaces any entry for the room with a fresh one whose serverPort is 0, so a later server answer
// for this room is taken again even if an earlier one was already handled.
void RoomEntryExchange::Start(std::int32_t roomId, std::string roomPasswordGbk) {
    Entry entry;
    entry.roomPasswordGbk = std::move(roomPasswordGbk);
    entries_[roomId] = std::move(entry);
    RoomServerQuery query;
    query.userId = myUser_.UserID;
    query.peerIp = myUser_.PeerIP;
    query.peerPort = myUser_.PeerPort;
    query.roomId = roomId;
    session_.SendToHall(session_.HallIP(), session_.HallPort(), query.Write());
}

// Works only after the server answer has set serverPort. Before that it returns false, and the new
// password is not stored.
bool RoomEntryExchange::Resend(std::int32_t roomId, std::string roomPasswordGbk) {
    const auto found = entries_.find(roomId);
    if (found == entries_.end() || found->second.serverPort == 0) {
        return false;
    }
    found->second.roomPasswordGbk = std::move(roomPasswordGbk);
    SendEnter(roomId, found->second);
    return true;
}

// Returns true for both commands even when the handler drops the record, so the caller does not
// pass them on elsewhere.
bool RoomEntryExchange::HandleHallRecord(const QueuedRecord& record) {
    if (record.command == hallcmd::kRoomServerAnswer) {
        HandleServerAnswer(record);
        return true;
    }
    if (record.command == hallcmd::kRoomEnterAnswer) {
        HandleEnterAnswer(record);
        return true;
    }
    return false;
}

void RoomEntryExchange::HandleServerAnswer(const QueuedRecord& record) {
    RoomServerAnswer answer;
    // The record is ignored when it is too short for its layout or when it comes from any address
    // other than the current HallIP:HallPort.
    if (!answer.Read(record.record) || record.address != session_.HallIP() ||
        record.port != session_.HallPort()) {
        return;  // only the hall server names room lines
    }
    const auto found = entries_.find(answer.roomId);
    // A nonzero serverPort means this room was answered already, so a repeated answer cannot send
    // a second enter request.
    if (found == entries_.end() || found->second.serverPort != 0) {
        return;  // not asked for, or answered already
    }
    if (OnServerAnswered) {
        OnServerAnswered(answer.roomId);
    }
    // A nonzero result always gives port 0. An Ok result whose portSelector makes config_.RoomPort
    // return 0 takes the same refusal path, reported with answer.result.
    const std::uint16_t port = answer.result == static_cast<std::int32_t>(RoomServerResult::Ok)
                                   ? config_.RoomPort(answer.portSelector)
                                   : 0;
    if (port == 0) {
        entries_.erase(found);
        if (OnServerRefused) {
            OnServerRefused(answer.roomId, answer.result);
        }
        return;
    }
    // The room line answers 20011 to the hall link's socket.
    found->second.serverAddress = session_.HallIP();
    // Without AcceptFrom, the session's sender check would discard the room line's 20011 answers,
    // because they come from a port other than HallPort.
    found->second.serverPort = port;
    session_.AcceptFrom(found->second.serverAddress, port);
    SendEnter(answer.roomId, found->second);
}

// Reads the user's number, nickname and digest from myUser_ at send time, so Resend sends whatever
// values are current.
void RoomEntryExchange::SendEnter(std::int32_t roomId, const Entry& entry) {
    if (OnSendingEnter) {
        OnSendingEnter(roomId);
    }
    RoomEnterRequest request;
    request.userId = myUser_.UserID;
    request.nickName = myUser_.NickName;
    request.roomId = roomId;
    request.passwordDigest = myUser_.PasswordDigest;
    request.roomPassword = entry.roomPasswordGbk;
    request.hasVideoDevice = hasVideoDevice_ ? 1 : 0;
    // Only the low byte of the parameter is sent; for example, 0x1234 goes out as 0x34.
    request.roomLinkParam = static_cast<std::uint8_t>(roomLinkParam_ & 0xFF);
    session_.SendToHall(entry.serverAddress, entry.serverPort, request.Write());
}

void RoomEntryExchange::HandleEnterAnswer(const QueuedRecord& record) {
    RoomEnterAnswer answer;
    if (!answer.Read(record.record)) {
        qCWarning(lcHall, "room entry answer dropped: %zu bytes, shorter than its layout",
                  record.record.size());
        return;
    }
    const auto found = entries_.find(answer.roomId);
    if (found == entries_.end() || found->second.serverPort == 0 ||
        record.address != found->second.serverAddress || record.port != found->second.serverPort) {
        // Not an entry in flight: a repeated answer for an open room, or
        // somebody else's record.
        qCInfo(lcHall, "room entry answer for room %d dropped: no entry in flight from its sender",
               answer.roomId);
        return;
    }
    if (OnEnterAnswer) {
        // The entry is copied before the call because the handler may Drop it, which would
        // invalidate found->second.
        const Entry entry = found->second;  // the handler may drop it
        OnEnterAnswer(answer, entry);
    }
}

}  // namespace zov
