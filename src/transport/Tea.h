#pragma once
// TEA, the Tiny Encryption Algorithm (32 cycles, delta 0x9E3779B9), over
// 8-byte blocks in ECB order. A block's first 4 bytes are the first 32-bit word
// and its last 4 bytes the second, both little-endian.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zov {

using TeaKey = std::array<std::uint32_t, 4>;

// The key from the first 16 bytes of a key text, read as four little-endian
// words; a shorter text is zero-padded.
TeaKey TeaKeyFromText(std::string_view keyText);

// One block as two words (the published reference form).
void TeaEncryptBlock(std::uint32_t& v0, std::uint32_t& v1, const TeaKey& key);
void TeaDecryptBlock(std::uint32_t& v0, std::uint32_t& v1, const TeaKey& key);

// Enciphers / deciphers size / 8 whole blocks in place (size must be a
// multiple of 8; a trailing partial block is left alone).
void TeaEncryptBlocks(std::uint8_t* data, std::size_t size, const TeaKey& key);
void TeaDecryptBlocks(std::uint8_t* data, std::size_t size, const TeaKey& key);

}  // namespace zov
