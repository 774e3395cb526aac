/*
 * Encodes and decodes the hall's fixed-layout records at explicit byte offsets. Each Read first
 * checks that the record is at least as long as its layout. It then moves a RecordReader to each
 * field's offset and returns the reader's ok(). Each Write starts through StartRecord, which puts
 * the writer at offset 8, fills gaps with PadTo and pads out to the full size. RegisterProfile and
 * the nested room structs are read and written on a reader or writer that the caller has already
 * positioned. A String[N] field takes N+1 bytes, as the offsets show: the digest at 38 ends at 71,
 * where the URL number starts.
 */
#include "protocol/HallRecords.h"

#include <algorithm>

namespace zov {

namespace {

// Returns StartRecord's writer, so the first field written after it lands at offset 8, just past
// the magic and the command.
RecordWriter Begin(std::int32_t command, std::size_t size) {
    return StartRecord(command, size);
}

// Pads the writer to the layout's full size, so a record whose last fields stop short still comes
// out at exactly kSize bytes. It then moves the buffer out; the writer is not used after this.
Bytes Finish(RecordWriter& w, std::size_t size) {
    w.PadTo(size);
    return std::move(w).take();
}

// Every Read calls this first, so a short record is refused before any field is parsed.
bool LongEnough(const Bytes& record, std::size_t minSize) {
    return record.size() >= minSize;
}

}  // namespace

bool HallServerInfo::Read(const Bytes& record) {
    // Only 28 bytes are required, not the layout's 75, because the receiver writes the source
    // address into bytes 22-27 of its own copy. An answer that stops there still carries the
    // command, the user and the source.
    if (!LongEnough(record, kMinSize)) {
        return false;
    }
    RecordReader r(record);
    // The command is read back from offset 4 rather than fixed, so this one struct decodes both
    // 10008 and 10009.
    r.Skip(4);
    command = r.ReadInt32();
    r.Seek(12);
    userId = r.ReadInt32();
    r.Seek(22);
    sourceIp = r.ReadUInt32();
    sourcePort = r.ReadUInt16();
    return r.ok();
}

Bytes HallServerInfo::Write() const {
    RecordWriter w = Begin(command, kSize);
    // Zero at 8, user at 12, zeros through 21, so the address lands at 22 and the port at 26, the
    // bytes the receiver overwrites.
    w.WriteInt32(0).WriteInt32(userId).WriteInt32(0).WriteInt16(0);
    w.WriteUInt32(sourceIp).WriteUInt16(sourcePort);
    return Finish(w, kSize);
}

bool HallLoginRequest::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    RecordReader r(record);
    r.Seek(12);
    userId = r.ReadInt32();
    r.Seek(22);
    loginKey = r.ReadInt32();
    r.Seek(38);
    // The digest at 38 spans 33 bytes, so the hall URL number follows straight on at 71.
    passwordDigest = r.ReadStr(32);
    hallUrlId = r.ReadInt32();
    return r.ok();
}

Bytes HallLoginRequest::Write() const {
    RecordWriter w = Begin(hallcmd::kLogin, kSize);
    w.WriteInt32(0).WriteInt32(userId).WriteInt32(0).WriteInt16(0).WriteInt32(loginKey);
    w.PadTo(38);
    w.WriteStr(32, passwordDigest).WriteInt32(hallUrlId);
    return Finish(w, kSize);
}

bool HallLoginAnswer::Read(const Bytes& record) {
    // Only the fixed 351 bytes are checked here; the filter words after them are covered by the
    // reader's ok() result.
    if (!LongEnough(record, kFixedSize)) {
        return false;
    }
    RecordReader r(record);
    r.Seek(8);
    userId = r.ReadInt32();
    errorText = r.ReadStr(50);
    peerIp = r.ReadUInt32();
    peerPort = r.ReadUInt16();
    // Bytes 69-76, between the peer port and the media ticket, are skipped.
    r.Seek(77);
    mediaTicket = r.ReadInt32();
    hallPageUrl = r.ReadStr(100);
    roomPicUrl = r.ReadStr(100);
    nickName = r.ReadStr(30);
    unknown314 = r.ReadInt16();
    unknown316 = r.ReadInt16();
    giftValue = r.ReadInt32();
    money = r.ReadInt32();
    userType = r.ReadInt16();
    managerKind = r.ReadInt16();
    r.Seek(341);
    rights = r.ReadInt32();
    // L is the int16 at 345; bytes 347-350 are skipped, and the words start at 351.
    const std::int16_t length = r.ReadInt16();
    r.Seek(351);
    // A negative length would become a huge size_t, so it is refused before the raw read.
    if (length < 0) {
        return false;
    }
    filterWords = r.ReadRaw(static_cast<std::size_t>(length));
    return r.ok();
}

