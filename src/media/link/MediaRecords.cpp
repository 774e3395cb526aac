/*
 * Encodes and decodes the relay protocol's datagrams. Channel headers and resend requests are
 * built byte by byte with little-endian 32-bit helpers. Link records go through RecordWriter and
 * RecordReader, and their readers share Open, which demands the exact record size and the leading
 * code. Every Read returns nothing for null data or a wrong size. The login text helpers wrap
 * ScrambleTicket and UnscrambleTicket.
 */
#include "media/link/MediaRecords.h"

#include <charconv>
#include <cstring>

#include "transport/Coding.h"

namespace zov::media {

std::uint32_t PeekUInt32(const std::uint8_t* data) {
    // Bytes 01 02 03 04 read as 0x04030201.
    return static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
           static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
}

namespace {

void PokeUInt32(std::uint8_t* out, std::uint32_t v) {
    out[0] = static_cast<std::uint8_t>(v);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v >> 16);
    out[3] = static_cast<std::uint8_t>(v >> 24);
}

// Reads a record of exactly `size` bytes starting with `code`.
std::optional<RecordReader> Open(const std::uint8_t* data, int size, int expected,
                                 std::int32_t code) {
    // Exact size only: one byte more or less rejects the record.
    if (data == nullptr || size != expected) {
        return std::nullopt;
    }
    RecordReader reader(data, static_cast<std::size_t>(size));
    // The reader comes back positioned just after the code.
    if (reader.ReadInt32() != code) {
        return std::nullopt;
    }
    return reader;
}

}  // namespace

std::optional<ChannelPack> ParseChannelPack(const std::uint8_t* pack, int size) {
    // The size test runs before the magic is peeked, so a block shorter than 11 bytes is never
    // read.
    if (pack == nullptr || size < kChannelHeaderSize || PeekUInt32(pack) != kChannelMagic) {
        return std::nullopt;
    }
    // Shifting binds tighter than |, so bytes 0x10 0x01 give 0x0110 = 272, and the datagram must
    // then be exactly 283 bytes.
    const int length = pack[8] | pack[9] << 8;
    if (size != kChannelHeaderSize + length) {
        return std::nullopt;
    }
    ChannelPack out;
    out.sequence = PeekUInt32(pack + 4);
    out.channel = pack[10];
    // No copy is made: the payload lives only as long as the caller's buffer.
    out.payload = pack + kChannelHeaderSize;
    out.payloadSize = length;
    return out;
}

void WriteChannelHeader(std::uint8_t* out, std::uint32_t sequence, std::uint16_t payloadSize,
                        std::uint8_t channel) {
    PokeUInt32(out, kChannelMagic);
    PokeUInt32(out + 4, sequence);
    // Layout: magic at 0, sequence at 4, payload size at 8 and 9, channel at 10; out needs 11
    // bytes.
    out[8] = static_cast<std::uint8_t>(payloadSize);
    out[9] = static_cast<std::uint8_t>(payloadSize >> 8);
    out[10] = channel;
}

std::uint32_t NextSequence(std::uint32_t sequence) {
    // kLastSequence, and any value above it, is followed by 0.
    return sequence >= kLastSequence ? 0 : sequence + 1;
}

std::optional<ResendRequest> ResendRequest::Read(const std::uint8_t* data, int size) {
    if (data == nullptr || size != kResendSize || PeekUInt32(data) != kResendMagic) {
        return std::nullopt;
    }
    return ResendRequest{PeekUInt32(data + 4), data[8]};
}

void ResendRequest::Write(std::uint8_t out[kResendSize]) const {
    PokeUInt32(out, kResendMagic);
    PokeUInt32(out + 4, sequence);
    out[8] = channel;
}

Bytes LinkLogin::Write() const {
    RecordWriter w(kSize);
    w.WriteInt32(code).WriteStr(kLoginTextSize, loginText.substr(0, kLoginTextSize));
    w.WriteInt32(user).WriteInt32(reserved);
    return std::move(w).take();
}

