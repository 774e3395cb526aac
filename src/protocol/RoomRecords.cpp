/*
 * Encodes and decodes the room channel records, one Read and Write pair per layout, using byte
 * offsets counted from the start of the whole record. Each Read first checks the record against
 * its minimum size, then seeks to each field, so padding is never decoded. A variable part is
 * either a count of fixed-size items, checked against the bytes actually present, or a counted
 * text at the end. Write starts from StartRecord or the request header, zero-pads up to each field
 * offset and, for fixed layouts, pads to the full size through Finish. The room user record reads
 * from and appends to a shared reader or writer, so batches and entry notices embed it at offset
 * 20 or 24.
 */
#include "protocol/RoomRecords.h"

#include <algorithm>
#include <limits>

namespace zov {

namespace {

bool LongEnough(const Bytes& record, std::size_t minSize) {
    return record.size() >= minSize;
}

// Zero-fills from the last field to the layout size, then hands over the bytes.
Bytes Finish(RecordWriter& w, std::size_t size) {
    w.PadTo(size);
    return std::move(w).take();
}

// A counted text inside a record: at most what fits an int32 and, when
// writing, what the record's own limit allows.
std::string_view Capped(const std::string& text, std::size_t limit) {
    // Returns a view into text, so the string must outlive the write; each Write uses it at once.
    return std::string_view(text).substr(0, limit);
}

// The cap keeps the largest chat record, 149 + 60000 bytes, below that limit.
constexpr std::size_t kMaxCountedText = 60000;  // a message of the packet layer is at most 65535

}  // namespace

// --- RoomRequestHeader -------------------------------------------------------

bool RoomRequestHeader::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    RecordReader r(record);
    // Skips the 4-byte magic; the command is at 4, and the other fields follow in order up to 26.
    r.Seek(4);
    command = r.ReadInt32();
    userId = r.ReadInt32();
    roomId = r.ReadInt32();
    ticket = r.ReadInt32();
    tokenA = r.ReadInt32();
    tokenB = r.ReadInt16();
    return r.ok();
}

RecordWriter RoomRequestHeader::Start(std::size_t reserve) const {
    // max keeps the size at least 26 even when the caller passes the default 0.
    RecordWriter w = StartRecord(command, std::max(reserve, kSize));
    w.WriteInt32(userId).WriteInt32(roomId).WriteInt32(ticket).WriteInt32(tokenA).WriteInt16(
        tokenB);
    return w;
}

Bytes RoomRequestHeader::Write() const {
    RecordWriter w = Start(kSize);
    return std::move(w).take();
}

// --- TUserInfoUserMng --------------------------------------------------------

bool TUserInfoUserMng::Read(RecordReader& r) {
    if (r.remaining() < kSize) {
        r.Skip(kSize);  // marks the reader short
        return false;
    }
    // Fields are read back to back; a String[n] field takes n + 1 bytes, so the nickname at 4
    // leaves faceIndex at 35.
    userId = r.ReadInt32();
    nickName = r.ReadStr(30);
    faceIndex = r.ReadInt16();
    micState = r.ReadUInt8();
    micTimeUsedMs = r.ReadUInt32();
    micTimeAllowedMs = r.ReadUInt32();
    // The six bytes at 46 are kept raw, so Write returns them unchanged.
    reserved46 = r.ReadRaw(6);
    userType = r.ReadInt16();
    managerKind = r.ReadInt16();
    title = r.ReadStr(10);
    managerPicture = r.ReadStr(10);
    managerColor = r.ReadInt32();
    managerSortKey = r.ReadUInt8();
    levelName = r.ReadStr(10);
    userColor = r.ReadInt32();
    userSortKey = r.ReadUInt8();
    queuePosition = r.ReadInt16();
    rights = r.ReadInt32();
    micRights = r.ReadInt32();
    idleMicPicture = r.ReadUInt8();
    hidden = r.ReadUInt8();
    silenced = r.ReadUInt8();
    micPanel = r.ReadInt32();
    relayIp = r.ReadUInt32();
    relayPort = r.ReadUInt16();
    return r.ok();
}

