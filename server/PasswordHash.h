#pragma once
// Stored form of a password digest: PBKDF2-HMAC-SHA256 over the client's MD5
// hex digest (which is itself a password equivalent, so it is never stored),
// with a random 16-byte salt:  "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".

#include <optional>
#include <string>
#include <string_view>

namespace zov::server {

// OWASP's 2023 figure for PBKDF2-HMAC-SHA256.
inline constexpr int kDefaultHashIterations = 600'000;

std::string HashPasswordDigest(std::string_view digest, int iterations = kDefaultHashIterations);
// Constant-time comparison; false for a malformed stored text.
bool VerifyPasswordDigest(std::string_view digest, std::string_view stored);
// The iteration count of a stored text, nothing when malformed.
std::optional<int> StoredIterations(std::string_view stored);

// A password digest as the client sends it: 32 lower-case hexadecimal digits.
bool IsWellFormedDigest(std::string_view digest);

// Keyed tag of a digest for in-memory comparison (hall sessions keep this, not
// the digest): HMAC-SHA256 under a random per-process key.
std::string DigestTag(std::string_view digest);
bool SameTag(std::string_view a, std::string_view b);

}  // namespace zov::server
