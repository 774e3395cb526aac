/*
 * Reads and writes the fixed 687-byte own-user record at fixed offsets from the record's start,
 * and wraps Write into a standalone byte buffer. Read seeks to each run of fields and skips the
 * bytes between runs. Write pads with zeros up to the same offsets, so both sides keep one layout.
 */
#include "protocol/RoomSelfInfo.h"

namespace zov {
namespace {

// Write puts the password digest straight after the nick name with no PadTo between them, so the
// written nick name must end exactly at kOffsetPasswordDigest, where Read seeks.
constexpr std::size_t kOffsetNickName = 4;
constexpr std::size_t kOffsetPasswordDigest = 35;
constexpr std::size_t kOffsetHallValue101 = 101;
constexpr std::size_t kOffsetGiftValue = 107;
constexpr std::size_t kOffsetRights = 121;
constexpr std::size_t kOffsetRoomTicket = 657;

}  // namespace

bool TRoomSelfInfo::Read(RecordReader& reader) {
    // Every seek is relative to start, so the record can sit anywhere inside a larger message.
    const std::size_t start = reader.pos();
    UserID = reader.ReadInt32();
    reader.Seek(start + kOffsetNickName);
    NickName = reader.ReadStr(kNickNameWidth);
    reader.Seek(start + kOffsetPasswordDigest);
    PasswordDigest = reader.ReadStr(kPasswordDigestWidth);
    reader.Seek(start + kOffsetHallValue101);
    HallValue101 = reader.ReadInt16();
    // Read with no seek because it lies directly after HallValue101, at offset 103.
    HallValue103 = reader.ReadInt16();
    reader.Seek(start + kOffsetGiftValue);
    GiftValue = reader.ReadInt32();
    Money = reader.ReadInt32();
    reader.Seek(start + kOffsetRights);
    Rights = reader.ReadInt32();
    // MicRights, UserType and ManagerKind follow contiguously at 125, 129 and 131.
    MicRights = reader.ReadInt32();
    UserType = reader.ReadInt16();
    ManagerKind = reader.ReadInt16();
    reader.Seek(start + kOffsetRoomTicket);
    RoomTicket = reader.ReadInt32();
    PeerIP = reader.ReadUInt32();
    PeerPort = reader.ReadUInt16();
    // Jumping to start + kSize leaves the reader just past the record even though the bytes after
    // PeerPort are never read.
    reader.Seek(start + kSize);
    return reader.ok();
}

void TRoomSelfInfo::Write(RecordWriter& writer) const {
    const std::size_t start = writer.size();
    writer.WriteInt32(UserID);
    writer.WriteStr(kNickNameWidth, NickName);
    writer.WriteStr(kPasswordDigestWidth, PasswordDigest);
    writer.PadTo(start + kOffsetHallValue101);
    writer.WriteInt16(HallValue101).WriteInt16(HallValue103);
    writer.PadTo(start + kOffsetGiftValue);
    writer.WriteInt32(GiftValue).WriteInt32(Money);
    writer.PadTo(start + kOffsetRights);
    writer.WriteInt32(Rights).WriteInt32(MicRights);
    writer.WriteInt16(UserType).WriteInt16(ManagerKind);
    writer.PadTo(start + kOffsetRoomTicket);
    writer.WriteInt32(RoomTicket).WriteUInt32(PeerIP).WriteUInt16(PeerPort);
    // Zero padding fills the trailing bytes so that exactly kSize bytes are appended.
    writer.PadTo(start + kSize);
}

Bytes TRoomSelfInfo::ToBytes() const {
    RecordWriter writer(kSize);
    Write(writer);
    return std::move(writer).take();
}

}  // namespace zov
