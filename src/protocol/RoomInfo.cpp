/*
 * Reads and writes the 1456-byte room settings record at fixed offsets measured from the record's
 * first byte. Read seeks to each group of fields and skips the gaps between groups. Write appends
 * fields back to back and zero-pads up to the next group, so both sides share one layout. Link
 * URLs sit in the record out of button order, so Read looks up each slot and Write emits them in
 * slot order. The byte-vector overloads wrap a reader or writer around a record that stands alone.
 */
#include "protocol/RoomInfo.h"

#include "common/Gbk.h"

namespace zov {

namespace {
// Link button addresses are not stored in button order: 2, 3, 1, 4.
constexpr std::array<std::size_t, 4> kLinkUrlOffsets{526, 324, 425, 627};
// A String[12] name takes 13 bytes, so the four names run from 272 to 324, where the first URL
// slot begins.
constexpr std::array<std::size_t, 4> kLinkNameOffsets{272, 285, 298, 311};
constexpr std::array<std::size_t, 3> kWelcomeOffsets{728, 929, 1130};
}  // namespace

std::string TRoomInfo::DefaultWelcomeStyle() {
    // The GBK conversion runs once, on first use; each call returns a copy of the stored result.
    static const std::string style = Utf8ToGbk("font:normal 9pt宋体;color:#0000FF");
    return style;
}

bool TRoomInfo::Read(RecordReader& r) {
    // Offsets are taken from base rather than zero, so the record can also be read from the middle
    // of a larger message.
    const std::size_t base = r.pos();
    if (r.remaining() < kSize) {
        r.Seek(r.size() + 1);  // marks the reader short
        return false;
    }
    // at() seeks rather than reads, so bytes in a gap are never decoded; for example, 209 and 210
    // are passed over on the way to minMoney.
    auto at = [&](std::size_t offset) { r.Seek(base + offset); };
    at(0);
    roomId = r.ReadInt32();
    roomName = r.ReadStr(50);
    roomType = r.ReadInt16();
    ownerId = r.ReadInt32();
    for (auto& id : deputyIds) {
        id = r.ReadInt32();
    }
    needPassword = r.ReadUInt8() == 1;
    password = r.ReadStr(20);
    lineNumber = r.ReadInt16();
    shortText = r.ReadStr(4);
    description = r.ReadStr(100);
    micPanelCount = r.ReadInt16();
    maxUsers = r.ReadInt16();
    minUserType = r.ReadInt16();
    at(211);
    minMoney = r.ReadInt16();
    at(241);
    giftStepMs = r.ReadInt32();
    giftsPerStep = r.ReadInt32();
    at(257);
    pubChatMinType = r.ReadInt16();
    priChatMinType = r.ReadInt16();
    registeredNoPubMic = r.ReadInt16();
    at(266);
    autoMicQueueOff = r.ReadUInt8() == 1;
    queueMicIndex = r.ReadUInt8();
    queueMicMinutes = r.ReadInt32();
    // For button i the URL slot comes from the table, so the URL stored at 526 lands in
    // linkUrls[0].
    for (std::size_t i = 0; i < 4; ++i) {
        at(kLinkNameOffsets[i]);
        linkNames[i] = r.ReadStr(12);
        at(kLinkUrlOffsets[i]);
        linkUrls[i] = r.ReadStr(100);
    }
    for (std::size_t i = 0; i < 3; ++i) {
        at(kWelcomeOffsets[i]);
        welcomeTexts[i] = r.ReadStr(200);
    }
    at(1331);
    registeredChatDelaySec = r.ReadInt32();
    at(kOffsetWelcomeStyle);
    welcomeStyle = r.ReadStr(100);
    at(1445);
    giftOpensPrivateMic = r.ReadUInt8() != 0;
    // Leaves the reader at base + 1456, so a record that follows starts in the right place.
    at(kSize);
    return r.ok();
}

void TRoomInfo::Write(RecordWriter& w) const {
    const std::size_t base = w.size();
    // PadTo zero-fills up to base + offset; every gap in the layout therefore comes out as zero
    // bytes.
    auto at = [&](std::size_t offset) { w.PadTo(base + offset); };
    w.WriteInt32(roomId).WriteStr(50, roomName).WriteInt16(roomType).WriteInt32(ownerId);
    for (auto id : deputyIds) {
        w.WriteInt32(id);
    }
    w.WriteUInt8(needPassword ? 1 : 0).WriteStr(20, password).WriteInt16(lineNumber);
    w.WriteStr(4, shortText).WriteStr(100, description);
    w.WriteInt16(micPanelCount).WriteInt16(maxUsers).WriteInt16(minUserType);
    at(211);
    w.WriteInt16(minMoney);
    at(241);
    w.WriteInt32(giftStepMs).WriteInt32(giftsPerStep);
    at(257);
    w.WriteInt16(pubChatMinType).WriteInt16(priChatMinType).WriteInt16(registeredNoPubMic);
    at(266);
    w.WriteUInt8(autoMicQueueOff ? 1 : 0).WriteUInt8(queueMicIndex).WriteInt32(queueMicMinutes);
    // The names are written contiguously, 272 to 323, so the URL slot at 324 follows without
    // padding.
    for (const auto& name : linkNames) {
        w.WriteStr(12, name);
    }
    // Addresses at 324, 425, 526, 627 hold buttons 2, 3, 1, 4.
    w.WriteStr(100, linkUrls[1]).WriteStr(100, linkUrls[2]).WriteStr(100, linkUrls[0]);
    w.WriteStr(100, linkUrls[3]);
    for (const auto& text : welcomeTexts) {
        w.WriteStr(200, text);
    }
    w.WriteInt32(registeredChatDelaySec);
    // The delay ends at 1335, so 1335 to 1343 are zero-filled before the style at 1344.
    at(kOffsetWelcomeStyle);
    w.WriteStr(100, welcomeStyle);
    w.WriteUInt8(giftOpensPrivateMic ? 1 : 0);
    // The flag is at 1445; the remaining bytes up to 1456 are written as zero.
    at(kSize);
}

bool TRoomInfo::Read(const Bytes& bytes) {
    RecordReader r(bytes);
    return Read(r);
}

Bytes TRoomInfo::ToBytes() const {
    RecordWriter w(kSize);
    Write(w);
    return std::move(w).take();
}

}  // namespace zov
