/*
 * Encodes and decodes the room's microphone records: requests to take, leave or reorder a
 * microphone, one-to-one and private viewing requests, the server's answers, and the notices of
 * who holds which microphone. Records with the room request header go through header.Read and
 * header.Start, and their fields start at offset 26. The rest start through StartRecord at offset
 * 8 and fix each field's place with Seek and PadTo. Fixed records check their full size before
 * reading. List records read an int32 count and pass it through CountFits, which refuses a
 * negative count or entries that overrun the record, before any entry is read. Answers that share
 * one struct read the command at 4 to choose their size and layout.
 */
#include "protocol/MicrophoneRecords.h"

#include "transport/RecordHeader.h"

namespace zov {

namespace {

bool LongEnough(const Bytes& record, std::size_t minSize) {
    return record.size() >= minSize;
}

// Pads to the layout's full size and moves the finished buffer out of the writer, which is not
// used afterwards.
Bytes Finish(RecordWriter& w, std::size_t size) {
    w.PadTo(size);
    return std::move(w).take();
}

// Returns a reader already moved to the offset, so each Read starts at its first field in one
// call.
RecordReader At(const Bytes& record, std::size_t offset) {
    RecordReader r(record);
    r.Seek(offset);
    return r;
}

// N at countAt, N entries of entrySize from firstAt: false when the count is
// negative or the entries do not fit.
bool CountFits(const Bytes& record, std::size_t countAt, std::size_t firstAt, std::size_t entrySize,
               std::int32_t& count) {
    // The record must reach the first entry before the count is even read.
    if (!LongEnough(record, firstAt)) {
        return false;
    }
    RecordReader r = At(record, countAt);
    count = r.ReadInt32();
    // Dividing the space left by the entry size avoids multiplying a large count. For example, 100
    // bytes with entries from offset 20 at 8 bytes each allow at most (100 - 20) / 8 = 10.
    return r.ok() && count >= 0 &&
           static_cast<std::size_t>(count) <= (record.size() - firstAt) / entrySize;
}

// Precondition: count has passed CountFits, so all reads land inside the record. Each 8-byte entry
// is a user number followed by 4 bytes that are skipped.
std::vector<std::int32_t> ReadUsers(const Bytes& record, std::size_t firstAt, std::int32_t count) {
    std::vector<std::int32_t> users;
    users.reserve(static_cast<std::size_t>(count));
    RecordReader r = At(record, firstAt);
    for (std::int32_t i = 0; i < count; ++i) {
        users.push_back(r.ReadInt32());
        r.Skip(4);
    }
    return users;
}

// Each user becomes an 8-byte entry whose second half is zero, the half that ReadUsers skips.
void WriteUsers(RecordWriter& w, const std::vector<std::int32_t>& users) {
    for (const std::int32_t user : users) {
        w.WriteInt32(user).WriteInt32(0);
    }
}

}  // namespace

// The table is indexed by state number and returns static literals, so the pointer stays valid.
// States above mt_SetterMic get an empty string instead of an index past the table.
const char* MicTypeName(std::uint8_t state) {
    static const char* const kNames[] = {"不在麦",
                                         "公麦",
                                         "私麦(任何人可连接)",
                                         "私麦(仅好友可连接)",
                                         "私麦(需确认可连接)",
                                         "私麦(收费私麦)",
                                         "排麦(进入麦序)"};
    return state <= mt_SetterMic ? kNames[state] : "";
}

// --- 30001 -------------------------------------------------------------------

bool MicRequest::Read(const Bytes& record) {
    // After the header check, the state byte is at 26 and the two int16 fee fields are at 27 and
    // 29.
    if (!LongEnough(record, kSize) || !header.Read(record)) {
        return false;
    }
    RecordReader r = At(record, 26);
    state = r.ReadUInt8();
    feeGift = r.ReadInt16();
    feeAmount = r.ReadInt16();
    return r.ok();
}

Bytes MicRequest::Write() const {
    RecordWriter w = header.Start(kSize);
    w.WriteUInt8(state).WriteInt16(feeGift).WriteInt16(feeAmount);
    return Finish(w, kSize);
}

// --- 30011 / 30033 -----------------------------------------------------------

bool MicUserRequest::Read(const Bytes& record) {
    if (!LongEnough(record, kPullOffSize) || !header.Read(record)) {
        return false;
    }
    RecordReader r = At(record, 26);
    nickName = r.ReadStr(30);
    targetId = r.ReadInt32();
    return r.ok();
}

Bytes MicUserRequest::Write() const {
    // The command picks the size: kAddMicTime records are kAddTimeSize bytes and every other
    // command kPullOffSize. The fields from 26 are the same either way, so Read checks only
    // kPullOffSize.
    const std::size_t size = header.command == roomcmd::kAddMicTime ? kAddTimeSize : kPullOffSize;
    RecordWriter w = header.Start(size);
    w.WriteStr(30, nickName).WriteInt32(targetId);
    return Finish(w, size);
}

// --- 30031 -------------------------------------------------------------------

bool PullOntoMicRequest::Read(const Bytes& record) {
    if (!LongEnough(record, kSize) || !header.Read(record)) {
        return false;
    }
    // Bytes 26-32 after the header are skipped; the 31-byte nickname sits at 33 and the target at
    // 64.
    RecordReader r = At(record, 33);
    nickName = r.ReadStr(30);
    targetId = r.ReadInt32();
    return r.ok();
}

Bytes PullOntoMicRequest::Write() const {
    RecordWriter w = header.Start(kSize);
    // Pads the gap at 26-32 so the nickname lands where Read seeks.
    w.PadTo(33);
    w.WriteStr(30, nickName).WriteInt32(targetId);
    return Finish(w, kSize);
}

// --- 30035 -------------------------------------------------------------------

bool SetMicOrderRequest::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    // This record has its own layout with no header struct: user, room and two tokens at 8, 12, 16
    // and 20, with bytes 22-26 skipped.
    RecordReader r = At(record, 8);
    userId = r.ReadInt32();
    roomId = r.ReadInt32();
    tokenA = r.ReadInt32();
    tokenB = r.ReadInt16();
    r.Seek(27);
    // Target at 27, row at 31 and the direction byte at 35; the record ends at 36.
    targetId = r.ReadInt32();
    row = r.ReadInt32();
    direction = r.ReadUInt8();
    return r.ok();
}