Bytes HallLoginAnswer::Write() const {
    // The length goes out as an int16, so words past 32767 bytes are dropped. The record is then
    // 351 + L bytes; for example, ten bytes of words make 361.
    const std::size_t filterLength = std::min<std::size_t>(filterWords.size(), 32767);
    RecordWriter w = Begin(hallcmd::kLoginAnswer, kFixedSize + filterLength);
    w.WriteInt32(userId).WriteStr(50, errorText).WriteUInt32(peerIp).WriteUInt16(peerPort);
    w.PadTo(77);
    w.WriteInt32(mediaTicket).WriteStr(100, hallPageUrl).WriteStr(100, roomPicUrl);
    w.WriteStr(30, nickName).WriteInt16(unknown314).WriteInt16(unknown316);
    w.WriteInt32(giftValue).WriteInt32(money).WriteInt16(userType).WriteInt16(managerKind);
    w.PadTo(341);
    w.WriteInt32(rights).WriteInt16(static_cast<std::int16_t>(filterLength));
    w.PadTo(351);
    w.WriteRaw(filterLength, filterWords);
    // There is no Finish: the raw words end the record exactly at its computed size.
    return std::move(w).take();
}

bool HallLogout::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    RecordReader r(record);
    // User at 12, then address at 16, port at 20 and key at 22, ending at 26; the rest of the 32
    // bytes is padding.
    r.Seek(12);
    userId = r.ReadInt32();
    peerIp = r.ReadUInt32();
    peerPort = r.ReadUInt16();
    loginKey = r.ReadInt32();
    return r.ok();
}

Bytes HallLogout::Write() const {
    RecordWriter w = Begin(hallcmd::kLogout, kSize);
    w.WriteInt32(0).WriteInt32(userId).WriteUInt32(peerIp).WriteUInt16(peerPort);
    w.WriteInt32(loginKey);
    return Finish(w, kSize);
}

bool HallRestart::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    RecordReader r(record);
    // Only the user number is read. The 12-byte minimum is exactly the magic, the command and that
    // field.
    r.Seek(8);
    userId = r.ReadInt32();
    return r.ok();
}

Bytes HallRestart::Write() const {
    RecordWriter w = Begin(hallcmd::kRestart, kSize);
    w.WriteInt32(userId);
    return Finish(w, kSize);
}

bool HallKeepAlive::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    RecordReader r(record);
    // The command comes from offset 4 so that the keep-alive and its answer share this decoder.
    r.Skip(4);
    command = r.ReadInt32();
    userId = r.ReadInt32();
    r.Seek(20);
    peerIp = r.ReadUInt32();
    peerPort = r.ReadUInt16();
    return r.ok();
}

Bytes HallKeepAlive::Write() const {
    RecordWriter w = Begin(command, kSize);
    w.WriteInt32(userId);
    w.PadTo(20);
    w.WriteUInt32(peerIp).WriteUInt16(peerPort);
    return Finish(w, kSize);
}

// Reads in sequence from wherever the caller left the reader and does no length check of its own.
// RegisterRecord seeks to 20 after checking all 586 bytes. The field widths add up to kSize, 564.
bool RegisterProfile::Read(RecordReader& r) {
    userId = r.ReadInt32();
    nickName = r.ReadStr(30);
    passwordDigest = r.ReadStr(32);
    faceIndex = r.ReadInt16();
    sex = r.ReadInt16();
    age = r.ReadInt16();
    country = r.ReadStr(50);
    province = r.ReadStr(50);
    phone = r.ReadStr(30);
    mobile = r.ReadStr(30);
    email = r.ReadStr(30);
    qq = r.ReadStr(30);
    note = r.ReadStr(250);
    macAddress = r.ReadStr(12);
    return r.ok();
}

// Mirrors Read and writes the 564 bytes from the writer's current position. The caller pads to 20
// before the call and to 584 after it.
void RegisterProfile::Write(RecordWriter& w) const {
    w.WriteInt32(userId).WriteStr(30, nickName).WriteStr(32, passwordDigest);
    w.WriteInt16(faceIndex).WriteInt16(sex).WriteInt16(age);
    w.WriteStr(50, country).WriteStr(50, province).WriteStr(30, phone).WriteStr(30, mobile);
    w.WriteStr(30, email).WriteStr(30, qq).WriteStr(250, note).WriteStr(12, macAddress);
}

bool RegisterRecord::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    RecordReader r(record);
    r.Skip(4);
    command = r.ReadInt32();
    r.Seek(20);
    if (!profile.Read(r)) {
        return false;
    }
    // Jumps past the profile (20 + 564 = 584) to the int16 result.
    r.Seek(584);
    result = r.ReadInt16();
    return r.ok();
}

Bytes RegisterRecord::Write() const {
    RecordWriter w = Begin(command, kSize);
    w.PadTo(20);
    profile.Write(w);
    w.PadTo(584);
    w.WriteInt16(result);
    return Finish(w, kSize);
}

