/*
 * Turns a client's password digest into the stored text scheme$iterations$salt$hash with
 * PBKDF2-HMAC-SHA256 and a fresh random salt, and verifies a digest by parsing that text back and
 * deriving again with its own salt and count. Parse is the only reader of the format and is shared
 * by verification and the iteration query, so malformed text yields false or nothing rather than
 * an exception. Digests can also be reduced to an HMAC tag under a key drawn once per process.
 */
#include "PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <stdexcept>
#include <vector>

namespace zov::server {

namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;
// Verification derives with the count read from the stored text, so this bound caps the work that
// a single stored hash can demand.
constexpr int kMaxIterations = 10'000'000;

std::string ToHex(const unsigned char* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

// Accepts only the lower-case digits that ToHex writes, so "3C" fails. An odd length fails at
// once, and an empty text gives an empty vector, which Parse then rejects as a salt.
std::optional<std::vector<unsigned char>> FromHex(std::string_view text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::vector<unsigned char> out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = nibble(text[i]);
        const int lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return out;
}

std::vector<unsigned char> Derive(std::string_view digest, const unsigned char* salt,
                                  std::size_t saltSize, int iterations) {
    std::vector<unsigned char> out(kHashBytes);
    if (PKCS5_PBKDF2_HMAC(digest.data(), static_cast<int>(digest.size()), salt,
                          static_cast<int>(saltSize), iterations, EVP_sha256(), kHashBytes,
                          out.data()) != 1) {
        throw std::runtime_error("PBKDF2 failed");
    }
    return out;
}

struct Parsed {
    int iterations = 0;
    std::vector<unsigned char> salt;
    std::vector<unsigned char> hash;
};

std::optional<Parsed> Parse(std::string_view stored) {
    std::array<std::string_view, 4> parts;
    // Requires exactly four fields: the first three cuts must find a '$' and the last must not.
    // "a$b$c" fails at the third cut and "a$b$c$d$e" at the fourth; empty fields fail the checks
    // below.
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t cut = stored.find('$');
        if ((cut == std::string_view::npos) != (i == 3)) {
            return std::nullopt;
        }
        parts[i] = stored.substr(0, cut);
        stored = cut == std::string_view::npos ? std::string_view{} : stored.substr(cut + 1);
    }
    Parsed p;
    if (parts[0] != kScheme) {
        return std::nullopt;
    }
    // The whole field must be digits: "600000x" leaves ptr short of the end and is refused, as are
    // 0, negatives and counts above kMaxIterations.
    auto [ptr, ec] =
        std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), p.iterations);
    if (ec != std::errc{} || ptr != parts[1].data() + parts[1].size() || p.iterations < 1 ||
        p.iterations > kMaxIterations) {
        return std::nullopt;
    }
    auto salt = FromHex(parts[2]);
    auto hash = FromHex(parts[3]);
    if (!salt || !hash || salt->empty() || hash->size() != kHashBytes) {
        return std::nullopt;
    }
    p.salt = std::move(*salt);
    p.hash = std::move(*hash);
    return p;
}

// The key is a function-local static, so it is drawn on first use and kept for the life of the
// process, and tags from different runs never match. If RAND_bytes fails, the exception leaves it
// uninitialized and the next call tries again.
const std::array<unsigned char, 32>& ProcessTagKey() {
    static const std::array<unsigned char, 32> key = [] {
        std::array<unsigned char, 32> k{};
        if (RAND_bytes(k.data(), static_cast<int>(k.size())) != 1) {
            throw std::runtime_error("no random bytes");
        }
        return k;
    }();
    return key;
}

}  // namespace

std::string HashPasswordDigest(std::string_view digest, int iterations) {
    unsigned char salt[kSaltBytes];
    if (RAND_bytes(salt, kSaltBytes) != 1) {
        throw std::runtime_error("no random bytes");
    }
    const auto hash = Derive(digest, salt, kSaltBytes, iterations);
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + ToHex(salt, kSaltBytes) +
           "$" + ToHex(hash.data(), hash.size());
}

bool VerifyPasswordDigest(std::string_view digest, std::string_view stored) {
    const auto parsed = Parse(stored);
    if (!parsed) {
        return false;
    }
    const auto hash = Derive(digest, parsed->salt.data(), parsed->salt.size(), parsed->iterations);
    // Derive always returns kHashBytes and Parse has already checked the stored length, so this
    // fixed-length comparison stays in bounds.
    return CRYPTO_memcmp(hash.data(), parsed->hash.data(), kHashBytes) == 0;
}

std::optional<int> StoredIterations(std::string_view stored) {
    const auto parsed = Parse(stored);
    if (!parsed) {
        return std::nullopt;
    }
    return parsed->iterations;
}

bool IsWellFormedDigest(std::string_view digest) {
    if (digest.size() != 32) {
        return false;
    }
    for (char c : digest) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

std::string DigestTag(std::string_view digest) {
    const auto& key = ProcessTagKey();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outLen = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(digest.data()), digest.size(), out, &outLen);
    return std::string(reinterpret_cast<const char*>(out), outLen);
}

// Empty tags never match, not even each other, so two sides that both lack a tag do not compare
// equal.
bool SameTag(std::string_view a, std::string_view b) {
    return a.size() == b.size() && !a.empty() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace zov::server
