// zovtool commands over the envelope cipher and the coding routines.
#include <QStringDecoder>
#include <charconv>
#include <cstdio>
#include <limits>

#include "Commands.h"
#include "common/Gbk.h"
#include "transport/Coding.h"
#include "transport/Encrypt.h"
#include "transport/EnvelopeKeys.h"

namespace zov::tool {

std::string HexArgument(const std::string& text, std::string_view what) {
    // StrictHexToBytes yields nothing for odd counts or non-hex digits. That case becomes a
    // UsageError, so RunTool prints the usage line and exits with 2.
    std::optional<std::string> bytes = StrictHexToBytes(text);
    if (!bytes) {
        throw UsageError(std::string(what) +
                         " must be hexadecimal digits, two per byte (e.g. 5C930C00)");
    }
    return *bytes;
}

std::string TextArgument(const std::string& text) {
    // Valid UTF-8 is converted to GBK. If decoding reports any error, the original bytes are
    // returned unchanged, so text already in GBK passes straight through.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8.decode(QByteArrayView(text.data(), qsizetype(text.size())));
    return utf8.hasError() ? text : UnicodeToGbk(decoded);
}

namespace {

void PrintLine(const std::string& text) {
    std::printf("%s\n", text.c_str());
}

std::string EnvelopeKey(const Args& args) {
    // The envelope key is used as literal text, not hex.
    return args.Option("--key", std::string(kDefaultEnvelopeKey));
}

// With no --ticket-key, the built-in key is used. A given key is hex and must decode to exactly
// kTicketKeySize bytes, or the input counts as malformed.
std::string TicketKey(const Args& args) {
    if (!args.Has("--ticket-key")) {
        return std::string(kDefaultTicketKey);
    }
    const std::string key = HexArgument(args.Option("--ticket-key", ""), "--ticket-key");
    if (key.size() != kTicketKeySize) {
        throw UsageError("--ticket-key must be 13 bytes (26 hexadecimal digits)");
    }
    return key;
}

int Selector(const Args& args) {
    // Defaults to 0. Any value outside 0..2 is a UsageError from IntOption.
    return static_cast<int>(args.IntOption("--selector", 0, 0, 2));
}

// Leading and trailing control characters and spaces go, as the login box does.
std::string TrimText(std::string_view text) {
    // The cast to unsigned char matters. With a signed char, bytes of 0x80 and above (GBK lead
    // bytes, for one) would be negative and wrongly count as blank.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

int RunEncrypt(const Args& args) {
    const std::string record = HexArgument(args.Positional(0), "HEX");
    // TEncrypt works in place on a Bytes buffer, so the record is copied in and the result is
    // printed as hex.
    Bytes buffer(record.begin(), record.end());
    TEncrypt cipher(EnvelopeKey(args));
    cipher.EncryptData(buffer);
    PrintLine(StrToHexText(std::string(buffer.begin(), buffer.end())));
    return kExitOk;
}

int RunDecrypt(const Args& args) {
    const std::string data = HexArgument(args.Positional(0), "HEX");
    Bytes buffer(data.begin(), data.end());
    TEncrypt cipher(EnvelopeKey(args));
    cipher.DecryptData(buffer);
    PrintLine(StrToHexText(std::string(buffer.begin(), buffer.end())));
    return kExitOk;
}

int RunEncodeParam(const Args& args) {
    // With --hex, the TEXT argument is taken as raw bytes. Otherwise it goes through TextArgument
    // and becomes GBK. KEY is passed as given.
    const std::string plain = args.Has("--hex") ? HexArgument(args.Positional(0), "TEXT")
                                                : TextArgument(args.Positional(0));
    PrintLine(EncryptParam(plain, args.Positional(1), Selector(args)));
    return kExitOk;
}

int RunDecodeParam(const Args& args) {
    const std::string plain = DecryptParam(args.Positional(0), args.Positional(1), Selector(args));
    // --text cuts the plaintext at its first zero byte and converts GBK to UTF-8. Without it, the
    // whole plaintext, padding included, is printed as hex.
    PrintLine(args.Has("--text") ? GbkToUtf8(TextBeforeZero(plain)) : StrToHexText(plain));
    return kExitOk;
}

int RunMd5Hex(const Args& args) {
    // The digest is taken over the GBK bytes, not over the UTF-8 command-line text.
    PrintLine(MD5Hex(TextArgument(args.Positional(0))));
    return kExitOk;
}

int RunScrambleTicket(const Args& args) {
    const std::string key = TicketKey(args);
    const std::string& ticket = args.Positional(0);
    PrintLine(
        args.Has("--start")
            ? ScrambleTicketWith(
                  ticket, static_cast<std::uint8_t>(args.IntOption("--start", 0, 0, 255)), key)
            : ScrambleTicket(ticket, key));
    return kExitOk;
}

int RunUnscrambleTicket(const Args& args) {
    // UnscrambleTicket signals malformed input with an empty optional, which is reported as a
    // usage error.
    const std::optional<std::string> ticket = UnscrambleTicket(args.Positional(0), TicketKey(args));
    if (!ticket) {
        throw UsageError("TEXT must be an even number (at least 2) of hexadecimal digits");
    }
    PrintLine(*ticket);
    return kExitOk;
}

int RunStartParams(const Args& args) {
    const std::string& userText = args.Positional(0);
    std::uint32_t user = 0;
    // from_chars for an unsigned type rejects a sign, and the end check rejects trailing
    // characters. For example, "-1" and "12a" fail, and "3000000000" fits in uint32 but is above
    // the int32 limit.
    const auto [end, ec] =
        std::from_chars(userText.data(), userText.data() + userText.size(), user);
    if (userText.empty() || ec != std::errc() || end != userText.data() + userText.size() ||
        user > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        throw UsageError("USERID must be a user number (0 to 2147483647)");
    }
    // The password is converted to GBK, trimmed, then hashed. The user number is re-encoded from
    // its parsed value, so "007" is encrypted as "7".
    const std::string digest = MD5Hex(TrimText(TextArgument(args.Positional(1))));
    const std::string first = EncryptParam(
        std::to_string(user), args.Option("--user-key", std::string(kDefaultUserIdParamKey)));
    const std::string second =
        EncryptParam(digest, args.Option("--password-key", std::string(kDefaultPasswordParamKey)));
    // Both parameters go on one line, separated by a single space.
    std::printf("%s %s\n", first.c_str(), second.c_str());
    return kExitOk;
}

// The lambda runs during static initialisation and registers the eight envelope commands. Each one
// takes a fixed number of positionals, since the minimum equals the maximum.
const bool kRegistered = [] {
    RegisterCommand({"encrypt",
                     "HEX [--key TEXT]",
                     "enciphers a record into its envelope (TEA, zero padding, length)",
                     1,
                     1,
                     {"--key"},
                     {},
                     &RunEncrypt});
    RegisterCommand({"decrypt",
                     "HEX [--key TEXT]",
                     "deciphers an envelope back into its record",
                     1,
                     1,
                     {"--key"},
                     {},
                     &RunDecrypt});
    RegisterCommand({"encode-param",
                     "TEXT KEY [--selector 0|1|2] [--hex]",
                     "encodes a start parameter or server entry (--hex: TEXT is hexadecimal)",
                     2,
                     2,
                     {"--selector"},
                     {"--hex"},
                     &RunEncodeParam});
    RegisterCommand({"decode-param",
                     "HEX KEY [--selector 0|1|2] [--text]",
                     "decodes a start parameter or server entry (--text: the text before the "
                     "first zero byte)",
                     2,
                     2,
                     {"--selector"},
                     {"--text"},
                     &RunDecodeParam});
    RegisterCommand({"md5hex",
                     "TEXT",
                     "the password digest of TEXT (32 lower-case digits)",
                     1,
                     1,
                     {},
                     {},
                     &RunMd5Hex});
    RegisterCommand({"scramble-ticket",
                     "TICKET [--ticket-key HEX] [--start 0..255]",
                     "scrambles a media ticket for the relay login",
                     1,
                     1,
                     {"--ticket-key", "--start"},
                     {},
                     &RunScrambleTicket});
    RegisterCommand({"unscramble-ticket",
                     "TEXT [--ticket-key HEX]",
                     "reads a scrambled media ticket back, as the relay does",
                     1,
                     1,
                     {"--ticket-key"},
                     {},
                     &RunUnscrambleTicket});
    RegisterCommand({"start-params",
                     "USERID PASSWORD [--user-key TEXT] [--password-key TEXT]",
                     "prints the two zovchat start parameters for a user number and password",
                     2,
                     2,
                     {"--user-key", "--password-key"},
                     {},
                     &RunStartParams});
    return true;
}();

}  // namespace
}  // namespace zov::tool
