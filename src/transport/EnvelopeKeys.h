#pragma once
// The keys of the envelope cipher and of the coding routines. They are settings:
// the defaults are the values every client and server of the service ships
// with, and the configuration may override each of them (a [Keys] section of
// Config.ini). Every routine takes its key as an argument; nothing reads a
// global key.
//
// All keys are byte strings. The text keys are used as given; the two binary
// keys (password scrambling and ticket scrambling) are cut or zero-padded to
// their fixed sizes by the routines that use them, and are best written in a
// settings file as hexadecimal (StrToHexText / HexTextToStr).

#include <cstddef>
#include <string>
#include <string_view>

namespace zov {

inline constexpr std::size_t kPasswordScrambleKeySize = 3;
inline constexpr std::size_t kTicketKeySize = 13;

inline constexpr std::string_view kDefaultEnvelopeKey = "Kq7!mTz#8vLp$2Wn&Yc4^Hd9*Rb6(Xj0";
inline constexpr std::string_view kDefaultUserIdParamKey = "pemkorvitado";
inline constexpr std::string_view kDefaultPasswordParamKey = "wexilb";
inline constexpr std::string_view kDefaultServerEntryKey = "hopsa#!!*";
// Scrambles the remembered password in the per-user Config.ini.
inline constexpr std::string_view kDefaultPasswordScrambleKey{"\x5A\xC3\x17", 3};
// Scrambles the media ticket; the media relay must hold the same 13 bytes.
inline constexpr std::string_view kDefaultTicketKey{
    "\x3B\x91\x6E\xD4\x28\xA7\x5C\xF0\x13\x8E\x62\xB9\x47", 13};

struct EnvelopeKeys {
    // Control-record cipher; its first 16 bytes are the TEA key.
    std::string envelopeKey{kDefaultEnvelopeKey};
    // Start parameter 1 (the user number) and 2 (the password digest).
    std::string userIdParamKey{kDefaultUserIdParamKey};
    std::string passwordParamKey{kDefaultPasswordParamKey};
    // Hall server entries of the key library.
    std::string serverEntryKey{kDefaultServerEntryKey};
    std::string passwordScrambleKey{kDefaultPasswordScrambleKey};
    std::string ticketKey{kDefaultTicketKey};

    bool operator==(const EnvelopeKeys&) const = default;
};

// The built-in keys (a shared, immutable instance).
const EnvelopeKeys& DefaultEnvelopeKeys();

}  // namespace zov