void TUserInfoUserMng::Write(RecordWriter& w) const {
    // Offsets are taken from start, so the record can follow a prefix, as at 20 in entry notices
    // or 24 in user list batches.
    const std::size_t start = w.size();
    w.WriteInt32(userId).WriteStr(30, nickName).WriteInt16(faceIndex).WriteUInt8(micState);
    w.WriteUInt32(micTimeUsedMs).WriteUInt32(micTimeAllowedMs).WriteRaw(6, reserved46);
    w.WriteInt16(userType).WriteInt16(managerKind).WriteStr(10, title);
    w.WriteStr(10, managerPicture).WriteInt32(managerColor).WriteUInt8(managerSortKey);
    w.WriteStr(10, levelName).WriteInt32(userColor).WriteUInt8(userSortKey);
    w.WriteInt16(queuePosition).WriteInt32(rights).WriteInt32(micRights);
    w.WriteUInt8(idleMicPicture).WriteUInt8(hidden).WriteUInt8(silenced);
    w.WriteInt32(micPanel).WriteUInt32(relayIp).WriteUInt16(relayPort);
    w.PadTo(start + kSize);
}

Bytes TUserInfoUserMng::ToBytes() const {
    RecordWriter w(kSize);
    Write(w);
    return std::move(w).take();
}

// --- 20013 -------------------------------------------------------------------

bool EnterRoomRequest::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    RecordReader r(record);
    // User, room and ticket fill 8 to 19; bytes 20 to 25, which carry tokens in other requests,
    // are skipped.
    r.Seek(8);
    userId = r.ReadInt32();
    roomId = r.ReadInt32();
    ticket = r.ReadInt32();
    r.Seek(26);
    clientId = r.ReadInt32();
    macAddress = r.ReadStr(12);
    return r.ok();
}

Bytes EnterRoomRequest::Write() const {
    RecordWriter w = StartRecord(roomcmd::kEnterRoom, kSize);
    w.WriteInt32(userId).WriteInt32(roomId).WriteInt32(ticket);
    // Zero-fills 20 to 25, so the client number lands at 26; the address then ends at 43 and
    // Finish pads to 76.
    w.PadTo(26);
    w.WriteInt32(clientId).WriteStr(12, macAddress);
    return Finish(w, kSize);
}

// --- 20111 -------------------------------------------------------------------

bool RoomEnteredAnswer::Read(const Bytes& record) {
    if (!LongEnough(record, kFixedSize)) {
        return false;
    }
    RecordReader r(record);
    r.Seek(20);
    tokenA = r.ReadInt32();
    tokenB = r.ReadInt16();
    // The count at 26 is checked before it drives any allocation or read.
    const std::int32_t count = r.ReadInt32();
    // Rejects negative counts and counts beyond what follows the fixed part: a 490-byte record
    // allows (490 − 186) / 152 = 2 gifts, so a count of 3 fails.
    if (count < 0 ||
        static_cast<std::size_t>(count) > (record.size() - kFixedSize) / kGiftRecordSize) {
        return false;
    }
    // The latest gift fills 34 to 185, which is why the fixed part is 186 and the list starts
    // there.
    r.Seek(34);
    latestGift = r.ReadRaw(kGiftRecordSize);
    luxuryGifts.clear();
    luxuryGifts.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        luxuryGifts.push_back(r.ReadRaw(kGiftRecordSize));
    }
    return r.ok();
}

Bytes RoomEnteredAnswer::Write() const {
    // The size follows the list; two gifts give 186 + 2 × 152 = 490 bytes.
    const std::size_t size = kFixedSize + luxuryGifts.size() * kGiftRecordSize;
    RecordWriter w = StartRecord(roomcmd::kRoomEntered, size);
    w.PadTo(20);
    w.WriteInt32(tokenA).WriteInt16(tokenB).WriteInt32(
        static_cast<std::int32_t>(luxuryGifts.size()));
    w.PadTo(34);
    w.WriteRaw(kGiftRecordSize, latestGift);
    for (const std::string& gift : luxuryGifts) {
        w.WriteRaw(kGiftRecordSize, gift);
    }
    return Finish(w, size);
}