Bytes SetMicOrderRequest::Write() const {
    RecordWriter w = StartRecord(roomcmd::kSetMicOrder, kSize);
    w.WriteInt32(userId).WriteInt32(roomId).WriteInt32(tokenA).WriteInt16(tokenB);
    w.PadTo(27);
    w.WriteInt32(targetId).WriteInt32(row).WriteUInt8(direction);
    return Finish(w, kSize);
}

// --- 20091 -------------------------------------------------------------------

bool OneToOneRequest::Read(const Bytes& record) {
    if (!LongEnough(record, kSize) || !header.Read(record)) {
        return false;
    }
    // Nickname at 26 and user at 57; bytes 61-62 are skipped before the confirm byte at 63.
    RecordReader r = At(record, 26);
    nickName = r.ReadStr(30);
    userId = r.ReadInt32();
    r.Seek(63);
    confirm = r.ReadUInt8();
    return r.ok();
}

Bytes OneToOneRequest::Write() const {
    RecordWriter w = header.Start(kSize);
    w.WriteStr(30, nickName).WriteInt32(userId);
    w.PadTo(63);
    w.WriteUInt8(confirm);
    return Finish(w, kSize);
}

// --- 20092 -------------------------------------------------------------------

bool OneToOneReply::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    RecordReader r = At(record, 8);
    userId = r.ReadInt32();
    roomId = r.ReadInt32();
    ticket = r.ReadInt32();
    nickName = r.ReadStr(30);
    otherId = r.ReadInt32();
    // Any nonzero byte counts as accepted; Write always sends 1 or 0.
    accepted = r.ReadUInt8() != 0;
    return r.ok();
}

Bytes OneToOneReply::Write() const {
    RecordWriter w = StartRecord(roomcmd::kOneToOneReply, kSize);
    w.WriteInt32(userId).WriteInt32(roomId).WriteInt32(ticket).WriteStr(30, nickName);
    w.WriteInt32(otherId).WriteUInt8(accepted ? 1 : 0);
    return Finish(w, kSize);
}

// --- 21098 / 21099 -----------------------------------------------------------

bool PrivateWatchRecord::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    // The command at 4 is kept, so one struct reads and writes both 21098 and 21099. Bytes 20-25
    // are skipped before the nickname at 26.
    RecordReader r = At(record, 4);
    command = r.ReadInt32();
    userId = r.ReadInt32();
    roomId = r.ReadInt32();
    ticket = r.ReadInt32();
    r.Seek(26);
    nickName = r.ReadStr(30);
    otherId = r.ReadInt32();
    return r.ok();
}

Bytes PrivateWatchRecord::Write() const {
    RecordWriter w = StartRecord(command, kSize);
    w.WriteInt32(userId).WriteInt32(roomId).WriteInt32(ticket);
    w.PadTo(26);
    w.WriteStr(30, nickName).WriteInt32(otherId);
    return Finish(w, kSize);
}

