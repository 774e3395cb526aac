// Start parameters come from the command line and server entries from a
// library: DecryptParam raises only its own error. Input: selector byte, key
// length byte, key, then the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "transport/Coding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const int selector = data[0] % 4;  // 3 is not a valid selector
    const std::size_t keySize = std::min<std::size_t>(data[1] % 40, size - 2);
    const std::string_view key(reinterpret_cast<const char*>(data + 2), keySize);
    const std::string_view text(reinterpret_cast<const char*>(data + 2 + keySize),
                                size - 2 - keySize);
    try {
        const std::string plain = zov::DecryptParam(text, key, selector);
        if (plain.size() % 16 != 0 || plain.size() > text.size() / 2) {
            __builtin_trap();
        }
    } catch (const zov::TCodingError&) {
    }
    // Whatever the producer encodes reads back, padded with zeros.
    const int valid = selector % 3;
    const std::string decoded = zov::DecryptParam(zov::EncryptParam(text, key, valid), key, valid);
    if (decoded.size() < text.size() || decoded.substr(0, text.size()) != text ||
        decoded.find_first_not_of('\0', text.size()) != std::string::npos) {
        __builtin_trap();
    }
    return 0;
}