// --- 20121 / 20123 -----------------------------------------------------------

bool UserListBatch::Read(const Bytes& record) {
    if (!LongEnough(record, kFixedSize)) {
        return false;
    }
    RecordReader r(record);
    // The command is kept, so 20121 and 20123 share this layout and Write sends back the same
    // code.
    r.Seek(4);
    command = r.ReadInt32();
    r.Seek(20);
    const std::int32_t count = r.ReadInt32();
    // A 268-byte record allows (268 − 24) / 122 = 2 users; a larger count fails before any user is
    // built.
    if (count < 0 ||
        static_cast<std::size_t>(count) > (record.size() - kFixedSize) / TUserInfoUserMng::kSize) {
        return false;
    }
    // Default users are created first, and each Read overwrites one; a failed read returns at
    // once.
    users.assign(static_cast<std::size_t>(count), TUserInfoUserMng{});
    for (TUserInfoUserMng& user : users) {
        // Every user reads from the same reader, which moves 122 bytes per record from offset 24.
        if (!user.Read(r)) {
            return false;
        }
    }
    return r.ok();
}

Bytes UserListBatch::Write() const {
    const std::size_t size = kFixedSize + users.size() * TUserInfoUserMng::kSize;
    RecordWriter w = StartRecord(command, size);
    w.PadTo(20);
    w.WriteInt32(static_cast<std::int32_t>(users.size()));
    for (const TUserInfoUserMng& user : users) {
        user.Write(w);
    }
    return Finish(w, size);
}

// --- 8041 / 20016 ------------------------------------------------------------

bool UserEnteredRecord::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    RecordReader r(record);
    // The number at 8 and the 122-byte record at 20 end at 142, the layout size.
    r.Seek(8);
    userId = r.ReadInt32();
    r.Seek(20);
    return user.Read(r) && r.ok();
}

Bytes UserEnteredRecord::Write() const {
    RecordWriter w = StartRecord(roomcmd::kUserEntered, kSize);
    // Written straight after the magic and command, at 8; PadTo then zero-fills 12 to 19.
    w.WriteInt32(userId);
    w.PadTo(20);
    user.Write(w);
    return Finish(w, kSize);
}

bool UserEnteredNotice::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    RecordReader r(record);
    r.Seek(20);
    if (!user.Read(r)) {
        return false;
    }
    // The number follows the embedded record, at 20 + 122 = 142.
    userId = r.ReadInt32();
    return r.ok();
}

Bytes UserEnteredNotice::Write() const {
    RecordWriter w = StartRecord(roomcmd::kUserEnteredNotice, kSize);
    w.PadTo(20);
    user.Write(w);
    w.WriteInt32(userId);
    return Finish(w, kSize);
}

// --- 8016 / 20017 ------------------------------------------------------------

bool UserLeftRecord::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    RecordReader r(record);
    r.Seek(8);
    userId = r.ReadInt32();
    r.Seek(20);
    // The nickname takes 31 bytes, 20 to 50, which gives the 51-byte size.
    nickName = r.ReadStr(30);
    return r.ok();
}

Bytes UserLeftRecord::Write() const {
    RecordWriter w = StartRecord(roomcmd::kUserLeft, kSize);
    w.WriteInt32(userId);
    w.PadTo(20);
    w.WriteStr(30, nickName);
    return Finish(w, kSize);
}

bool UserLeftVariant::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    RecordReader r(record);
    r.Seek(16);
    userId = r.ReadInt32();
    r.Seek(22);
    // The nickname starts at 22 and takes 31 bytes, ending at 53.
    nickName = r.ReadStr(30);
    return r.ok();
}

Bytes UserLeftVariant::Write() const {
    RecordWriter w = StartRecord(roomcmd::kUserLeftVariant, kSize);
    w.PadTo(16);
    w.WriteInt32(userId);
    w.PadTo(22);
    w.WriteStr(30, nickName);
    return Finish(w, kSize);
}