bool SelfInfoChangeRequest::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    RecordReader r(record);
    // User at 12, address at 16, port at 20. Bytes 22-27 are skipped before the nickname at 28,
    // and the two 33-byte digests follow at 59 and 92.
    r.Seek(12);
    userId = r.ReadInt32();
    peerIp = r.ReadUInt32();
    peerPort = r.ReadUInt16();
    r.Seek(28);
    nickName = r.ReadStr(30);
    currentDigest = r.ReadStr(32);
    newDigest = r.ReadStr(32);
    return r.ok();
}

Bytes SelfInfoChangeRequest::Write() const {
    RecordWriter w = Begin(hallcmd::kSelfInfoChange, kSize);
    w.WriteInt32(0).WriteInt32(userId).WriteUInt32(peerIp).WriteUInt16(peerPort);
    w.PadTo(28);
    w.WriteStr(30, nickName).WriteStr(32, currentDigest).WriteStr(32, newDigest);
    return Finish(w, kSize);
}

bool SelfInfoChangeAnswer::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    RecordReader r(record);
    r.Seek(16);
    result = r.ReadInt32();
    return r.ok();
}

Bytes SelfInfoChangeAnswer::Write() const {
    RecordWriter w = Begin(hallcmd::kSelfInfoChangeAnswer, kSize);
    w.PadTo(16);
    w.WriteInt32(result);
    return Finish(w, kSize);
}

bool RoomServerQuery::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    RecordReader r(record);
    r.Seek(12);
    userId = r.ReadInt32();
    peerIp = r.ReadUInt32();
    peerPort = r.ReadUInt16();
    // Bytes 22-29 after the port are skipped; the room number at 30 ends the 34-byte record.
    r.Seek(30);
    roomId = r.ReadInt32();
    return r.ok();
}

Bytes RoomServerQuery::Write() const {
    RecordWriter w = Begin(hallcmd::kRoomServerQuery, kSize);
    w.WriteInt32(0).WriteInt32(userId).WriteUInt32(peerIp).WriteUInt16(peerPort);
    w.PadTo(30);
    w.WriteInt32(roomId);
    return Finish(w, kSize);
}

bool RoomServerAnswer::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    RecordReader r(record);
    r.Seek(12);
    // Result, room and port selector are consecutive int32s at 12, 16 and 20.
    result = r.ReadInt32();
    roomId = r.ReadInt32();
    portSelector = r.ReadInt32();
    return r.ok();
}

Bytes RoomServerAnswer::Write() const {
    RecordWriter w = Begin(hallcmd::kRoomServerAnswer, kSize);
    w.PadTo(12);
    w.WriteInt32(result).WriteInt32(roomId).WriteInt32(portSelector);
    return Finish(w, kSize);
}

bool RoomEnterRequest::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    RecordReader r(record);
    // No zeroed slot comes first here: the user follows the command at 8, then the 31-byte
    // nickname and the room at 43. Bytes 47-62 are skipped.
    r.Seek(8);
    userId = r.ReadInt32();
    nickName = r.ReadStr(30);
    roomId = r.ReadInt32();
    r.Seek(63);
    passwordDigest = r.ReadStr(32);
    roomPassword = r.ReadStr(20);
    // The two flag bytes at 117 and 118 are the last of the 119.
    hasVideoDevice = r.ReadUInt8();
    roomLinkParam = r.ReadUInt8();
    return r.ok();
}

Bytes RoomEnterRequest::Write() const {
    RecordWriter w = Begin(hallcmd::kRoomEnter, kSize);
    w.WriteInt32(userId).WriteStr(30, nickName).WriteInt32(roomId);
    w.PadTo(63);
    w.WriteStr(32, passwordDigest).WriteStr(20, roomPassword);
    w.WriteUInt8(hasVideoDevice).WriteUInt8(roomLinkParam);
    return Finish(w, kSize);
}

bool RoomEnterAnswer::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    RecordReader r(record);
    r.Seek(12);
    roomId = r.ReadInt32();
    r.Seek(20);
    refusal = r.ReadStr(70);
    // Both nested records are read from fixed offsets on the same reader. Where the room
    // information at 91 and the user's record at 1559 start does not depend on how much the
    // earlier read consumed.
    r.Seek(kRoomInfoOffset);
    if (!roomInfo.Read(r)) {
        return false;
    }
    r.Seek(kSelfInfoOffset);
    // Fails if either nested read fails or the reader ran short.
    return self.Read(r) && r.ok();
}

Bytes RoomEnterAnswer::Write() const {
    RecordWriter w = Begin(hallcmd::kRoomEnterAnswer, kSize);
    w.PadTo(12);
    w.WriteInt32(roomId);
    w.PadTo(20);
    w.WriteStr(70, refusal);
    // PadTo puts each nested writer at the fixed offset that Read seeks to.
    w.PadTo(kRoomInfoOffset);
    roomInfo.Write(w);
    w.PadTo(kSelfInfoOffset);
    self.Write(w);
    return Finish(w, kSize);
}

}  // namespace zov
