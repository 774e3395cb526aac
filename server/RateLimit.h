#pragma once
// A burst and a sustained rate: up to `burst` events at once, then one every
// `intervalMs` (a token bucket kept as milliseconds of credit, so it needs no
// timer). Used for the flood limits of rooms.

#include <cstdint>

namespace zov::server {

struct RateLimit {
    int burst = 1;
    std::int64_t intervalMs = 1000;
};

class TokenBucket {
public:
    // True (and one event spent) when the limit lets one more event pass at
    // nowMs; a bucket starts full.
    bool Take(const RateLimit& limit, std::int64_t nowMs);

private:
    std::int64_t creditMs_ = -1;  // -1: not used yet, full
    std::int64_t lastMs_ = 0;
};

}  // namespace zov::server
