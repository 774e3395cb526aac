#include "transport/Tea.h"

#include <cstring>

namespace zov {
namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9u;
constexpr int kCycles = 32;
constexpr std::uint32_t kDecryptSum = kDelta * kCycles;  // 0xC6EF3720

std::uint32_t LoadLE(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void StoreLE(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Blocks are independent (ECB), so eight of them run side by side in vector
// lanes; one block alone is a long dependency chain of 64 rounds.
constexpr std::size_t kLanes = 8;
using Lanes = std::uint32_t __attribute__((vector_size(kLanes * sizeof(std::uint32_t))));

void LoadLanes(const std::uint8_t* data, Lanes& v0, Lanes& v1) {
    for (std::size_t i = 0; i < kLanes; ++i) {
        v0[i] = LoadLE(data + 8 * i);
        v1[i] = LoadLE(data + 8 * i + 4);
    }
}

void StoreLanes(std::uint8_t* data, const Lanes& v0, const Lanes& v1) {
    for (std::size_t i = 0; i < kLanes; ++i) {
        StoreLE(data + 8 * i, v0[i]);
        StoreLE(data + 8 * i + 4, v1[i]);
    }
}

void EncryptLanes(std::uint8_t* data, const TeaKey& k) {
    Lanes v0, v1;
    LoadLanes(data, v0, v1);
    std::uint32_t sum = 0;
    for (int i = 0; i < kCycles; ++i) {
        sum += kDelta;
        v0 += ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
        v1 += ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
    }
    StoreLanes(data, v0, v1);
}

void DecryptLanes(std::uint8_t* data, const TeaKey& k) {
    Lanes v0, v1;
    LoadLanes(data, v0, v1);
    std::uint32_t sum = kDecryptSum;
    for (int i = 0; i < kCycles; ++i) {
        v1 -= ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
        v0 -= ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
        sum -= kDelta;
    }
    StoreLanes(data, v0, v1);
}

}  // namespace

TeaKey TeaKeyFromText(std::string_view keyText) {
    std::uint8_t raw[16] = {};
    std::memcpy(raw, keyText.data(), keyText.size() < 16 ? keyText.size() : 16);
    return {LoadLE(raw), LoadLE(raw + 4), LoadLE(raw + 8), LoadLE(raw + 12)};
}

void TeaEncryptBlock(std::uint32_t& v0, std::uint32_t& v1, const TeaKey& k) {
    std::uint32_t sum = 0;
    for (int i = 0; i < kCycles; ++i) {
        sum += kDelta;
        v0 += ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
        v1 += ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
    }
}

void TeaDecryptBlock(std::uint32_t& v0, std::uint32_t& v1, const TeaKey& k) {
    std::uint32_t sum = kDecryptSum;
    for (int i = 0; i < kCycles; ++i) {
        v1 -= ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
        v0 -= ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
        sum -= kDelta;
    }
}

void TeaEncryptBlocks(std::uint8_t* data, std::size_t size, const TeaKey& key) {
    const std::size_t blocks = size / 8;
    std::size_t b = 0;
    for (; b + kLanes <= blocks; b += kLanes) {
        EncryptLanes(data + 8 * b, key);
    }
    for (; b < blocks; ++b) {
        std::uint8_t* p = data + 8 * b;
        std::uint32_t v0 = LoadLE(p), v1 = LoadLE(p + 4);
        TeaEncryptBlock(v0, v1, key);
        StoreLE(p, v0);
        StoreLE(p + 4, v1);
    }
}

void TeaDecryptBlocks(std::uint8_t* data, std::size_t size, const TeaKey& key) {
    const std::size_t blocks = size / 8;
    std::size_t b = 0;
    for (; b + kLanes <= blocks; b += kLanes) {
        DecryptLanes(data + 8 * b, key);
    }
    for (; b < blocks; ++b) {
        std::uint8_t* p = data + 8 * b;
        std::uint32_t v0 = LoadLE(p), v1 = LoadLE(p + 4);
        TeaDecryptBlock(v0, v1, key);
        StoreLE(p, v0);
        StoreLE(p + 4, v1);
    }
}

}  // namespace zov
