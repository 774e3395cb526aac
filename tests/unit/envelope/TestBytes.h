#pragma once
// Small conversions for the envelope tests.
#include <string>
#include <string_view>

#include "common/Bytes.h"
#include "transport/Coding.h"

namespace zov::test {

inline Bytes ToBytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}
inline std::string ToString(const Bytes& b) {
    return std::string(b.begin(), b.end());
}
// Strict hex for literals in tests.
inline std::string Hex(std::string_view hex) {
    return StrictHexToBytes(hex).value();
}
inline Bytes HexBytes(std::string_view hex) {
    return ToBytes(Hex(hex));
}

}  // namespace zov::test
