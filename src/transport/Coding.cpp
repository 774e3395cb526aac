/*
 * Encodes the values zovchat exchanges as text: AES parameters, XOR-scrambled hex, chained ticket
 * scrambles, MD5 digests and the machine's MAC address. EncryptParam writes an 8-byte
 * little-endian length and then the zero-padded text enciphered with AES-ECB through OpenSSL's EVP
 * interface, all as uppercase hex. DecryptParam reverses this but leaves the padding for
 * TextBeforeZero to cut. Malformed parameter input throws TCodingError, while the strict-hex and
 * ticket readers return nullopt.
 */
#include "transport/Coding.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>

#include <QRandomGenerator>
#include <algorithm>
#include <array>
#include <memory>

namespace zov {
namespace {

// Uppercase digits are used for every encoded output; lowercase is used only for MD5 digests.
constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";
constexpr std::size_t kLengthPrefix = 8;
constexpr std::size_t kAesBlock = 16;

// -1 marks a non-hex character; each caller decides whether to throw, skip it or refuse the text.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string ToHex(const unsigned char* data, std::size_t size, const char* digits) {
    std::string out;
    out.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0x0F]);
    }
    return out;
}

// The key bytes cut or zero-padded to a fixed size.
template <std::size_t N>
std::array<unsigned char, N> FixedKey(std::string_view key) {
    std::array<unsigned char, N> out{};
    std::copy_n(key.begin(), std::min(key.size(), N), out.begin());
    return out;
}

// Selector 0, 1 or 2 chooses a 128-, 192- or 256-bit key; any other value throws.
const EVP_CIPHER* AesEcb(int selector) {
    switch (selector) {
        case 0:
            return EVP_aes_128_ecb();
        case 1:
            return EVP_aes_192_ecb();
        case 2:
            return EVP_aes_256_ecb();
        default:
            throw TCodingError("Invalid key size selector");
    }
}

// AES-ECB without padding over whole 16-byte blocks.
std::string AesEcbRun(std::string_view input, std::string_view keyText, int selector,
                      bool encrypt) {
    const EVP_CIPHER* cipher = AesEcb(selector);
    std::array<unsigned char, 32> key{};
    const auto keySize = static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher));
    // The array fits the largest key; the key text is cut or zero-padded to the cipher's own key
    // length of 16, 24 or 32 bytes.
    std::copy_n(keyText.begin(), std::min(keyText.size(), keySize), key.begin());

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    // One spare block covers anything EVP_CipherUpdate may write past the input; the resize below
    // keeps only the bytes actually written.
    std::string out(input.size() + kAesBlock, '\0');
    int written = 0;
    int tail = 0;
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    // With padding off, input that is not whole 16-byte blocks makes the final step fail and
    // throw. unique_ptr frees the context on every path.
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_CipherUpdate(ctx.get(), outBytes, &written,
                         reinterpret_cast<const unsigned char*>(input.data()),
                         static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), outBytes + written, &tail) != 1) {
        throw TCodingError("Cipher failure");
    }
    out.resize(static_cast<std::size_t>(written + tail));
    return out;
}

// Pairs of hex digits from the start; a last lone digit is a byte by itself.
std::string ParamHexToBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 2 + 1);
    // "ABC" gives bytes 0xAB and 0x0C; any non-hex digit throws.
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int value = 0;
        for (std::size_t j = i; j < std::min(i + 2, text.size()); ++j) {
            const int digit = HexValue(text[j]);
            if (digit < 0) {
                throw TCodingError("Invalid hexadecimal text");
            }
            value = value * 16 + digit;
        }
        out.push_back(static_cast<char>(value));
    }
    return out;
}

}  // namespace