// --- 30002 -------------------------------------------------------------------

bool MicRequestAnswer::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    RecordReader r = At(record, 8);
    userId = r.ReadInt32();
    // Bytes 12-15 are skipped; the result is the int32 at 16.
    r.Seek(16);
    result = r.ReadInt32();
    return r.ok();
}

Bytes MicRequestAnswer::Write() const {
    RecordWriter w = StartRecord(roomcmd::kMicRequestAnswer, kSize);
    w.WriteInt32(userId);
    w.PadTo(16);
    w.WriteInt32(result);
    return Finish(w, kSize);
}

// --- 30012 / 30032 / 30034 / 30036 -------------------------------------------

std::size_t MicResultAnswer::SizeOf(std::int32_t command) {
    // Each answer has its own length: 62 bytes for the add-time answer, 23 for the set-order
    // answer, and 20 for every other command, which carries an int32 result at 16.
    switch (command) {
        case roomcmd::kAddMicTimeAnswer:
            return 62;
        case roomcmd::kSetMicOrderAnswer:
            return 23;
        default:
            return 20;
    }
}

bool MicResultAnswer::Read(const Bytes& record) {
    // The command decides the size, so it must be read before the length check; head.ok() is false
    // when the record is too short to hold it.
    RecordReader head = At(record, 4);
    command = head.ReadInt32();
    if (!head.ok() || !LongEnough(record, SizeOf(command))) {
        return false;
    }
    switch (command) {
        case roomcmd::kAddMicTimeAnswer:
            // The size check guaranteed at least 62 bytes, so byte 61 exists; the single-byte
            // result is widened to int32.
            result = record[61];
            break;
        case roomcmd::kSetMicOrderAnswer:
            result = record[22];
            break;
        // This result is read through a reader, so Read returns that reader's ok().
        default: {
            RecordReader r = At(record, 16);
            result = r.ReadInt32();
            return r.ok();
        }
    }
    return true;
}

Bytes MicResultAnswer::Write() const {
    const std::size_t size = SizeOf(command);
    RecordWriter w = StartRecord(command, size);
    switch (command) {
        case roomcmd::kAddMicTimeAnswer:
            w.PadTo(61);
            // Only the low byte of result fits the one-byte field; for example, 300 would go out
            // as 44.
            w.WriteUInt8(static_cast<std::uint8_t>(result));
            break;
        case roomcmd::kSetMicOrderAnswer:
            w.PadTo(22);
            w.WriteUInt8(static_cast<std::uint8_t>(result));
            break;
        default:
            w.PadTo(16);
            w.WriteInt32(result);
            break;
    }
    return Finish(w, size);
}

// --- 11107 -------------------------------------------------------------------

bool MicGranted::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    // Bytes 8-31 are skipped; user at 32, state byte at 36, relay address at 37 and port at 41.
    RecordReader r = At(record, 32);
    userId = r.ReadInt32();
    state = r.ReadUInt8();
    relayIp = r.ReadUInt32();
    relayPort = r.ReadUInt16();
    return r.ok();
}

Bytes MicGranted::Write() const {
    RecordWriter w = StartRecord(roomcmd::kMicGranted, kSize);
    w.PadTo(32);
    w.WriteInt32(userId).WriteUInt8(state).WriteUInt32(relayIp).WriteUInt16(relayPort);
    return Finish(w, kSize);
}

// --- 8033 --------------------------------------------------------------------

bool MicStateChange::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    // Subject at 8 and its nickname at 16, actor at 47 and the actor's nickname at 51; bytes 82-85
    // are skipped.
    RecordReader r = At(record, 8);
    subjectId = r.ReadInt32();
    r.Seek(16);
    subjectNick = r.ReadStr(30);
    actorId = r.ReadInt32();
    actorNick = r.ReadStr(30);
    r.Seek(86);
    // From 86: old and new state bytes, int16 panel at 88, address at 90, port at 94, time used at
    // 96, time allowed at 100 and the int16 queue position at 104.
    oldState = r.ReadUInt8();
    newState = r.ReadUInt8();
    panel = r.ReadInt16();
    relayIp = r.ReadUInt32();
    relayPort = r.ReadUInt16();
    timeUsedMs = r.ReadUInt32();
    timeAllowedMs = r.ReadUInt32();
    queuePosition = r.ReadInt16();
    return r.ok();
}

