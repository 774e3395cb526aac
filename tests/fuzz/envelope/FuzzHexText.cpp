// Hexadecimal text from settings files and from the media login: the lenient
// and strict readers, the password unscrambling and the relay's ticket reading.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "transport/Coding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string lenient = zov::HexTextToStr(text);
    if (lenient.size() > size) {
        __builtin_trap();
    }
    if (const auto strict = zov::StrictHexToBytes(text)) {
        if (*strict != lenient) {
            __builtin_trap();  // both readers agree on well-formed text
        }
    }
    // Any bytes survive the hex form and the scramblings.
    if (zov::StrictHexToBytes(zov::StrToHexText(text)) != std::string(text) ||
        zov::HexToUnscramble(zov::ScrambleToHex(text)) != text) {
        __builtin_trap();
    }
    (void)zov::HexToUnscramble(text);
    if (const auto ticket = zov::UnscrambleTicket(text)) {
        if (2 * (ticket->size() + 1) != size) {
            __builtin_trap();
        }
    }
    return 0;
}