// --- 10021 / 10022 -----------------------------------------------------------

bool RoomKeepAlive::Read(const Bytes& record) {
    // The size check covers the six trailing bytes; header.Read itself needs only the first 26.
    return LongEnough(record, kSize) && header.Read(record);
}

Bytes RoomKeepAlive::Write() const {
    // Start writes the 26-byte header, and Finish adds six zero bytes, 26 to 31.
    RecordWriter w = header.Start(kSize);
    return Finish(w, kSize);
}

bool RoomKeepAliveAnswer::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    RecordReader r(record);
    r.Seek(20);
    tokenA = r.ReadInt32();
    tokenB = r.ReadInt16();
    return r.ok();
}

Bytes RoomKeepAliveAnswer::Write() const {
    RecordWriter w = StartRecord(roomcmd::kKeepAliveAnswer, kSize);
    w.PadTo(20);
    w.WriteInt32(tokenA).WriteInt16(tokenB);
    return Finish(w, kSize);
}

// --- 8005 --------------------------------------------------------------------

bool RoomRestartNotice::Read(const Bytes& record) {
    if (!LongEnough(record, kMinSize)) {
        return false;
    }
    RecordReader r(record);
    r.Seek(16);
    // One length byte bounds the reason to 255 bytes.
    const std::uint8_t length = r.ReadUInt8();
    reason = r.ReadRaw(length);
    return r.ok();
}

Bytes RoomRestartNotice::Write() const {
    // The length has to fit its byte, so a longer reason is cut to its first 255 bytes.
    const std::size_t length = std::min<std::size_t>(reason.size(), 255);
    // The size is exact, 17 + length, so nothing is left to pad.
    RecordWriter w = StartRecord(roomcmd::kRestartNotice, kMinSize + length);
    w.PadTo(16);
    w.WriteUInt8(static_cast<std::uint8_t>(length)).WriteRaw(length, reason);
    return std::move(w).take();
}

// --- 19004 -------------------------------------------------------------------

bool KickAnswer::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    RecordReader r(record);
    r.Seek(16);
    result = r.ReadInt32();
    reason = r.ReadUInt8();
    targetId = r.ReadInt32();
    return r.ok();
}

Bytes KickAnswer::Write() const {
    RecordWriter w = StartRecord(roomcmd::kKickAnswer, kSize);
    w.PadTo(16);
    w.WriteInt32(result).WriteUInt8(reason).WriteInt32(targetId);
    return Finish(w, kSize);
}

// --- 9005 --------------------------------------------------------------------

bool KickNotice::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    RecordReader r(record);
    // Actor number at 8; 12 to 15 are skipped. The actor nickname takes 16 to 46, then come the
    // kind byte at 47, the target at 48 and the target nickname from 52 to 82.
    r.Seek(8);
    actorId = r.ReadInt32();
    r.Seek(16);
    actorNick = r.ReadStr(30);
    kind = r.ReadUInt8();
    targetId = r.ReadInt32();
    targetNick = r.ReadStr(30);
    return r.ok();
}

Bytes KickNotice::Write() const {
    RecordWriter w = StartRecord(roomcmd::kUserKicked, kSize);
    // Written right after the magic and command, at 8; PadTo zero-fills 12 to 15.
    w.WriteInt32(actorId);
    w.PadTo(16);
    w.WriteStr(30, actorNick).WriteUInt8(kind).WriteInt32(targetId).WriteStr(30, targetNick);
    return Finish(w, kSize);
}

// --- 20015 -------------------------------------------------------------------

bool LeaveRoomRequest::Read(const Bytes& record) {
    // Leaving carries only the header, so both directions defer to it; records under 26 bytes
    // fail.
    return header.Read(record);
}

Bytes LeaveRoomRequest::Write() const {
    return header.Write();
}

// --- 19012 -------------------------------------------------------------------

