/*
 * Encodes and decodes the fixed-size records of room administration: kicks, silencing, manager
 * changes, user info and IP lookups. Each record's Read refuses a buffer shorter than kSize, reads
 * fields at fixed byte offsets with RecordReader and succeeds only if the reader stayed ok. Each
 * record's Write starts through the request header or StartRecord, appends the same fields and
 * pads to kSize through Finish. The anonymous helpers hold layouts shared by several records: the
 * actor block of the notices, and a target right after the room request header. UserInfoRecord is
 * a block read and written at any position within a record.
 */
#include "protocol/AdminRecords.h"

#include "transport/RecordHeader.h"

namespace zov {

namespace {

// The record is padded out to kSize before its bytes are taken, so short field data still yields a
// full-size record.
Bytes Finish(RecordWriter& w, std::size_t size) {
    w.PadTo(size);
    return std::move(w).take();
}

// The actor and its nickname at 8 and 16 of the notices.
void ReadActor(RecordReader& r, std::int32_t& actorId, std::string& actorNick) {
    r.Seek(8);
    actorId = r.ReadInt32();
    r.Seek(16);
    actorNick = r.ReadStr(30);
}

// This must be called with the writer at offset 8 to mirror ReadActor. The id fills 8 to 11,
// padding runs to 16, and the 30-byte nickname ends at 46.
void WriteActor(RecordWriter& w, std::int32_t actorId, const std::string& actorNick) {
    w.WriteInt32(actorId);
    w.PadTo(16);
    w.WriteStr(30, actorNick);
}

// A room request: the header, then a byte and the target.
bool ReadByteAndTarget(const Bytes& record, std::size_t size, RoomRequestHeader& header,
                       std::uint8_t& value, std::int32_t& targetId) {
    // Both the length check and the header must pass. The byte sits at RoomRequestHeader::kSize
    // and the target directly after it.
    if (record.size() < size || !header.Read(record)) {
        return false;
    }
    RecordReader r(record);
    r.Seek(RoomRequestHeader::kSize);
    value = r.ReadUInt8();
    targetId = r.ReadInt32();
    return r.ok();
}

bool ReadTarget(const Bytes& record, std::size_t size, RoomRequestHeader& header,
                std::int32_t& targetId) {
    if (record.size() < size || !header.Read(record)) {
        return false;
    }
    RecordReader r(record);
    r.Seek(RoomRequestHeader::kSize);
    targetId = r.ReadInt32();
    return r.ok();
}

}  // namespace

// The lowest byte comes first: 0x04030201 gives 1.2.3.4.
std::string DottedAddress(std::uint32_t address) {
    return std::to_string(address & 0xFF) + '.' + std::to_string((address >> 8) & 0xFF) + '.' +
           std::to_string((address >> 16) & 0xFF) + '.' + std::to_string((address >> 24) & 0xFF);
}

// --- 19003 -------------------------------------------------------------------

bool KickRequest::Read(const Bytes& record) {
    return ReadByteAndTarget(record, kSize, header, kind, targetId);
}

Bytes KickRequest::Write() const {
    RecordWriter w = header.Start(kSize);
    w.WriteUInt8(kind).WriteInt32(targetId);
    return Finish(w, kSize);
}

// --- 19111 -------------------------------------------------------------------

bool SilenceRequest::Read(const Bytes& record) {
    return ReadByteAndTarget(record, kSize, header, silenced, targetId);
}

Bytes SilenceRequest::Write() const {
    RecordWriter w = header.Start(kSize);
    w.WriteUInt8(silenced).WriteInt32(targetId);
    return Finish(w, kSize);
}

// --- 19001 / 19017 / 19018 ---------------------------------------------------

bool UserTargetRequest::Read(const Bytes& record) {
    return ReadTarget(record, kSize, header, targetId);
}

Bytes UserTargetRequest::Write() const {
    RecordWriter w = header.Start(kSize);
    w.WriteInt32(targetId);
    return Finish(w, kSize);
}

// --- 80031 -------------------------------------------------------------------

bool ForbidPrivateMicRequest::Read(const Bytes& record) {
    return ReadTarget(record, kSize, header, targetId);
}

Bytes ForbidPrivateMicRequest::Write() const {
    RecordWriter w = header.Start(kSize);
    w.WriteInt32(targetId);
    return Finish(w, kSize);
}

// --- 19009 -------------------------------------------------------------------

bool IpLookupRequest::Read(const Bytes& record) {
    if (record.size() < kSize) {
        return false;
    }
    RecordReader r(record);
    // Four consecutive int32 fields fill offsets 8 to 23.
    r.Seek(8);
    userId = r.ReadInt32();
    roomId = r.ReadInt32();
    ticket = r.ReadInt32();
    targetId = r.ReadInt32();
    return r.ok();
}

Bytes IpLookupRequest::Write() const {
    RecordWriter w = StartRecord(roomcmd::kIpLookup, kSize);
    w.WriteInt32(userId).WriteInt32(roomId).WriteInt32(ticket).WriteInt32(targetId);
    return Finish(w, kSize);
}

// --- 19112 -------------------------------------------------------------------

bool SilenceAnswer::Read(const Bytes& record) {
    if (record.size() < kSize) {
        return false;
    }
    RecordReader r(record);
    // The result is at 16, the one-byte operation at 20 and the target at 21, unaligned.
    r.Seek(16);
    result = r.ReadInt32();
    operation = r.ReadUInt8();
    targetId = r.ReadInt32();
    return r.ok();
}

Bytes SilenceAnswer::Write() const {
    RecordWriter w = StartRecord(roomcmd::kSilenceAnswer, kSize);
    w.PadTo(16);
    w.WriteInt32(result).WriteUInt8(operation).WriteInt32(targetId);
    return Finish(w, kSize);
}

// --- 8007 --------------------------------------------------------------------

bool SilenceNotice::Read(const Bytes& record) {
    if (record.size() < kSize) {
        return false;
    }
    RecordReader r(record);
    // After the actor block the reader stands at 46. The operation byte follows there, then the
    // target id at 47 and the 30-byte target nickname at 51.
    ReadActor(r, actorId, actorNick);
    operation = r.ReadUInt8();
    targetId = r.ReadInt32();
    targetNick = r.ReadStr(30);
    return r.ok();
}

Bytes SilenceNotice::Write() const {
    RecordWriter w = StartRecord(roomcmd::kSilenced, kSize);
    WriteActor(w, actorId, actorNick);
    w.WriteUInt8(operation).WriteInt32(targetId).WriteStr(30, targetNick);
    return Finish(w, kSize);
}

// --- 9019 / 9018 / 8028 ------------------------------------------------------

bool ManagerNotice::Read(const Bytes& record) {
    if (record.size() < kSize) {
        return false;
    }
    RecordReader r(record);
    // The command is read from offset 4, since one layout serves several commands. Write puts it
    // back through StartRecord.
    r.Seek(4);
    command = r.ReadInt32();
    ReadActor(r, actorId, actorNick);
    // The user block starts at 46, right after the actor's nickname.
    return user.Read(r) && r.ok();
}

Bytes ManagerNotice::Write() const {
    RecordWriter w = StartRecord(command, kSize);
    WriteActor(w, actorId, actorNick);
    user.Write(w);
    return Finish(w, kSize);
}

// --- 8014 --------------------------------------------------------------------

bool ManagerChangeNotice::Read(const Bytes& record) {
    if (record.size() < kSize) {
        return false;
    }
    RecordReader r(record);
    ReadActor(r, actorId, actorNick);
    // Here a 16-bit operation at 46 comes between the actor and the user block, which starts at
    // 48.
    operation = r.ReadInt16();
    return user.Read(r) && r.ok();
}

Bytes ManagerChangeNotice::Write() const {
    RecordWriter w = StartRecord(roomcmd::kManagerChanged, kSize);
    WriteActor(w, actorId, actorNick);
    w.WriteInt16(operation);
    user.Write(w);
    return Finish(w, kSize);
}

// --- 19002 -------------------------------------------------------------------

bool UserInfoRecord::Read(RecordReader& r) {
    // A reader that is too short is still moved past the block, and the read reports failure.
    if (r.remaining() < kSize) {
        r.Skip(kSize);
        return false;
    }
    // Offsets count from the block start so the block can sit anywhere. The nickname is at 4, sex
    // and age at 37 and 39, and the strings from 45 on. Bytes 34 to 36 and 41 to 44 are skipped.
    const std::size_t at = r.pos();
    userId = r.ReadInt32();
    nickName = r.ReadStr(30);
    r.Seek(at + 37);
    sex = r.ReadInt16();
    age = r.ReadInt16();
    r.Seek(at + 45);
    levelName = r.ReadStr(10);
    country = r.ReadStr(50);
    province = r.ReadStr(50);
    phone = r.ReadStr(30);
    mobile = r.ReadStr(30);
    email = r.ReadStr(30);
    qq = r.ReadStr(30);
    note = r.ReadStr(250);
    hidden = r.ReadInt16();
    return r.ok();
}

void UserInfoRecord::Write(RecordWriter& w) const {
    // Write leaves the same gaps as Read, counted from the writer's size at the block start.
    const std::size_t at = w.size();
    w.WriteInt32(userId).WriteStr(30, nickName);
    w.PadTo(at + 37);
    w.WriteInt16(sex).WriteInt16(age);
    w.PadTo(at + 45);
    w.WriteStr(10, levelName)
        .WriteStr(50, country)
        .WriteStr(50, province)
        .WriteStr(30, phone)
        .WriteStr(30, mobile)
        .WriteStr(30, email)
        .WriteStr(30, qq)
        .WriteStr(250, note)
        .WriteInt16(hidden);
}

bool UserInfoAnswer::Read(const Bytes& record) {
    if (record.size() < kSize) {
        return false;
    }
    RecordReader r(record);
    // The info block starts at offset 20 of the answer.
    r.Seek(20);
    return info.Read(r);
}

Bytes UserInfoAnswer::Write() const {
    RecordWriter w = StartRecord(roomcmd::kUserInfoAnswer, kSize);
    w.PadTo(20);
    info.Write(w);
    return Finish(w, kSize);
}

// --- 19010 -------------------------------------------------------------------

bool IpLookupAnswer::Read(const Bytes& record) {
    if (record.size() < kSize) {
        return false;
    }
    RecordReader r(record);
    r.Seek(20);
    // The target is at 20, the address in DottedAddress's byte order at 24, and the result at 28.
    targetId = r.ReadInt32();
    address = r.ReadUInt32();
    result = r.ReadInt32();
    return r.ok();
}

Bytes IpLookupAnswer::Write() const {
    RecordWriter w = StartRecord(roomcmd::kIpLookupAnswer, kSize);
    w.PadTo(20);
    w.WriteInt32(targetId).WriteUInt32(address).WriteInt32(result);
    return Finish(w, kSize);
}

// --- 80040 -------------------------------------------------------------------

bool ManagerChangeRefused::Read(const Bytes& record) {
    if (record.size() < kSize) {
        return false;
    }
    RecordReader r(record);
    // The result sits at 18, unlike the other answers' 16 or 20. Write pads the same 18 bytes.
    r.Seek(18);
    result = r.ReadInt32();
    return r.ok();
}

Bytes ManagerChangeRefused::Write() const {
    RecordWriter w = StartRecord(roomcmd::kManagerChangeAnswer, kSize);
    w.PadTo(18);
    w.WriteInt32(result);
    return Finish(w, kSize);
}

}  // namespace zov