Bytes MicStateChange::Write() const {
    RecordWriter w = StartRecord(roomcmd::kMicStateChange, kSize);
    w.WriteInt32(subjectId);
    w.PadTo(16);
    w.WriteStr(30, subjectNick).WriteInt32(actorId).WriteStr(30, actorNick);
    w.PadTo(86);
    w.WriteUInt8(oldState).WriteUInt8(newState).WriteInt16(panel).WriteUInt32(relayIp);
    w.WriteUInt16(relayPort).WriteUInt32(timeUsedMs).WriteUInt32(timeAllowedMs);
    w.WriteInt16(queuePosition);
    return Finish(w, kSize);
}

// --- 9014 --------------------------------------------------------------------

bool ForcedOffMic::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    // Actor and subject swap places compared with MicStateChange: actor at 8 and 16, subject at 47
    // and 51, then panel at 82 and reason at 84.
    RecordReader r = At(record, 8);
    actorId = r.ReadInt32();
    r.Seek(16);
    actorNick = r.ReadStr(30);
    subjectId = r.ReadInt32();
    subjectNick = r.ReadStr(30);
    panel = r.ReadInt16();
    reason = r.ReadInt16();
    return r.ok();
}

Bytes ForcedOffMic::Write() const {
    RecordWriter w = StartRecord(roomcmd::kForcedOffMic, kSize);
    w.WriteInt32(actorId);
    w.PadTo(16);
    w.WriteStr(30, actorNick).WriteInt32(subjectId).WriteStr(30, subjectNick);
    w.WriteInt16(panel).WriteInt16(reason);
    return Finish(w, kSize);
}

// --- 8000 / 20122 ------------------------------------------------------------

bool MicHolderList::Read(const Bytes& record) {
    // The command is read first because CountOffset needs it to find where the count sits.
    RecordReader head = At(record, 4);
    command = head.ReadInt32();
    if (!head.ok()) {
        return false;
    }
    const std::size_t countAt = CountOffset(command);
    std::int32_t count = 0;
    // Entries start right after the count; CountFits bounds the count by the bytes left divided by
    // kEntrySize.
    if (!CountFits(record, countAt, countAt + 4, kEntrySize, count)) {
        return false;
    }
    // Replaces any earlier entries with count default ones and fills each in place. A count of
    // zero leaves the list empty and returns true.
    entries.assign(static_cast<std::size_t>(count), MicHolderEntry{});
    RecordReader r = At(record, countAt + 4);
    for (MicHolderEntry& e : entries) {
        e.userId = r.ReadInt32();
        e.panel = r.ReadInt16();
        e.state = r.ReadUInt8();
        e.relayIp = r.ReadUInt32();
        e.relayPort = r.ReadUInt16();
        e.timeUsedMs = r.ReadUInt32();
        e.timeAllowedMs = r.ReadUInt32();
    }
    return r.ok();
}

Bytes MicHolderList::Write() const {
    const std::size_t countAt = CountOffset(command);
    // The size follows from the entry count, so a list with no entries is just the count field and
    // the bytes before it.
    const std::size_t size = countAt + 4 + entries.size() * kEntrySize;
    RecordWriter w = StartRecord(command, size);
    w.PadTo(countAt);
    w.WriteInt32(static_cast<std::int32_t>(entries.size()));
    for (const MicHolderEntry& e : entries) {
        w.WriteInt32(e.userId).WriteInt16(e.panel).WriteUInt8(e.state).WriteUInt32(e.relayIp);
        w.WriteUInt16(e.relayPort).WriteUInt32(e.timeUsedMs).WriteUInt32(e.timeAllowedMs);
    }
    return Finish(w, size);
}

// --- 8011 --------------------------------------------------------------------

bool MicQueueList::Read(const Bytes& record) {
    std::int32_t count = 0;
    // The count is at 16; 8-byte entries begin at kFixedSize.
    if (!CountFits(record, 16, kFixedSize, 8, count)) {
        return false;
    }
    users = ReadUsers(record, kFixedSize, count);
    // No reader check follows, because CountFits has already proved that all count entries lie
    // inside the record.
    return true;
}

Bytes MicQueueList::Write() const {
    const std::size_t size = kFixedSize + users.size() * 8;
    RecordWriter w = StartRecord(roomcmd::kMicQueueList, size);
    w.PadTo(16);
    w.WriteInt32(static_cast<std::int32_t>(users.size()));
    WriteUsers(w, users);
    return Finish(w, size);
}

// --- 8035 --------------------------------------------------------------------