bool ChatRequest::Read(const Bytes& record) {
    // Both checks must pass; the header fills 0 to 25, and a second reader then seeks to 26 for
    // the chat fields.
    if (!LongEnough(record, kFixedSize) || !header.Read(record)) {
        return false;
    }
    RecordReader r(record);
    r.Seek(26);
    receiverId = r.ReadInt32();
    receiverNick = r.ReadStr(30);
    senderPicture = r.ReadStr(10);
    receiverPicture = r.ReadStr(10);
    time = r.ReadStr(8);
    whisper = r.ReadBool();
    autoReply = r.ReadBool();
    totalPrice = r.ReadInt32();
    // The byte at 98 after the price is skipped; the font starts at 99.
    r.Seek(99);
    font.name = r.ReadStr(15);
    font.size = r.ReadInt32();
    font.color = r.ReadInt32();
    font.style = r.ReadUInt8();
    // The int32 count at 124 gives the text length, and the text starts at 128, the fixed size.
    text = r.ReadCountedText();
    return r.ok();
}

Bytes ChatRequest::Write() const {
    // The text is capped first, so the record size handed to Start matches the bytes written.
    const std::string_view body = Capped(text, kMaxCountedText);
    RecordWriter w = header.Start(kFixedSize + body.size());
    w.WriteInt32(receiverId).WriteStr(30, receiverNick).WriteStr(10, senderPicture);
    w.WriteStr(10, receiverPicture).WriteStr(8, time).WriteBool(whisper).WriteBool(autoReply);
    // This zero byte at 98 keeps the font at 99, where Read seeks.
    w.WriteInt32(totalPrice).WriteUInt8(0);
    w.WriteStr(15, font.name).WriteInt32(font.size).WriteInt32(font.color).WriteUInt8(font.style);
    w.WriteCountedText(body);
    return std::move(w).take();
}

// --- 9013 --------------------------------------------------------------------

bool ChatBroadcast::Read(const Bytes& record) {
    if (!LongEnough(record, kFixedSize)) {
        return false;
    }
    ChatMessage& m = message;
    RecordReader r(record);
    // Sender number at 8; the four bytes at 12, written as zero, are skipped.
    r.Seek(8);
    m.senderId = r.ReadInt32();
    r.Seek(16);
    m.senderNick = r.ReadStr(30);
    m.receiverId = r.ReadInt32();
    m.receiverNick = r.ReadStr(30);
    m.senderPicture = r.ReadStr(10);
    m.receiverPicture = r.ReadStr(10);
    m.time = r.ReadStr(8);
    m.whisper = r.ReadBool();
    m.autoReply = r.ReadBool();
    // The fields before 116 are the nickname to 46, the receiver at 47, its nickname to 81, the
    // pictures from 82 to 103, the time from 104 to 112, the flags at 113 and 114, and a zero byte
    // at 115.
    r.Seek(116);
    m.font.name = r.ReadStr(15);
    m.font.size = r.ReadInt32();
    m.font.color = r.ReadInt32();
    m.font.style = r.ReadUInt8();
    // The count is at 141 and the text at 145, the fixed size.
    m.text = r.ReadCountedText();
    return r.ok();
}

Bytes ChatBroadcast::Write() const {
    const ChatMessage& m = message;
    const std::string_view body = Capped(m.text, kMaxCountedText);
    RecordWriter w = StartRecord(roomcmd::kChatBroadcast, kFixedSize + body.size());
    // The zero int32 fills 12 to 15, so the sender nickname lands at 16.
    w.WriteInt32(m.senderId).WriteInt32(0).WriteStr(30, m.senderNick).WriteInt32(m.receiverId);
    w.WriteStr(30, m.receiverNick).WriteStr(10, m.senderPicture).WriteStr(10, m.receiverPicture);
    w.WriteStr(8, m.time).WriteBool(m.whisper).WriteBool(m.autoReply).WriteUInt8(0);
    w.WriteStr(15, m.font.name).WriteInt32(m.font.size).WriteInt32(m.font.color);
    w.WriteUInt8(m.font.style).WriteCountedText(body);
    return std::move(w).take();
}

