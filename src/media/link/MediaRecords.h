#pragma once
// The media relay protocol: channel data packets, resend requests and the
// link records 3000/3001 (sender login), 1501/1502 (receiver login),
// 1001 (subscribe / keep-alive) and 1002 (leave). Shared by the client links,
// the relay inside zovserver and zovbot. Plain datagrams: no record magic, no
// cipher. Integers little-endian; IPv4 addresses in network order exactly as
// they stand in a socket address; ports little-endian host order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/Bytes.h"

namespace zov::media {

inline constexpr std::uint32_t kChannelMagic = 0xF1234567u;
inline constexpr std::uint32_t kResendMagic = 0xF7654321u;
inline constexpr int kChannelHeaderSize = 11;
inline constexpr int kResendSize = 9;
inline constexpr int kFirstChannel = 1;
inline constexpr int kLastChannel = 32;
inline constexpr int kVideoChannel = 1;
inline constexpr int kAudioChannel = 2;
// Sequence numbers run 0 .. kLastSequence, then continue at 0.
inline constexpr std::uint32_t kLastSequence = 0xFFFFFFFAu;
// Subscribing to channel 0 means these channels.
inline constexpr std::uint32_t kAllChannelsMask = 0x00FFFFFFu;
// The login text field keeps this many characters of the scrambled ticket.
inline constexpr std::size_t kLoginTextSize = 20;

inline bool ValidChannel(int channel) {
    return channel >= kFirstChannel && channel <= kLastChannel;
}
inline std::uint32_t ChannelBit(int channel) {
    return 1u << (channel - 1);
}

// A channel data packet read in place; `payload` points into the datagram.
struct ChannelPack {
    std::uint32_t sequence = 0;
    std::uint8_t channel = 0;
    const std::uint8_t* payload = nullptr;
    int payloadSize = 0;
};
// A block is a channel data packet when it is at least 11 bytes long, starts
// with the channel magic and is exactly 11 + its length field. The channel is
// not checked here.
std::optional<ChannelPack> ParseChannelPack(const std::uint8_t* pack, int size);
// Writes the 11-byte header at `out`.
void WriteChannelHeader(std::uint8_t* out, std::uint32_t sequence, std::uint16_t payloadSize,
                        std::uint8_t channel);
// The sequence after `sequence` (wraps after kLastSequence).
std::uint32_t NextSequence(std::uint32_t sequence);

struct ResendRequest {
    std::uint32_t sequence = 0;
    std::uint8_t channel = 0;
    // Exactly 9 bytes starting with the resend magic.
    static std::optional<ResendRequest> Read(const std::uint8_t* data, int size);
    void Write(std::uint8_t out[kResendSize]) const;
};

// Read a little-endian 32-bit value at `data` (no bounds check).
std::uint32_t PeekUInt32(const std::uint8_t* data);

enum LinkCode : std::int32_t {
    kSenderLogin = 3000,
    kSenderLoginReply = 3001,
    kReceiverLogin = 1501,
    kReceiverLoginReply = 1502,
    kSubscribe = 1001,
    kLeave = 1002,
};

// 3000 and 1501 (33 bytes): the scrambled ticket text and a user number (the
// sender's own, which the room passes as 0; the watched user for 1501).
struct LinkLogin {
    static constexpr int kSize = 33;
    std::int32_t code = kSenderLogin;
    std::string loginText;  // at most 20 characters travel
    std::int32_t user = 0;
    std::int32_t reserved = 0;
    Bytes Write() const;
    // Exactly 33 bytes with code 3000 or 1501.
    static std::optional<LinkLogin> Read(const std::uint8_t* data, int size);
};

// 3001 (13 bytes).
struct SenderLoginReply {
    static constexpr int kSize = 13;
    std::uint8_t result = 0;  // 0 = accepted
    std::int32_t user = 0;    // echo of the login's user field
    Bytes Write() const;
    static std::optional<SenderLoginReply> Read(const std::uint8_t* data, int size);
};

// 1502 (218 bytes).
struct ReceiverLoginReply {
    static constexpr int kSize = 218;
    std::uint32_t relayAddress = 0;  // network order; 0 = refused
    std::uint16_t relayPort = 0;
    std::string text;  // up to 200 bytes, kept but not used
    Bytes Write() const;
    static std::optional<ReceiverLoginReply> Read(const std::uint8_t* data, int size);
};

// 1001 (12 bytes).
struct Subscribe {
    static constexpr int kSize = 12;
    std::int32_t watched = 0;
    std::uint32_t mask = 0;
    Bytes Write() const;
    static std::optional<Subscribe> Read(const std::uint8_t* data, int size);
};

// 1002 (8 bytes).
struct Leave {
    static constexpr int kSize = 8;
    std::int32_t watched = 0;
    Bytes Write() const;
    static std::optional<Leave> Read(const std::uint8_t* data, int size);
};

// The login text of a ticket: its decimal digits scrambled with the ticket
// key, a fresh random start byte each call, cut to 20 characters.
std::string MediaLoginText(std::int32_t ticket, std::string_view ticketKey);
// The relay's reading of a login text: the decimal ticket, or nothing when
// the text is not a scrambled number.
std::optional<std::int32_t> TicketFromLoginText(std::string_view loginText,
                                                std::string_view ticketKey);

}  // namespace zov::media