bool MicOrderAdjusted::Read(const Bytes& record) {
    std::int32_t count = 0;
    // The count is at 36, written right after the direction byte at 35.
    if (!CountFits(record, 36, kFixedSize, 8, count)) {
        return false;
    }
    // The fixed fields use their own reader: actor at 8, bytes 12-22 skipped, then old row at 23,
    // user at 27, new row at 31 and direction at 35.
    RecordReader r = At(record, 8);
    actorId = r.ReadInt32();
    r.Seek(23);
    oldRow = r.ReadInt32();
    userId = r.ReadInt32();
    newRow = r.ReadInt32();
    direction = r.ReadUInt8();
    users = ReadUsers(record, kFixedSize, count);
    return r.ok();
}

Bytes MicOrderAdjusted::Write() const {
    // For example, three users make a record of kFixedSize + 24 bytes.
    const std::size_t size = kFixedSize + users.size() * 8;
    RecordWriter w = StartRecord(roomcmd::kMicOrderAdjusted, size);
    w.WriteInt32(actorId);
    w.PadTo(23);
    w.WriteInt32(oldRow).WriteInt32(userId).WriteInt32(newRow).WriteUInt8(direction);
    w.WriteInt32(static_cast<std::int32_t>(users.size()));
    WriteUsers(w, users);
    return Finish(w, size);
}

// --- 8034 --------------------------------------------------------------------

bool MicTimeAdded::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    // User at 8 and nickname at 16, then the manager at 47 and the manager's nickname at 51.
    RecordReader r = At(record, 8);
    userId = r.ReadInt32();
    r.Seek(16);
    nickName = r.ReadStr(30);
    managerId = r.ReadInt32();
    managerNick = r.ReadStr(30);
    return r.ok();
}

Bytes MicTimeAdded::Write() const {
    RecordWriter w = StartRecord(roomcmd::kMicTimeAdded, kSize);
    w.WriteInt32(userId);
    w.PadTo(16);
    w.WriteStr(30, nickName).WriteInt32(managerId).WriteStr(30, managerNick);
    return Finish(w, kSize);
}

// --- 20090 -------------------------------------------------------------------

bool OneToOneFailed::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    // Bytes 8-50 are skipped; only the target at 51 and the reason at 55 are decoded.
    RecordReader r = At(record, 51);
    targetId = r.ReadInt32();
    reason = r.ReadInt32();
    return r.ok();
}

Bytes OneToOneFailed::Write() const {
    RecordWriter w = StartRecord(roomcmd::kOneToOneFailed, kSize);
    w.PadTo(51);
    w.WriteInt32(targetId).WriteInt32(reason);
    return Finish(w, kSize);
}

// --- 20097 -------------------------------------------------------------------

bool OneToOneResult::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    RecordReader r = At(record, 8);
    userId = r.ReadInt32();
    // Bytes 12-19 are skipped; owner nickname at 20, owner at 51, state byte at 55, relay address
    // at 56 and port at 60.
    r.Seek(20);
    ownerNick = r.ReadStr(30);
    ownerId = r.ReadInt32();
    ownerState = r.ReadUInt8();
    relayIp = r.ReadUInt32();
    relayPort = r.ReadUInt16();
    return r.ok();
}

Bytes OneToOneResult::Write() const {
    RecordWriter w = StartRecord(roomcmd::kOneToOneResult, kSize);
    w.WriteInt32(userId);
    w.PadTo(20);
    w.WriteStr(30, ownerNick).WriteInt32(ownerId).WriteUInt8(ownerState);
    w.WriteUInt32(relayIp).WriteUInt16(relayPort);
    return Finish(w, kSize);
}

// --- 21100 -------------------------------------------------------------------

bool PrivateViewerAdded::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    // Flag at 16, viewer at 20 and the viewer's nickname at 24.
    RecordReader r = At(record, 16);
    flag = r.ReadInt32();
    viewerId = r.ReadInt32();
    viewerNick = r.ReadStr(30);
    return r.ok();
}

Bytes PrivateViewerAdded::Write() const {
    RecordWriter w = StartRecord(roomcmd::kPrivateViewerAdded, kSize);
    w.PadTo(16);
    w.WriteInt32(flag).WriteInt32(viewerId).WriteStr(30, viewerNick);
    return Finish(w, kSize);
}

// --- 8098 --------------------------------------------------------------------

bool VideoClosedNotice::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    // User at 8; bytes 12-15 are skipped before the nickname at 16.
    RecordReader r = At(record, 8);
    userId = r.ReadInt32();
    r.Seek(16);
    nickName = r.ReadStr(30);
    return r.ok();
}

Bytes VideoClosedNotice::Write() const {
    RecordWriter w = StartRecord(roomcmd::kVideoClosed, kSize);
    w.WriteInt32(userId);
    w.PadTo(16);
    w.WriteStr(30, nickName);
    return Finish(w, kSize);
}

}  // namespace zov