// --- 19014 -------------------------------------------------------------------

bool PrivateChatRecord::Read(const Bytes& record) {
    if (!LongEnough(record, kFixedSize)) {
        return false;
    }
    ChatMessage& m = message;
    RecordReader r(record);
    // Unlike 9013, the sender number follows the receiver nickname, at 82, and 8 to 15 carry
    // nothing.
    r.Seek(16);
    m.senderNick = r.ReadStr(30);
    m.receiverId = r.ReadInt32();
    m.receiverNick = r.ReadStr(30);
    m.senderId = r.ReadInt32();
    m.senderPicture = r.ReadStr(10);
    m.receiverPicture = r.ReadStr(10);
    m.time = r.ReadStr(8);
    m.whisper = r.ReadBool();
    m.autoReply = r.ReadBool();
    // The flags sit at 117 and 118 and 119 is zero, so the font starts at 120; the count is at 145
    // and the text at 149.
    r.Seek(120);
    m.font.name = r.ReadStr(15);
    m.font.size = r.ReadInt32();
    m.font.color = r.ReadInt32();
    m.font.style = r.ReadUInt8();
    m.text = r.ReadCountedText();
    return r.ok();
}

Bytes PrivateChatRecord::Write() const {
    const ChatMessage& m = message;
    const std::string_view body = Capped(m.text, kMaxCountedText);
    RecordWriter w = StartRecord(roomcmd::kPrivateChat, kFixedSize + body.size());
    // Bytes 8 to 15 stay zero; the sender number is written after the receiver nickname.
    w.PadTo(16);
    w.WriteStr(30, m.senderNick).WriteInt32(m.receiverId).WriteStr(30, m.receiverNick);
    w.WriteInt32(m.senderId).WriteStr(10, m.senderPicture).WriteStr(10, m.receiverPicture);
    w.WriteStr(8, m.time).WriteBool(m.whisper).WriteBool(m.autoReply).WriteUInt8(0);
    w.WriteStr(15, m.font.name).WriteInt32(m.font.size).WriteInt32(m.font.color);
    w.WriteUInt8(m.font.style).WriteCountedText(body);
    return std::move(w).take();
}

// --- 19015 -------------------------------------------------------------------

bool ChatRefused::Read(const Bytes& record) {
    if (!LongEnough(record, kSize)) {
        return false;
    }
    RecordReader r(record);
    // Only the receiver at 47 and the reason at 82 are decoded; the bytes in between are skipped.
    r.Seek(47);
    receiverId = r.ReadInt32();
    r.Seek(82);
    reason = r.ReadInt32();
    return r.ok();
}

Bytes ChatRefused::Write() const {
    RecordWriter w = StartRecord(roomcmd::kChatRefused, kSize);
    w.PadTo(47);
    w.WriteInt32(receiverId);
    // Zero-fills 51 to 81, so the reason lands at 82 and ends at the 86-byte size.
    w.PadTo(82);
    w.WriteInt32(reason);
    return Finish(w, kSize);
}

// --- 8888 --------------------------------------------------------------------

bool RoomNoticePublished::Read(const Bytes& record) {
    if (!LongEnough(record, kFixedSize)) {
        return false;
    }
    RecordReader r(record);
    r.Seek(8);
    userId = r.ReadInt32();
    // Bytes 12 to 19 are skipped; the nickname at 20 ends at 50, so the count is at 51 and the
    // text at 55.
    r.Seek(20);
    nickName = r.ReadStr(30);
    text = r.ReadCountedText();
    return r.ok();
}

Bytes RoomNoticePublished::Write() const {
    const std::string_view body = Capped(text, kMaxCountedText);
    RecordWriter w = StartRecord(roomcmd::kRoomNotice, kFixedSize + body.size());
    // Written at 8, after the magic and command; PadTo then zero-fills 12 to 19.
    w.WriteInt32(userId);
    w.PadTo(20);
    w.WriteStr(30, nickName).WriteCountedText(body);
    return std::move(w).take();
}

}  // namespace zov
