/*
 * Enciphers and deciphers TEA blocks in place over a byte buffer, in ECB order. TeaEncryptBlocks
 * and TeaDecryptBlocks first pass as many whole batches as fit to RunVectorBlocks. That function
 * runs 8-lane AVX2 batches when the processor reports AVX2, then 4-lane batches on what remains.
 * The blocks left after that go one at a time through the scalar reference functions. Every path
 * loads and stores words little-endian, byte by byte, so results do not depend on host byte order
 * or buffer alignment.
 */
#include "transport/Tea.h"

#include <cstring>

namespace zov {
namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9u;
constexpr int kCycles = 32;
constexpr std::uint32_t kDecryptSum = kDelta * kCycles;  // 0xC6EF3720

// Assembled from single bytes, so any byte address is fine and the host's endianness is
// irrelevant.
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

// Blocks are independent (ECB), so many of them run side by side: two groups
// of vector lanes, interleaved so that neither waits on the other (one block
// alone is a long dependency chain of 64 rounds). Four lanes use the baseline
// SSE2 registers; eight lanes are taken when the processor has AVX2.
using Lanes4 = std::uint32_t __attribute__((vector_size(16)));
using Lanes8 = std::uint32_t __attribute__((vector_size(32)));

template <class V, std::size_t N>
[[gnu::always_inline]] inline void LoadGroup(const std::uint8_t* p, V& v0, V& v1) {
    for (std::size_t i = 0; i < N; ++i) {
        // Transposes the data: block i's first word goes to lane i of v0 and its second word to
        // lane i of v1.
        v0[i] = LoadLE(p + 8 * i);
        v1[i] = LoadLE(p + 8 * i + 4);
    }
}

template <class V, std::size_t N>
[[gnu::always_inline]] inline void StoreGroup(std::uint8_t* p, const V& v0, const V& v1) {
    for (std::size_t i = 0; i < N; ++i) {
        StoreLE(p + 8 * i, v0[i]);
        StoreLE(p + 8 * i + 4, v1[i]);
    }
}

// Enciphers or deciphers 2 * N blocks.
template <class V, std::size_t N, bool kEncrypt>
[[gnu::always_inline]] inline void RunGroups(std::uint8_t* data, const TeaKey& key) {
    // The a pair holds the first N blocks and the b pair the next N, so one call covers 2 * N
    // consecutive blocks.
    V a0, a1, b0, b1;
    LoadGroup<V, N>(data, a0, a1);
    LoadGroup<V, N>(data + 8 * N, b0, b1);
    const V zero{};
    // Adding a scalar to a zero vector broadcasts it into every lane.
    const V k0 = zero + key[0], k1 = zero + key[1], k2 = zero + key[2], k3 = zero + key[3];
    const V delta = zero + kDelta;
    if constexpr (kEncrypt) {
        V sum = zero;
        for (int i = 0; i < kCycles; ++i) {
            // Each line is one half-round of TeaEncryptBlock. The a and b updates alternate, so
            // two independent dependency chains are in flight together.
            sum += delta;
            a0 += ((a1 << 4) + k0) ^ (a1 + sum) ^ ((a1 >> 5) + k1);
            b0 += ((b1 << 4) + k0) ^ (b1 + sum) ^ ((b1 >> 5) + k1);
            a1 += ((a0 << 4) + k2) ^ (a0 + sum) ^ ((a0 >> 5) + k3);
            b1 += ((b0 << 4) + k2) ^ (b0 + sum) ^ ((b0 >> 5) + k3);
        }
    } else {
        // Decryption starts from the sum that encryption ends with and undoes the half-rounds in
        // reverse order: the second word first, then the first word, then the sum is stepped back.
        V sum = zero + kDecryptSum;
        for (int i = 0; i < kCycles; ++i) {
            a1 -= ((a0 << 4) + k2) ^ (a0 + sum) ^ ((a0 >> 5) + k3);
            b1 -= ((b0 << 4) + k2) ^ (b0 + sum) ^ ((b0 >> 5) + k3);
            a0 -= ((a1 << 4) + k0) ^ (a1 + sum) ^ ((a1 >> 5) + k1);
            b0 -= ((b1 << 4) + k0) ^ (b1 + sum) ^ ((b1 >> 5) + k1);
            sum -= delta;
        }
    }
    StoreGroup<V, N>(data, a0, a1);
    StoreGroup<V, N>(data + 8 * N, b0, b1);
}

// Runs whole batches of 2 * N blocks; returns how many blocks it did.
template <class V, std::size_t N, bool kEncrypt>
[[gnu::always_inline]] inline std::size_t RunBatches(std::uint8_t* data, std::size_t blocks,
                                                     const TeaKey& key) {
    std::size_t b = 0;
    // Only complete batches run. For example, with N = 8 and 37 blocks, batches start at 0 and 16,
    // and 32 is returned.
    for (; b + 2 * N <= blocks; b += 2 * N) {
        RunGroups<V, N, kEncrypt>(data + 8 * b, key);
    }
    return b;
}

#if defined(__x86_64__) || defined(__i386__)
#define ZOV_TEA_AVX2 1
// The target attribute allows AVX2 instructions in these two functions only; they are called only
// after HasAvx2 confirms support.
__attribute__((target("avx2"))) std::size_t EncryptWide(std::uint8_t* data, std::size_t blocks,
                                                        const TeaKey& key) {
    return RunBatches<Lanes8, 8, true>(data, blocks, key);
}
__attribute__((target("avx2"))) std::size_t DecryptWide(std::uint8_t* data, std::size_t blocks,
                                                        const TeaKey& key) {
    return RunBatches<Lanes8, 8, false>(data, blocks, key);
}
bool HasAvx2() {
    // The CPU query runs once; the function-local static is initialised once, even with concurrent
    // callers.
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}
#endif

template <bool kEncrypt>
std::size_t RunVectorBlocks(std::uint8_t* data, std::size_t blocks, const TeaKey& key) {
    std::size_t done = 0;
#ifdef ZOV_TEA_AVX2
    if (HasAvx2()) {
        done = kEncrypt ? EncryptWide(data, blocks, key) : DecryptWide(data, blocks, key);
    }
#endif
    // The 4-lane pass continues from where the wide pass stopped. For example, with AVX2 and 37
    // blocks, the wide pass does 32 and the 4-lane pass gets 5, too few for a batch of 8. Without
    // AVX2, the 4-lane pass alone does 32 of the 37.
    return done + RunBatches<Lanes4, 4, kEncrypt>(data + 8 * done, blocks - done, key);
}

}  // namespace

