#pragma once
// Bit packing of an IMC frame: bits go most significant first into 16-bit
// words, and each word is stored little-endian.

#include <cstdint>
#include <cstring>

#include "media/imc/ImcTables.h"

namespace zov::imc {

class ImcBitWriter {
public:
    explicit ImcBitWriter(std::uint8_t* block) : block_(block) {
        std::memset(block_, 0, kBlockBytes);
    }

    // Writes the low `count` bits of value; bits past the frame are dropped.
    void Put(std::uint32_t value, int count) {
        for (int b = count - 1; b >= 0; b--) {
            if (position_ >= kBlockBits)
                return;
            if ((value >> b) & 1u) {
                const int byte = position_ >> 3;
                // Byte order within each 16-bit word is swapped on the wire.
                block_[byte ^ 1] |= static_cast<std::uint8_t>(0x80u >> (position_ & 7));
            }
            position_++;
        }
    }

    int Position() const { return position_; }

private:
    std::uint8_t* block_;
    int position_ = 0;
};

}  // namespace zov::imc