std::optional<LinkLogin> LinkLogin::Read(const std::uint8_t* data, int size) {
    if (data == nullptr || size != kSize) {
        return std::nullopt;
    }
    RecordReader r(data, kSize);
    LinkLogin out;
    out.code = r.ReadInt32();
    // One reader serves both login kinds; any other code is rejected before the rest is read.
    if (out.code != kSenderLogin && out.code != kReceiverLogin) {
        return std::nullopt;
    }
    out.loginText = r.ReadStr(kLoginTextSize);
    out.user = r.ReadInt32();
    out.reserved = r.ReadInt32();
    if (!r.ok()) {
        return std::nullopt;
    }
    return out;
}

Bytes SenderLoginReply::Write() const {
    RecordWriter w(kSize);
    // 4 + 1 + 4 + 4 bytes = 13: code, result, user and a zero word that Read leaves unread.
    w.WriteInt32(kSenderLoginReply).WriteUInt8(result).WriteInt32(user).WriteInt32(0);
    return std::move(w).take();
}

std::optional<SenderLoginReply> SenderLoginReply::Read(const std::uint8_t* data, int size) {
    auto r = Open(data, size, kSize, kSenderLoginReply);
    if (!r) {
        return std::nullopt;
    }
    SenderLoginReply out;
    out.result = r->ReadUInt8();
    out.user = r->ReadInt32();
    return out;
}

Bytes ReceiverLoginReply::Write() const {
    RecordWriter w(kSize);
    // 4 + 8 zero bytes + 4 + 2 + 200 = 218, the record size.
    w.WriteInt32(kReceiverLoginReply).WriteZeros(8).WriteUInt32(relayAddress);
    w.WriteUInt16(relayPort).WriteRaw(200, text.substr(0, 200));
    return std::move(w).take();
}

std::optional<ReceiverLoginReply> ReceiverLoginReply::Read(const std::uint8_t* data, int size) {
    auto r = Open(data, size, kSize, kReceiverLoginReply);
    if (!r) {
        return std::nullopt;
    }
    ReceiverLoginReply out;
    r->Skip(8);
    out.relayAddress = r->ReadUInt32();
    out.relayPort = r->ReadUInt16();
    std::string text = r->ReadRaw(200);
    // Cut at the first NUL; with none, npos keeps all 200 bytes.
    out.text = text.substr(0, text.find('\0'));
    return out;
}

Bytes Subscribe::Write() const {
    RecordWriter w(kSize);
    // 4 + 4 + 4 = 12 bytes.
    w.WriteInt32(kSubscribe).WriteInt32(watched).WriteUInt32(mask);
    return std::move(w).take();
}

std::optional<Subscribe> Subscribe::Read(const std::uint8_t* data, int size) {
    auto r = Open(data, size, kSize, kSubscribe);
    if (!r) {
        return std::nullopt;
    }
    Subscribe out;
    out.watched = r->ReadInt32();
    out.mask = r->ReadUInt32();
    return out;
}

Bytes Leave::Write() const {
    RecordWriter w(kSize);
    w.WriteInt32(kLeave).WriteInt32(watched);
    return std::move(w).take();
}

std::optional<Leave> Leave::Read(const std::uint8_t* data, int size) {
    auto r = Open(data, size, kSize, kLeave);
    if (!r) {
        return std::nullopt;
    }
    return Leave{r->ReadInt32()};
}

std::string MediaLoginText(std::int32_t ticket, std::string_view ticketKey) {
    // The scrambled text is cut to 20 characters, the length the login record carries.
    return ScrambleTicket(std::to_string(ticket), ticketKey).substr(0, kLoginTextSize);
}

std::optional<std::int32_t> TicketFromLoginText(std::string_view loginText,
                                                std::string_view ticketKey) {
    const auto digits = UnscrambleTicket(loginText, ticketKey);
    // Ten digits is the most an int32 can have; from_chars still rejects larger ten-digit values
    // such as 3000000000 as out of range.
    if (!digits || digits->empty() || digits->size() > 10) {
        return std::nullopt;
    }
    std::int32_t value = 0;
    const char* end = digits->data() + digits->size();
    const auto [ptr, ec] = std::from_chars(digits->data(), end, value);
    // ptr != end rejects trailing text such as 12a; value <= 0 rejects 0 and negative numbers such
    // as -5, which from_chars accepts.
    if (ec != std::errc() || ptr != end || value <= 0) {
        return std::nullopt;
    }
    return value;
}

}  // namespace zov::media
