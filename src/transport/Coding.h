#pragma once
// Small coding routines shared by the whole client (and by our server and
// tools): the password digest, the start-parameter and server-entry encoding,
// hexadecimal text, the remembered-password scrambling, the media-ticket
// scrambling and the network adapter's address. Byte strings are std::string.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "transport/EnvelopeKeys.h"

namespace zov {

// Raised by DecryptParam / EncryptParam for malformed input.
class TCodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Start parameters and server entries (selector 0, 1, 2 = AES key of 16, 24,
// 32 bytes; both uses of the client take 0): hex text of an int64 plain-text length
// (little-endian) followed by the AES-ECB encryption, under the zero-padded
// key text, of the plain text zero-padded to a multiple of 16 bytes.
//
// DecryptParam returns every deciphered block, padding zeros included (see
// TextBeforeZero). Failures (TCodingError): "Invalid hexadecimal text",
// "Encoded text too short" (fewer than 8 bytes), "Invalid buffer size for
// decryption" (ciphertext not a multiple of 16), "Invalid key size selector",
// "Cipher failure".
std::string DecryptParam(std::string_view hexText, std::string_view keyText, int selector = 0);
// The producer's side: upper-case hex text.
std::string EncryptParam(std::string_view plainText, std::string_view keyText, int selector = 0);
// Readers of a number or a host name stop at the first zero byte.
std::string TextBeforeZero(std::string_view bytes);

// MD5 of the bytes as 32 lower-case hex digits.
std::string MD5Hex(std::string_view bytes);

// Every byte as two upper-case hex digits.
std::string StrToHexText(std::string_view bytes);
// Lenient: two hex digits form one byte, a lone hex digit forms one byte by
// itself, every other character is skipped ("4g1" -> 04 01).
std::string HexTextToStr(std::string_view text);
// Strict: an even number of hex digits (either case) and nothing else.
std::optional<std::string> StrictHexToBytes(std::string_view text);

// Byte i XOR key byte (i + 1) mod 3; its own inverse. The key is cut or
// zero-padded to 3 bytes.
std::string XorScramble(std::string_view bytes, std::string_view key = kDefaultPasswordScrambleKey);
std::string ScrambleToHex(std::string_view bytes,
                          std::string_view key = kDefaultPasswordScrambleKey);
std::string HexToUnscramble(std::string_view hexText,
                            std::string_view key = kDefaultPasswordScrambleKey);

// Media-ticket scrambling: a random start byte r, then for each input byte b
// v = ((b + prev) mod 255) XOR key[j] with j cycling over the 13 key bytes, and
// prev = v; all as upper-case hex (2 * (size + 1) digits). The key is cut or
// zero-padded to 13 bytes.
std::string ScrambleTicket(std::string_view text, std::string_view key = kDefaultTicketKey);
// The same with a chosen start byte (tests, reproducible tools).
std::string ScrambleTicketWith(std::string_view text, std::uint8_t start,
                               std::string_view key = kDefaultTicketKey);
// The relay's reading: b = ((v XOR key[j]) - prev) mod 255. Bytes 0 and 255
// scramble alike, so 255 reads back as 0; tickets are decimal digits, which
// never meet this. Accepts any even number of hex digits from 2 up (the media
// login carries only the first 20); nothing for anything else.
std::optional<std::string> UnscrambleTicket(std::string_view hexText,
                                            std::string_view key = kDefaultTicketKey);

// One network interface as the system lists it.
struct NetInterface {
    int index = 0;
    bool loopback = false;
    bool up = false;
    std::string hardwareAddress;  // raw bytes
};
// The first interface (by index) that is not a loopback and has a non-zero
// 6-byte hardware address, preferring interfaces that are up; 12 upper-case
// hex digits, or empty when there is none.
std::string PickMacAddress(std::vector<NetInterface> interfaces);
// PickMacAddress over this machine's interfaces.
std::string GetMacAddress();

}  // namespace zov