std::string DecryptParam(std::string_view hexText, std::string_view keyText, int selector) {
    // This is called only for its throw, so a bad selector fails even on empty or malformed text.
    AesEcb(selector);  // reject a bad selector before anything else
    const std::string raw = ParamHexToBytes(hexText);
    if (raw.size() < kLengthPrefix) {
        throw TCodingError("Encoded text too short");
    }
    // The length prefix is skipped without being read, so the plaintext comes back with its zero
    // padding.
    const std::string_view blocks = std::string_view(raw).substr(kLengthPrefix);
    if (blocks.size() % kAesBlock != 0) {
        throw TCodingError("Invalid buffer size for decryption");
    }
    if (blocks.empty()) {
        return {};
    }
    return AesEcbRun(blocks, keyText, selector, false);
}

std::string EncryptParam(std::string_view plainText, std::string_view keyText, int selector) {
    AesEcb(selector);
    std::string prefix(kLengthPrefix, '\0');
    const auto length = static_cast<std::uint64_t>(plainText.size());
    // Little-endian: the text "123" gets the prefix 03 00 00 00 00 00 00 00.
    for (std::size_t i = 0; i < kLengthPrefix; ++i) {
        prefix[i] = static_cast<char>(length >> (8 * i));
    }
    std::string padded(plainText);
    // The text is rounded up to whole blocks, so 3 bytes become 16 and 17 become 32. Empty text
    // stays empty and no cipher runs. "123" therefore encodes as 8 + 16 bytes, or 48 hex digits.
    padded.resize((padded.size() + kAesBlock - 1) / kAesBlock * kAesBlock, '\0');
    const std::string cipher =
        padded.empty() ? std::string() : AesEcbRun(padded, keyText, selector, true);
    return StrToHexText(prefix + cipher);
}

std::string TextBeforeZero(std::string_view bytes) {
    return std::string(bytes.substr(0, bytes.find('\0')));
}

std::string MD5Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // Anything but a 16-byte digest throws; the result is 32 lowercase hex digits.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr) != 1 ||
        size != 16) {
        throw TCodingError("Digest failure");
    }
    return ToHex(digest, size, kLowerHex);
}

std::string StrToHexText(std::string_view bytes) {
    return ToHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), kUpperHex);
}

std::string HexTextToStr(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 2);
    // This reader is lenient. Non-hex characters are skipped, and a digit with no hex partner
    // becomes a byte by itself, so "4G1" gives 0x04 and 0x01.
    for (std::size_t i = 0; i < text.size();) {
        const int high = HexValue(text[i]);
        if (high < 0) {
            ++i;
            continue;
        }
        const int low = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        if (low < 0) {
            out.push_back(static_cast<char>(high));
            ++i;
        } else {
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        }
    }
    return out;
}

std::optional<std::string> StrictHexToBytes(std::string_view text) {
    // An odd length or any non-hex digit refuses the whole text; empty text gives an empty string,
    // not nullopt.
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexValue(text[i]);
        const int low = HexValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(high * 16 + low));
    }
    return out;
}

std::string XorScramble(std::string_view bytes, std::string_view key) {
    const auto k = FixedKey<kPasswordScrambleKeySize>(key);
    std::string out(bytes);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Position i uses key byte (i+1) % size, so the key starts at k[1] and wraps to k[0]. XOR
        // makes this function its own inverse, which HexToUnscramble relies on.
        out[i] = static_cast<char>(static_cast<unsigned char>(out[i]) ^ k[(i + 1) % k.size()]);
    }
    return out;
}

std::string ScrambleToHex(std::string_view bytes, std::string_view key) {
    return StrToHexText(XorScramble(bytes, key));
}

std::string HexToUnscramble(std::string_view hexText, std::string_view key) {
    return XorScramble(HexTextToStr(hexText), key);
}

std::string ScrambleTicket(std::string_view text, std::string_view key) {
    // A random start byte makes the same text encode differently on each call; it leads the output
    // as the first hex pair.
    const auto start = static_cast<std::uint8_t>(QRandomGenerator::system()->bounded(256));
    return ScrambleTicketWith(text, start, key);
}