TeaKey TeaKeyFromText(std::string_view keyText) {
    std::uint8_t raw[16] = {};
    // At most 16 bytes are copied. A shorter text leaves the rest of raw zero, and bytes beyond 16
    // are ignored.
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
    // Starts at the sum the encryption loop ends with, so each round subtracts with the same sum
    // it was added with.
    std::uint32_t sum = kDecryptSum;
    for (int i = 0; i < kCycles; ++i) {
        v1 -= ((v0 << 4) + k[2]) ^ (v0 + sum) ^ ((v0 >> 5) + k[3]);
        v0 -= ((v1 << 4) + k[0]) ^ (v1 + sum) ^ ((v1 >> 5) + k[1]);
        sum -= kDelta;
    }
}

void TeaEncryptBlocks(std::uint8_t* data, std::size_t size, const TeaKey& key) {
    // Integer division drops a partial block. For example, size 20 gives 2 blocks, and the last 4
    // bytes stay unchanged.
    const std::size_t blocks = size / 8;
    std::size_t b = RunVectorBlocks<true>(data, blocks, key);
    // The scalar loop handles the blocks the vector batches left, from index b up to the end.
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
    std::size_t b = RunVectorBlocks<false>(data, blocks, key);
    for (; b < blocks; ++b) {
        std::uint8_t* p = data + 8 * b;
        std::uint32_t v0 = LoadLE(p), v1 = LoadLE(p + 4);
        TeaDecryptBlock(v0, v1, key);
        StoreLE(p, v0);
        StoreLE(p + 4, v1);
    }
}

}  // namespace zov