std::string ScrambleTicketWith(std::string_view text, std::uint8_t start, std::string_view key) {
    const auto k = FixedKey<kTicketKeySize>(key);
    std::string out;
    out.reserve(2 * (text.size() + 1));
    unsigned prev = start;
    out.push_back(kUpperHex[prev >> 4]);
    out.push_back(kUpperHex[prev & 0x0F]);
    std::size_t j = 0;  // 1..13 once running
    for (const char c : text) {
        const unsigned b = static_cast<unsigned char>(c);
        j = j < kTicketKeySize ? j + 1 : 1;
        // Each output byte chains on the previous one. With start 0x10, character 0x41 and key
        // byte 0x05, (65 + 16) % 255 = 0x51, and XOR 0x05 gives 0x54, written "54".
        const unsigned v = ((b + prev) % 255) ^ k[j - 1];
        out.push_back(kUpperHex[v >> 4]);
        out.push_back(kUpperHex[v & 0x0F]);
        prev = v;
    }
    return out;
}

std::optional<std::string> UnscrambleTicket(std::string_view hexText, std::string_view key) {
    const std::optional<std::string> raw = StrictHexToBytes(hexText);
    // Empty text has no start byte and is refused; a lone start pair gives empty text.
    if (!raw || raw->empty()) {
        return std::nullopt;
    }
    const auto k = FixedKey<kTicketKeySize>(key);
    std::string out;
    out.reserve(raw->size() - 1);
    unsigned prev = static_cast<unsigned char>((*raw)[0]);
    std::size_t j = 0;
    for (std::size_t i = 1; i < raw->size(); ++i) {
        const unsigned v = static_cast<unsigned char>((*raw)[i]);
        j = j < kTicketKeySize ? j + 1 : 1;
        // (x - prev) mod 255 with both in 0..255, kept non-negative.
        const unsigned b = ((v ^ k[j - 1]) + 2 * 255 - prev) % 255;
        // This reverses the example in ScrambleTicketWith: 0x54 XOR 0x05 = 81, and (81 + 510 - 16)
        // % 255 = 65, the character 0x41.
        out.push_back(static_cast<char>(b));
        prev = v;
    }
    return out;
}

std::string PickMacAddress(std::vector<NetInterface> interfaces) {
    // Sorting by interface index, stable for equal indexes, makes the choice independent of the
    // order the system lists interfaces.
    std::stable_sort(
        interfaces.begin(), interfaces.end(),
        [](const NetInterface& a, const NetInterface& b) { return a.index < b.index; });
    const auto usable = [](const NetInterface& i) {
        return !i.loopback && i.hardwareAddress.size() == 6 &&
               i.hardwareAddress != std::string(6, '\0');
    };
    auto found = std::find_if(interfaces.begin(), interfaces.end(),
                              [&](const NetInterface& i) { return usable(i) && i.up; });
    // If no usable interface is up, the first usable one that is down is taken; with none at all
    // the result is empty. Otherwise the result is 12 uppercase hex digits.
    if (found == interfaces.end()) {
        found = std::find_if(interfaces.begin(), interfaces.end(), usable);
    }
    return found == interfaces.end() ? std::string() : StrToHexText(found->hardwareAddress);
}

std::string GetMacAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return {};
    }
    std::vector<NetInterface> interfaces;
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        // Only link-layer AF_PACKET entries carry a hardware address; entries without any address
        // are skipped.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_PACKET) {
            continue;
        }
        const auto* link = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        const std::size_t size = std::min<std::size_t>(link->sll_halen, sizeof link->sll_addr);
        interfaces.push_back({link->sll_ifindex, (a->ifa_flags & IFF_LOOPBACK) != 0,
                              (a->ifa_flags & IFF_UP) != 0,
                              std::string(reinterpret_cast<const char*>(link->sll_addr), size)});
    }
    // The list can be freed before picking because each entry's address has already been copied
    // into a string.
    freeifaddrs(list);
    return PickMacAddress(std::move(interfaces));
}

}  // namespace zov
